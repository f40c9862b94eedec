#!/usr/bin/env python3
"""test_shaderfix_paths.py WINE_RUN PREFIX SHADERFIX_EXE TESTDATA: shaderfix.exe under Wine with
a settings file, a shader and an output folder whose names are not in any one code page: the
rewritten shader lands under its own name in the named folder."""
import os
import shutil
import subprocess
import sys
import tempfile

wine_run, prefix, shaderfix, data = sys.argv[1:5]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as root:
    folder = os.path.join(root, "Шейдеры é 漢字")
    os.makedirs(folder)
    ini = os.path.join(root, "Настройки ü.ini")
    shutil.copy(os.path.join(data, "Stereoloom_auto.ini"), ini)
    shader = os.path.join(folder, "héros_Ω.vert")
    shutil.copy(os.path.join(data, "shaders", "main_Pass.vert"), shader)
    out = os.path.join(root, "выход ß")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    p = subprocess.run([wine_run, prefix, shaderfix, "--ini", ini, "--out", out, folder],
                       capture_output=True, env=env, timeout=240)
    stdout = p.stdout.decode("utf-8", "replace")
    print(stdout, p.stderr.decode("utf-8", "replace"))
    check(p.returncode == 0, f"exit status {p.returncode}")
    written = os.path.join(out, "héros_Ω.vert")
    check(os.path.isfile(written), f"no {written}; the output folder holds {os.listdir(root)}")
    if os.path.isfile(written):
        with open(written, encoding="utf-8") as f:
            check("uniform float g_eye;" in f.read(), "the written shader holds no stereo uniforms")
    check("héros_Ω.vert: Vertex" in stdout, "the report does not name the file")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
