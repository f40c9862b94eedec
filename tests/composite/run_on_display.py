"""run_on_display.py SHARED_PREFIX WORK PROGRAM [ARGS...]: runs a Windows test program under
Wine on a private Xvfb display, in a private copy of the Wine prefix (a Direct3D 11 swap chain
needs a window on a real display). Exits with the program's code."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "integration"))

from wine_game import WINE64, CaseSession, ensure_prefix  # noqa: E402


def main(argv):
    shared, work, program, args = argv[1], argv[2], argv[3], argv[4:]
    ensure_prefix(shared)
    os.makedirs(work, exist_ok=True)
    with CaseSession(shared, work) as session:
        env = session.env()
        try:
            run = subprocess.run([WINE64, program] + args, env=env, cwd=work, stdin=subprocess.DEVNULL,
                                 timeout=int(os.environ.get("SL_DISPLAY_TIMEOUT", "240")))
        except subprocess.TimeoutExpired:
            print("run_on_display: the program timed out", file=sys.stderr)
            return 1
    return run.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
