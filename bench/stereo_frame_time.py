#!/usr/bin/env python3
"""Frame time of the test game under Wine, passed through against side-by-side stereo through
the OpenGL presenter, at 1280x720 and 1920x1080; what the hidden overlay adds per pair; and
Depth3D against its scene passed through.

Alternate-frame stereo presents one pair every two game frames, so a pair is compared with
two pass-through frames: the ratio is stereo frame time / pass-through frame time. Runs of the
same size alternate (pass-through, stereo, pass-through, ...) so a change in the machine's load
falls on both; each figure is the median of --repeats runs, with the spread (min-max) after it.
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))

import cases  # noqa: E402
import harness  # noqa: E402
import wine_game  # noqa: E402
from failures import CaseFailure, check  # noqa: E402
from wine_game import CaseSession, GameFolder  # noqa: E402

SIZES = ("1280x720", "1920x1080")
PASS_THROUGH_INI = "[Global_3D_Settings]\nStereo3D=false\n"
# Developer mode off: no welcome window and no log writing. The harness holds F12 and HOME, so
# the statistics and the shortcut list are hidden: the overlay runs but shows nothing.
STEREO_INI = cases.stereo_ini(2).replace("DevMode=true", "DevMode=false")
# The library built without the overlay (a target outside the default build).
WITHOUT_OVERLAY_TARGET = "opengl32_without_overlay"


def frame_time(session, folder, args):
    run = session.run(folder, args)
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    steps = [line for line in run.stderr.splitlines() if line.startswith("presenter steps")]
    return harness.frame_time(run), steps[-1] if steps else None


class Figure:
    """Repeated measurements of one configuration: median and spread."""

    def __init__(self):
        self.values, self.steps = [], []

    def add(self, value, steps):
        self.values.append(value)
        if steps:
            self.steps.append(steps)

    @property
    def median(self):
        return statistics.median(self.values)

    def text(self, scale=1.0):
        return (f"{scale * self.median:7.3f} ms (spread {scale * min(self.values):.3f}-"
                f"{scale * max(self.values):.3f}, {len(self.values)} runs)")


def measure(session, work, config, frames, repeats, without_overlay_dll):
    """{(size, name): Figure} for pass-through and stereo at each size, and stereo without the
    overlay at the larger size."""
    figures = {}
    for size in SIZES:
        args = ["--context", "core", "--window", "popup", "--size", size, "--frames", str(frames)]
        runs = [("pass-through", GameFolder(os.path.join(work, size, "pass_through"), config.game, config.dll,
                                            PASS_THROUGH_INI)),
                ("stereo", GameFolder(os.path.join(work, size, "side_by_side"), config.game, config.dll,
                                      STEREO_INI))]
        if size == SIZES[-1] and without_overlay_dll:
            runs.append(("stereo without overlay", GameFolder(os.path.join(work, size, "without_overlay"),
                                                              config.game, without_overlay_dll, STEREO_INI)))
        for _ in range(repeats):
            for name, folder in runs:
                figures.setdefault((size, name), Figure()).add(*frame_time(session, folder, args))
    return figures


# Depth3D's cost is counted in full-screen copies of the same size measured in the same run:
# the game blits its finished frame into a texture of the window's size this many times more.
DEPTH3D_COPIES = 4


def depth3d_passes(run):
    """The per-pass line of a library built with SL_DEPTH3D_TIMING (the last one), or None."""
    lines = [line for line in run.stderr.splitlines() if line.startswith("depth3d passes")]
    return lines[-1] if lines else None


def depth3d(session, work, config, frames, repeats, dll):
    """Depth3D presents a pair every frame, from the Depth3D scene (rendered into a framebuffer
    object with a depth texture). At each size, in alternating runs: the scene passed through,
    the scene passed through with DEPTH3D_COPIES full-screen copies more per frame, and the
    scene through Depth3D. Depth3D's cost per frame is its frame time less the passed-through
    one; one copy's cost is the copies' frame time less the passed-through one, divided by
    their number. {size: {name: Figure}} plus the per-pass lines of a timing build."""
    wine_game.GAME_TIMEOUT = max(wine_game.GAME_TIMEOUT, 600)
    ini = cases.depth3d_ini(40, 5.0).replace("DevMode=true", "DevMode=false")
    figures, passes = {}, {}
    for size in SIZES:
        args = ["--context", "core", "--window", "popup", "--size", size, "--frames", str(frames),
                "--depth3d", "texture"]
        runs = [("plain", GameFolder(os.path.join(work, "depth3d", size, "plain"), config.game, config.dll,
                                     PASS_THROUGH_INI), args),
                ("copies", GameFolder(os.path.join(work, "depth3d", size, "copies"), config.game, config.dll,
                                      PASS_THROUGH_INI), args + ["--copies", str(DEPTH3D_COPIES)]),
                ("depth3d", GameFolder(os.path.join(work, "depth3d", size, "effect"), config.game, dll, ini,
                                       stereo_shaders=True), args)]
        for _ in range(repeats):
            for name, folder, run_args in runs:
                run = session.run(folder, run_args)
                check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
                figures.setdefault(size, {}).setdefault(name, Figure()).add(harness.frame_time(run), None)
                if name == "depth3d" and depth3d_passes(run):
                    passes[size] = depth3d_passes(run)
    return figures, passes


def report_depth3d(figures, passes, frames, repeats):
    print(f"Depth3D (scene with a depth texture, side by side), {frames - 10} timed frames per run, "
          f"median of {repeats} runs (spread min-max); cost = frame time less the scene passed through, "
          f"one copy = ({DEPTH3D_COPIES} full-screen blits of the frame into a texture) / {DEPTH3D_COPIES}")
    for size in SIZES:
        f = figures[size]
        plain, copies, effect = f["plain"].values, f["copies"].values, f["depth3d"].values
        costs = [e - p for e, p in zip(effect, plain)]
        copy = [(c - p) / DEPTH3D_COPIES for c, p in zip(copies, plain)]
        ratios = [c / k for c, k in zip(costs, copy) if k > 0]
        median = statistics.median
        print(f"{size}:")
        print(f"  scene passed through: {f['plain'].text()} per frame")
        print(f"  Depth3D cost:   {median(costs):8.3f} ms per frame (spread {min(costs):.3f}-{max(costs):.3f})")
        print(f"  one full-screen copy: {median(copy):8.3f} ms (spread {min(copy):.3f}-{max(copy):.3f})")
        print("  ratio Depth3D / one copy: " + (f"{median(ratios):.2f} (spread {min(ratios):.2f}-{max(ratios):.2f})"
                                               if ratios else "n/a (the copies cost nothing measurable)"))
        if size in passes:
            print(f"  {passes[size]}")


def build_without_overlay(config):
    """The library without the overlay, built next to the product in the same build tree."""
    build = subprocess.run(["cmake", "--build", config.build, "--target", WITHOUT_OVERLAY_TARGET],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if build.returncode != 0:
        print(f"the library without the overlay did not build; its cost is not measured:\n{build.stderr}")
        return None
    path = os.path.join(config.build, "src", "proxy", "without_overlay", "opengl32.dll")
    return path if os.path.isfile(path) else None


def report(figures, frames, repeats):
    print(f"Test game under Wine, side-by-side through the OpenGL presenter; {frames - 10} timed frames "
          f"per run, median of {repeats} runs (spread min-max)")
    for size in SIZES:
        base, stereo = figures[(size, "pass-through")], figures[(size, "stereo")]
        print(f"{size}:")
        print(f"  pass-through: {base.text(2)} per two frames")
        print(f"  stereo:       {stereo.text(2)} per presented pair")
        ratios = [s / b for s, b in zip(stereo.values, base.values)]
        print(f"  ratio stereo pair / two pass-through frames: {statistics.median(ratios):.2f} "
              f"(spread {min(ratios):.2f}-{max(ratios):.2f}); presenter cost "
              f"{2 * (stereo.median - base.median):+.3f} ms per pair")
        for steps in stereo.steps[-1:]:
            print(f"  {steps}")
    without = figures.get((SIZES[-1], "stereo without overlay"))
    if without:
        stereo = figures[(SIZES[-1], "stereo")]
        costs = [2 * (s - w) for s, w in zip(stereo.values, without.values)]
        print(f"{SIZES[-1]} hidden overlay: {statistics.median(costs):+.3f} ms per presented pair "
              f"(spread {min(costs):+.3f} to {max(costs):+.3f}; stereo without it {without.text(2)})")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "win64"))
    parser.add_argument("--dll", help="the library to time (default: the build's)")
    parser.add_argument("--frames", type=int, default=130, help="frames per run (the first 10 are not timed)")
    parser.add_argument("--repeats", type=int, default=3, help="runs per configuration")
    parser.add_argument("--depth3d-frames", type=int, default=30, help="frames per Depth3D run (0: none)")
    parser.add_argument("--depth3d-dll", help="the library Depth3D is timed with (default: --dll or the build's; "
                                              "one built with -DSL_DEPTH3D_TIMING=ON adds each pass's time)")
    parser.add_argument("--only-depth3d", action="store_true", help="skip the presenter's figures")
    parser.add_argument("--no-overlay-cost", action="store_true", help="skip the runs without the overlay")
    parser.add_argument("--without-overlay-dll", help="the library without the overlay to compare with "
                                                      "(default: the build's opengl32_without_overlay)")
    args = parser.parse_args(argv)
    harness_args = ["bench", "--build", args.build] + (["--dll", args.dll] if args.dll else [])
    try:
        config = harness.Config(harness.parse_args(harness_args))
        work = config.workdir("stereo_frame_time")
        harness.guard(work, os.path.join(work, "wineprefix"))
        wine_game.ensure_prefix(config.prefix)
        without_overlay_dll = None if args.no_overlay_cost or args.only_depth3d else (args.without_overlay_dll or
                                                                 build_without_overlay(config))
        with open("/proc/loadavg") as f:
            load_before = " ".join(f.read().split()[:3])
        with CaseSession(config.prefix, work) as session:
            figures = (None if args.only_depth3d else
                       measure(session, work, config, args.frames, args.repeats, without_overlay_dll))
            d3d = (depth3d(session, work, config, args.depth3d_frames, args.repeats,
                           args.depth3d_dll or config.dll) if args.depth3d_frames > 10 else None)
    except (CaseFailure, harness.Stopped) as e:
        print(f"FAIL: {e}")
        return 1
    with open("/proc/loadavg") as f:
        print(f"load average at the start: {load_before}; at the end: {' '.join(f.read().split()[:3])}")
    if figures:
        report(figures, args.frames, args.repeats)
    if d3d:
        report_depth3d(*d3d, args.depth3d_frames, args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
