"""The guide's pictures: the test game through the DLL in each output, the overlay's windows and
the splash, written as PNG files into one folder (harness.py pictures --out DIR).

Each picture is what the window shows, with two exceptions that say so in the guide: the
interleaved modes are a crop enlarged four times, so that the lines show, and the overlay's
windows are one eye's image (the left half of the side-by-side picture widened back), so that
their text reads as it does through 3D glasses."""
import os
import time

import cases
from cases import (EDIT_SHADER_BUTTON, SHADER_MANAGER_ITEM, STEREO_MENU, OverlayDriver,
                   depth3d_ini, depth3d_run, editing_ini, editing_run, frames_later, ini, numpad, overlay_ini, overlay_picture,
                   splash_run, stereo_ini, welcome_closed, windows_path)
from failures import check
from images import Image, read_ppm, write_png
from wine_game import CaseSession, GameFolder, ensure_prefix, start_game

SIZE = (640, 360)
# (file name, RenderMode, box of the window's picture to keep: None for all of it)
MODES = [("side_by_side", 2, None), ("top_bottom", 4, None),
         # 80 x 60 pixels where the quads of the two eyes overlap each other differently
         ("row_interleaved", 6, (280, 100, 360, 160)), ("column_interleaved", 8, (280, 100, 360, 160)),
         ("anaglyph_red_cyan", 20, None), ("anaglyph_green_magenta", 21, None)]
ZOOM = 4
DEPTH3D_SIZE = (1280, 720)  # the depth editor is 866 pixels wide, at the eye image's right edge
DEPTH_EDITOR_ITEM = SHADER_MANAGER_ITEM  # with Depth3D on, the first item of "Stereo 3D"
PICTURES = [name for name, _, _ in MODES] + ["depth3d", "depth3d_depth_editor", "overlay_menu", "overlay_statistics",
                                             "shader_manager_editor", "splash", "frame_analysis_index"]
INDEX_PAGE_SIZE = (1000, 620)  # the browser window the frame analysis page is shown in


def crop(image, box):
    x0, y0, x1, y1 = box
    stride = image.width * 3
    rows = [image.pixels[y * stride + x0 * 3:y * stride + x1 * 3] for y in range(y0, y1)]
    return Image(x1 - x0, y1 - y0, b"".join(rows))


def enlarge(image, fx, fy):
    """Each pixel made fx by fy pixels (no smoothing: the lines stay sharp)."""
    rows = []
    for y in range(image.height):
        row = image.pixels[y * image.width * 3:(y + 1) * image.width * 3]
        wide = b"".join(row[x * 3:x * 3 + 3] * fx for x in range(image.width))
        rows += [wide] * fy
    return Image(image.width * fx, image.height * fy, b"".join(rows))


