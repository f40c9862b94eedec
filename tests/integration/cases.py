"""The integration cases: what a player (or a developer reading the log) sees when the test
game runs through our opengl32.dll under Wine. Each case is one ctest test."""
import functools
import os

from failures import check
from images import difference, write_png
from wine_game import CaseSession, GameFolder

CASES = {}

WIDTH, HEIGHT = 320, 240
SIZE = ["--size", f"{WIDTH}x{HEIGHT}"]
# The game's colours (tests/game/scene.cpp) in 8 bits: clear colour, the four shader quads,
# and the fixed-function quad.
CLEAR = (51, 51, 102)
SHADER_QUADS = {(204, 51, 51), (51, 204, 51), (51, 102, 255), (255, 204, 51)}
FIXED_FUNCTION_QUAD = (204, 51, 204)
# --scissor keeps the centre quarter of the frame (top-left origin, exclusive ends).
SCISSOR_BOX = (WIDTH // 4, HEIGHT // 4, WIDTH // 4 + WIDTH // 2, HEIGHT // 4 + HEIGHT // 2)

BEGIN_LOG = b"\n============\nWelcome to Stereoloom v.12.3.\n============\n"
SHUTDOWN_LOG = (b"\n\nDisabling 3D Vision... Cleaning up and freeing the resources...\n"
                b"Application closed successfully !\nEND\n\n")


def ini(**sections):
    """Settings text from {section: {key: value}}."""
    text = ""
    for section, keys in sections.items():
        text += f"[{section}]\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) + "\n"
    return text


DEVELOPER_2D = ini(General={"DevMode": "true"}, Global_3D_Settings={"Stereo3D": "false"})


def compare(expected, actual, work, label):
    """Fails, leaving both frames as PNG in the case folder, unless they are identical."""
    diff = difference(expected, actual)
    if diff:
        write_png(os.path.join(work, f"{label}-expected.png"), expected)
        write_png(os.path.join(work, f"{label}-actual.png"), actual)
        check(False, f"{label}: {diff} (frames saved in {work})")


def check_scene(image, fixed_function):
    """The frame is the known scene: clear colour in the corner, every quad visible, and no
    colour the scene does not draw (no blending, no smoothing, no stray pixels)."""
    wanted = {CLEAR} | SHADER_QUADS | ({FIXED_FUNCTION_QUAD} if fixed_function else set())
    check(image.pixel(0, 0) == CLEAR, f"corner pixel is {image.pixel(0, 0)}, not the clear colour")
    seen = set(image.colours())
    check(seen == wanted, f"frame colours {sorted(seen)} are not the scene's {sorted(wanted)}")


def check_loaded(folder):
    """With DevMode on, our DLL's log is the proof that Wine loaded it and not its own."""
    log = folder.log()
    check(log is not None and log.startswith(BEGIN_LOG),
          f"no log from our opengl32.dll in {folder.path}: was it loaded? log: {log!r}")


def register(name, function, **arguments):
    CASES[name] = functools.partial(function, **arguments)


# ------------------------------------------------- pass-through: the DLL changes no pixel

PASS_THROUGH = {
    "legacy": ["--context", "legacy"],
    "core": ["--context", "core"],
    "fixed_function": ["--context", "legacy", "--fixed-function"],
    "fbo": ["--context", "core", "--fbo"],
}


def pass_through(config, work, game_args):
    args = SIZE + game_args
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        ours = GameFolder(os.path.join(work, "stereoloom"), config.game, config.dll, DEVELOPER_2D)
        _, expected = session.render(wine_only, args, frames=2)
        _, actual = session.render(ours, args, frames=2)
    check_scene(expected[0], "--fixed-function" in game_args)
    check_loaded(ours)
    for frame, (want, got) in enumerate(zip(expected, actual)):
        compare(want, got, work, f"frame{frame}")


for _name, _args in PASS_THROUGH.items():
    register(f"pass_through.{_name}", pass_through, game_args=_args)


# ------------------------------------------------- DisableScissorClipping

def scissor(config, work):
    args = SIZE + ["--context", "legacy", "--fixed-function"]
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [scissored] = session.render(wine_only, args + ["--scissor"])
        _, [unscissored] = session.render(wine_only, args)
        # The scene must show the scissor, or the rows below prove nothing.
        outside = scissored.colours(SCISSOR_BOX, inside=False)
        check(set(outside) == {CLEAR}, f"the scissor leaves {sorted(outside)} outside its box")
        check(set(unscissored.colours(SCISSOR_BOX, inside=False)) > {CLEAR},
              "the unscissored scene draws nothing outside the scissor box")
        rows = [("true", unscissored), ("false", scissored)]
        for value, expected in rows:
            folder = GameFolder(os.path.join(work, f"DisableScissorClipping={value}"), config.game,
                                config.dll, ini(General={"DevMode": "true"},
                                                Global_3D_Settings={"DisableScissorClipping": value}))
            _, [actual] = session.render(folder, args + ["--scissor"])
            check_loaded(folder)
            compare(expected, actual, work, f"DisableScissorClipping={value}")


register("scissor.disable_clipping", scissor)


# ------------------------------------------------- the log

STALE_LOG = b"a line from an earlier run\n"


def log_file(config, work, dev_mode):
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll,
                        ini(General={"DevMode": dev_mode}))
    # The game runs in its own folder, so the start-up deletes the earlier log either way.
    with open(folder.file("Stereoloom.log"), "wb") as f:
        f.write(STALE_LOG)
    with CaseSession(config.prefix, work) as session:
        session.render(folder, SIZE + ["--context", "core"])
    log = folder.log()
    if dev_mode == "true":
        check(log is not None, "DevMode=true wrote no log")
        check(log.startswith(BEGIN_LOG), f"the log does not start with the welcome lines: {log!r}")
        check(log.endswith(SHUTDOWN_LOG), f"the log does not end with the shutdown lines: {log!r}")
        check(STALE_LOG not in log, "the earlier run's log was not deleted")
    else:
        check(log is None, f"DevMode=false left a log: {log!r}")


