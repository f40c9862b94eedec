"""The OpenXR virtual screen (RenderMode 22) against the runtime double (tests/doubles/openxr),
which the OpenXR loader linked into our DLL finds as the active runtime in the registry of the
case's own Wine prefix. (The loader reads no environment variable in a process of high integrity
level, and Wine runs every process at that level, so XR_RUNTIME_JSON does not reach it here.)
The double records
every call (xr_calls.txt), every submitted layer (xr_layers.txt) and the latest image of each
eye layer (xr_layer_<eye>.ppm); it reads what it should pretend from xr_control.txt."""
import math
import os
import shutil
import subprocess
import time

from cases import (CLEAR, RED, SIDE_BY_SIDE, STEREO_SIZE, centroid, check_layout, eye_shift, ini,
                   log_lines, near, register, stereo_ini, windows_path)
from failures import check
from images import read_ppm
from wine_game import WINE64, CaseSession, GameFolder, find_game_window, press_key, start_game, xdotool

HEADSET_MODE = 22
DISTANCE, SCREEN_WIDTH = 1.5, 3.0
# What the double reports for the head by default (its header comment): at the LOCAL origin.
SHOWING = "OpenXR: the headset shows the pair; the window shows the left image"
WAIT_S = 60


def headset_ini(**openxr):
    settings = {"ScreenDistance": DISTANCE, "ScreenWidth": SCREEN_WIDTH}
    settings.update(openxr)
    return stereo_ini(HEADSET_MODE) + ini(OpenXR=settings)


