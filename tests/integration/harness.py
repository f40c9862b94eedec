#!/usr/bin/env python3
"""Runs the test game under Wine on a private Xvfb display, with or without our opengl32.dll.

  harness.py list                          names of the integration cases
  harness.py case NAME --build DIR [...]   run one case (ctest runs each as its own test)
  harness.py demo --build DIR --out FILE   run the game in stereo through the DLL, save the window as PNG
  harness.py pictures --build DIR --out DIR  the guide's pictures of every output and window

Paths default to the layout of the win64 build tree given by --build; each can be given
instead (--game, --dll, --prefix, --doubles, --work). Python standard library only.
"""
import argparse
import os
import signal
import subprocess
import sys

import cases
import reaper
import wine_game
from failures import CaseFailure, EnvironmentFailure, check
from images import read_ppm, write_png
from wine_game import GAME_EXE, LOG_NAME, REPO, CaseSession, GameFolder, ensure_prefix

# Side-by-side stereo through the OpenGL presenter, with the sample's injection section.
DEMO_INI = cases.stereo_ini(2)


class Config:
    def __init__(self, args):
        build = os.path.abspath(args.build)
        self.build = build
        self.game = args.game or os.path.join(build, "tests", "game", GAME_EXE)
        self.dll = args.dll or os.path.join(build, "src", "proxy", "opengl32.dll")
        self.prefix = args.prefix or os.path.join(build, "wineprefix")
        self.doubles = args.doubles or os.path.join(build, "tests", "doubles")
        self.work = args.work or os.path.join(build, "tests", "integration", "work")
        for what, path in (("game", self.game), ("DLL", self.dll)):
            check(os.path.isfile(path), f"no {what} at {path}: build the win64 configuration first")

    def workdir(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["list", "case", "demo", "bench", "pictures"])
    parser.add_argument("name", nargs="?", help="case name (for 'case')")
    parser.add_argument("--build", default=os.path.join(REPO, "build", "win64"))
    parser.add_argument("--game")
    parser.add_argument("--dll")
    parser.add_argument("--prefix")
    parser.add_argument("--doubles")
    parser.add_argument("--work")
    parser.add_argument("--out", help="PNG written by 'demo', folder of 'pictures'")
    parser.add_argument("--frames", type=int, default=210, help="frames per run of 'bench'")
    parser.add_argument("--context", default="core", choices=["legacy", "core"],
                        help="context of the demo game")
    parser.add_argument("--ini", help="settings file for the demo (default: developer mode on)")
    return parser.parse_args(argv)


def demo(config, out, context, ini_path):
    ini = DEMO_INI
    if ini_path:
        with open(ini_path, encoding="utf-8") as f:
            ini = f.read()
    ensure_prefix(config.prefix)
    work = config.workdir("demo")
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, ini, stereo_shaders=True)
    front = os.path.join(work, "window.ppm")
    with CaseSession(config.prefix, work) as session:
        # Four frames: the window then shows the pair of frames 2 (left) and 3 (right).
        run, _ = session.render(folder, ["--context", context, "--size", "1280x720",
                                         "--screenshot", "Z:" + front.replace("/", "\\")], frames=4)
    picture = read_ppm(front)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    write_png(out, picture)
    print(run.stdout, end="")
    print(f"demo: the window's {picture.width}x{picture.height} picture written to {out}")
    if folder.log() is not None:
        print(f"demo: log at {folder.file(LOG_NAME)}")


def frame_time(run):
    for line in run.stdout.splitlines():
        if line.startswith("frame time: "):
            return float(line.split()[2])
    raise CaseFailure("the game printed no frame time:\n" + run.describe())