register("log.dev_mode_on", log_file, dev_mode="true")
register("log.dev_mode_off", log_file, dev_mode="false")


# ------------------------------------------------- a settings file that cannot be used

SETTINGS_ROWS = {
    "missing": (None, -1),
    # DevMode is on line 2 but a bad line anywhere disables the whole file.
    "unclosed_section": ("[General]\nDevMode=true\n[Global_3D_Settings\nStereo3D=false\n", 3),
}


def settings_error(config, work, settings, line):
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, settings)
    # Another working directory, or the start-up's log deletion would remove the line.
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    with CaseSession(config.prefix, work) as session:
        session.render(folder, SIZE + ["--context", "legacy"], cwd=elsewhere)
    log = folder.log()
    check(log is not None, "no log in the exe folder")
    lines = [text for text in log.decode("latin-1").split("\n") if text]
    check(lines == [f"Parsing Error on Line: {line}"],
          f"the log should hold only the parse error of line {line} (DevMode stays off): {log!r}")


for _name, (_settings, _line) in SETTINGS_ROWS.items():
    register(f"settings.{_name}", settings_error, settings=_settings, line=_line)


# ------------------------------------------------- a broken system opengl32.dll

# Each row puts a test double in place of Wine's opengl32.dll in a private prefix's system32.
SYSTEM_LIBRARY_ROWS = {
    "load_fails": ("init_fails",
                   "Couldn't load the library C:\\windows\\system32\\opengl32.dll: 1114", False),
    "export_missing": ("missing_export", "Couldn't find a prototype for glAccum()", True),
}


def broken_system_library(config, work, double, message, loaded):
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, DEVELOPER_2D)
    with CaseSession(config.prefix, work) as session:
        session.private_prefix.replace_file(
            os.path.join("drive_c", "windows", "system32", "opengl32.dll"),
            os.path.join(config.doubles, double, "opengl32.dll"))
        run = session.run(folder, SIZE + ["--context", "legacy"])
    check(not run.crashed, "the game crashed:\n" + run.describe())
    # Without a working system library the game may stop, but through its own error path.
    check(run.returncode == 0 or "sl_test_game:" in run.stderr,
          "the game ended without its own error message:\n" + run.describe())
    log = folder.log()
    check(log is not None and log.startswith(BEGIN_LOG), f"no log from our DLL: {log!r}")
    lines = log.decode("latin-1").split("\n")
    check(message in lines, f"the log lacks {message!r}: {log!r}")
    if loaded:
        check(log.endswith(SHUTDOWN_LOG), f"the log does not end with the shutdown lines: {log!r}")
    else:
        check(b"Application closed" not in log,
              f"shutdown ran although the system library never loaded: {log!r}")


