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
    # One vertex shader lacks its injection point and one pixel shader's configured result does
    # not compile: that one falls back to the automatic injection, which does.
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
        " 1 already rewritten, 1 skipped, 0 no longer compile, 0 did not compile before either",
        "results: 6 configured, 1 automatic, 1 unchanged; 1 configured results do not compile",
    ]:
        check(line in stdout.splitlines(), f"missing report line: {line}")
    lines = stdout.splitlines()
    broken = lines.index("6_Pixel_77.glsl: Pixel, injection points: 1,2, uniform insertion point: UniformInjection1") \
        if "6_Pixel_77.glsl: Pixel, injection points: 1,2, uniform insertion point: UniformInjection1" in lines else -1
    check(broken >= 0 and lines[broken + 1].startswith("  configured result does not compile: ERROR")
          and lines[broken + 2] == "  profile: GLSL (#version 330)" and lines[broken + 3] == "  result: automatic",
          "6_Pixel_77.glsl: the configured result's failure and the automatic result are not reported")
    results = {}
    for i, line in enumerate(lines):
        if line.startswith("  result: "):
            j = i - 1
            while lines[j].startswith("  "):
                j -= 1
            results[lines[j].split(":")[0]] = line[len("  result: "):]
    check(results == {"3_Pixel_3c4d.glsl": "configured", "3_Vertex_1a2b.glsl": "configured",
                      "5_Vertex_beef.glsl": "configured", "6_Pixel_77.glsl": "automatic",
                      "7_Compute_99.glsl": "configured", "8_Vertex_5.glsl": "unchanged",
                      "main_Pass.vert": "configured", "post_Vertical.frag": "configured"},
          f"per-file results {results}")

    expected_dir = os.path.join(data, "expected")
    check(sorted(os.listdir(out)) == sorted(os.listdir(expected_dir)),
          f"written files {sorted(os.listdir(out))}")
    for name in os.listdir(expected_dir):
        path = os.path.join(out, name)
        if os.path.exists(path):
            with open(path, "rb") as got, open(os.path.join(expected_dir, name), "rb") as want:
                check(got.read() == want.read(), f"{name} differs from expected/{name}")

    # With AutoInjection, shaders as real games write them: every result compiles, every vertex
    # shader is shifted, and the step that made each one is named.
    auto_out = os.path.join(out, "auto")
    code, stdout, stderr = run("--ini", os.path.join(data, "Stereoloom_auto.ini"), "--out", auto_out,
                               "--validate", "--glslang", glslang, os.path.join(data, "shaders_auto"))
    print(stdout, stderr)
    lines = stdout.splitlines()
    # The GLSL ES fragment shader takes the configured block: it declares its own precision.
    for name, step in [("1_Vertex_a1.glsl", "automatic"), ("2_Vertex_a2.glsl", "automatic"),
                       ("3_Vertex_a3.glsl", "configured"), ("4_Pixel_a4.glsl", "configured")]:
        at = next((i for i, line in enumerate(lines) if line.startswith(name + ":")), None)
        got = next((line for line in lines[at + 1:] if not line.startswith("    ") and line.startswith("  result: ")),
                   None) if at is not None else None
        check(got == "  result: " + step, f"{name}: result line {got!r}, expected {step}")
        path = os.path.join(auto_out, name)
        stage = "vert" if "_Vertex_" in name else "frag"
        p = subprocess.run([glslang, "-S", stage, path], capture_output=True, text=True)
        check(p.returncode == 0, f"{name}: the written result does not compile: {p.stdout}")
        with open(path) as f:
            written = f.read()
        if stage == "vert":
            check("gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);" in written,
                  f"{name}: no shift in {written!r}")
    check("  the configured points changed nothing (AutoInjection)" in lines, "AutoInjection trigger not reported")
    check("results: 2 configured, 2 automatic, 0 unchanged; 1 configured results do not compile" in lines,
          "auto results summary")
    check("  profile: desktop GLSL 110 (no #version)" in lines, "2_Vertex_a2.glsl is not checked as desktop GLSL")

    # Desktop vertex shaders without #version (gl_Vertex, gl_ModelViewMatrix, ftransform()):
    # checked as a desktop driver takes them, every one comes out stereo; the one that compiles
    # only as GLSL ES is checked as such, and each file's profile is named.
    desktop_out = os.path.join(out, "desktop")
    code, stdout, stderr = run("--ini", os.path.join(data, "Stereoloom_auto.ini"), "--out", desktop_out,
                               "--validate", "--glslang", glslang, os.path.join(data, "desktop"))
    print(stdout, stderr)
    reports, name = {}, None
    for line in stdout.splitlines():
        if not line.startswith(" ") and ": " in line and not line.startswith(("summary:", "results:")):
            name = line.split(":")[0]
            reports[name] = []
        elif name is not None and line.startswith("  "):
            reports[name].append(line.strip())
    names = sorted(os.listdir(os.path.join(data, "desktop")))
    check(sorted(reports) == names, f"reported files {sorted(reports)}")
    stereo = 0
    for name in names:
        report = reports.get(name, [])
        es = name.endswith("_e1.glsl")
        want = "profile: GLSL ES 100 (no #version; it compiles only as GLSL ES)" if es else \
            "profile: desktop GLSL 110 (no #version)"
        check(want in report, f"{name}: {report}")
        check("result: unchanged" not in report, f"{name} came out unchanged: {report}")
        with open(os.path.join(desktop_out, name)) as f:
            stereo += "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);" in f.read()
    print(f"desktop shaders without #version that come out stereo: {stereo} of {len(names)}")
    check(stereo == len(names), f"only {stereo} of {len(names)} desktop shaders come out stereo")
    check(code == 1 and "0 no longer compile, 0 did not compile before either" in stdout,
          f"desktop run: status {code}")

    # The repository's fixtures: each file's profile is its #version line.
    code, stdout, stderr = run("--ini", os.path.join(data, "Stereoloom.ini"), "--out", os.path.join(out, "again"),
                               "--validate", "--glslang", glslang, os.path.join(data, "shaders"))
    profiles = [line for line in stdout.splitlines() if line.startswith("  profile: ")]
    check(len(profiles) == 8 and profiles.count("  profile: GLSL (#version 330)") == 7 and
          "  profile: GLSL (#version 430)" in profiles, f"fixture profiles {profiles}")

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