def bench(config, frames):
    """Frame time of the game at 1920x1080 passed through, in side-by-side stereo and with
    Depth3D, in one run: alternate-frame stereo presents one pair every two frames, so a pair
    costs two frames; Depth3D presents one pair every frame."""
    ensure_prefix(config.prefix)
    work = config.workdir("bench")
    args = ["--context", "core", "--window", "popup", "--size", "1920x1080", "--frames", str(frames)]
    plain = GameFolder(os.path.join(work, "pass_through"), config.game, config.dll,
                       "[Global_3D_Settings]\nStereo3D=false\n")
    stereo = GameFolder(os.path.join(work, "side_by_side"), config.game, config.dll,
                        cases.stereo_ini(2).replace("DevMode=true", "DevMode=false"))
    with CaseSession(config.prefix, work) as session:
        times = {}
        for name, folder in (("pass-through", plain), ("side-by-side", stereo)):
            run = session.run(folder, args)
            check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
            times[name] = frame_time(run)
        # Depth3D presents a pair every frame, from the Depth3D scene (rendered into a framebuffer
        # object with a depth texture), against that scene passed through.
        # Fewer frames: a software renderer (llvmpipe) takes about a second per Depth3D frame.
        depth_args = args[:-1] + [str(min(frames, 20)), "--depth3d", "texture"]
        depth_plain = GameFolder(os.path.join(work, "depth3d_pass_through"), config.game, config.dll,
                                 "[Global_3D_Settings]\nStereo3D=false\n")
        depth3d = GameFolder(os.path.join(work, "depth3d"), config.game, config.dll,
                             cases.depth3d_ini(40, 5.0).replace("DevMode=true", "DevMode=false"),
                             stereo_shaders=True)
        wine_game.GAME_TIMEOUT = max(wine_game.GAME_TIMEOUT, 600)  # seconds per Depth3D frame in software
        for name, folder in (("depth3d pass-through", depth_plain), ("depth3d", depth3d)):
            run = session.run(folder, depth_args)
            check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
            times[name] = frame_time(run)
    base, sbs = times["pass-through"], times["side-by-side"]
    print(f"1920x1080, {frames - 10} timed frames each")
    print(f"pass-through: {base:.3f} ms per frame, {2 * base:.3f} ms per two frames")
    print(f"side-by-side: {sbs:.3f} ms per frame, {2 * sbs:.3f} ms per presented pair")
    print(f"presenter cost: {2 * (sbs - base):+.3f} ms per pair; ratio stereo/pass-through {sbs / base:.2f}")
    d_base, d3d = times["depth3d pass-through"], times["depth3d"]
    print(f"Depth3D runs: {min(frames, 20) - 10} timed frames each")
    print(f"Depth3D scene passed through: {d_base:.3f} ms per frame")
    print(f"Depth3D side-by-side: {d3d:.3f} ms per frame = per presented pair")
    print(f"Depth3D cost: {d3d - d_base:+.3f} ms per pair; ratio Depth3D/pass-through {d3d / d_base:.2f}")


class Stopped(Exception):
    """A signal asked the harness to stop: the context managers clean up on the way out."""


def on_signal(number, _frame):
    raise Stopped(f"stopped by signal {number}")


def guard(work, prefix):
    """Nothing the run starts may outlive it, however it ends. The harness leads its own
    process group, turns SIGTERM, SIGINT and SIGHUP into an orderly exit, and marks every
    process it starts (SL_CASE_MARK in the environment, inherited by Wine's own processes);
    a guard outside its process tree ends the marked ones and the private prefix's Wine once
    the harness has gone, SIGKILL at a ctest timeout included."""
    try:
        os.setpgid(0, 0)
    except OSError:
        pass  # already a group (or session) leader
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    os.environ[reaper.MARK_VARIABLE] = work
    first = subprocess.Popen([sys.executable, "-B", reaper.__file__, str(os.getpid()), work, prefix],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first.wait()  # its child is the guard


def main(argv):
    args = parse_args(argv)
    if args.command == "list":
        print("\n".join(cases.CASES))
        return 0
    try:
        config = Config(args)
        work = config.workdir(args.name if args.command == "case" and args.name else args.command)
        guard(work, os.path.join(work, "wineprefix"))
        if args.command == "bench":
            bench(config, args.frames)
            return 0
        if args.command == "pictures":
            import pictures
            check(args.out, "pictures needs --out DIR")
            for path in pictures.make_pictures(config, work, os.path.abspath(args.out)):
                print(f"pictures: {path} ({os.path.getsize(path)} bytes)")
            return 0
        if args.command == "demo":
            check(args.out, "demo needs --out FILE.png")
            demo(config, args.out, args.context, args.ini)
            return 0
        check(args.name in cases.CASES or args.name in cases.HIDDEN_CASES, f"unknown case {args.name!r}")
        cases.CASES.get(args.name, cases.HIDDEN_CASES.get(args.name))(config, work)
    except EnvironmentFailure as e:
        print(f"FAIL (the environment, not the product): {e}")
        return 1
    except (CaseFailure, Stopped) as e:
        print(f"FAIL: {e}")
        return 1
    print(f"PASS: {args.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