for _name, (_double, _message, _loaded) in SYSTEM_LIBRARY_ROWS.items():
    register(f"system_library.{_name}", broken_system_library,
             double=_double, message=_message, loaded=_loaded)


# ------------------------------------------------- shader injection

STEREO_STATEMENT = "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);"
# A statement that moves every vertex, so the picture shows whether injection took place.
VISIBLE_STATEMENT = "gl_Position.x += 0.25 * gl_Position.w;"


def injection_ini(statement, extra=""):
    return ini(General={"DevMode": "true"},
               Shader_Stereo_Injection={"Enable": "true",
                                        "UniformInjection1": '"#version"',
                                        "VertexInjectionPoint1": '"gl_Position ="',
                                        "VertexStereoString1": f'"{statement}"',
                                        "VertexOperation1": "insert"}) + extra


def log_lines(folder):
    log = folder.log()
    return [] if log is None else log.decode("latin-1").split("\n")


def injection_realistic(config, work, context):
    """Every shader the game attaches is rewritten, compiled and linked by the driver, one
    record per attach, and with the stereo uniforms still 0 the picture does not change."""
    args = SIZE + ["--context", context]
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        ours = GameFolder(os.path.join(work, "stereoloom"), config.game, config.dll,
                          injection_ini(STEREO_STATEMENT))
        _, expected = session.render(wine_only, args, frames=2)
        run, actual = session.render(ours, args, frames=2)
    lines = log_lines(ours)
    vertex = [line for line in lines if line.startswith("New Vertex : ")]
    pixel = [line for line in lines if line.startswith("New Pixel : ")]
    # The game attaches one vertex and one fragment shader to its one program.
    check(len(vertex) == 1 and len(pixel) == 1,
          f"expected one vertex and one pixel record, the log says {vertex + pixel}")
    check(sum(line.startswith("New CRC32 calculated: ") for line in lines) == 2,
          "expected one CRC line per attach")
    failures = [line for line in lines if "failed" in line.lower()]
    check(not failures, f"the driver rejected a rewritten shader: {failures}")
    check(run.returncode == 0, "the game failed (its program did not link?):\n" + run.describe())
    for frame, (want, got) in enumerate(zip(expected, actual)):
        compare(want, got, work, f"frame{frame}")


for _context in ("legacy", "core"):
    register(f"injection.realistic.{_context}", injection_realistic, context=_context)


def injection_syntax_error(config, work):
    """The injected text reaches the driver (the picture moves); the same section in a file
    with one bad line anywhere leaves every shader as the game wrote it."""
    args = SIZE + ["--context", "core"]
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        injected = GameFolder(os.path.join(work, "injected"), config.game, config.dll,
                              injection_ini(VISIBLE_STATEMENT))
        broken = GameFolder(os.path.join(work, "broken"), config.game, config.dll,
                            injection_ini(VISIBLE_STATEMENT, extra="[Unclosed\n"))
        _, [plain] = session.render(wine_only, args)
        _, [moved] = session.render(injected, args)
        _, [forwarded] = session.render(broken, args)
    check(difference(plain, moved), "the injected statement did not change the picture")
    compare(plain, forwarded, work, "syntax-error")
    check(not any(line.startswith("New CRC32") for line in log_lines(broken)),
          "shaders were rewritten although the settings file has a syntax error")


register("injection.syntax_error_forwards", injection_syntax_error)


# ------------------------------------------------- stereo on screen through the OpenGL presenter

RED = (204, 51, 51)  # the nearest quad, at eye depth 4, never hidden by another
STEREO_SIZE = (320, 240)
SEPARATION, CONVERGENCE = 0.2, 5.0  # eye separation (Interaxial 200, Separation 100) and convergence
RED_DEPTH = 4.0


