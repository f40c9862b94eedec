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