def left_eye(image):
    """The left half of a side-by-side picture, widened back to the window's width."""
    return enlarge(crop(image, (0, 0, image.width // 2, image.height)), 2, 1)


def mode_picture(session, work, name, mode, size=SIZE):
    folder = GameFolder(os.path.join(work, name), session.game, session.dll,
                        stereo_ini(mode).replace("DevMode=true", "DevMode=false"))
    shot = folder.file("window.ppm")
    # Four frames: the window then shows the pair of frames 2 (left) and 3 (right).
    run, _ = session.render(folder, ["--context", "core", "--size", f"{size[0]}x{size[1]}",
                                     "--screenshot", windows_path(shot)], frames=4)
    check(not run.crashed and run.returncode == 0, f"{name}: the game failed:\n" + run.describe())
    return read_ppm(shot)


def depth_editor_picture(config, work, session):
    """Depth3D side by side with the overlay on (F10) and "Depth3D - Depth Editor" opened from
    the menu: the editor shows the depth buffer it found as a grey preview."""
    width, height = DEPTH3D_SIZE
    folder = GameFolder(os.path.join(work, "depth3d_depth_editor"), config.game, config.dll,
                        depth3d_ini(40, 5.0), stereo_shaders=True)
    stop, shot = folder.file("stop"), folder.file("window.ppm")
    game = start_game(session, folder, ["--size", f"{width}x{height}", "--context", "core", "--depth3d", "texture",
                                        "--print-uniforms", "--print-input", "--print-key-reads", "--frames", "100000",
                                        "--frame-delay-ms", "20", "--stop-file", windows_path(stop),
                                        "--screenshot", windows_path(shot)])
    try:
        frames_later(game, 3, bound=120)
        started = time.monotonic()
        driver = OverlayDriver(session, game)
        driver.calibrate()
        welcome_closed(game, started)
        driver.toggle_overlay()
        driver.click(*STEREO_MENU)
        driver.click(*DEPTH_EDITOR_ITEM)
        driver.frames_later(4)
    finally:
        open(stop, "w").close()
        run = game.wait()
    check(not run.crashed and run.returncode == 0, "depth editor: the game failed:\n" + run.describe())
    return read_ppm(shot)


def shader_editor_picture(config, work, session):
    """The Shader Manager opened from the menu, NUMPAD2 choosing the scene's pixel shader and
    "Edit Shader?" opening it in the editor."""
    folder = GameFolder(os.path.join(work, "shader_manager_editor"), config.game, config.dll, editing_ini())

    def act(driver, folder):
        driver.click(*STEREO_MENU)
        driver.click(*SHADER_MANAGER_ITEM)
        numpad(driver.session, folder, 1, key="KP_2")
        driver.frames_later(4)
        driver.click(*EDIT_SHADER_BUTTON)
        driver.frames_later(4)

    return editing_run(config, work, session, folder, act, ["--gl-errors-allowed"])


def menu_picture(config, work, session):
    folder = GameFolder(os.path.join(work, "overlay_menu"), config.game, config.dll, editing_ini())

    def act(driver, folder):
        driver.click(*STEREO_MENU)
        driver.frames_later(4)

    return editing_run(config, work, session, folder, act)


def splash_picture(config, work, session):
    """The player's splash as the screen shows it, cut out of a desktop screenshot."""
    folder = GameFolder(os.path.join(work, "splash"), config.game, config.dll,
                        ini(General={"DevMode": "false", "SplashScreen": "true"},
                            Global_3D_Settings={"Stereo3D": "false"}))
    _, shots = splash_run(session, folder, ["context+3000"], frames=40, frame_delay_ms=100)
    splash = cases.splash_picture(config, 102)
    left, top = (cases.SCREEN[0] - splash.width) // 2, (cases.SCREEN[1] - splash.height) // 2
    return crop(shots["context+3000"], (left, top, left + splash.width, top + splash.height))


def frame_analysis_picture(config, work, session):
    """The index page of a frame analysis of the test game (F8, with a picture after every
    draw), as Debian's chromium shows it without a window."""
    import shutil
    import subprocess
    from cases_frame_analysis import analysis_run, read_png, record
    settings = ini(General={"FrameAnalysisEveryDraw": "true"})
    _, written, _ = analysis_run(config, work, "frame_analysis_index", settings, [], record, session=session)
    check(len(written) == 1, f"analysis folders: {written}")
    browser = shutil.which("chromium")
    check(browser, "the frame analysis picture needs chromium (./run pictures installs it)")
    shot = os.path.join(work, "frame_analysis_index.png")
    width, height = INDEX_PAGE_SIZE
    done = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                           f"--window-size={width},{height}", f"--screenshot={shot}",
                           "file://" + os.path.join(written[0], "index.html")],
                          capture_output=True, text=True, timeout=120)
    check(done.returncode == 0 and os.path.isfile(shot), f"chromium did not draw the page: {done.stderr[-2000:]}")
    return read_png(shot)


def make_pictures(config, work, out):
    """Writes every picture of PICTURES into `out`; returns their paths."""
    os.makedirs(out, exist_ok=True)
    pictures = {}
    ensure_prefix(config.prefix)
    with CaseSession(config.prefix, work) as session:
        session.game, session.dll = config.game, config.dll
        for name, mode, box in MODES:
            picture = mode_picture(session, work, name, mode)
            pictures[name] = enlarge(crop(picture, box), ZOOM, ZOOM) if box else picture
        _, pictures["depth3d"], _ = depth3d_run(session, work, "depth3d", "texture", depth3d_ini(40, 5.0), size=SIZE)
        pictures["depth3d_depth_editor"] = left_eye(depth_editor_picture(config, work, session))
        pictures["overlay_menu"] = left_eye(menu_picture(config, work, session))
        statistics = GameFolder(os.path.join(work, "overlay_statistics"), config.game, config.dll, overlay_ini())
        pictures["overlay_statistics"] = left_eye(overlay_picture(session, statistics))
        pictures["shader_manager_editor"] = left_eye(shader_editor_picture(config, work, session))
        pictures["splash"] = splash_picture(config, work, session)
        pictures["frame_analysis_index"] = frame_analysis_picture(config, work, session)
    check(sorted(pictures) == sorted(PICTURES), f"pictures made {sorted(pictures)}, wanted {sorted(PICTURES)}")
    paths = []
    for name in PICTURES:
        path = os.path.join(out, name + ".png")
        # Written beside and renamed: a stopped run leaves the committed picture as it was.
        write_png(path + ".partial", pictures[name])
        os.replace(path + ".partial", path)
        paths.append(path)
    return paths