# The guard keeps g_screeninfo and g_custom_params alive in the compiled shader (an unused
# uniform has no location) without changing the picture.
STEREO_STATEMENTS = STEREO_STATEMENT + (" if (g_screeninfo.w < 0.0 || g_custom_params.w < -100.0)"
                                        " gl_Position = vec4(0.0);")
CUSTOM_PARAMS = (0.5, 0.25, 0, 1)


def stereo_ini(mode, api="OpenGL"):
    x, y, z, w = CUSTOM_PARAMS
    return (injection_ini(STEREO_STATEMENTS) +
            ini(Global_3D_Settings={"Stereo3D": "true", "RenderMode": mode, "PresenterAPI": api,
                                    "VSYNC": "false", "Separation": 100, "Interaxial": 200,
                                    "Convergence": CONVERGENCE},
                Stereo_Custom_Params_1={"ProgId": -1, "x": x, "y": y, "z": z, "w": w}))


def centroid(image, colour, box=None, parity=None):
    """Mean (x, y) of the pixels of exactly `colour` inside `box` (x0, y0, x1, y1), optionally
    only on rows or columns of one parity counted from the box's top left: ("row", 0)."""
    x0, y0, x1, y1 = box or (0, 0, image.width, image.height)
    sx = sy = n = 0
    for y in range(y0, y1):
        if parity and parity[0] == "row" and (y - y0) % 2 != parity[1]:
            continue
        for x in range(x0, x1):
            if parity and parity[0] == "column" and (x - x0) % 2 != parity[1]:
                continue
            if image.pixel(x, y) == colour:
                sx, sy, n = sx + x, sy + y, n + 1
    check(n > 0, f"no {colour} pixels in {box} {parity or ''}")
    return sx / n, sy / n


def eye_shift(eye_factor, width):
    """Pixels the injected statement moves the red quad for an eye factor of -1 or +1."""
    return eye_factor * SEPARATION * (1.0 - CONVERGENCE / RED_DEPTH) * width / 2


def near(actual, expected, what, tolerance=1.5):
    check(abs(actual - expected) <= tolerance, f"{what}: {actual:.2f}, expected {expected:.2f}")


# F12 and HOME, held down by the game from its first frame.
HIDE_OVERLAY = ["--hold-keys", "7B,24"]


