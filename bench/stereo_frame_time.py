#!/usr/bin/env python3
"""Frame time of the test game under Wine, passed through against stereo through the OpenGL
presenter (side-by-side, top-bottom, row-interleaved and red-cyan anaglyph by default; 22, the
OpenXR virtual screen, submits to the runtime double) at
1280x720 and 1920x1080; what the overlay adds per pair with the statistics window open (as a
player has it at start) and hidden; and Depth3D's cost per frame next to one full-screen copy.

Alternate-frame stereo presents one pair every two game frames, so a pair is compared with
two pass-through frames: the ratio is stereo frame time / pass-through frame time. The unit of
cost is one full-screen copy: a plain framebuffer blit of the whole window, timed in the same
run as the game passed through with --copies N against without (the difference / N). The
presenter's cost per pair is then also given in copies. Runs of the same size alternate
(pass-through, copies, each mode, ...) so a change in the machine's load falls on all; each
figure is the median of --repeats runs, with the spread (min-max) after it.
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
MODES = (2, 4, 6, 20)
MODE_NAMES = {2: "side-by-side", 3: "side-by-side (R/L)", 4: "top-bottom", 5: "top-bottom (R/L)",
              6: "row-interleaved", 7: "row-interleaved (R/L)", 8: "column-interleaved",
              9: "column-interleaved (R/L)", 20: "anaglyph red-cyan", 21: "anaglyph green-magenta",
              22: "OpenXR virtual screen, to the runtime double"}
HEADSET_MODE = 22
# Full-screen copies per pass-through frame in the copy runs.
COPIES = 6


# Developer mode off: no welcome window and no log writing. The harness holds F12 and HOME unless
# a run asks for the overlay's windows, so the statistics and the shortcut list are hidden: the
# overlay runs but shows nothing.
def stereo_ini(mode):
    return cases.stereo_ini(mode).replace("DevMode=true", "DevMode=false")


STEREO_INI = stereo_ini(2)
# The library built without the overlay (a target outside the default build).
WITHOUT_OVERLAY_TARGET = "opengl32_without_overlay"


def hidden_windows(args):
    """F12 and HOME held from the start hide the statistics and the shortcut list, without the
    harness's wait for the library to take them: outside developer mode, as here, that wait ran
    to its 30 s bound in every run."""
    return list(args) + wine_game.HIDE_OVERLAY


def frame_time(session, folder, args, overlay_windows=False):
    run = session.run(folder, args if overlay_windows else hidden_windows(args), overlay_windows=overlay_windows)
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


class Library:
    """A build of the library to time: its DLL, whether the overlay's cost is measured (the
    statistics window open against hidden) and the same build without the overlay to measure
    both against (None: only open against hidden)."""

    def __init__(self, label, dll, overlay, without_overlay_dll):
        self.label, self.dll, self.overlay = label, dll, overlay
        self.without_overlay_dll = without_overlay_dll if overlay else None

    def key(self, name):
        return f"{name} [{self.label}]"


def measure(session, work, config, frames, repeats, modes, libraries):
    """{(size, name): Figure}: pass-through, pass-through with COPIES full-screen copies a frame
    and, for each library, stereo in each of `modes` at each size; at the larger size also
    side-by-side with the statistics window open and through the library without the overlay.
    Every configuration runs once per round, so a change in the machine's load falls on all."""
    figures = {}
    if HEADSET_MODE in modes:
        # The headset is the runtime double with its image files and records off (it would read
        # every image back and write a line per call), so the figure is the submission's own
        # cost: two copies into the swapchains, the frame calls and the window's left image.
        import cases_openxr
        cases_openxr.RuntimeDouble(config, work, session, images=0, records=0)
    for size in SIZES:
        args = ["--context", "core", "--window", "popup", "--size", size, "--frames", str(frames)]
        plain = GameFolder(os.path.join(work, size, "pass_through"), config.game, config.dll, PASS_THROUGH_INI)
        runs = [("pass-through", plain, [], False), ("copies", plain, ["--copies", str(COPIES)], False)]
        for index, library in enumerate(libraries):
            def folder(name, dll=library.dll, ini=STEREO_INI):
                return GameFolder(os.path.join(work, size, f"{index}_{name}"), config.game, dll, ini)
            for mode in modes:
                runs.append((library.key(f"mode {mode}"), folder(f"mode_{mode}", ini=stereo_ini(mode)), [], False))
            if size == SIZES[-1] and library.overlay:
                runs.append((library.key("statistics open"), folder("statistics_open"), [], True))
            if size == SIZES[-1] and library.without_overlay_dll:
                runs.append((library.key("stereo without overlay"),
                             folder("without_overlay", dll=library.without_overlay_dll), [], False))
        for _ in range(repeats):
            for name, game_folder, extra, overlay_windows in runs:
                figures.setdefault((size, name), Figure()).add(
                    *frame_time(session, game_folder, args + extra, overlay_windows))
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
                run = session.run(folder, hidden_windows(run_args))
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


def spread(values, form="{:.2f}"):
    return (form.format(statistics.median(values)) + " (spread " + form.format(min(values)) + "-" +
            form.format(max(values)) + ")")


