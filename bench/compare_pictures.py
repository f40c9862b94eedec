#!/usr/bin/env python3
"""Pictures of two builds of the library side by side: the test game under Wine, once through
each DLL, in each render mode (and with the overlay's statistics window, and on a multisampled
window), and whether the window's pictures are byte-identical.

    python3 bench/compare_pictures.py --before OLD/opengl32.dll [--after NEW/opengl32.dll]

The window's picture is read back after the last frame's swap (--screenshot). A mode whose
pictures differ prints how many pixels differ and by how much at most, and the PNGs of both are
kept in the work folder (build/win64/tests/integration/work/compare_pictures)."""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))

import cases  # noqa: E402
import harness  # noqa: E402
import wine_game  # noqa: E402
from failures import CaseFailure, check  # noqa: E402
from images import read_ppm, write_png  # noqa: E402
from wine_game import CaseSession, GameFolder  # noqa: E402

SIZE = ["--size", "640x360", "--context", "core"]
# name, render mode, more game arguments, overlay windows shown
CONFIGURATIONS = [(f"mode {m}", m, [], False) for m in (2, 3, 4, 5, 6, 7, 8, 9, 20, 21)] + [
    ("mode 2, multisampled window", 2, ["--samples", "4"], False),
    ("mode 20, multisampled window", 20, ["--samples", "4"], False),
    ("mode 2, statistics window open", 2, [], True),
    ("mode 20, statistics window open", 20, [], True),
]
# The game's executable (the build's).
GAME = [None]


def ini(mode):
    return cases.stereo_ini(mode).replace("DevMode=true", "DevMode=false")


def picture(session, work, label, dll, mode, args, overlay_windows):
    folder = GameFolder(os.path.join(work, label), GAME[0], dll, ini(mode))
    shot = folder.file("window.ppm")
    run = session.run(folder, SIZE + args + ["--frames", "6", "--screenshot", "Z:" + shot.replace("/", "\\")],
                      overlay_windows=overlay_windows)
    check(not run.crashed and run.returncode == 0, f"{label}: the game failed:\n" + run.describe())
    return read_ppm(shot)


def difference(a, b):
    if (a.width, a.height) != (b.width, b.height):
        return None
    count, largest = 0, 0
    for y in range(a.height):
        for x in range(a.width):
            pa, pb = a.pixel(x, y), b.pixel(x, y)
            if pa != pb:
                count += 1
                largest = max(largest, max(abs(p - q) for p, q in zip(pa, pb)))
    return count, largest



def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "win64"))
    parser.add_argument("--before", required=True, help="the earlier library")
    parser.add_argument("--after", help="the library compared with it (default: the build's)")
    args = parser.parse_args(argv)
    try:
        config = harness.Config(harness.parse_args(["bench", "--build", args.build] +
                                                   (["--dll", args.after] if args.after else [])))
        GAME[0] = config.game
        before = os.path.abspath(args.before)
        if not os.path.isfile(before):
            raise CaseFailure(f"no such library: {before}")
        work = config.workdir("compare_pictures")
        harness.guard(work, os.path.join(work, "wineprefix"))
        wine_game.ensure_prefix(config.prefix)
        identical = 0
        with CaseSession(config.prefix, work) as session:
            for name, mode, extra, overlay_windows in CONFIGURATIONS:
                label = name.replace(" ", "_").replace(",", "")
                old = picture(session, work, label + "_before", before, mode, extra, overlay_windows)
                new = picture(session, work, label + "_after", config.dll, mode, extra, overlay_windows)
                diff = difference(old, new)
                if diff == (0, 0):
                    identical += 1
                    print(f"{name}: byte-identical")
                    continue
                write_png(os.path.join(work, label + "_before.png"), old)
                write_png(os.path.join(work, label + "_after.png"), new)
                if diff is None:
                    print(f"{name}: sizes differ ({old.width}x{old.height} against {new.width}x{new.height})")
                else:
                    print(f"{name}: {diff[0]} of {old.width * old.height} pixels differ, by at most {diff[1]}")
        print(f"{identical} of {len(CONFIGURATIONS)} configurations byte-identical")
    except (CaseFailure, harness.Stopped) as e:
        print(f"FAIL: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
