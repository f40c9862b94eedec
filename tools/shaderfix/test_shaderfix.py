#!/usr/bin/env python3
"""test_shaderfix.py SHADERFIX TESTDATA GLSLANG: runs shaderfix on the fixture shaders and
checks the rewritten files, the per-file report, the summary and the exit status."""
import os
import subprocess
import sys
import tempfile

shaderfix, data, glslang = sys.argv[1:4]
failures = []
if glslang.endswith("NOTFOUND"):
    sys.exit("glslangValidator was not found when configuring: install glslang-tools")


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    p = subprocess.run([shaderfix, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


with tempfile.TemporaryDirectory() as out:
    code, stdout, stderr = run("--ini", os.path.join(data, "Stereoloom.ini"), "--out", out,
                               "--validate", "--glslang", glslang, os.path.join(data, "shaders"))
    print(stdout, stderr)
    # One vertex shader lacks its injection point and one pixel shader no longer compiles.
    check(code == 1, f"exit status {code}, expected 1")
    for line in [
        "3_Vertex_1a2b.glsl: Vertex, injection points: 1, uniform insertion point: UniformInjection1",
        "3_Pixel_3c4d.glsl: Pixel, injection points: 1, uniform insertion point: UniformInjection1",
        "5_Vertex_beef.glsl: Vertex, injection points: none found, uniform insertion point: UniformInjection1",
        "6_Pixel_77.glsl: Pixel, injection points: 1,2, uniform insertion point: UniformInjection1",
        "7_Compute_99.glsl: Compute, marker line only",
        "8_Vertex_5.glsl: Vertex, already holds the stereo uniforms: left unchanged",
        # Only a whole dump name gives the stage; other names go by their extension.
        "main_Pass.vert: Vertex, injection points: 1, uniform insertion point: UniformInjection1",
        "post_Vertical.frag: Pixel, injection points: 1, uniform insertion point: UniformInjection1",
        "notes.txt: skipped (unknown stage)",
        "summary: 9 files, 6 rewritten, 1 with an injection point or the uniform insertion point missing,"
        " 1 already rewritten, 1 skipped, 1 no longer compile, 0 did not compile before either",
    ]:
        check(line in stdout.splitlines(), f"missing report line: {line}")
    lines = stdout.splitlines()
    broken = lines.index("6_Pixel_77.glsl: Pixel, injection points: 1,2, uniform insertion point: UniformInjection1") \
        if "6_Pixel_77.glsl: Pixel, injection points: 1,2, uniform insertion point: UniformInjection1" in lines else -1
    check(broken >= 0 and lines[broken + 1].startswith("  no longer compiles: ERROR"),
          "6_Pixel_77.glsl is not reported as no longer compiling")

    expected_dir = os.path.join(data, "expected")
    check(sorted(os.listdir(out)) == sorted(os.listdir(expected_dir)),
          f"written files {sorted(os.listdir(out))}")
    for name in os.listdir(expected_dir):
        path = os.path.join(out, name)
        if os.path.exists(path):
            with open(path, "rb") as got, open(os.path.join(expected_dir, name), "rb") as want:
                check(got.read() == want.read(), f"{name} differs from expected/{name}")

    # A settings file the library would reject turns into an error, not an empty rewrite.
    bad_ini = os.path.join(out, "bad.ini")
    with open(bad_ini, "w") as f:
        f.write("[Shader_Stereo_Injection]\nEnable = true\n[Broken\n")
    code, stdout, stderr = run("--ini", bad_ini, "--out", os.path.join(out, "x"), os.path.join(data, "shaders"))
    check(code == 2 and "syntax error on line 3" in stderr, f"bad ini: status {code}, stderr {stderr!r}")
    code, stdout, stderr = run("--ini", os.path.join(out, "missing.ini"), "--out", os.path.join(out, "x"),
                               os.path.join(data, "shaders"))
    check(code == 2 and "cannot read" in stderr, f"missing ini: status {code}, stderr {stderr!r}")
    code, stdout, stderr = run("--out", out)
    check(code == 2 and "usage:" in stderr, f"no arguments: status {code}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