def report(figures, frames, repeats, modes, libraries):
    print(f"Test game under Wine through the OpenGL presenter; {frames - 10} timed frames per run, "
          f"median of {repeats} runs (spread min-max); a copy is one plain blit of the whole window")
    for size in SIZES:
        base = figures[(size, "pass-through")]
        # Per round, against the pass-through run of the same round.
        copy = [(c - b) / COPIES for c, b in zip(figures[(size, "copies")].values, base.values)]
        print(f"{size}:")
        print(f"  pass-through: {base.text(2)} per two frames")
        print(f"  one full-screen copy: {spread(copy, '{:.3f}')} ms")
        for mode in modes:
            print(f"  RenderMode {mode} ({MODE_NAMES.get(mode, '?')}):")
            for library in libraries:
                stereo = figures[(size, library.key(f"mode {mode}"))]
                ratios = [s / b for s, b in zip(stereo.values, base.values)]
                costs = [2 * (s - b) for s, b in zip(stereo.values, base.values)]
                in_copies = [c / k for c, k in zip(costs, copy)]
                print(f"    {library.label}: {stereo.text(2)} per presented pair")
                print(f"      ratio stereo pair / two pass-through frames: {spread(ratios)}")
                print(f"      presenter cost per pair: {spread(costs, '{:+.3f}')} ms = {spread(in_copies)} copies")
                for steps in stereo.steps[-1:]:
                    print(f"      {steps}")
    size = SIZES[-1]
    copy = [(c - b) / COPIES for c, b in zip(figures[(size, "copies")].values,
                                             figures[(size, "pass-through")].values)]
    for library in libraries:
        if not library.overlay:
            continue
        shown, hidden = figures[(size, library.key("statistics open"))], figures[(size, library.key("mode 2"))]
        without = figures.get((size, library.key("stereo without overlay")))
        print(f"{size} overlay per presented side-by-side pair, {library.label}"
              + (f" (stereo without it {without.text(2)}):" if without else ":"))
        rows = [("statistics window open against hidden", shown, hidden)]
        if without:
            rows = [("statistics window open (the player's default)", shown, without),
                    ("statistics and shortcut list hidden (F12, HOME)", hidden, without)] + rows
        for label, figure, against in rows:
            costs = [2 * (s - w) for s, w in zip(figure.values, against.values)]
            in_copies = [c / k for c, k in zip(costs, copy)]
            print(f"  {label}: {spread(costs, '{:+.3f}')} ms = {spread(in_copies)} copies")
        for steps in shown.steps[-1:]:
            print(f"  statistics open: {steps}")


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
    parser.add_argument("--no-overlay-cost", action="store_true", help="skip the overlay's runs")
    parser.add_argument("--modes", default=",".join(str(m) for m in MODES),
                        help="render modes to time, comma-separated (default %(default)s)")
    parser.add_argument("--without-overlay-dll", help="the library without the overlay to compare with "
                                                      "(default: the build's opengl32_without_overlay)")
    parser.add_argument("--compare-dll", help="another build of the library (e.g. an earlier one) timed in "
                                              "the same rounds")
    parser.add_argument("--compare-without-overlay-dll", help="that build without the overlay")
    args = parser.parse_args(argv)
    try:
        modes = [int(m) for m in args.modes.split(",") if m.strip()]
    except ValueError:
        parser.error(f"--modes takes render mode numbers: {args.modes}")
    if 2 not in modes:
        modes.insert(0, 2)  # the overlay's figures are side-by-side's
    harness_args = ["bench", "--build", args.build] + (["--dll", args.dll] if args.dll else [])
    try:
        config = harness.Config(harness.parse_args(harness_args))
        work = config.workdir("stereo_frame_time")
        harness.guard(work, os.path.join(work, "wineprefix"))
        wine_game.ensure_prefix(config.prefix)
        without_overlay_dll = None if args.no_overlay_cost or args.only_depth3d else (args.without_overlay_dll or
                                                                 build_without_overlay(config))
        overlay = not args.no_overlay_cost
        libraries = [Library("this build" if args.compare_dll else "stereo", config.dll, overlay,
                             without_overlay_dll)]
        if args.compare_dll:
            compared = args.compare_without_overlay_dll
            if compared and not os.path.isfile(compared):
                raise CaseFailure(f"no such library: {compared}")
            libraries.append(Library("compared", os.path.abspath(args.compare_dll), overlay,
                                     compared and os.path.abspath(compared)))
        with open("/proc/loadavg") as f:
            load_before = " ".join(f.read().split()[:3])
        with CaseSession(config.prefix, work) as session:
            figures = (None if args.only_depth3d else
                       measure(session, work, config, args.frames, args.repeats, modes, libraries))
            d3d = (depth3d(session, work, config, args.depth3d_frames, args.repeats,
                           args.depth3d_dll or config.dll) if args.depth3d_frames > 10 else None)
    except (CaseFailure, harness.Stopped) as e:
        print(f"FAIL: {e}")
        return 1
    with open("/proc/loadavg") as f:
        print(f"load average at the start: {load_before}; at the end: {' '.join(f.read().split()[:3])}")
    if figures:
        report(figures, args.frames, args.repeats, modes, libraries)
    if d3d:
        report_depth3d(*d3d, args.depth3d_frames, args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