def stereo_mode(config, work, mode):
    """The window shows the left and the right image in the mode's layout, the near quad moved
    in opposite directions by what separation and convergence imply; g_eye alternates."""
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", "core"]
    front = os.path.join(work, "stereo", "window.ppm")
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [mono] = session.render(wine_only, args)
        # The picture without the overlay: no welcome window (developer mode off), the
        # statistics and the shortcut list hidden by F12 and HOME held from the start.
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll,
                          stereo_ini(mode).replace("DevMode=true", "DevMode=false"))
        # Frame 0 starts stereo (no shift yet), 1 is right, 2 left, 3 right: the window then
        # shows the pair of frames 2 and 3.
        run, frames = session.render(ours, args + HIDE_OVERLAY + ["--print-uniforms", "--screenshot",
                                                   "Z:" + front.replace("/", "\\")], frames=4)
    from images import read_ppm
    picture = read_ppm(front)
    mx, my = centroid(mono, RED)
    left_x, right_x = mx + eye_shift(-1, width), mx + eye_shift(+1, width)
    near(centroid(frames[2], RED)[0], left_x, "left-eye frame, red quad x")
    near(centroid(frames[3], RED)[0], right_x, "right-eye frame, red quad x")

    uniforms = [line for line in run.stdout.splitlines() if line.startswith("uniforms ")]
    check(len(uniforms) == 4, f"expected 4 uniform lines, got {uniforms}")
    for frame, eye in ((1, 1), (2, -1), (3, 1)):
        expect = (f"uniforms {frame}: g_eye={eye} g_eye_separation={SEPARATION:g} "
                  f"g_convergence={CONVERGENCE:g} g_screeninfo={width},{height},{width / height:g},1 "
                  f"g_custom_params={','.join(f'{v:g}' for v in CUSTOM_PARAMS)}")
        check(uniforms[frame] == expect, f"frame {frame}: {uniforms[frame]!r}, expected {expect!r}")

    w, h = width, height
    first, second = (left_x, right_x) if mode in (2, 4, 6, 8) else (right_x, left_x)
    if mode in (2, 3):  # halves side by side, each squeezed to half the width
        near(centroid(picture, RED, (0, 0, w // 2, h))[0], first / 2, "first half x")
        near(centroid(picture, RED, (w // 2, 0, w, h))[0], w / 2 + second / 2, "second half x")
        near(centroid(picture, RED, (0, 0, w // 2, h))[1], my, "first half y (upright)")
    elif mode in (4, 5):  # halves one above the other, each squeezed to half the height
        top, bottom = centroid(picture, RED, (0, 0, w, h // 2)), centroid(picture, RED, (0, h // 2, w, h))
        near(top[0], first, "top half x")
        near(bottom[0], second, "bottom half x")
        near(top[1], my / 2, "top half y (upright)")
        near(bottom[1], h / 2 + my / 2, "bottom half y")
    else:  # rows (6, 7) or columns (8, 9) alternate, the even ones from the top left first
        kind = "row" if mode in (6, 7) else "column"
        near(centroid(picture, RED, parity=(kind, 0))[0], first, f"even {kind}s x", tolerance=2.0)
        near(centroid(picture, RED, parity=(kind, 1))[0], second, f"odd {kind}s x", tolerance=2.0)
        near(centroid(picture, RED, parity=(kind, 0))[1], my, f"even {kind}s y (upright)", tolerance=2.0)


for _mode in range(2, 10):
    register(f"stereo.render_mode_{_mode}", stereo_mode, mode=_mode)


def resize(config, work):
    """A game that replaces its window by one of another size gets its stereo output rebuilt
    at the new size."""
    small, large = (320, 240), (400, 300)
    args = ["--context", "core", "--frame-delay-ms", "30"]
    shot = os.path.join(work, "stereo", "window.ppm")
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [mono] = session.render(wine_only, args + ["--size", "%dx%d" % large])
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll, stereo_ini(2))
        # Developer mode for the log: the run outlasts the welcome window (7 s), and F12 and
        # HOME hide the statistics and the shortcut list, so the last picture is the game's.
        run = session.run(ours, args + HIDE_OVERLAY + ["--size", "%dx%d" % small, "--frames", "300",
                                        "--replace-window-at", "10", "--replace-size", "%dx%d" % large,
                                        "--screenshot", "Z:" + shot.replace("/", "\\")])
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    lines = log_lines(ours)
    for text in ("Resize Triggered; Regenerating the context !", "Re-initialising 3D Vision Buffers"):
        check(text in lines, f"the log lacks {text!r}")
    check(lines.count("Window size: %d, %d" % large) >= 1, "the presenter was not rebuilt at the new size")
    from images import read_ppm
    picture = read_ppm(shot)
    check((picture.width, picture.height) == large, "the screenshot is not at the new size")
    w, h = large
    mx, _ = centroid(mono, RED)
    left_x, right_x = mx + eye_shift(-1, w), mx + eye_shift(+1, w)
    near(centroid(picture, RED, (0, 0, w // 2, h))[0], left_x / 2, "left half x after the resize")
    near(centroid(picture, RED, (w // 2, 0, w, h))[0], w / 2 + right_x / 2, "right half x after the resize")


register("stereo.window_replaced", resize)


def direct3d_without_interop(config, work):
    """PresenterAPI=Direct3D where the driver has no WGL_NV_DX_interop (Wine): the creation
    says so, nothing crashes and the game keeps running."""
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, stereo_ini(2, api="Direct3D"))
    with CaseSession(config.prefix, work) as session:
        run = session.run(folder, SIZE + ["--context", "core", "--frames", "6"])
    check(not run.crashed and run.returncode == 0, "the game did not keep running:\n" + run.describe())
    check("frames: 6" in run.stdout, "the game did not render all its frames")
    lines = log_lines(folder)
    check("WGL NV_DX_interop extension not supported on this platform" in lines,
          "the log does not say that the interop extension is missing")
    check("Stereoloom successfully initialized" not in lines, "a presenter claims to be ready without interop")


register("stereo.direct3d_without_interop", direct3d_without_interop)


# ------------------------------------------------- the in-game overlay in both eyes

OVERLAY_SIZE = (640, 480)
# Long enough for the welcome window of developer mode to have closed itself (7 s) by the
# last frame, whose picture the game reads back.
OVERLAY_RUN = ["--frames", "200", "--frame-delay-ms", "50"]


def overlay_ini(flip_image=True, flip_ui=False):
    # The stereo settings turn DevMode on already; a key given twice would read as both values.
    text = stereo_ini(2)
    check("DevMode=true" in text, "the stereo settings no longer turn DevMode on")
    return (text +
            ini(General={"FlipUIVertically": str(flip_ui).lower()},
                Depth_3D={"FlipImageVertically": str(flip_image).lower()},
                Rar3A_Key_1={"Key": "F5", "Type": "hold", "Description": "More depth"}))


def press_keys(display, keys, done):
    """Once the game's window is up: holds each key for a few frames (the overlay reads the
    key state once per presented pair)."""
    import subprocess
    import time
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--sync", "--name", "Stereoloom test game"],
                           env=env, capture_output=True, text=True, timeout=60)
    window = found.stdout.split()[0] if found.stdout.split() else None
    if window:
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], env=env, timeout=10)
        subprocess.run(["xdotool", "windowfocus", window], env=env, timeout=10)
    time.sleep(2.0)
    for key in keys:
        subprocess.run(["xdotool", "keydown", key], env=env, timeout=10)
        time.sleep(0.4)
        subprocess.run(["xdotool", "keyup", key], env=env, timeout=10)
        time.sleep(0.4)
    done.append(window is not None)


def overlay_picture(session, folder, keys=()):
    """The window's picture after the last frame, with `keys` pressed while the game runs."""
    import threading
    from images import read_ppm
    width, height = OVERLAY_SIZE
    shot = os.path.join(folder.path, "window.ppm")
    done = []
    presser = threading.Thread(target=press_keys, args=(session.display, keys, done)) if keys else None
    if presser:
        presser.start()
    run = session.run(folder, ["--size", f"{width}x{height}", "--context", "core", *OVERLAY_RUN,
                               "--screenshot", "Z:" + shot.replace("/", "\\")])
    if presser:
        presser.join()
        check(done == [True], "xdotool did not find the game's window")
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    return read_ppm(shot)


def changed(picture, reference, box):
    """The pixels of `box` (x0, y0, x1, y1) that differ from the reference, relative to the box."""
    x0, y0, x1, y1 = box
    return {(x - x0, y - y0) for y in range(y0, y1) for x in range(x0, x1)
            if picture.pixel(x, y) != reference.pixel(x, y)}


def bounds(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def overlay_halves(picture, reference, work, label):
    """What the overlay changed in each half of the side-by-side picture; both halves must
    show it at the same place."""
    width, height = OVERLAY_SIZE
    left = changed(picture, reference, (0, 0, width // 2, height))
    right = changed(picture, reference, (width // 2, 0, width, height))
    if left != right:
        write_png(os.path.join(work, f"{label}.png"), picture)
        write_png(os.path.join(work, f"{label}-reference.png"), reference)
        check(False, f"{label}: the two eye images differ in {len(left ^ right)} overlay pixels")
    return left


# The information windows in eye-image pixels (ImGui's ProggyClean at 13 pixels, scaled by 1.2
# in the composite modes: 8.4 pixels a character, 19.6 a line with its spacing).
CHAR, LINE = 7 * 1.2, 13 * 1.2 + 4


def stats_box(height, flipped):
    width, _ = OVERLAY_SIZE
    t = len("Vertical Interleaved(L/R) Render Mode.   ") * CHAR
    w, h = int(t / 15 + t), int(12 * LINE)
    x0, y0 = int(width - (t / 15 + t) - 30), 30
    return (x0, height - y0 - h, x0 + w, height - y0) if flipped else (x0, y0, x0 + w, y0 + h)


def shortcut_box(height, flipped):
    t = len("F5: Hold - More depth") * CHAR
    w, h = int(t / 5 + t), int(3 * LINE)
    x0, y0 = 30, int(height - h - 30)
    return (x0, height - y0 - h, x0 + w, height - y0) if flipped else (x0, y0, x0 + w, y0 + h)


def inside_boxes(points, boxes, margin=2):
    """Points (in the half's pixels: eye x / 2) outside every box (eye pixels) by more than margin."""
    return [p for p in points if not any(b[0] / 2 - margin <= p[0] < b[2] / 2 + margin and
                                         b[1] - margin <= p[1] < b[3] + margin for b in boxes)]


def overlay_both_eyes(config, work):
    """With DevMode on in side-by-side stereo, the statistics and the shortcut list appear in
    both eye images at the same place; the game's picture outside their rectangles is the
    same as without the overlay; F12 and HOME hide them (and a second press shows them again);
    F10 adds the menu bar at the top of both eyes."""
    _, height = OVERLAY_SIZE
    with CaseSession(config.prefix, work) as session:
        shown = overlay_picture(session, GameFolder(os.path.join(work, "shown"), config.game, config.dll, overlay_ini()))
        hidden = overlay_picture(session, GameFolder(os.path.join(work, "hidden"), config.game, config.dll,
                                                     overlay_ini()), keys=("F12", "Home"))
        again = overlay_picture(session, GameFolder(os.path.join(work, "again"), config.game, config.dll,
                                                    overlay_ini()), keys=("F12", "Home", "F12", "Home"))
        menu = overlay_picture(session, GameFolder(os.path.join(work, "menu"), config.game, config.dll,
                                                   overlay_ini()), keys=("F12", "Home", "F10"))
    # Hidden, the overlay draws nothing: that picture is the game's own.
    reference = hidden
    boxes = [stats_box(height, False), shortcut_box(height, False)]
    # The statistics show the frame time of the run: compare each picture with the game's own.
    for label, picture in (("shown", shown), ("again", again)):
        drawn = overlay_halves(picture, reference, work, label)
        stray = inside_boxes(drawn, boxes)
        check(not stray, f"{label}: {len(stray)} pixels changed outside the overlay's windows, "
                         f"e.g. {sorted(stray)[:5]}")
        for name, box in (("statistics", boxes[0]), ("shortcut list", boxes[1])):
            hits = [p for p in drawn if box[0] / 2 <= p[0] < box[2] / 2 and box[1] <= p[1] < box[3]]
            check(len(hits) > 100, f"{label}: the {name} window is not where it belongs ({box})")
    bar = overlay_halves(menu, reference, work, "menu")
    check(bar and bounds(bar)[1] == 0 and bounds(bar)[3] <= 30,
          f"F10: the menu bar is not along the top of both eyes: {bar and bounds(bar)}")


register("overlay.both_eyes", overlay_both_eyes)


def overlay_flip_rules(config, work):
    """Every combination of FlipImageVertically and FlipUIVertically: the eye images keep their
    orientation (outside the windows the picture is the game's own), and the statistics land at
    the top right with the image flip alone, mirrored to the bottom otherwise."""
    _, height = OVERLAY_SIZE
    with CaseSession(config.prefix, work) as session:
        reference = overlay_picture(session, GameFolder(os.path.join(work, "hidden"), config.game, config.dll,
                                                        overlay_ini()), keys=("F12", "Home"))
        for flip_image, flip_ui in ((False, False), (True, False), (False, True), (True, True)):
            label = f"image{int(flip_image)}_ui{int(flip_ui)}"
            folder = GameFolder(os.path.join(work, label), config.game, config.dll,
                                overlay_ini(flip_image, flip_ui))
            drawn = overlay_halves(overlay_picture(session, folder, keys=("Home",)), reference, work, label)
            mirrored = not (flip_image and not flip_ui)
            box = stats_box(height, mirrored)
            stray = inside_boxes(drawn, [box])
            check(drawn and not stray, f"{label}: statistics expected in {box}, changed pixels span "
                                       f"{drawn and bounds(drawn)}")


register("overlay.flip_rules", overlay_flip_rules)
