#!/usr/bin/env python3
"""test_fetch_imgui.py: the ImGui fetch against an archive that cannot be reached (a port on
this machine where nothing listens) fails, and its message names the cause. No network."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
codename = "bookworm"
with open("/etc/os-release", encoding="utf-8") as f:
    for line in f:
        if line.startswith("VERSION_CODENAME="):
            codename = line.split("=", 1)[1].strip().strip('"')

with tempfile.TemporaryDirectory() as root:
    etc = os.path.join(root, "etc")
    os.makedirs(etc)
    with open(os.path.join(etc, "sources.list"), "w", encoding="utf-8") as f:
        f.write("deb http://127.0.0.1:9/debian %s main\n" % codename)
    dest = os.path.join(root, "imgui")
    p = subprocess.run([sys.executable, os.path.join(here, "fetch_imgui.py"), dest, "--apt-etc", etc],
                       capture_output=True, text=True, timeout=240)
    print(p.stdout, p.stderr)
    failures = []
    if p.returncode == 0:
        failures.append("the fetch reported success")
    if "could not be reached" not in p.stderr or "Connection refused" not in p.stderr:
        failures.append("the message does not name the cause: %r" % p.stderr)
    if "deb-src" in p.stderr:
        failures.append("the indirect message of apt-get source came instead")
    if os.path.exists(os.path.join(dest, "stamp")):
        failures.append("a stamp was written")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
