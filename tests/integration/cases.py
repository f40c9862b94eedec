"""The integration cases: what a player (or a developer reading the log) sees when the test
game runs through our opengl32.dll under Wine. Each case is one ctest test."""
import functools
import os
import re
import shutil
import sys
import zipfile

from failures import check
from images import difference, write_png
from wine_game import INI_NAME, REPO, CaseSession, GameFolder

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


def stereo_ini(mode, api="OpenGL", convergence=CONVERGENCE):
    x, y, z, w = CUSTOM_PARAMS
    return (injection_ini(STEREO_STATEMENTS) +
            ini(Global_3D_Settings={"Stereo3D": "true", "RenderMode": mode, "PresenterAPI": api,
                                    "VSYNC": "false", "Separation": 100, "Interaxial": 200,
                                    "Convergence": convergence},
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


def eye_shift(eye_factor, width, depth=RED_DEPTH, convergence=CONVERGENCE):
    """Pixels the injected statement (or the legacy projection shift) moves a quad at `depth`
    for an eye factor of -1 or +1."""
    return eye_factor * SEPARATION * (1.0 - convergence / depth) * width / 2


def near(actual, expected, what, tolerance=1.5):
    check(abs(actual - expected) <= tolerance, f"{what}: {actual:.2f}, expected {expected:.2f}")


# F12 and HOME, held down by the game from its first frame.


def stereo_mode(config, work, mode, shown_as=None):
    """The window shows the left and the right image in the mode's layout (or in the layout of
    `shown_as`), the near quad moved in opposite directions by what separation and convergence
    imply; g_eye alternates."""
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
        run, frames = session.render(ours, args + ["--print-uniforms", "--screenshot",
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

    check_layout(picture, shown_as or mode, left_x, right_x, my)


def check_layout(picture, mode, left_x, right_x, my, colour=RED):
    """The window's picture holds both eye images in the layout of `mode`: `colour`'s quad at
    `left_x` in the left image and `right_x` in the right one (x in a full-size image), upright
    at `my`."""
    w, h = picture.width, picture.height
    first, second = (left_x, right_x) if mode in (2, 4, 6, 8) else (right_x, left_x)
    if mode in (2, 3):  # halves side by side, each squeezed to half the width
        near(centroid(picture, colour, (0, 0, w // 2, h))[0], first / 2, "first half x")
        near(centroid(picture, colour, (w // 2, 0, w, h))[0], w / 2 + second / 2, "second half x")
        near(centroid(picture, colour, (0, 0, w // 2, h))[1], my, "first half y (upright)")
    elif mode in (4, 5):  # halves one above the other, each squeezed to half the height
        top, bottom = centroid(picture, colour, (0, 0, w, h // 2)), centroid(picture, colour, (0, h // 2, w, h))
        near(top[0], first, "top half x")
        near(bottom[0], second, "bottom half x")
        near(top[1], my / 2, "top half y (upright)")
        near(bottom[1], h / 2 + my / 2, "bottom half y")
    else:  # rows (6, 7) or columns (8, 9) alternate, the even ones from the top left first
        kind = "row" if mode in (6, 7) else "column"
        near(centroid(picture, colour, parity=(kind, 0))[0], first, f"even {kind}s x", tolerance=2.0)
        near(centroid(picture, colour, parity=(kind, 1))[0], second, f"odd {kind}s x", tolerance=2.0)
        near(centroid(picture, colour, parity=(kind, 0))[1], my, f"even {kind}s y (upright)", tolerance=2.0)


for _mode in range(2, 10):
    register(f"stereo.render_mode_{_mode}", stereo_mode, mode=_mode)
# A display module's mode under the OpenGL presenter, which cannot feed a module: the pair side
# by side rather than one image or a black window. (RenderMode 1 does the same, but its doubled
# convergence moves the quad elsewhere; the presenter's unit test covers it.)
register("stereo.render_mode_99_under_opengl", stereo_mode, mode=99, shown_as=2)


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
        run = session.run(ours, args + ["--size", "%dx%d" % small, "--frames", "300",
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


# ------------------------------------------------- Bink videos at the pair rate

def video_frames_shown(image, box=None):
    """Video frame numbers whose square (tests/game/video.cpp: red 20 * frame mod 256, green
    240, blue 16) appears in the image, or inside a box (x0, y0, x1, y1)."""
    return sorted({r // 20 for r, g, b in image.colours(box) if (g, b) == (240, 16) and r % 20 == 0})


def bink_video(config, work, ini_text, pairs):
    """A video played with the Bink double: in alternate-frame stereo it advances once per
    presented pair and both eyes show the same video frame; in mono (no stereo) every frame."""
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", "core", "--bink"]
    shot = os.path.join(work, "game", "window.ppm")
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, ini_text)
    shutil.copy2(os.path.join(config.doubles, "bink", "bink2w64.dll"), folder.file("bink2w64.dll"))
    with CaseSession(config.prefix, work) as session:
        run, frames = session.render(folder, args + ["--screenshot", "Z:" + shot.replace("/", "\\")], frames=6)
    shown = [int(line.split(": ")[1]) for line in run.stdout.splitlines() if line.startswith("bink frame ")]
    expected = [1, 1, 2, 2, 3, 3] if pairs else [1, 2, 3, 4, 5, 6]
    check(shown == expected, f"video frames per game frame {shown}, expected {expected}")
    for index, image in enumerate(frames):
        check(video_frames_shown(image) == [expected[index]],
              f"game frame {index} shows video frames {video_frames_shown(image)}, expected {expected[index]}")
    if pairs:
        # The window shows the last pair side by side: both halves hold the same video frame.
        from images import read_ppm
        picture = read_ppm(shot)
        for name, box in (("left", (0, 0, width // 2, height)), ("right", (width // 2, 0, width, height))):
            half = video_frames_shown(picture, box)
            check(half == [3], f"the {name} image shows video frames {half}, expected [3]")


register("bink.pair_rate", bink_video, ini_text=stereo_ini(2), pairs=True)
register("bink.mono_every_frame", bink_video, ini_text=DEVELOPER_2D, pairs=False)
# ------------------------------------------------- keys a player presses while playing

HOLD_KEY_INI = ini(Rar3A_Key_1={"Key": "H", "Type": "hold", "Separation": 40, "Convergence": 2, "x": 0.75,
                                "Description": "Close-up"})
THREAD_STOP_LINES = ("General Monitor Thread Stopped", "NVAPI_R367 Query Thread Stopped",
                     "DevKeyboard Monitor Thread Stopped")


def last_uniforms(game):
    """(eye separation, convergence, custom params) of the game's latest uniform line, or None."""
    import re
    lines = [line for line in game.stdout().splitlines() if line.startswith("uniforms ")]
    if not lines:
        return None
    m = re.search(r"g_eye_separation=(\S+) g_convergence=(\S+) .* g_custom_params=(\S+)", lines[-1])
    check(m, f"unreadable uniform line {lines[-1]!r}")
    return float(m.group(1)), float(m.group(2)), tuple(float(v) for v in m.group(3).split(","))


def wait_for_uniforms(game, what, predicate, timeout=8.0):
    """Polls the game's uniform lines until `predicate` holds for the latest one."""
    import time
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        check(game.process.poll() is None, f"the game ended while waiting for {what}")
        seen = last_uniforms(game)
        if seen and predicate(*seen):
            return seen
        time.sleep(0.05)
    check(False, f"{what}: the uniforms never showed it (last: {seen})")


def frames_later(game, count, bound=30):
    """Waits until the running game has drawn `count` more frames (one uniform line each)."""
    import time
    wait_until = game.stdout().count("\nuniforms ") + count
    deadline = time.monotonic() + bound
    while game.stdout().count("\nuniforms ") < wait_until:
        check(game.process.poll() is None, "the game ended while the case waited for its frames")
        check(time.monotonic() < deadline, f"the game drew no {count} frames within {bound} s")
        time.sleep(0.02)


WELCOME_SHOWN_S = 7.0  # in developer mode the overlay's welcome window closes after 7 s


def welcome_closed(game, started):
    """The welcome window of developer mode closes itself 7 s after it first showed, which was
    no later than `started` (when the case saw stereo running): waits out the library's own
    timer, then for two more presented pairs, drawn without the window."""
    import time
    time.sleep(max(0.0, started + WELCOME_SHOWN_S - time.monotonic()))
    frames_later(game, 4)


def press(session, game, key):
    """Presses `key` on the focused window of a game started with --print-key-reads until the
    library has taken it and seen it let go."""
    from wine_game import press_key
    press_key(session, key, game.stdout, lambda: game.process.poll() is None)


def released(game, key, seen):
    """Waits until the library has read `key` up after its first `seen` reads of it."""
    from wine_game import VIRTUAL_KEYS, wait_for_key_read
    wait_for_key_read(game.stdout, lambda: game.process.poll() is None, VIRTUAL_KEYS[key], key, seen,
                      ("up", "pressed (up)"), "saw the release of")


def hotkeys(config, work):
    """Keys pressed on the game's window under Wine: Ctrl+F2/F1 raise and lower the separation,
    Ctrl+F4/F3 the convergence, as the game's program receives them; a hold binding applies while
    its key is held and everything returns exactly on release. At the end every polling thread
    logs its stop line before the library's closing lines."""
    import time
    from wine_game import find_game_window, start_game, xdotool
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, stereo_ini(2) + HOLD_KEY_INI)
    stop = os.path.join(work, "game", "stop")
    with CaseSession(config.prefix, work) as session:
        game = start_game(session, folder, SIZE + ["--context", "core", "--print-uniforms", "--frames", "100000",
                                                  "--frame-delay-ms", "20", "--print-key-reads",
                                                  "--stop-file", "Z:" + stop.replace("/", "\\")])
        try:
            start = wait_for_uniforms(game, "stereo running", lambda s, c, p: s == SEPARATION and c == CONVERGENCE,
                                      timeout=30)
            window, said = find_game_window(session, lambda: game.process.poll() is None)
            check(window, f"no game window: {said}")
            xdotool(session, "windowfocus", "--sync", window)

            def held(keys, what, predicate):
                """Holds the keys until the uniforms show `predicate`, lets them go, and waits
                until the library has read Ctrl up (no pass after that one changes anything)
                and the game has drawn a frame since."""
                from wine_game import VIRTUAL_KEYS, key_reads, wait_for_focus
                wait_for_focus(game.stdout, lambda: game.process.poll() is None)
                seen = len(key_reads(game.stdout(), VIRTUAL_KEYS["ctrl"]))
                xdotool(session, "keydown", *keys)
                try:
                    return wait_for_uniforms(game, what, predicate)
                finally:
                    xdotool(session, "keyup", *reversed(keys))
                    released(game, "ctrl", seen)
                    frames_later(game, 2)

            def percent(s):  # the separation in percent that an eye separation stands for
                return round(s / SEPARATION * 100, 3)

            up = held(["ctrl", "F2"], "Ctrl+F2 raises the separation", lambda s, c, p: s > SEPARATION)
            check(percent(up[0]) == int(percent(up[0])), f"separation {percent(up[0])} % is not whole steps of 1")
            up = last_uniforms(game)
            down = held(["ctrl", "F1"], "Ctrl+F1 lowers it", lambda s, c, p: s < up[0])
            after = last_uniforms(game)
            more = held(["ctrl", "F4"], "Ctrl+F4 raises the convergence", lambda s, c, p: c > after[1])
            check(abs((more[1] - after[1]) / 0.1 - round((more[1] - after[1]) / 0.1)) < 1e-3,
                  f"convergence {after[1]} -> {more[1]} is not steps of 0.1")
            more = last_uniforms(game)
            held(["ctrl", "F3"], "Ctrl+F3 lowers it", lambda s, c, p: c < more[1])
            before = last_uniforms(game)
            xdotool(session, "keydown", "h")
            try:
                wait_for_uniforms(game, "the hold key applies its values",
                                  lambda s, c, p: c == 2 and abs(s - before[0] * 0.4) < 1e-5 and p[0] == 0.75)
                frames_later(game, 12)  # still held over several passes of the key thread: still applied
                s, c, p = last_uniforms(game)
                check(c == 2 and p[0] == 0.75, f"the hold stopped applying while held: {s} {c} {p}")
            finally:
                xdotool(session, "keyup", "h")
            wait_for_uniforms(game, "the release restores exactly", lambda s, c, p: (s, c, p) == before)
        finally:
            open(stop, "w").close()
            run = game.wait()
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    lines = log_lines(folder)
    check("Starting General Monitor Thread" in lines, "the monitor threads never started")
    closing = lines.index("Disabling 3D Vision... Cleaning up and freeing the resources...")
    for line in THREAD_STOP_LINES:
        check(line in lines[:closing], f"{line!r} is not logged before the closing lines")
    del start, down


register("hotkeys.keys_on_the_game_window", hotkeys)
# ------------------------------------------------- the plug-in's three calls

# The plug-in double (tests/doubles/plugin) writes "<call> <frame>" per call. Frame 0 starts
# stereo (OnInit) and is a left-eye frame; every right-eye frame ends with a presented pair.
PLUGIN_ROWS = {
    "stereo": (stereo_ini(2), ["create_object -1", "OnInit 0", "OnLeftEyeFrame 0", "OnPairPresented 1",
                               "OnLeftEyeFrame 2", "OnPairPresented 3", "destroy_object 3"]),
    "pass_through": (DEVELOPER_2D, ["create_object -1", "destroy_object 3"]),
}


def plugin_calls(config, work, settings, expected):
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, settings)
    shutil.copy2(os.path.join(config.doubles, "plugin", "VUZUrazaz.dll"), folder.file("VUZUrazaz.dll"))
    with CaseSession(config.prefix, work) as session:
        run = session.run(folder, SIZE + ["--context", "core", "--frames", "4"])
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    check(os.path.exists(folder.file("plugin_calls.txt")), "the plug-in was never called")
    with open(folder.file("plugin_calls.txt"), encoding="ascii") as f:
        calls = f.read().splitlines()
    check(calls == expected, f"plug-in calls {calls}, expected {expected}")


for _name, (_settings, _expected) in PLUGIN_ROWS.items():
    register(f"plugin.{_name}", plugin_calls, settings=_settings, expected=_expected)


# ------------------------------------------------- a game folder with a non-ASCII name

# Umlaut, Greek and CJK: outside any single ANSI code page.
NON_ASCII_FOLDER = os.path.join("Spiele", "\u00dcberflieger \u03a9 \u904a\u6232")


def red_in_both_halves(picture, width, height):
    """Side by side: the near quad in the left and in the right half."""
    left = centroid(picture, RED, (0, 0, width // 2, height))
    right = centroid(picture, RED, (width // 2, 0, width, height))
    return left, right


def non_ascii_folder(config, work):
    """The settings file is found (stereo on, side by side) and the log is written there."""
    width, height = STEREO_SIZE
    folder = GameFolder(os.path.join(work, NON_ASCII_FOLDER), config.game, config.dll, stereo_ini(2))
    shot = os.path.join(work, "window.ppm")  # the test game's own arguments are ANSI
    with CaseSession(config.prefix, work) as session:
        run = session.run(folder, ["--size", f"{width}x{height}", "--context", "core", "--frames", "4",
                                   "--screenshot", "Z:" + shot.replace("/", "\\")])
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    check_loaded(folder)
    lines = log_lines(folder)
    check("Automatic Hooking Enabled !!!" in lines, f"stereo did not start: {lines}")
    from images import read_ppm
    red_in_both_halves(read_ppm(shot), width, height)


register("paths.non_ascii_game_folder", non_ascii_folder)


# ------------------------------------------------- the release package

PACKAGE_SIZE = (640, 480)
YELLOW = (255, 204, 51)  # the far quad


def package_folder(config, work, name, changes):
    """A game folder with the packaged DLL and ini, `changes` applied to the ini's keys."""
    sys.path.insert(0, os.path.join(REPO, "tools", "package"))
    import package
    archive = package.build_package(config.build, os.path.join(work, "dist"))
    check(os.path.basename(archive) == f"Stereoloom-{package.version()}-win64.zip", f"zip named {archive}")
    folder = GameFolder(os.path.join(work, name), config.game)
    with zipfile.ZipFile(archive) as z:
        shaders = sorted("stereoShaders/" + name for name in os.listdir(os.path.join(REPO, "stereoShaders")))
        pictures = sorted("Stereoloom-pictures/" + name for name in os.listdir(os.path.join(REPO, "docs", "pictures")))
        check(pictures and sorted(z.namelist()) == sorted(["README.txt", "Stereoloom.ini", "opengl32.dll",
                                                           "shaderfix.exe"] + shaders + pictures),
              f"the package holds {z.namelist()}")
        guide = z.read("README.txt").decode("utf-8")
        check("Troubleshooting" in guide and all(p in guide for p in pictures), "README.txt lacks the troubleshooting "
              f"table or a picture's name:\n{guide}")
        z.extractall(folder.path)
    with open(folder.file(INI_NAME), encoding="utf-8", newline="") as f:
        text = f.read()
    for key, value in changes.items():
        text, n = re.subn(rf"(?m)^{key}=.*$", f"{key}={value}", text)
        check(n == 1, f"the packaged ini has {n} lines {key}=")
    with open(folder.file(INI_NAME), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return folder


def packaged_pass_through(config, work):
    """Unpacked as it ships, the library changes no pixel."""
    args = ["--size", "%dx%d" % PACKAGE_SIZE, "--context", "core"]
    folder = package_folder(config, work, "game", {})
    with CaseSession(config.prefix, work) as session:
        _, expected = session.render(GameFolder(os.path.join(work, "wine"), config.game), args, frames=2)
        _, actual = session.render(folder, args, frames=2)
    for frame, (want, got) in enumerate(zip(expected, actual)):
        compare(want, got, work, f"frame{frame}")


def packaged_side_by_side(config, work):
    """Stereo3D and RenderMode changed, nothing else: the halves differ by depth - the near
    quad's two images lie closer together than the far quad's (it sits nearer the screen)."""
    width, height = PACKAGE_SIZE
    folder = package_folder(config, work, "game", {"Stereo3D": "true", "RenderMode": "2"})
    shot = os.path.join(work, "window.ppm")
    with CaseSession(config.prefix, work) as session:
        run = session.run(folder, ["--size", f"{width}x{height}", "--context", "core", "--frames", "4",
                                   "--screenshot", "Z:" + shot.replace("/", "\\")])
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    from images import read_ppm
    picture = read_ppm(shot)
    disparity = {}
    for name, colour in (("near", RED), ("far", YELLOW)):
        left = centroid(picture, colour, (0, 0, width // 2, height))
        right = centroid(picture, colour, (width // 2, 0, width, height))
        disparity[name] = (right[0] - width / 2) - left[0]
    check(disparity["far"] > 2.0, f"no depth: the far quad's images are {disparity['far']:.2f} px apart")
    check(disparity["far"] - disparity["near"] > 2.0,
          f"no depth between the quads: near {disparity['near']:.2f} px, far {disparity['far']:.2f} px")


register("package.pass_through", packaged_pass_through)
register("package.side_by_side", packaged_side_by_side)


# ------------------------------------------------- cases only other tests run

def hang(config, work):
    """A game that runs until it is killed: test_cleanup.py kills the harness meanwhile."""
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, DEVELOPER_2D)
    with CaseSession(config.prefix, work) as session:
        session.run(folder, SIZE + ["--context", "core", "--frames", "100000", "--frame-delay-ms", "20"])
    check(False, "the game ended although it should run until the harness was killed")


HIDDEN_CASES = {"harness.hang": hang}
# ------------------------------------------------- shaders as real games write them

def auto_ini(auto_injection):
    """The stereo settings of side-by-side with the plain stereo statement (an if without else
    in it would take over the game's else), AutoInjection on, off or absent (None)."""
    text = stereo_ini(2).replace(f'"{STEREO_STATEMENTS}"', f'"{STEREO_STATEMENT}"')
    if auto_injection is not None:
        text = text.replace("[Shader_Stereo_Injection]\n",
                            f"[Shader_Stereo_Injection]\nAutoInjection={auto_injection}\n")
    return text


def eye_frames(config, work, style, settings):
    """Mono frame of the plain game, then frames 2 (left) and 3 (right) of `style` with
    `settings`, and the log lines."""
    args = ["--size", f"{STEREO_SIZE[0]}x{STEREO_SIZE[1]}", "--context", "core"]
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [mono] = session.render(wine_only, args)
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll, settings)
        run, frames = session.render(ours, args + ["--vertex-style", style], frames=4)
    check(run.returncode == 0, "the game failed:\n" + run.describe())
    return mono, frames, log_lines(ours)


def auto_injection_stereo(config, work, style, auto_injection, shifted, log_text):
    """The near quad moves in opposite directions in the two eye images when the automatic
    injection shifts the game's shader, and stays put when nothing does; the log says why."""
    width, _ = STEREO_SIZE
    mono, frames, lines = eye_frames(config, work, style, auto_ini(auto_injection))
    mx, _ = centroid(mono, RED)
    for frame, eye in ((2, -1), (3, +1)):
        expected = mx + (eye_shift(eye, width) if shifted else 0.0)
        near(centroid(frames[frame], RED)[0], expected, f"frame {frame} ({'left' if eye < 0 else 'right'} eye), red x")
    if shifted:
        left, right = centroid(frames[2], RED)[0] - mx, centroid(frames[3], RED)[0] - mx
        check(left * right < 0 and min(abs(left), abs(right)) > 4,
              f"the near quad moves by {left:.1f} and {right:.1f}: not in opposite directions")
    named = [line for line in lines if line.startswith("Vertex Shader of program ")]
    check(any(log_text in line for line in named) if log_text else not named,
          f"log lines {named}, expected one with {log_text!r}")


# "gl_Position=" in an if/else: the configured "gl_Position =" point changes nothing.
register("injection.auto.packed_on", auto_injection_stereo, style="packed", auto_injection="true",
         shifted=True, log_text="the configured points changed nothing, attached the automatic injection")
# Absent, AutoInjection is off: a hand-tuned file keeps leaving such shaders 2D.
register("injection.auto.packed_absent", auto_injection_stereo, style="packed", auto_injection=None,
         shifted=False, log_text=None)
# Spaced writes in an if/else: the configured insert breaks the else, so the compile
# fallback (always on) takes the automatic injection.
register("injection.auto.if_else_fallback", auto_injection_stereo, style="if-else", auto_injection="false",
         shifted=True, log_text="attached the automatic injection")


def injection_nothing_compiles(config, work):
    """A stereo string that never compiles: the game's own shader is attached, the picture
    is pixel for pixel the pass-through one, the log names each failed step and the fallback,
    and developer mode raises no compile report (nothing attached is broken)."""
    args = SIZE + ["--context", "core"]
    bad = "gl_Position.x += no_such_uniform;"
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        ours = GameFolder(os.path.join(work, "stereoloom"), config.game, config.dll, injection_ini(bad))
        _, expected = session.render(wine_only, args, frames=2)
        run, actual = session.render(ours, args, frames=2)
    check(run.returncode == 0, "the game failed (its program did not link?):\n" + run.describe())
    for frame, (want, got) in enumerate(zip(expected, actual)):
        compare(want, got, work, f"frame{frame}")
    lines = log_lines(ours)
    named = [line for line in lines if line.startswith("Vertex Shader of program ")]
    for text in ("the configured injection does not compile: ", "the automatic injection does not compile: ",
                 "attached the game's own text"):
        check(any(text in line for line in named), f"no log line with {text!r} in {named}")
    check(not any(line.startswith(("glAttachShader() failed", "Shader Compile Error")) for line in lines),
          "a compile report was raised for a shader the library recovered")


register("injection.fallback.nothing_compiles", injection_nothing_compiles)
# ------------------------------------------------- stereo on every window of every program

SIDE_BY_SIDE = 2


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def stereo_run(config, work, args, mono_args, frames, settings=None, extra=None):
    """Runs the game in wine alone (`mono_args`, one frame) and through our DLL in side-by-side
    stereo (`args`, `frames` frames, the window's picture read at the end). Returns the mono
    frame, the run, our frames, the picture and the game folder. `extra(session)` runs more."""
    front = os.path.join(work, "stereo", "window.ppm")
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        _, [mono] = session.render(wine_only, mono_args)
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll,
                          settings or stereo_ini(SIDE_BY_SIDE))
        run, images = session.render(ours, args + ["--screenshot", windows_path(front)], frames=frames)
    from images import read_ppm
    return mono, run, images, read_ppm(front), ours


def check_disparity(mono, images, picture, colour=RED, depth=RED_DEPTH, convergence=CONVERGENCE):
    """Frames 2 (left) and 3 (right) of a four-frame run move `colour`'s quad by what the
    settings imply, in opposite directions, and the window shows them side by side."""
    width = mono.width
    mx, my = centroid(mono, colour)
    left_x = mx + eye_shift(-1, width, depth, convergence)
    right_x = mx + eye_shift(+1, width, depth, convergence)
    near(centroid(images[2], colour)[0], left_x, "left-eye frame, quad x")
    near(centroid(images[3], colour)[0], right_x, "right-eye frame, quad x")
    check_layout(picture, SIDE_BY_SIDE, left_x, right_x, my, colour)


def stereo_disparity(config, work, game_args, colour=RED, depth=RED_DEPTH, convergence=CONVERGENCE,
                     settings=None):
    """A game written in one of the ways below still gets both eye images, shifted apart."""
    args = ["--size", "%dx%d" % STEREO_SIZE] + game_args
    mono, run, images, picture, _ = stereo_run(config, work, args, args, 4, settings)
    check_disparity(mono, images, picture, colour, depth, convergence)


LEGACY_CONVERGENCE = 2.0  # the fixed-function quad is at depth 5: another convergence shows it
FIXED_FUNCTION_DEPTH = 5.0

register("stereo.program_bound_once", stereo_disparity, game_args=["--context", "core", "--program-once"])
register("stereo.arb_shader_objects", stereo_disparity,
         game_args=["--context", "legacy", "--arb-shader-objects"])


def multisampled(config, work):
    """A 4x multisampled window: the eye images are resolved before they are flipped."""
    args = ["--size", "%dx%d" % STEREO_SIZE, "--context", "core", "--samples", "4"]
    mono, run, images, picture, _ = stereo_run(config, work, args, args, 4)
    check("GL_SAMPLES: 4" in run.stdout.splitlines(), "the window is not multisampled:\n" + run.describe())
    check_disparity(mono, images, picture)


register("stereo.multisampled", multisampled)
register("stereo.legacy_projection_once", stereo_disparity,
         game_args=["--context", "legacy", "--fixed-function", "--projection-once"],
         colour=FIXED_FUNCTION_QUAD, depth=FIXED_FUNCTION_DEPTH, convergence=LEGACY_CONVERGENCE,
         settings=stereo_ini(SIDE_BY_SIDE, convergence=LEGACY_CONVERGENCE) +
         ini(Legacy_OpenGL_Calls={"LegacyMode": "true"}))


SECOND_CLEAR = (102, 102, 51)  # the second window's clear colour (tests/game/scene.cpp)


def second_window(config, work):
    """Two windows with their own contexts sharing objects, both drawing every frame: the game
    window shows the stereo pair, the other one keeps showing its own full picture in 2D."""
    width, height = STEREO_SIZE
    second = os.path.join(work, "stereo", "second.ppm")
    args = ["--size", f"{width}x{height}", "--context", "core", "--second-window",
            "--second-screenshot", windows_path(second)]
    mono, run, images, picture, _ = stereo_run(config, work, args, args[:4], 4)
    check_disparity(mono, images, picture)
    from images import read_ppm
    other = read_ppm(second)
    check(other.pixel(0, 0) == SECOND_CLEAR, f"the second window's corner is {other.pixel(0, 0)}")
    mx, my = centroid(mono, RED)
    x, y = centroid(other, RED)
    near(y, my, "second window, red quad y (a full picture, not a half)")
    # In 2D: one eye one frame and the other the next would make it shake.
    near(x, mx, "second window, red quad x (2D)")
    red = other.colours().get(RED, 0)
    red_mono = mono.colours().get(RED, 0)
    check(abs(red - red_mono) <= red_mono // 10, f"second window shows {red} red pixels, mono {red_mono}")


register("stereo.second_window", second_window)


# Each row: the game's arguments around a change mid-run, and the size after it.
CHANGE_ROWS = {
    "window_resized": (["--resize-at", "10", "--resize-size", "400x300"], (400, 300)),
    # The game also keeps objects of its own, numbered as the overlay's were in the old context,
    # and checks after every swap that nothing wrote into them.
    "context_recreated": (["--recreate-context-at", "10", "--own-objects", "64"], STEREO_SIZE),
    "window_replaced_same_size": (["--replace-window-at", "10", "--replace-size", "%dx%d" % STEREO_SIZE],
                                  STEREO_SIZE),
}


def stereo_after_change(config, work, change, size):
    """After the change the whole window holds the stereo pair at the size it has then."""
    args = ["--size", "%dx%d" % STEREO_SIZE, "--context", "core"]
    mono_args = ["--size", "%dx%d" % size, "--context", "core"]
    mono, run, images, picture, ours = stereo_run(config, work, args + change, mono_args, 30)
    check((picture.width, picture.height) == size, "the picture is not at the window's size")
    check(images[-1].width == size[0], "the game's last frame is not at the new size")
    lines = log_lines(ours)
    check("Re-initialising 3D Vision Buffers" in lines, "the presenter was not rebuilt")
    check("Window size: %d, %d" % size in lines, "the presenter was not rebuilt at the window's size")
    w, _ = size
    mx, my = centroid(mono, RED)
    check_layout(picture, SIDE_BY_SIDE, mx + eye_shift(-1, w), mx + eye_shift(+1, w), my)
    if "--own-objects" in change:
        # The overlay (its welcome window is up for the first seconds) drew into the eyes in
        # the new context with objects made there, and the game's buffers and uniforms kept
        # what the game put in them.
        check("The overlay's OpenGL objects are made again for the game's new context" in lines,
              "the overlay did not draw in the new context")
        out = run.stdout.splitlines()
        changed = [line for line in out if line.startswith("own objects changed")]
        check(not changed, "the game's own objects were written:\n" + "\n".join(changed[:12]))
        check("own objects checked: 30" in out, "the game did not check its objects after every frame:\n" +
              run.describe())


for _name, (_change, _size) in CHANGE_ROWS.items():
    register(f"stereo.{_name}", stereo_after_change, change=_change, size=_size)


SINGLE_BUFFERED_LINE = ("The game's window has no back buffer (single-buffered pixel format): "
                        "stereo cannot start, running in 2D")


def single_buffered(config, work):
    """A window without a back buffer, drawn with glFlush: its own picture, and the log says
    why there is no stereo."""
    args = SIZE + ["--context", "core", "--single-buffered"]
    with CaseSession(config.prefix, work) as session:
        wine_only = GameFolder(os.path.join(work, "wine"), config.game)
        ours = GameFolder(os.path.join(work, "stereo"), config.game, config.dll, stereo_ini(SIDE_BY_SIDE))
        _, expected = session.render(wine_only, args, frames=3)
        _, actual = session.render(ours, args, frames=3)
    check_scene(expected[0], False)
    for frame, (want, got) in enumerate(zip(expected, actual)):
        compare(want, got, work, f"frame{frame}")
    lines = log_lines(ours)
    check(lines.count(SINGLE_BUFFERED_LINE) == 1, f"the log should say once: {SINGLE_BUFFERED_LINE!r}")
    check("Stereoloom successfully initialized" not in lines, "stereo claims to have started")


register("stereo.single_buffered", single_buffered)
# ------------------------------------------------- Depth3D: both eyes from one frame and its depth

# tests/game/scene.cpp --depth3d: red quad at eye depth 2, yellow at 8, near plane 1, far 1000.
YELLOW = (255, 204, 51)
DEPTH3D_DEPTHS = {RED: 2.0, YELLOW: 8.0}
DEPTH3D_NEAR, DEPTH3D_FAR = 1.0, 1000.0


def depth3d_ini(separation, convergence, mode=2, extra=None):
    return ini(General={"DevMode": "true"},
               Global_3D_Settings={"Stereo3D": "true", "RenderMode": mode, "PresenterAPI": "OpenGL",
                                   "VSYNC": "false", "Separation": separation, "Convergence": convergence},
               Depth_3D=dict({"3DPostEffect": "true"}, **(extra or {})))


def depth3d_shift(colour, separation, convergence, linear=False):
    """Pixels the shipped eye pass moves a quad in the right image (the left one moves the
    other way): half the separation times (1 - convergence * near / z). From a perspective
    depth buffer near / z is read as 1 - depth (exact when the far plane is infinitely far);
    from a linear one ("Raw") it is exact."""
    z, n, f = DEPTH3D_DEPTHS[colour], DEPTH3D_NEAR, DEPTH3D_FAR
    nearness = n / z if linear else n * (f - z) / (z * (f - n))
    return separation / 2 * (1 - convergence * nearness)


def depth3d_run(session, work, name, source, settings, frames=6, remove=None, extra=(), size=STEREO_SIZE):
    """Runs the Depth3D scene with the shipped shaders (but the file `remove`); returns
    (folder, the window's picture after the last swap, the run)."""
    from images import read_ppm
    width, height = size
    folder = GameFolder(os.path.join(work, name), session.game, session.dll, settings, stereo_shaders=True)
    if remove:
        os.remove(os.path.join(folder.path, "stereoShaders", remove))
    shot = os.path.join(folder.path, "window.ppm")
    run, _ = session.render(folder, ["--size", f"{width}x{height}", "--context", "core", "--depth3d", source,
                                     "--screenshot", "Z:" + shot.replace("/", "\\")] + list(extra), frames=frames)
    return folder, read_ppm(shot), run


def depth3d_mono(session, work, source="texture", extra=(), size=STEREO_SIZE):
    width, height = size
    wine_only = GameFolder(os.path.join(work, "wine"), session.game)
    _, [mono] = session.render(wine_only, ["--size", f"{width}x{height}", "--context", "core",
                                           "--depth3d", source] + list(extra))
    return mono


def check_one_run_per_row(picture, colour, box, label):
    """The quad of `colour` crosses each row of `box` in one run: no strip of it left behind in
    the background uncovered beside it."""
    x0, y0, x1, y1 = box
    for y in range(y0, y1):
        runs, inside = 0, False
        for x in range(x0, x1):
            here = picture.pixel(x, y) == colour
            runs += here and not inside
            inside = here
        check(runs <= 1, f"{label}: {runs} separate runs of {colour} in row {y} of {box}")


def check_depth3d_parallax(mono, picture, separation, convergence, linear=False, top_bottom=False):
    """Each quad moved in each half of the side-by-side (or top-bottom) picture by its expected
    shift, upright, with the frame's area; the near quad's parallax clearly larger than and
    opposite to the far quad's."""
    w, h = mono.width, mono.height
    shifts = {}
    # Each half holds one eye squeezed to half the width (or height): the left eye's half first.
    halves = ((0, 0, w, h // 2), (0, h // 2, w, h)) if top_bottom else ((0, 0, w // 2, h), (w // 2, 0, w, h))
    sx, sy = (1, 2) if top_bottom else (2, 1)

    def unsqueezed(colour, half):
        x, y = centroid(picture, colour, half)
        return sx * (x - half[0]), sy * (y - half[1])

    for colour in (RED, YELLOW):
        mx, my = centroid(mono, colour)
        left = unsqueezed(colour, halves[0])[0] - mx
        right = unsqueezed(colour, halves[1])[0] - mx
        want = depth3d_shift(colour, separation, convergence, linear)
        label = f"separation {separation}, convergence {convergence:g}, {colour}"
        near(right, want, f"{label}: right image shift", tolerance=3.0)
        near(left, -want, f"{label}: left image shift", tolerance=3.0)
        near(unsqueezed(colour, halves[0])[1], my, f"{label}: left image y (upright)", tolerance=1.5 * sy)
        # Same area as in the frame (halved by the squeeze): nothing doubled, smeared or lost.
        count = mono.colours().get(colour, 0)
        for half in halves:
            check_one_run_per_row(picture, colour, half, label)
            got = picture.colours(half).get(colour, 0)
            check(abs(got - count / 2) <= 0.12 * count / 2 + 20,
                  f"{label}: {got} pixels in half {half}, the frame has {count}")
        shifts[colour] = right - left
    check(abs(shifts[RED]) > 2.5 * abs(shifts[YELLOW]) and shifts[RED] * shifts[YELLOW] < 0,
          f"separation {separation}: near quad parallax {shifts[RED]:.1f} px is not clearly larger than "
          f"and opposite to the far quad's {shifts[YELLOW]:.1f} px")


def depth3d_parallax(config, work):
    """Side by side through the OpenGL presenter with the shipped shaders: each quad moves by
    the amount its depth, the separation and the convergence give; the near one clearly more
    than the far one, the two eyes in opposite directions, and no quad doubled or smeared."""
    w, h = STEREO_SIZE
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        mono = depth3d_mono(session, work)
        pictures = {}
        for separation, convergence in ((40, 5.0), (24, 6.0)):
            name = f"sep{separation}_conv{convergence:g}"
            folder, pictures[(separation, convergence)], _ = depth3d_run(
                session, work, name, "texture", depth3d_ini(separation, convergence))
            check("Found matching depth texture" in log_lines(folder), f"{name}: no depth texture chosen")
    for (separation, convergence), picture in pictures.items():
        check_depth3d_parallax(mono, picture, separation, convergence)


register("depth3d.parallax_follows_separation_and_convergence", depth3d_parallax)


def depth3d_top_bottom(config, work):
    """Top and bottom: each eye made at half height in its half, upright (the edge quads, above
    the middle, stay above it), with the parallax of side by side."""
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        mono = depth3d_mono(session, work, extra=["--edge-quads"])
        _, picture, _ = depth3d_run(session, work, "top_bottom", "texture", depth3d_ini(40, 5.0, mode=4),
                                    extra=["--edge-quads"])
    check_depth3d_parallax(mono, picture, 40, 5.0, top_bottom=True)
    w, h = mono.width, mono.height
    # Each edge quad in the eye that moves it in: the left edge's in the right eye (bottom half).
    for colour, top in ((GREEN, h // 2), (BLUE, 0)):
        my = centroid(mono, colour)[1]
        check(my < h / 2 - 20, f"the {colour} edge quad is not above the middle of the game's frame: y {my:.1f}")
        y = 2 * (centroid(picture, colour, (0, top, w, top + h // 2))[1] - top)
        near(y, my, f"{colour} edge quad's y in the half from row {top} (upright)", tolerance=3.0)


register("depth3d.top_bottom", depth3d_top_bottom)


def depth3d_separation_zero(config, work):
    """Separation 0: the left image shown whole (RenderMode 0 without quad buffering) is the
    game's frame pixel for pixel, and the side-by-side halves are identical."""
    w, h = STEREO_SIZE
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        mono = depth3d_mono(session, work)
        _, whole, _ = depth3d_run(session, work, "left_image", "texture", depth3d_ini(0, 5.0, mode=0))
        _, halves, _ = depth3d_run(session, work, "side_by_side", "texture", depth3d_ini(0, 5.0))
    compare(mono, whole, work, "left image with separation 0")
    left = [halves.pixel(x, y) for y in range(h) for x in range(w // 2)]
    right = [halves.pixel(x + w // 2, y) for y in range(h) for x in range(w // 2)]
    check(left == right, "with separation 0 the two halves differ")


register("depth3d.separation_zero_is_the_mono_frame", depth3d_separation_zero)


def depth3d_renderbuffer(config, work):
    """A depth renderbuffer as the source gives the picture a depth texture gives."""
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        _, texture, _ = depth3d_run(session, work, "texture", "texture", depth3d_ini(40, 5.0))
        folder, renderbuffer, _ = depth3d_run(session, work, "renderbuffer", "renderbuffer", depth3d_ini(40, 5.0))
    lines = log_lines(folder)
    check("Found matching depth renderbuffer" in lines, "the depth renderbuffer was not chosen")
    compare(texture, renderbuffer, work, "renderbuffer source against texture source")


register("depth3d.renderbuffer_source_same_as_texture", depth3d_renderbuffer)


def depth3d_missing_shader(config, work):
    """A shader file missing: the log names it ("Unable to Open" and its path) and says why
    stereo shows the game's own frame; the window shows that frame, never black."""
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        mono = depth3d_mono(session, work)
        folder, whole, run = depth3d_run(session, work, "missing", "texture", depth3d_ini(40, 5.0, mode=0),
                                         remove="stereo_frag.c")
    lines = log_lines(folder)
    missing = [line for line in lines if line.startswith("Unable to Open")]
    check(any(line.endswith("/stereoShaders/stereo_frag.c") for line in missing),
          f"no 'Unable to Open' line with the path of stereo_frag.c: {missing}")
    check("Depth3D shaders did not build (see above): showing the game's frame in both eyes" in lines,
          "the log does not say why the eyes show the game's frame")
    check("All Shaders successfully compiled!" not in lines, "the log claims the shaders compiled")
    compare(mono, whole, work, "window with a missing shader")
    check("frames: 6" in run.stdout, "the game did not render all its frames")


register("depth3d.missing_shader_file_stays_mono", depth3d_missing_shader)


def depth3d_linear_depth(config, work):
    """A game whose depth is already linear, with DepthMapLiniarisation=Raw: the same parallax
    from the exact distances."""
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", "core", "--depth3d", "texture", "--linear-depth"]
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        _, [mono] = session.render(GameFolder(os.path.join(work, "wine"), config.game), args)
        folder = GameFolder(os.path.join(work, "raw"), config.game, config.dll,
                            depth3d_ini(40, 5.0, extra={"DepthMapLiniarisation": "Raw"}), stereo_shaders=True)
        shot = os.path.join(folder.path, "window.ppm")
        session.render(folder, args + ["--screenshot", "Z:" + shot.replace("/", "\\")], frames=6)
    from images import read_ppm
    check_depth3d_parallax(mono, read_ppm(shot), 40, 5.0, linear=True)


register("depth3d.linear_depth_with_raw_linearisation", depth3d_linear_depth)


# --edge-quads: a far green quad 4 to 16 pixels from the left edge, a far blue one as far from
# the right edge, both at eye depth 50 (above the other quads).
GREEN, BLUE = (51, 204, 51), (51, 102, 255)
DEPTH3D_DEPTHS.update({GREEN: 50.0, BLUE: 50.0})


def check_depth3d_edges(mono, picture, separation, convergence):
    """Where an eye moves the picture in from beyond its edge, the strip uncovered there is
    filled from the nearest pixel of the same eye (the background at the edge): the edge quad
    appears once, moved by its shift, not a second time where it stood. Where an eye moves the
    picture out over the edge, the quad is cut there, never more of it."""
    w, h = mono.width, mono.height
    want = depth3d_shift(GREEN, separation, convergence)
    check(want > 0, "the edge quads must be behind the convergence plane for this check")
    # The left edge's quad moves in (to the right) in the right image, the right edge's in the
    # left image; each half holds its eye squeezed to half the width.
    halves = {"left": (0, 0, w // 2, h), "right": (w // 2, 0, w, h)}
    for colour, inward, outward, direction in ((GREEN, "right", "left", 1), (BLUE, "left", "right", -1)):
        count = mono.colours().get(colour, 0)
        check(count > 0, f"no {colour} edge quad in the game's frame")
        got = picture.colours(halves[inward]).get(colour, 0)
        check(abs(got - count / 2) <= 0.25 * count / 2 + 10,
              f"{colour} edge quad: {got} pixels in the {inward} image that moves it in, the frame has {count} "
              "(a second copy at the edge, or lost)")
        mx, _ = centroid(mono, colour)
        x0 = halves[inward][0]
        moved = 2 * (centroid(picture, colour, halves[inward])[0] - x0) - mx
        near(moved, direction * want, f"{colour} edge quad: shift in the {inward} image", tolerance=3.0)
        out = picture.colours(halves[outward]).get(colour, 0)
        check(out <= count / 2 + 10, f"{colour} edge quad: {out} pixels in the {outward} image, more than the "
              f"frame's {count} / 2")


def depth3d_habit(config, work, source, extra, line, size=STEREO_SIZE, frames=6, mono_extra=None):
    """A game that keeps its depth as real engines do: side by side, each quad moved by its
    depth's shift (near more than far, opposite directions per eye, the convergence plane
    still), no doubled strip at the edges, and the log names the depth used, once."""
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        mono = depth3d_mono(session, work, source, ["--edge-quads"] + list(mono_extra if mono_extra is not None
                                                                             else extra), size)
        folder, picture, run = depth3d_run(session, work, "stereo", source, depth3d_ini(40, 5.0), frames=frames,
                                           extra=["--edge-quads"] + list(extra))
    lines = log_lines(folder)
    sources = [entry for entry in lines if entry.startswith("Depth3D source:")]
    check(any(re.fullmatch(line, entry) for entry in sources),
          f"the log does not name the depth used ({line!r}): {sources}")
    check(len(sources) == len(set(sources)), f"a source was logged more than once: {sources}")
    check((picture.width, picture.height) == size, f"the picture is {picture.width}x{picture.height}, not {size}")
    check_depth3d_parallax(mono, picture, 40, 5.0)
    check_depth3d_edges(mono, picture, 40, 5.0)
    return folder, run


DEPTH3D_HABITS = {
    # The window's own depth buffer: no framebuffer object at all.
    "window_depth_buffer": ("window", [], r"Depth3D source: window depth buffer 0, 320 x 240, GL_DEPTH\w+"),
    # A packed depth/stencil renderbuffer of the unsized format, attached once, before the
    # first frame (before the expected size is known).
    "depth_stencil_renderbuffer_attached_once": (
        "renderbuffer", ["--depth-stencil", "--attach-once"],
        r"Depth3D source: renderbuffer \d+, 320 x 240, GL_DEPTH_STENCIL"),
    "depth_stencil_texture_attached_once": (
        "texture", ["--depth-stencil", "--attach-once"],
        r"Depth3D source: texture \d+, 320 x 240, GL_DEPTH24_STENCIL8"),
    # A 4x multisampled framebuffer object, resolved to the window.
    "multisampled_framebuffer": ("multisampled", [], r"Depth3D source: renderbuffer \d+, 320 x 240, "
                                                     r"GL_DEPTH_COMPONENT24, multisampled"),
}

for _name, (_source, _extra, _line) in DEPTH3D_HABITS.items():
    register(f"depth3d.habit.{_name}", depth3d_habit, source=_source, extra=_extra, line=_line)


RESIZED = (400, 300)


def depth3d_resized(config, work):
    """The window resized mid-run; the game makes its framebuffer anew under new names at the
    new size, attached once: the new depth is chosen, at the new size."""
    args = ["--attach-once", "--resize-at", "10", "--resize-size", "%dx%d" % RESIZED]
    folder, run = depth3d_habit(config, work, "texture", args, r"Depth3D source: texture \d+, 400 x 300, GL_DEPTH_COMPONENT24",
                                size=RESIZED, frames=30, mono_extra=["--attach-once"])
    made = re.search(r"depth framebuffer made anew: framebuffer \d+, depth texture (\d+)", run.stdout)
    check(made, "the game did not make its framebuffer anew:\n" + run.describe())
    lines = log_lines(folder)
    check(f"Depth3D source: texture {made.group(1)}, 400 x 300, GL_DEPTH_COMPONENT24" in lines,
          f"the new depth texture {made.group(1)} was not chosen: "
          f"{[entry for entry in lines if entry.startswith('Depth3D source:')]}")


register("depth3d.habit.resize_makes_the_framebuffer_anew", depth3d_resized)


DEPTH3D_NONE_LINE = ("Depth3D source: none (no depth image in a framebuffer object, no depth buffer in the window): "
                     "both eyes show the game's frame")


def depth3d_no_depth(config, work):
    """No depth anywhere (no framebuffer object, a window without a depth buffer): the log
    says so once, and each eye is the game's own frame, never black or flat-shifted."""
    w, h = STEREO_SIZE
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        mono = depth3d_mono(session, work, "no-depth")
        folder, whole, _ = depth3d_run(session, work, "left_image", "no-depth", depth3d_ini(40, 5.0, mode=0))
        _, halves, _ = depth3d_run(session, work, "side_by_side", "no-depth", depth3d_ini(40, 5.0))
    lines = log_lines(folder)
    check(lines.count(DEPTH3D_NONE_LINE) == 1, f"the log should say once: {DEPTH3D_NONE_LINE!r}")
    compare(mono, whole, work, "left image without any depth")
    left = [halves.pixel(x, y) for y in range(h) for x in range(w // 2)]
    right = [halves.pixel(x + w // 2, y) for y in range(h) for x in range(w // 2)]
    check(left == right, "without depth the two halves differ")
    check(RED in halves.colours((0, 0, w // 2, h)), "the left half does not show the game's frame")


register("depth3d.no_depth_anywhere_shows_the_games_frame", depth3d_no_depth)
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


def press_keys(session, folder, keys, ended, done):
    """Once the game's window is up: presses each key until the library has taken it and then
    seen it let go (the key thread reads the keys, the overlay shows the result)."""
    from wine_game import find_game_window, latest_stdout, press_key, xdotool
    window, said = find_game_window(session, lambda: not ended.is_set())
    if not window:
        done.append(f"xdotool did not find the game's window: {said}")
        return
    xdotool(session, "mousemove", "--window", window, "5", "5")
    xdotool(session, "windowfocus", "--sync", window)
    try:
        for key in keys:
            press_key(session, key, lambda: latest_stdout(folder), lambda: not ended.is_set())
    except Exception as e:  # reported by the case's own thread
        done.append(str(e))
        return
    done.append(latest_stdout(folder).count("\nuniforms "))


def overlay_picture(session, folder, keys=()):
    """The window's picture after the last frame, with `keys` pressed while the game runs."""
    import threading
    from images import read_ppm
    width, height = OVERLAY_SIZE
    shot = os.path.join(folder.path, "window.ppm")
    done, ended = [], threading.Event()
    presser = threading.Thread(target=press_keys, args=(session, folder, keys, ended, done)) if keys else None
    if presser:
        presser.start()
    try:
        run = session.run(folder, ["--size", f"{width}x{height}", "--context", "core", *OVERLAY_RUN,
                                   "--print-key-reads", "--print-uniforms", "--screenshot", "Z:" + shot.replace("/", "\\")],
                          overlay_windows=True)
    finally:
        ended.set()
        if presser:
            presser.join()
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    if presser:
        check(len(done) == 1 and isinstance(done[0], int), f"the keys {keys} were not all taken: {done}")
        # Two more pairs presented after the last key was taken: the picture shows its effect.
        after = run.stdout.count("\nuniforms ") - done[0]
        check(after >= 4, f"the keys {keys} were taken only {after} frames before the game's end")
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
# ------------------------------------------------- anaglyph: both eyes in one picture for paper glasses

# Dubois' least-squares matrices of RenderMode 20 (red-cyan) and 21 (green-magenta): rows are the
# picture's red, green and blue, columns the eye pixel's red, green and blue. Written out again
# here (not read from the library), so a changed weight shows.
ANAGLYPH_MATRICES = {
    20: (((0.437, 0.449, 0.164), (-0.062, -0.062, -0.024), (-0.048, -0.050, -0.017)),
         ((-0.011, -0.032, -0.007), (0.377, 0.761, 0.009), (-0.026, -0.093, 1.234))),
    21: (((-0.062, -0.158, -0.039), (0.284, 0.668, 0.143), (-0.015, -0.027, 0.021)),
         ((0.529, 0.705, 0.024), (-0.016, -0.015, -0.065), (0.009, 0.075, 0.937))),
}


def anaglyph_mix(mode, left, right):
    """The picture's 8-bit colour for a left and a right eye pixel."""
    left_matrix, right_matrix = ANAGLYPH_MATRICES[mode]
    out = []
    for row in range(3):
        value = sum(left_matrix[row][c] * left[c] + right_matrix[row][c] * right[c] for c in range(3)) / 255
        out.append(int(min(max(value, 0.0), 1.0) * 255 + 0.5))
    return tuple(out)


def close_to(colour, colours, tolerance=1):
    """Whether `colour` is within `tolerance` per channel of one of `colours` (the renderer
    rounds the mix in floating point)."""
    return any(all(abs(a - b) <= tolerance for a, b in zip(colour, other)) for other in colours)


def centroid_of(image, colours):
    """Mean (x, y) of the pixels of one of `colours`."""
    sx = sy = n = 0
    for y in range(image.height):
        for x in range(image.width):
            if image.pixel(x, y) in colours:
                sx, sy, n = sx + x, sy + y, n + 1
    check(n > 0, f"no pixels of the colours {sorted(colours)}")
    return sx / n, sy / n


def anaglyph(config, work, mode, context):
    """The window's picture is every pixel of the left and the right image mixed by the mode's
    matrices, and the near quad shows as two coloured copies, the left eye's (red mixed with
    whatever the right image has there) and the right eye's, moved in opposite directions by
    what separation and convergence imply."""
    width, height = STEREO_SIZE
    args = ["--size", f"{width}x{height}", "--context", context]
    # Developer mode off and the statistics and shortcut list held off: the game's picture.
    # Frame 0 starts stereo, then right, left, right: the window shows frames 2 and 3.
    mono, _, frames, picture, _ = stereo_run(config, work, args, args, 4,
                                             stereo_ini(mode).replace("DevMode=true", "DevMode=false"))
    left, right = frames[2], frames[3]
    mx, my = centroid(mono, RED)
    left_x, right_x = mx + eye_shift(-1, width), mx + eye_shift(+1, width)
    near(centroid(left, RED)[0], left_x, "left-eye frame, red quad x")
    near(centroid(right, RED)[0], right_x, "right-eye frame, red quad x")

    mixes, wrong = {}, []
    for y in range(height):
        for x in range(width):
            pair = (left.pixel(x, y), right.pixel(x, y))
            if pair not in mixes:
                mixes[pair] = anaglyph_mix(mode, *pair)
            if not close_to(picture.pixel(x, y), [mixes[pair]]):
                wrong.append((x, y, picture.pixel(x, y), mixes[pair]))
    if wrong:
        write_png(os.path.join(work, "picture.png"), picture)
        check(False, f"{len(wrong)} pixels are not the mode's mix of the two eyes, e.g. (x, y, got, want) {wrong[:3]}")

    # Each eye's copy of the near quad: red in that eye, whatever the scene shows in the other.
    # The weights make some pairs differ by a single step (red and green weigh nearly alike
    # behind the red filter), so the copies are told apart by the exact colours, which the
    # renderer hits (checked above within one step).
    scene = set(left.colours()) | set(right.colours())
    mixes = {(l, r): anaglyph_mix(mode, l, r) for l in scene for r in scene}
    left_copy = {mixes[(RED, other)] for other in scene}
    right_copy = {mixes[(other, RED)] for other in scene}
    others = {colour for (l, r), colour in mixes.items() if RED not in (l, r)}
    check(not (left_copy | right_copy) & others and left_copy & right_copy == {mixes[(RED, RED)]},
          "the near quad's copies share a colour with another part of the picture")
    lx, ly = centroid_of(picture, left_copy)
    rx, _ = centroid_of(picture, right_copy)
    near(lx, left_x, "left eye's copy of the near quad, x")
    near(rx, right_x, "right eye's copy of the near quad, x")
    check((lx - mx) * (rx - mx) < 0, f"the copies at x {lx:.1f} and {rx:.1f} are not on either side of {mx:.1f}")
    near(ly, my, "left eye's copy, y (upright)")


for _mode in ANAGLYPH_MATRICES:
    for _context in ("core", "legacy"):
        register(f"stereo.render_mode_{_mode}.{_context}", anaglyph, mode=_mode, context=_context)


# ------------------------------------------------- the overlay takes the mouse and keyboard (F10)

# Where the menu bar's "Info" and its "About" item sit in the window's client area (ImGui's
# menu bar with ProggyClean at 13 pixels scaled by 1.2, the text's top left plus a few pixels).
INFO_MENU, ABOUT_ITEM = (308, 9), (287, 35)
HIDDEN_CLICK = (150, 200)
INPUT_LINE = re.compile(r"^input 0x([0-9a-f]{4}) wParam=0x([0-9a-f]+) x=(-?\d+) y=(-?\d+)$")


def input_lines(text):
    """(message, wParam, x, y) of every input line the game printed."""
    lines = []
    for line in text.splitlines():
        m = INPUT_LINE.match(line.strip())
        if m:
            lines.append((int(m.group(1), 16), int(m.group(2), 16), int(m.group(3)), int(m.group(4))))
    return lines


def overlay_input_capture(config, work):
    """Under Wine, with the message hooks on Wine's own user32: while the overlay is hidden the
    game receives its clicks and wheel as they were sent; after F10 a click on "Info" and then
    on "About" (xdotool, on the real window) opens the welcome window, seen at the same place in
    both eyes of the side-by-side picture, and the game receives each of those clicks, its
    wheel and its keys as WM_NULL."""
    import time
    from images import read_ppm
    from wine_game import find_game_window, start_game, xdotool
    width, height = OVERLAY_SIZE
    size = ["--size", f"{width}x{height}", "--context", "core"]
    stop = os.path.join(work, "game", "stop")
    shot = os.path.join(work, "game", "window.ppm")
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, overlay_ini())
    with CaseSession(config.prefix, work) as session:
        reference = overlay_picture(session, GameFolder(os.path.join(work, "hidden"), config.game, config.dll,
                                                        overlay_ini()), keys=("F12", "Home"))
        game = start_game(session, folder, size + [
            "--print-uniforms", "--print-input", "--print-key-reads", "--frames", "100000", "--frame-delay-ms", "20",
            "--stop-file", "Z:" + stop.replace("/", "\\"), "--screenshot", "Z:" + shot.replace("/", "\\")])
        try:
            wait_for_uniforms(game, "stereo running", lambda s, c, p: s == SEPARATION, timeout=40)
            started = time.monotonic()
            window, said = find_game_window(session, lambda: game.process.poll() is None)
            check(window, f"no game window: {said}")
            xdotool(session, "windowfocus", "--sync", window)

            def seen():
                return input_lines(game.stdout())

            def click(x, y):
                """Move, press, release, each held for a few frames: the overlay reads the
                button's state once per presented pair, however slowly the frames come."""
                xdotool(session, "mousemove", "--window", window, str(x), str(y))
                frames_later(game, 4)
                xdotool(session, "mousedown", "1")
                frames_later(game, 4)
                xdotool(session, "mouseup", "1")
                frames_later(game, 4)

            # Hidden: the game's own click and wheel.
            click(*HIDDEN_CLICK)
            xdotool(session, "click", "4")
            frames_later(game, 4)
            hidden = seen()
            presses = [(x, y) for m, w, x, y in hidden if m == 0x0201]
            check(presses, f"the game received no WM_LBUTTONDOWN while the overlay was hidden: {hidden[-20:]}")
            # Where xdotool's window coordinates land in the client area.
            dx, dy = presses[-1][0] - HIDDEN_CLICK[0], presses[-1][1] - HIDDEN_CLICK[1]
            check(any(m == 0x0202 for m, w, x, y in hidden), "no WM_LBUTTONUP while hidden")
            check(any(m == 0x020A and w >> 16 == 120 for m, w, x, y in hidden),
                  f"no WM_MOUSEWHEEL of one notch while hidden: {hidden[-20:]}")

            # The welcome window closes 7 s after it first showed; it comes back from the menu.
            welcome_closed(game, started)
            press(session, game, "F10")
            frames_later(game, 4)
            before = len(seen())
            click(INFO_MENU[0] - dx, INFO_MENU[1] - dy)
            click(ABOUT_ITEM[0] - dx, ABOUT_ITEM[1] - dy)
            xdotool(session, "click", "4")
            xdotool(session, "key", "w")
            frames_later(game, 4)
            shown = seen()[before:]
        finally:
            open(stop, "w").close()
            run = game.wait()
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    for name, (x, y) in (("Info", INFO_MENU), ("About", ABOUT_ITEM)):
        at = [(m, w) for m, w, mx, my in shown if (mx, my) == (x, y)]
        check((0x0000, 1) in at, f"the click on {name!r} did not reach the game as WM_NULL: {at}")
        check(not any(m in (0x0201, 0x0202) for m, w in at), f"the game received the click on {name!r}: {at}")
    leaked = [line for line in shown if 0x0100 <= line[0] <= 0x0109 or 0x0200 <= line[0] <= 0x020E]
    check(not leaked, f"mouse or keyboard messages reached the game while the overlay was shown: {leaked[:10]}")
    check(any(m == 0 and w >> 16 == 120 for m, w, x, y in shown), "the wheel did not arrive as WM_NULL")

    picture = read_ppm(shot)
    drawn = overlay_halves(picture, reference, work, "about")
    bar = [p for p in drawn if p[1] < 24]
    check(bar and bounds(bar)[1] == 0, "the menu bar is not at the top of both eyes")
    # Below the bar and its open menu: the welcome window, 22 lines high.
    window_pixels = [p for p in drawn if p[1] >= 80]
    check(len(window_pixels) > 3000 and bounds(window_pixels)[3] - 80 > 250,
          f"no welcome window below the menu after the click on \"About\" "
          f"({len(window_pixels)} changed pixels{window_pixels and ', spanning ' + str(bounds(window_pixels))})")


register("overlay.input_capture", overlay_input_capture)


# ------------------------------------------------- the start-up splash

SCREEN = (1920, 1080)  # the harness's Xvfb screen; the pointer starts at its centre
SPLASH_MS = 7000
# The product text is drawn over the picture's band from this row down (tools/gen_splash_pictures.py).
SPLASH_TEXT_BAND_TOP = 340
# A player's own "Logo.bmp" in the working directory (the game's folder here).
LOGO_SIZE, LOGO_COLOUR = (200, 120), (230, 140, 20)
# Desktop screenshots, timed from when the game made its context and then asked for its
# functions (the splash's seven seconds start there): three while the splash stands, one after
# the game's first frame.
DURING_SPLASH_MS, AFTER_SPLASH_MS = [1500, 3000, 4500], 2000


def splash_picture(config, identifier):
    from images import read_png
    return read_png(os.path.join(config.build, "src", "overlay", "splash", f"splash_{identifier}.png"))


def write_bmp(path, width, height, colour):
    """A plain 24-bit BMP of one colour."""
    import struct
    stride = (width * 3 + 3) & ~3
    row = bytes((colour[2], colour[1], colour[0])) * width + bytes(stride - width * 3)
    body = row * height
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0))
        f.write(body)


def start_times(run):
    """{"context made": ms, "functions loaded": ms, "first frame": ms, <screenshot file name>: ms}
    from --print-start-times."""
    times = {}
    for line in run.stdout.splitlines():
        match = re.match(r"(context made|functions loaded|first frame) at (\d+) ms$", line)
        if match:
            times[match.group(1)] = int(match.group(2))
        match = re.match(r"desktop screenshot .*[\\/]([^\\/]+) at (\d+) ms$", line)
        if match:
            times[match.group(1)] = int(match.group(2))
    return times


def splash_run(session, folder, shots, frames=2, frame_delay_ms=0):
    """Runs the game in 2D with desktop screenshots at `shots`, names like "context+1500" (ms
    after the game made its context) or "first-frame+500"; returns (times, {name: Image}) with
    each picture's moment in times["desktop_<name>.ppm"]."""
    from images import read_ppm

    def file_name(shot):
        return "desktop_" + shot.replace("+", "_") + ".ppm"

    args = SIZE + ["--frames", str(frames), "--frame-delay-ms", str(frame_delay_ms), "--print-start-times"]
    for shot in shots:
        args += ["--desktop-screenshot", f"{shot},Z:" + folder.file(file_name(shot)).replace("/", "\\")]
    run = session.run(folder, args)
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    times = start_times(run)
    for key in ["context made", "functions loaded", "first frame"] + [file_name(shot) for shot in shots]:
        check(key in times, f"the game did not report '{key}':\n" + run.describe())
    for shot in shots:
        times[f"desktop_{shot}.ppm"] = times[file_name(shot)]
    return times, {shot: read_ppm(folder.file(file_name(shot))) for shot in shots}


def splash_matches(desktop, picture, rows):
    """How many of the picture's pixels in its first `rows` rows the screen shows where a
    centred splash of its size stands, and how many were compared."""
    left, top = (SCREEN[0] - picture.width) // 2, (SCREEN[1] - picture.height) // 2
    same = sum(desktop.pixel(left + x, top + y) == picture.pixel(x, y)
               for y in range(0, rows, 3) for x in range(0, picture.width, 3))
    return same, len(range(0, rows, 3)) * len(range(0, picture.width, 3))


def splash_text_pixels(desktop, picture, first_row):
    """Pixels of the product text's green (0xFF32CD32, smoothed at its edges) on the splash
    below `first_row`, in picture coordinates."""
    left, top = (SCREEN[0] - picture.width) // 2, (SCREEN[1] - picture.height) // 2
    found = []
    for y in range(first_row, picture.height):
        for x in range(picture.width):
            r, g, b = desktop.pixel(left + x, top + y)
            if g >= 150 and abs(r - 50) < 40 and abs(b - 50) < 40:
                found.append((x, y))
    return found


def splash_shown(config, work):
    """With SplashScreen on the picture stands centred on the screen during the first seconds
    (resource 102 for a player, 103 in developer mode, the player's Logo.bmp when there is one
    and DevMode is off) with the product name and version in green, the game's first call for
    a function it gets unchanged comes back only after seven seconds, the splash is gone by
    the time the game draws, and the log says nothing of it."""
    from images import Image
    logo = Image(LOGO_SIZE[0], LOGO_SIZE[1], bytes(LOGO_COLOUR) * (LOGO_SIZE[0] * LOGO_SIZE[1]))
    rows = [  # label, DevMode, Logo.bmp present, expected picture, rows free of the product text
        ("player", "false", False, splash_picture(config, 102), SPLASH_TEXT_BAND_TOP),
        ("developer", "true", True, splash_picture(config, 103), SPLASH_TEXT_BAND_TOP),
        ("logo", "false", True, logo, 60),
    ]
    with CaseSession(config.prefix, work) as session:
        for label, dev_mode, with_logo, picture, free_rows in rows:
            folder = GameFolder(os.path.join(work, label), config.game, config.dll,
                                ini(General={"DevMode": dev_mode, "SplashScreen": "true"},
                                    Global_3D_Settings={"Stereo3D": "false"}))
            if with_logo:
                write_bmp(folder.file("Logo.bmp"), LOGO_SIZE[0], LOGO_SIZE[1], LOGO_COLOUR)
            # The splash starts when the game, its context made, asks for its functions: the
            # screenshots are timed from that moment, well inside its seven seconds, and one is
            # taken after the first frame. Those the machine let fall outside are not looked at.
            during = [f"context+{ms}" for ms in DURING_SPLASH_MS]
            after = f"first-frame+{AFTER_SPLASH_MS}"
            times, shots = splash_run(session, folder, during + [after], frames=40, frame_delay_ms=100)
            loading = times["functions loaded"] - times["context made"]
            check(loading >= SPLASH_MS, f"{label}: the game had its functions {loading} ms after asking, "
                                        f"before the {SPLASH_MS} ms splash ended")
            inside = [ms for ms in during
                      if times["context made"] + 1000 <= times[f"desktop_{ms}.ppm"] <= times["functions loaded"] - 500]
            check(inside, f"{label}: no screenshot fell inside the splash's time: {times}")
            for ms in inside:
                same, total = splash_matches(shots[ms], picture, free_rows)
                if same != total:
                    write_png(os.path.join(work, f"{label}-{ms}.png"), shots[ms])
                check(same == total, f"{label}: at {times[f'desktop_{ms}.ppm']} ms only {same} of {total} sampled "
                                     f"pixels of the splash picture are on the screen (saved {label}-{ms}.png)")
                if free_rows == SPLASH_TEXT_BAND_TOP:
                    # "Stereoloom 12.3" from x = 50 on the line that starts at 390 - 39 * 0.75.
                    text = splash_text_pixels(shots[ms], picture, free_rows)
                    check(len(text) > 100 and min(x for x, _ in text) >= 45 and min(y for _, y in text) >= 355,
                          f"{label}: the product text is not drawn at (50, 360.75): {len(text)} green pixels, "
                          f"from {min(text) if text else None}")
            check(times["functions loaded"] <= times["first frame"] < times[f"desktop_{after}.ppm"],
                  f"{label}: the order of the moments is wrong: {times}")
            same, total = splash_matches(shots[after], picture, free_rows)
            check(same < total // 10, f"{label}: {same} of {total} pixels of the splash are still on the screen "
                                      f"after the first frame ({times})")
            log = folder.log() or b""
            check(b"plash" not in log, f"{label}: the log mentions the splash: {log!r}")
            print(f"{label}: functions looked up in {times['functions loaded'] - times['context made']} ms, "
                  f"first frame at {times['first frame']} ms")


register("splash.shown_before_first_frame", splash_shown)


def splash_off(config, work):
    """With SplashScreen off (and with it absent) nothing is shown and nothing waits: the game
    has its functions at once and the screen shows no splash."""
    with CaseSession(config.prefix, work) as session:
        for label, general in (("off", {"SplashScreen": "false"}), ("absent", {})):
            folder = GameFolder(os.path.join(work, label), config.game, config.dll,
                                ini(General=dict(general, DevMode="true"), Global_3D_Settings={"Stereo3D": "false"}))
            # A splash would stand from when the functions are asked for, for seven seconds:
            # the screenshot, just after the first frame, falls into that time.
            shot = "first-frame+300"
            times, shots = splash_run(session, folder, [shot], frames=40, frame_delay_ms=100)
            check(times[f"desktop_{shot}.ppm"] < times["context made"] + SPLASH_MS,
                  f"{label}: the screenshot came after a splash would have ended: {times}")
            same, total = splash_matches(shots[shot], splash_picture(config, 103), SPLASH_TEXT_BAND_TOP)
            check(same < total // 10, f"{label}: {same} of {total} pixels of a splash are on the screen")
            # Looking the functions up takes milliseconds (more on a busy machine); the splash
            # would hold it seven seconds.
            loading = times["functions loaded"] - times["context made"]
            check(loading < SPLASH_MS // 2, f"{label}: the game waited {loading} ms for its functions")
            check_loaded(folder)
            print(f"{label}: functions looked up in {loading} ms, first frame at {times['first frame']} ms")


register("splash.off_nothing_shown_nothing_waits", splash_off)


# ------------------------------------------------- shader files and shader hunting

# The core fragment shader writes "frag_color = u_color;": the edit swaps red and blue.
GAME_COLOUR_LINE = b"frag_color = u_color;"
EDITED_COLOUR_LINE = b"frag_color = u_color.bgra;"


def bgr(colour):
    return colour[2], colour[1], colour[0]


def shader_files_ini(dev_mode=True, dump=True, stereo=False):
    """The injection section with developer mode (and ShaderDump); stereo on or off."""
    text = stereo_ini(SIDE_BY_SIDE) if stereo else injection_ini(STEREO_STATEMENT)
    text = text.replace("DevMode=true\n", f"DevMode={str(dev_mode).lower()}\nShaderDump={str(dump).lower()}\n")
    return text if stereo else text + ini(Global_3D_Settings={"Stereo3D": "false"})


def new_shader_lines(folder):
    """{(program, type word): crc text} from the log's "New Vertex : 3_ 1a2b.glsl" lines."""
    found = {}
    for line in log_lines(folder):
        m = re.match(r"New (Vertex|Pixel) : (\d+)_ ([0-9a-f]+)\.glsl$", line)
        if m:
            found[(int(m.group(2)), m.group(1))] = m.group(3)
    return found


def dumped_text(folder, program, kind, crc):
    with open(os.path.join(folder.path, "DebugShaders", f"{program}_{kind}_{crc}.glsl"), "rb") as f:
        return f.read()


def check_swapped_colours(picture, what):
    """The scene with red and blue swapped in every shader quad."""
    wanted = {CLEAR} | {bgr(c) for c in SHADER_QUADS}
    seen = set(picture.colours())
    check(seen == wanted, f"{what}: colours {sorted(seen)}, expected {sorted(wanted)}")


def shader_dump_and_replacement(config, work):
    """DevMode with ShaderDump writes DebugShaders/<program>_<Type>_<crc>.glsl with CR LF line
    ends, one file per attached shader; DevMode off writes nothing; the dumped pixel shader,
    edited (a colour changed) and copied into Shaders\\, replaces it at the next start."""
    args = SIZE + ["--context", "core"]
    with CaseSession(config.prefix, work) as session:
        dumping = GameFolder(os.path.join(work, "dump"), config.game, config.dll, shader_files_ini())
        quiet = GameFolder(os.path.join(work, "quiet"), config.game, config.dll, shader_files_ini(dev_mode=False))
        replaced = GameFolder(os.path.join(work, "replaced"), config.game, config.dll,
                              shader_files_ini(dump=False))
        _, [plain] = session.render(dumping, args)
        session.render(quiet, args)
        shaders = new_shader_lines(dumping)
        check(len(shaders) == 2, f"expected one vertex and one pixel shader in the log: {shaders}")
        dumped = sorted(os.listdir(dumping.file("DebugShaders")))
        expected = sorted(f"{program}_{kind}_{crc}.glsl" for (program, kind), crc in shaders.items())
        check(dumped == expected, f"dump folder holds {dumped}, the log names {expected}")
        for name in dumped:
            with open(os.path.join(dumping.file("DebugShaders"), name), "rb") as f:
                data = f.read()
            check(b"\r\n" in data and data.count(b"\n") == data.count(b"\r\n"),
                  f"{name} is not CR LF text: {data[:80]!r}")
            check(b"uniform float g_eye_separation;\r\n" in data, f"{name} is not the rewritten shader")
        check(not os.path.exists(quiet.file("DebugShaders")), "DevMode off: a dump folder was made")

        (program, _), crc = next((key, crc) for key, crc in shaders.items() if key[1] == "Pixel")
        text = dumped_text(dumping, program, "Pixel", crc)
        check(GAME_COLOUR_LINE in text, "the dumped pixel shader does not hold the colour line")
        os.makedirs(replaced.file("Shaders"))
        with open(os.path.join(replaced.file("Shaders"), f"{program}_Pixel_{crc}.glsl"), "wb") as f:
            f.write(text.replace(GAME_COLOUR_LINE, EDITED_COLOUR_LINE))
        _, [edited] = session.render(replaced, args)
    check_scene(plain, False)
    check_swapped_colours(edited, "the edited replacement file")


register("hunting.dump_and_replacement", shader_dump_and_replacement)


def shader_pair_after_link(config, work):
    """A pair file (pixel CRC, then the vertex CRC of the same program) is compiled with the
    program's vertex shader and linked into it after the game's link: the picture shows it."""
    args = SIZE + ["--context", "core"]
    with CaseSession(config.prefix, work) as session:
        dumping = GameFolder(os.path.join(work, "dump"), config.game, config.dll, shader_files_ini())
        session.render(dumping, args)
        shaders = new_shader_lines(dumping)
        (program, _), pixel = next((key, crc) for key, crc in shaders.items() if key[1] == "Pixel")
        vertex = shaders[(program, "Vertex")]
        text = dumped_text(dumping, program, "Pixel", pixel).replace(GAME_COLOUR_LINE, EDITED_COLOUR_LINE)
        paired = GameFolder(os.path.join(work, "paired"), config.game, config.dll, shader_files_ini(dump=False))
        os.makedirs(paired.file("Shaders"))
        name = f"{program}_Pixel_{pixel}_{vertex}.glsl"
        with open(os.path.join(paired.file("Shaders"), name), "wb") as f:
            f.write(text)
        _, [swapped] = session.render(paired, args)
    check(f"ShaderPairSwap() applied {name} to program {program}" in log_lines(paired),
          "the log does not say the pair was applied after the link")
    check_swapped_colours(swapped, "the pair file")


register("hunting.pair_after_link", shader_pair_after_link)


HUNTING_DLL = os.path.join("hunting", "opengl32.dll")  # the library with its test hook
def hunting_run(config, work, name, act, extra_args=(), dump=False):
    """Side-by-side stereo in developer mode through the library with its test hook: once
    stereo runs and the welcome window has closed, `act(session, folder, game)` acts on the
    running game; then the game stops and the window's last picture is returned."""
    import time
    from images import read_ppm
    from wine_game import start_game
    folder = GameFolder(os.path.join(work, name), config.game, os.path.join(config.doubles, HUNTING_DLL),
                        shader_files_ini(dump=dump, stereo=True))
    stop, shot = folder.file("stop"), folder.file("window.ppm")
    with CaseSession(config.prefix, work) as session:
        game = start_game(session, folder, SIZE + ["--context", "core", "--print-uniforms", "--frames", "100000",
                                                  "--frame-delay-ms", "20", "--stop-file", windows_path(stop),
                                                  "--screenshot", windows_path(shot), *extra_args])
        try:
            wait_for_uniforms(game, "stereo running", lambda s, c, p: s == SEPARATION, timeout=30)
            started = time.monotonic()
            act(session, folder, game)
            welcome_closed(game, started)
        finally:
            open(stop, "w").close()
            run = game.wait()
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    return folder, run, read_ppm(shot)


def wait_for_log(folder, what, predicate, timeout=10.0):
    import time
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = [line for line in log_lines(folder) if predicate(line)]
        if found:
            return found
        time.sleep(0.1)
    check(False, f"the log never showed {what}")


def numpad(session, folder, presses, key="KP_5"):
    """Presses a NUMPAD key on the game's window (NumLock on) until the log has `presses`
    selection lines."""
    from wine_game import find_game_window, xdotool
    window, said = find_game_window(session)
    check(window, f"no game window: {said}")
    xdotool(session, "windowfocus", "--sync", window)
    xdotool(session, "key", "Num_Lock")
    for count in range(1, presses + 1):
        xdotool(session, "keydown", key)
        try:
            lines = wait_for_log(folder, f"selection {count}",
                                 lambda line: line.startswith("Hunting ") and " selected " in line)
        finally:
            xdotool(session, "keyup", key)
        check(len(lines) >= count, f"selection lines: {lines}")
    return lines


def half_x(picture, colour, half):
    w = picture.width
    x, _ = centroid(picture, colour, (half * w // 2, 0, (half + 1) * w // 2, picture.height))
    return x - half * w / 2


def left_edge(picture, colour, half):
    w = picture.width
    xs = [x - half * w // 2 for y in range(picture.height) for x in range(half * w // 2, (half + 1) * w // 2)
          if picture.pixel(x, y) == colour]
    check(xs, f"no {colour} pixels in half {half}")
    return min(xs)


YELLOW = (255, 204, 51)  # the far quad, at eye depth 10


def hunting_numpad(config, work):
    """NUMPAD5 sent with xdotool selects the next vertex shader: the near quad's own program
    (--near-program), whose vertex shader comes after the scene's two in the registry. It is
    drawn as 2D (the same place in both eye images) while the far quad still shifts; with
    DisableSelected set (the test hook) it vanishes from both eyes."""
    def select(session, folder, game):
        lines = numpad(session, folder, 1)
        shaders = new_shader_lines(folder)
        program = max(program for program, _ in shaders)  # the near quad's, made second
        crc = shaders[(program, "Vertex")]
        expect = (f"Hunting Vertex shaders: selected program {program}, Vertex shader, CRC {crc}, "
                  f"{program}_Vertex_{crc}.glsl")
        check(lines[0].startswith(expect), f"selection line {lines[0]!r}, expected {expect!r}")

    def select_and_disable(session, folder, game):
        select(session, folder, game)
        open(folder.file("hunting_disable_selected"), "w").close()
        wait_for_log(folder, "DisableSelected on", lambda line: line == "Test hook: DisableSelected on")

    near_args = ["--near-program", "--gl-errors-allowed"]
    _, _, flat = hunting_run(config, work, "selected", select, near_args)
    _, _, gone = hunting_run(config, work, "disabled", select_and_disable, near_args)
    near(half_x(flat, RED, 0), half_x(flat, RED, 1), "the selected near quad in the two eyes (x)", tolerance=1.0)
    shift = left_edge(flat, YELLOW, 1) - left_edge(flat, YELLOW, 0)
    expected = (eye_shift(+1, WIDTH, depth=10) - eye_shift(-1, WIDTH, depth=10)) / 2
    near(shift, expected, "the far quad still moves between the eyes", tolerance=1.5)
    check(RED not in gone.colours(), "the disabled program's near quad is still drawn")
    check(YELLOW in gone.colours() and (51, 204, 51) in gone.colours(), "the other quads went too")


register("hunting.numpad_selects_draws_2d_and_disables", hunting_numpad)


def hunting_live_recompile(config, work):
    """A recompile request (the test hook stands in for the shader editor) with the dumped
    pixel shader, its colour edited, changes the running game's picture: no restart, no new
    attach, and no OpenGL error reaches the game."""
    def recompile(session, folder, game):
        shaders = new_shader_lines(folder)
        (program, _), crc = next((key, crc) for key, crc in shaders.items() if key[1] == "Pixel")
        text = dumped_text(folder, program, "Pixel", crc).replace(GAME_COLOUR_LINE, EDITED_COLOUR_LINE)
        requests = folder.file("hunting_recompile")
        os.makedirs(requests)
        name = f"{program}_Pixel_{crc}.glsl"
        with open(os.path.join(requests, name + ".part"), "wb") as f:
            f.write(text)
        os.rename(os.path.join(requests, name + ".part"), os.path.join(requests, name))
        wait_for_log(folder, "the recompile",
                     lambda line: line == f"Recompiled program {program} with its Pixel shader: linked")

    # The game ends at its first OpenGL error (no --gl-errors-allowed here).
    folder, _, picture = hunting_run(config, work, "recompiled", recompile, dump=True)
    # Each eye image is squeezed into its half: edges blend, the quads keep their colours.
    w = picture.width
    for half in (0, 1):
        seen = picture.colours((half * w // 2, 0, (half + 1) * w // 2, picture.height))
        changed = SHADER_QUADS - {bgr(c) for c in SHADER_QUADS}
        check(all(bgr(c) in seen for c in SHADER_QUADS) and not changed & set(seen),
              f"half {half}: the recompiled colours are not all there, or old ones are: {sorted(seen)}")
    check(len(new_shader_lines(folder)) == 2, "the game attached its shaders again")


register("hunting.live_recompile", hunting_live_recompile)


# ------------------------------------------------- editing a shader and the settings in game

# Where things sit in the overlay's eye-image pixels (ImGui's defaults, ProggyClean at 13
# pixels scaled by 1.2 in the composite modes: a character 8.4 pixels wide, a text line 19.6
# pixels, a frame 21.6 pixels high, a window's title bar 21.6 and its padding 8).
STEREO_MENU, SHADER_MANAGER_ITEM = (40, 9), (40, 35)
FILES_MENU, SETTINGS_EDITOR_ITEM = (150, 9), (140, 35)
# In the Shader Manager (at 20, 10): the row of "Disable shader (or view as 2D)?" and
# "Edit Shader?", below the help lines, the selection line and "Search Start Index".
EDIT_SHADER_BUTTON = (376, 296)
# The checkbox of that row (on by default: the selected shader is not drawn), and a point of
# the manager's bottom rows, where the editor's window does not cover it.
DISABLE_CHECKBOX, SHADER_MANAGER_BOTTOM = (39, 296), (585, 455)
# The editors' windows start at (0, 20); "Save & Recompile Shaders" / "Save File" appear once
# the text is changed, above the text, which starts at these rows (before the change).
SAVE_SHADER_BUTTON, SHADER_TEXT_TOP = (60, 63), 53
SAVE_SETTINGS_BUTTON, SETTINGS_TEXT_TOP = (50, 86), 76
EDITOR_CHAR, EDITOR_LINE, EDITOR_LEFT = 7 * 1.2, 13 * 1.2 + 4, 8
# The "Restart Game!" window (410 x 130 at the eye image's centre), below its title bar.
RESTART_BOX = (320 - 205 + 8, 240 - 65 + 30, 320 + 205 - 8, 240 + 65 - 8)


def text_point(text, line, column, top):
    """Window point of the gap before `column` of `line` (both from 0) in our text editor
    showing `text`: the line-number gutter is two characters wider than the largest number."""
    digits = len(str(text.count(b"\n") + 1))
    x = EDITOR_LEFT + (digits + 2 + column) * EDITOR_CHAR + 2
    return round(x), round(top + line * EDITOR_LINE + EDITOR_LINE / 2)


def line_of(text, needle):
    """(line, column) of the first `needle` in `text` (bytes)."""
    at = text.index(needle)
    return text.count(b"\n", 0, at), at - (text.rfind(b"\n", 0, at) + 1)


class OverlayDriver:
    """Drives the overlay of a running game (started with --print-uniforms and --print-input)
    with xdotool: every press and release is held for a few frames, since the overlay reads
    the mouse buttons once per presented pair however slowly the frames come."""

    def __init__(self, session, game):
        from wine_game import find_game_window, xdotool
        self.session, self.game, self.offset = session, game, (0, 0)
        self.xdotool = functools.partial(xdotool, session)
        self.window, said = find_game_window(session, lambda: game.process.poll() is None)
        check(self.window, f"no game window: {said}")
        self.xdotool("windowfocus", "--sync", self.window)

    def frames_later(self, count):
        frames_later(self.game, count)

    def click(self, x, y):
        """A click at (x, y) of the client area."""
        self.xdotool("mousemove", "--window", self.window, str(x - self.offset[0]), str(y - self.offset[1]))
        self.frames_later(3)
        self.xdotool("mousedown", "1")
        self.frames_later(3)
        self.xdotool("mouseup", "1")
        self.frames_later(3)

    def calibrate(self):
        """With the overlay hidden the game receives a click: where xdotool's window
        coordinates land in the client area."""
        self.click(*HIDDEN_CLICK)
        presses = [(x, y) for m, w, x, y in input_lines(self.game.stdout()) if m == 0x0201]
        check(presses, "the game received no WM_LBUTTONDOWN while the overlay was hidden")
        self.offset = (presses[-1][0] - HIDDEN_CLICK[0], presses[-1][1] - HIDDEN_CLICK[1])

    def toggle_overlay(self):
        """F10, held until the developer keyboard thread has taken it and seen it let go."""
        press(self.session, self.game, "F10")
        self.frames_later(4)

    def type(self, text):
        """Characters, one key at a time: the overlay makes them from the keys it saw go down
        since the last presented pair, so each is held for a couple of frames."""
        for c in text:
            key = {".": "period", ";": "semicolon"}.get(c, c)
            self.xdotool("keydown", key)
            self.frames_later(2)
            self.xdotool("keyup", key)
            self.frames_later(2)


def editing_ini():
    """Side-by-side stereo in developer mode with shader dumps; [Global_3D_Settings] first so
    that its lines are at the top of the settings editor."""
    blocks = overlay_ini().replace("DevMode=true\n", "DevMode=true\nShaderDump=true\n").split("\n\n")
    first = [b for b in blocks if b.startswith("[Global_3D_Settings]")]
    return "\n\n".join(first + [b for b in blocks if b not in first])


def editing_run(config, work, session, folder, act, extra_args=()):
    """Runs the game of `folder` until `act(driver, folder)` is done with the overlay shown
    (F10) after the welcome window closed; returns the window's last picture."""
    import time
    from images import read_ppm
    from wine_game import start_game
    width, height = OVERLAY_SIZE
    stop, shot = folder.file("stop"), folder.file("window.ppm")
    game = start_game(session, folder, ["--size", f"{width}x{height}", "--context", "core", "--print-uniforms",
                                        "--print-input", "--print-key-reads", "--frames", "100000",
                                        "--frame-delay-ms", "20", "--stop-file", windows_path(stop),
                                        "--screenshot", windows_path(shot), *extra_args])
    try:
        wait_for_uniforms(game, "stereo running", lambda s, c, p: s == SEPARATION, timeout=60)
        started = time.monotonic()
        driver = OverlayDriver(session, game)
        driver.calibrate()
        welcome_closed(game, started)
        driver.toggle_overlay()
        act(driver, folder)
    finally:
        open(stop, "w").close()
        run = game.wait()
    check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
    return read_ppm(shot)


def check_halves_swapped(picture, what):
    """Each squeezed eye image holds every shader quad with red and blue swapped, and no quad
    in its old colours."""
    w = picture.width
    for half in (0, 1):
        seen = set(picture.colours((half * w // 2, 0, (half + 1) * w // 2, picture.height)))
        check(all(bgr(c) in seen for c in SHADER_QUADS) and not (SHADER_QUADS - {bgr(c) for c in SHADER_QUADS}) & seen,
              f"{what}, half {half}: not the edited colours ({len(seen)} colours, e.g. {sorted(seen)[:12]})")


def shader_editor_in_game(config, work):
    """With the overlay shown (F10): the Shader Manager opened from the menu with clicks,
    NUMPAD2 selects the scene's pixel shader (disabled, the manager's default), "Edit Shader?"
    opens it, a click in the text puts the cursor before the ";" of "frag_color = u_color;"
    and ".bgra" is typed, "Save & Recompile Shaders" saves it into Shaders\\ and recompiles
    it although it is disabled; once "Disable shader" is unticked the running game draws every
    shader quad with red and blue swapped, and the next start applies the saved file. The
    disabled program makes the game's own uniform calls fail: GL errors are allowed."""
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, editing_ini())
    saved = {}

    def edit(driver, folder):
        driver.click(*STEREO_MENU)
        driver.click(*SHADER_MANAGER_ITEM)
        numpad(driver.session, folder, 1, key="KP_2")
        driver.frames_later(4)
        shaders = new_shader_lines(folder)
        (program, _), crc = next((key, crc) for key, crc in shaders.items() if key[1] == "Pixel")
        text = dumped_text(folder, program, "Pixel", crc).replace(b"\r\n", b"\n")
        driver.click(*EDIT_SHADER_BUTTON)
        line, column = line_of(text, GAME_COLOUR_LINE)
        driver.click(*text_point(text, line, column + len(GAME_COLOUR_LINE) - 1, SHADER_TEXT_TOP))
        driver.type(".bgra")
        driver.click(*SAVE_SHADER_BUTTON)
        name = f"{program}_Pixel_{crc}.glsl"
        saved.update(name=name, text=text)
        # Served while the selection is still disabled (the game uses no other program).
        wait_for_log(folder, "the recompile", lambda l: l == f"Recompiled program {program} with its Pixel shader: linked",
                     timeout=30)
        # The manager to the front, its selection drawn again (as 2D), then the game's own picture.
        driver.click(*SHADER_MANAGER_BOTTOM)
        driver.click(*DISABLE_CHECKBOX)
        driver.toggle_overlay()
        driver.frames_later(4)

    with CaseSession(config.prefix, work) as session:
        live = editing_run(config, work, session, folder, edit, ["--gl-errors-allowed"])
        path = os.path.join(folder.file("Shaders"), saved["name"])
        check(os.path.isfile(path), f"nothing saved as {path}: {os.listdir(folder.path)}")
        with open(path, "rb") as f:
            written = f.read().replace(b"\r\n", b"\n")
        expected = saved["text"].replace(GAME_COLOUR_LINE, EDITED_COLOUR_LINE)
        check(written == expected, f"the saved shader is not the edited text:\n{written!r}\nexpected\n{expected!r}")
        check_halves_swapped(live, "after the save, same run")
        width, height = OVERLAY_SIZE
        # Enough frames for stereo to start before the harness's pause for the welcome window.
        restart = session.run(folder, ["--size", f"{width}x{height}", "--context", "core", "--frames", "60",
                                       "--screenshot", windows_path(folder.file("restart.ppm"))])
        check(not restart.crashed and restart.returncode == 0, "the second start failed:\n" + restart.describe())
    from images import read_ppm
    check_halves_swapped(read_ppm(folder.file("restart.ppm")), "the next start")


register("overlay.shader_editor_saves_and_recompiles", shader_editor_in_game)


def settings_editor_in_game(config, work):
    """With the overlay shown (F10): "Configuration Files" > "Open Stereoloom.ini (config)",
    a click before the ".0" of "Convergence=5.0" and a typed "0", "Save File": the file on the
    disk is the old one with only that change, "Restart Game!" stands in both eye images, and
    the next start runs with convergence 50."""
    folder = GameFolder(os.path.join(work, "game"), config.game, config.dll, editing_ini())
    with open(folder.file(INI_NAME), "rb") as f:
        before = f.read()
    old, new = f"Convergence={CONVERGENCE}".encode(), f"Convergence={CONVERGENCE * 10}".encode()

    def edit(driver, folder):
        driver.click(*FILES_MENU)
        driver.click(*SETTINGS_EDITOR_ITEM)
        line, column = line_of(before, old)
        driver.click(*text_point(before, line, column + len(old) - 2, SETTINGS_TEXT_TOP))
        driver.type("0")
        driver.click(*SAVE_SETTINGS_BUTTON)
        driver.frames_later(6)

    with CaseSession(config.prefix, work) as session:
        picture = editing_run(config, work, session, folder, edit)
        with open(folder.file(INI_NAME), "rb") as f:
            after = f.read()
        check(after == before.replace(old, new), f"the saved settings are not the edited text:\n{after!r}")
        w = picture.width
        x0, y0, x1, y1 = RESTART_BOX
        for half in (0, 1):
            red = [(x, y) for y in range(y0, y1) for x in range(half * w // 2 + x0 // 2, half * w // 2 + x1 // 2)
                   if picture.pixel(x, y)[0] > 100 and picture.pixel(x, y)[0] > 3 * max(picture.pixel(x, y)[1:])]
            if len(red) < 100:
                write_png(os.path.join(work, "restart.png"), picture)
                check(False, f"no red \"Restart Game!\" notice in half {half} ({len(red)} red pixels in its box)")
        from wine_game import start_game
        stop = folder.file("stop")
        os.remove(stop)
        game = start_game(session, folder, SIZE + ["--context", "core", "--print-uniforms", "--frames", "100000",
                                                  "--frame-delay-ms", "20", "--stop-file", windows_path(stop)])
        try:
            wait_for_uniforms(game, "the new convergence", lambda s, c, p: s == SEPARATION and c == CONVERGENCE * 10,
                              timeout=60)
        finally:
            open(stop, "w").close()
            run = game.wait()
        check(not run.crashed and run.returncode == 0, "the second start failed:\n" + run.describe())


register("overlay.settings_editor_saves_restart", settings_editor_in_game)


# Cases kept in modules of their own register themselves with the table above.
import cases_openxr  # noqa: E402,F401
import cases_frame_analysis  # noqa: E402,F401
