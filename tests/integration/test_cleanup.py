#!/usr/bin/env python3
"""test_cleanup.py HARNESS-ARGS...: a case killed like a ctest timeout leaves nothing behind.

Runs the harness's hidden case harness.hang (the game under Wine on its own Xvfb, running
until killed), waits until the game draws, kills the harness with SIGKILL (what ctest does
at a test's timeout; no Python clean-up runs) and checks that no Xvfb, wineserver, Wine or
game process of the case is left. The arguments are those of 'harness.py case'."""
import glob
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from reaper import marked_processes  # noqa: E402


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "(ended)"


def main(argv):
    work_root = argv[argv.index("--work") + 1]
    mark = os.path.join(work_root, "harness.hang")
    harness = subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "harness.py"), "case", "harness.hang"] + argv,
                               start_new_session=True)
    deadline = time.monotonic() + 120
    game = []
    while time.monotonic() < deadline and harness.poll() is None:
        game = [pid for pid in marked_processes(mark) if "sl_test_game.exe" in command_line(pid)]
        if game:
            break
        time.sleep(0.5)
    if not game:
        os.killpg(harness.pid, signal.SIGKILL)
        print("FAIL: the game never started under the harness")
        return 1
    # Killed once it draws: its context made (the GL_RENDERER line), every Wine helper is up.
    drawing = False
    while not drawing and time.monotonic() < deadline and harness.poll() is None:
        for out in glob.glob(os.path.join(mark, "game", "run*.stdout")):
            with open(out, "rb") as f:
                drawing = drawing or b"GL_RENDERER" in f.read()
        time.sleep(0.1)
    if not drawing:
        os.killpg(harness.pid, signal.SIGKILL)
        print("FAIL: the game never drew under the harness")
        return 1
    kinds = sorted({os.path.basename(command_line(pid).split(" ")[0]) for pid in marked_processes(mark)})
    print(f"running before the kill: {kinds}")
    os.kill(harness.pid, signal.SIGKILL)
    harness.wait()
    deadline = time.monotonic() + 40
    left = marked_processes(mark)
    while left and time.monotonic() < deadline:
        time.sleep(0.5)
        left = marked_processes(mark)
    if left:
        print("FAIL: left behind after the harness was killed:")
        for pid in left:
            print(f"  {pid}: {command_line(pid)}")
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return 1
    print("PASS: nothing of the killed case is left")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