class RuntimeDouble:
    """The double's DLL and manifest copied into the case's work folder, with its control file."""

    def __init__(self, config, work, session, **control):
        self.path = os.path.join(work, "xr")
        shutil.rmtree(self.path, ignore_errors=True)
        source = os.path.join(config.doubles, "openxr")
        shutil.copytree(source, self.path, ignore=shutil.ignore_patterns("*.a", "CMakeFiles", "*.cmake", "Makefile",
                                                                        "*.exe", "*.txt", "*.ppm"))
        check(os.path.exists(os.path.join(self.path, "runtime.json")), f"no runtime manifest in {source}")
        self.control(**control)
        session.extra_env.update(SL_XR_DOUBLE_DIR=windows_path(self.path))
        added = subprocess.run([WINE64, "reg", "add", r"HKLM\SOFTWARE\Khronos\OpenXR\1", "/v", "ActiveRuntime",
                                "/t", "REG_SZ", "/d", windows_path(os.path.join(self.path, "runtime.json")), "/f"],
                               env=session.env(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=120)
        check(added.returncode == 0, f"the active runtime could not be registered: {added.stdout} {added.stderr}")

    def control(self, **values):
        text = "".join(f"{k}={v}\n" for k, v in values.items())
        temporary = os.path.join(self.path, "xr_control.new")
        with open(temporary, "w") as f:
            f.write(text)
        os.replace(temporary, os.path.join(self.path, "xr_control.txt"))

    def text(self, name):
        try:
            with open(os.path.join(self.path, name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def refusals(self):
        return [line for line in self.text("xr_calls.txt").splitlines() if line.startswith("REFUSED")]

    def frames(self):
        """The submitted frames with layers, each read whole: [(frame line, [layer dicts])]. The
        double writes a frame's line before its layers', so the last one may still be short."""
        frames = []
        for line in self.text("xr_layers.txt").splitlines():
            if line.startswith("frame "):
                frames.append((line, []))
            elif frames and line.split(" ", 1)[0] in ("quad", "projection"):
                frames[-1][1].append(dict(part.split("=", 1) for part in line.split()[1:] if "=" in part))
        return [(line, layers) for line, layers in frames
                if f"layers={len(layers)} " in line + " " or f"layers={len(layers)}\t" in line]

    def image(self, eye):
        return read_ppm(os.path.join(self.path, f"xr_layer_{eye}.ppm"))


def numbers(text):
    return [float(v) for v in text.split(",")]


def wait_until(what, predicate, game=None, bound=WAIT_S):
    deadline = time.monotonic() + bound
    while True:
        value = predicate()
        if value:
            return value
        check(game is None or game.process.poll() is None, f"the game ended before {what}")
        check(time.monotonic() < deadline, f"{what} did not happen within {bound} s")
        time.sleep(0.05)


def check_clean(run, xr):
    """The game ended well, and the runtime refused none of our calls."""
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    check(not xr.refusals(), "the runtime refused calls:\n" + "\n".join(xr.refusals()[:10]))


def check_eye_layers(layers, width, height, yaw_degrees, head=(0.0, 0.0, 0.0)):
    """Two quads, one per eye, at one pose: DISTANCE in front of `head` turned by `yaw_degrees`,
    SCREEN_WIDTH wide with the window's shape, each showing its eye's swapchain."""
    check(sorted(layer["eye"] for layer in layers) == ["left", "right"], f"not one layer per eye: {layers}")
    poses = {layer["pose"] for layer in layers}
    check(len(poses) == 1, f"the eyes' layers are at different poses: {poses}")
    px, py, pz, qx, qy, qz, qw = numbers(poses.pop())
    yaw = math.radians(yaw_degrees)
    near(px, head[0] - math.sin(yaw) * DISTANCE, "screen x (m)", 0.01)
    near(py, head[1], "screen y (m)", 0.01)
    near(pz, head[2] - math.cos(yaw) * DISTANCE, "screen z (m)", 0.01)
    near(math.degrees(2 * math.atan2(qy, qw)), yaw_degrees, "screen yaw (degrees)", 0.5)
    check(abs(qx) < 1e-4 and abs(qz) < 1e-4, f"the screen is not upright: {qx, qy, qz, qw}")
    for layer in layers:
        w, h = numbers(layer["size"])
        near(w, SCREEN_WIDTH, "screen width (m)", 0.001)
        near(h, SCREEN_WIDTH * height / width, "screen height (m)", 0.001)
        check(layer["rect"] == f"0,0,{width},{height}", f"the layer shows part of its image: {layer['rect']}")
    check(layers[0]["swapchain"] != layers[1]["swapchain"], "both eyes show one swapchain")


def virtual_screen(config, work):
    """The headset gets the left picture in the left eye's layer and the right one in the right
    eye's, with the near quad's disparity the settings imply, on a screen placed as the settings
    say; the re-centre key moves it in front of the head; the window shows the left image."""
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", "core"]
    shot = os.path.join(work, "stereo", "window.ppm")
    stop = os.path.join(work, "stop")
    if os.path.exists(stop):  # a run before this one's
        os.remove(stop)
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [mono] = session.render(wine_only, args)
        xr = RuntimeDouble(config, work, session, head_yaw=0)
        # Developer mode off: no welcome window over the pictures (and no log; the other cases
        # read it).
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll,
                          headset_ini().replace("DevMode=true", "DevMode=false"))
        game = start_game(session, ours, args + ["--frames", "100000", "--frame-delay-ms", "20",
                                                 "--stop-file", windows_path(stop), "--print-key-reads",
                                                 "--screenshot", windows_path(shot)])
        try:
            first = wait_until("a frame with the eyes' layers", lambda: [f for f in xr.frames() if f[1]], game)
            check_eye_layers(first[0][1], width, height, 0)
            # The head turns: the screen stays where it was until the re-centre key.
            xr.control(head_yaw=90)
            seen = len(xr.frames())
            wait_until("frames with the head turned", lambda: len(xr.frames()) >= seen + 3, game)
            check_eye_layers(xr.frames()[-1][1], width, height, 0)
            window, said = find_game_window(session, lambda: game.process.poll() is None)
            check(window, f"no game window: {said}")
            xdotool(session, "windowfocus", "--sync", window)
            press_key(session, "F9", game.stdout, lambda: game.process.poll() is None)
            wait_until("the screen in front of the turned head",
                       lambda: abs(numbers(xr.frames()[-1][1][0]["pose"])[0] + DISTANCE) < 0.01, game)
            seen = len(xr.frames())
            wait_until("a pair after it", lambda: len(xr.frames()) >= seen + 2, game)
        finally:
            with open(stop, "w"):
                pass
        run = game.wait()
    check_clean(run, xr)
    last_line, last = xr.frames()[-1]
    check_eye_layers(last, width, height, 90)

    mx, my = centroid(mono, RED)
    left_x, right_x = mx + eye_shift(-1, width), mx + eye_shift(+1, width)
    for eye, expected in (("left", left_x), ("right", right_x)):
        picture = xr.image(eye)
        check((picture.width, picture.height) == (width, height), f"the {eye} layer's image is not the window's size")
        x, y = centroid(picture, RED)
        near(x, expected, f"{eye} layer's image, red quad x")
        near(y, my, f"{eye} layer's image, red quad y (upright)")
    window = read_ppm(shot)
    x, y = centroid(window, RED)
    near(x, left_x, "the window's red quad x (the left image)")
    near(y, my, "the window's red quad y")


register("openxr.virtual_screen", virtual_screen)


# Without a runtime, with one that cannot take OpenGL, or with one that offers no sRGB swapchain
# (the window's bytes would show too bright): one line, and the pair side by side.
FALLBACKS = {
    "no_runtime": (None, "OpenXR: no OpenXR runtime ("),
    "no_opengl": ({"opengl": 0}, "OpenXR: the runtime offers no OpenGL (XR_KHR_opengl_enable)"),
    "no_srgb_swapchain": ({"formats": "0x8058,0x881A"}, "OpenXR: the OpenXR session could not start "
                          "(xrEnumerateSwapchainFormats: XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED)"),
}


def fallback(config, work, control, line):
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", "core", "--frame-delay-ms", "20"]
    shot = os.path.join(work, "stereo", "window.ppm")
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [mono] = session.render(wine_only, args)
        if control is not None:
            RuntimeDouble(config, work, session, **control)
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll, headset_ini())
        run = session.run(ours, args + ["--frames", "8", "--screenshot", windows_path(shot)])
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    said = [l for l in log_lines(ours) if l.startswith("OpenXR")]
    check(len(said) == 1 and said[0].startswith(line) and said[0].endswith(
        "showing side-by-side, trying again every 3 s"), f"expected one line {line!r}...: {said}")
    mx, my = centroid(mono, RED)
    check_layout(read_ppm(shot), SIDE_BY_SIDE, mx + eye_shift(-1, width), mx + eye_shift(+1, width), my)


for _name, (_control, _line) in FALLBACKS.items():
    register(f"openxr.fallback.{_name}", fallback, control=_control, line=_line)


def later(config, work, control, first_line, instances, then_control=None):
    """The session's life over time: a headset switched on while the game runs is taken at the
    next quiet retry; a session the runtime loses is made again. Either way one log line says
    what happened, the game never stops, and the window never goes black."""
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", "core", "--frame-delay-ms", "20"]
    stop = os.path.join(work, "stop")
    if os.path.exists(stop):  # a run before this one's
        os.remove(stop)
    with CaseSession(config.prefix, work) as session:
        xr = RuntimeDouble(config, work, session, **control)
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll, headset_ini())
        game = start_game(session, ours, args + ["--frames", "100000", "--stop-file", windows_path(stop)])
        try:
            wait_until(f"the log line {first_line!r}", lambda: any(l.startswith(first_line) for l in log_lines(ours)),
                       game)
            if then_control is not None:
                xr.control(**then_control)
            # Made (again) and showing: the second "shows" line after a loss, the first otherwise.
            wanted = 2 if then_control is None else 1
            wait_until("the session (again)", lambda: log_lines(ours).count(SHOWING) >= wanted, game)
            frames = len(xr.frames())
            wait_until("frames after it", lambda: len(xr.frames()) >= frames + 3, game)
        finally:
            with open(stop, "w"):
                pass
        run = game.wait()
    check_clean(run, xr)
    said = [l for l in log_lines(ours) if l.startswith(first_line)]
    check(len(said) == 1, f"the failure was not said once: {said}")
    check_eye_layers(xr.frames()[-1][1], width, height, 0)
    made = [l for l in xr.text("xr_calls.txt").splitlines() if l.startswith("xrCreateInstance") and "XR_SUCCESS" in l]
    check(len(made) == instances, f"expected {instances} instance(s) made, the runtime saw {len(made)}")


