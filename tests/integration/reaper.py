#!/usr/bin/env python3
"""reaper.py PID MARK PREFIX: the guard of one integration case.

Started by the harness, it leaves the harness's process tree at once (double fork), waits
until process PID (the harness) has ended - however it ended, SIGKILL from a ctest timeout
included - and then ends whatever the case left: the Wine processes of the case's private
prefix PREFIX (wineserver -k) and every process whose environment carries
SL_CASE_MARK=MARK (the harness sets it, so Xvfb, the game, Wine's helpers and its
wineserver all inherit it)."""
import os
import signal
import subprocess
import sys
import time

MARK_VARIABLE = "SL_CASE_MARK"
WINESERVER = "/usr/lib/wine/wineserver"


def marked_processes(mark):
    wanted = f"{MARK_VARIABLE}={mark}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass  # ended meanwhile, or not ours
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"  # a zombie has ended
    except OSError:
        return False


def sweep(mark, prefix):
    if os.path.isdir(prefix):
        env = {k: v for k, v in os.environ.items() if k != MARK_VARIABLE}
        env["WINEPREFIX"] = prefix
        subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=20, check=False)
    # Processes can still be starting: sweep until none is left (20 s at most).
    for _ in range(100):
        pids = marked_processes(mark)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.2)


def main(argv):
    pid, mark, prefix = int(argv[0]), argv[1], argv[2]
    if os.fork() > 0:
        os._exit(0)  # the harness waits for this one; the guard lives on outside its tree
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    os.environ.pop(MARK_VARIABLE, None)
    while alive(pid):
        time.sleep(0.2)
    sweep(mark, prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