# Without a headset the instance stays and only xrGetSystem is asked again; a lost session takes
# its instance with it.
register("openxr.headset_switched_on_later", later, control={"headset": 0},
         first_line="OpenXR: no headset (xrGetSystem: XR_ERROR_FORM_FACTOR_UNAVAILABLE)", instances=1,
         then_control={"headset": 1})
register("openxr.session_lost_and_made_again", later, control={"lose_session_after": 5},
         first_line="OpenXR: the OpenXR session was lost (", instances=2)


# A resize (a new window of another size) and a new context rebuild the presenter: the session
# is made again on the new context, with swapchains of the window's new size.
CHANGES = {
    "window_replaced": (["--replace-window-at", "8", "--replace-size", "400x300"], (400, 300)),
    "context_recreated": (["--recreate-context-at", "8"], STEREO_SIZE),
}


def after_change(config, work, change, size):
    width, height = size
    args = ["--size", "%dx%d" % STEREO_SIZE, "--context", "core"]
    with CaseSession(config.prefix, work) as session:
        xr = RuntimeDouble(config, work, session)
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll, headset_ini())
        run = session.run(ours, args + change + ["--frames", "24"])
    check_clean(run, xr)
    lines = log_lines(ours)
    check("Re-initialising 3D Vision Buffers" in lines, "the presenter was not rebuilt")
    made = [l for l in lines if l.startswith("OpenXR: session made")]
    check(len(made) == 2 and f"two {width}x{height} swapchains" in made[1],
          f"the session was not made again at {width}x{height}: {made}")
    check(lines.count(SHOWING) == 2, "the session did not show the pair again")
    check_eye_layers(xr.frames()[-1][1], width, height, 0)
    picture = xr.image("left")
    check((picture.width, picture.height) == size, "the left layer's image is not the window's new size")
    # The welcome window (developer mode) covers the middle for its first seconds: the game's
    # clear colour around it says the picture is the game's, not black.
    check(any(picture.pixel(x, y) == CLEAR for y in range(height) for x in range(width)),
          "the left layer's image after the change is not the game's picture (black?)")


for _name, (_change, _size) in CHANGES.items():
    register(f"openxr.after_change.{_name}", after_change, change=_change, size=_size)
