"""Frame analysis and the hunting highlight, as a shader fixer uses them: a key records one
stereo pair into a folder next to the game, whose pictures, frame.json and index.html are
checked against the window, the shader registry (the log's "New ..." lines) and each other."""
import glob
import json
import os
import struct
import zlib
from html.parser import HTMLParser

import cases
from cases import (RED, SIZE, WIDTH, HEIGHT, check, ini, new_shader_lines, numpad, press, register,
                   shader_files_ini, wait_for_uniforms, welcome_closed, windows_path, SEPARATION)
from images import Image
from wine_game import CaseSession, GameFolder, find_game_window, start_game, xdotool

MAGENTA = (255, 0, 255)  # the highlight's flash colour


def read_png(path):
    """An 8-bit grey, RGB or RGBA PNG as an RGB Image, rows from the top."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type = header[:4]
    channels = {0: 1, 2: 3, 6: 4}.get(colour_type)
    check(depth == 8 and channels, f"{path}: depth {depth}, colour type {colour_type}")
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    rgb = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            rgb += bytes(px[:3]) if channels >= 3 else bytes(px) * 3
    return Image(width, height, rgb)


class Links(HTMLParser):
    """Every href and src of a page, the ids it defines, and whether it has a script."""

    def __init__(self):
        super().__init__()
        self.links, self.ids, self.script = [], set(), False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.script = self.script or tag == "script"
        if "id" in attrs:
            self.ids.add(attrs["id"])
        self.links += [attrs[name] for name in ("href", "src") if name in attrs]


def check_index(folder):
    """index.html parses, needs no script, and every link resolves to a file in the folder or
    to an anchor of the page; returns the links."""
    from urllib.parse import unquote
    parser = Links()
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        parser.feed(f.read())
    parser.close()
    check(not parser.script, "index.html has a script")
    check(parser.links, "index.html links nothing")
    for link in parser.links:
        check("://" not in link and not link.startswith("//"), f"index.html reaches out: {link}")
        if link.startswith("#"):
            check(link[1:] in parser.ids, f"index.html links the missing anchor {link}")
        else:
            path = os.path.normpath(os.path.join(folder, unquote(link)))
            check(path.startswith(folder + os.sep) and os.path.isfile(path), f"index.html links {link}: no such file")
    return parser.links


def analysis_run(config, work, name, settings, args, act, screenshot=False, session=None):
    """The test game in side-by-side stereo through the library in developer mode: once stereo
    runs, `act(session, folder, game)`; then the game stops. Returns the folder, the
    FrameAnalysis folders written and the window's last picture (when asked for)."""
    if session is None:
        with CaseSession(config.prefix, work) as own:
            return analysis_run(config, work, name, settings, args, act, screenshot, own)
    import time
    from images import read_ppm
    folder = GameFolder(os.path.join(work, name), config.game, config.dll, shader_files_ini(stereo=True) + settings)
    stop, shot = folder.file("stop"), folder.file("window.ppm")
    game = start_game(session, folder, SIZE + ["--context", "core", "--print-uniforms", "--print-key-reads",
                                              "--frames", "100000", "--frame-delay-ms", "20",
                                              "--stop-file", windows_path(stop), "--screenshot",
                                              windows_path(shot), *args])
    try:
        wait_for_uniforms(game, "stereo running", lambda s, c, p: s == SEPARATION, timeout=30)
        started = time.monotonic()
        window, said = find_game_window(session)
        check(window, f"no game window: {said}")
        xdotool(session, "windowfocus", "--sync", window)
        act(session, folder, game)
        if screenshot:
            welcome_closed(game, started)  # the overlay's welcome window is in the window, not the eye frames
    finally:
        open(stop, "w").close()
        run = game.wait()
    check(not run.crashed and run.returncode == 0, "the game failed (an OpenGL error ends it):\n" + run.describe())
    written = sorted(glob.glob(os.path.join(folder.path, "FrameAnalysis-*")))
    return folder, written, (read_ppm(shot) if screenshot else None)


def written_lines(folder):
    return [line for line in cases.log_lines(folder) if line.startswith("Frame analysis written to ")]


def record(session, folder, game):
    """F8, and then the log line of one more folder written."""
    import time
    before = len(written_lines(folder))
    press(session, game, "F8")
    deadline = time.monotonic() + 30
    while len(written_lines(folder)) <= before:
        check(game.process.poll() is None, "the game ended before the analysis was written")
        check(time.monotonic() < deadline, "no \"Frame analysis written to\" line within 30 s of F8")
        time.sleep(0.05)


def load(analysis):
    with open(os.path.join(analysis, "frame.json"), encoding="utf-8") as f:
        return json.load(f)


def target(frame, analysis, eye, framebuffer, kind="color"):
    found = [t for t in frame["targets"] if t["eye"] == eye and t["framebuffer"] == framebuffer]
    check(len(found) == 1 and found[0][kind], f"eye {eye}, framebuffer {framebuffer}: targets {frame['targets']}")
    return read_png(os.path.join(analysis, found[0][kind]))


def squeezed_match(eye, half):
    """The share of a side-by-side half's pixels that the eye picture, squeezed to half width,
    explains: the pixel is one of its two source pixels or between them."""
    good = 0
    for y in range(half.height):
        for x in range(half.width):
            a, b, got = eye.pixel(2 * x, y), eye.pixel(2 * x + 1, y), half.pixel(x, y)
            if all(min(p, q) - 3 <= g <= max(p, q) + 3 for p, q, g in zip(a, b, got)):
                good += 1
    return good / (half.width * half.height)


def crop(image, box):
    x0, y0, x1, y1 = box
    rows = b"".join(image.pixels[(y * image.width + x0) * 3:(y * image.width + x1) * 3] for y in range(y0, y1))
    return Image(x1 - x0, y1 - y0, rows)


def check_draws(frame, shaders):
    """Both eyes, in order, the same draws; each program with the CRCs the registry holds."""
    draws = frame["draws"]
    check(draws, "frame.json lists no draw")
    check([d["index"] for d in draws] == list(range(len(draws))), "draw indices are not 0, 1, 2, ...")
    eyes = [d["eye"] for d in draws]
    check(eyes == sorted(eyes) and set(eyes) == {1, 2}, f"draw eyes {eyes}: not the left eye's then the right's")
    per_eye = [[(d["call"], d["program"], d["count"]) for d in draws if d["eye"] == eye] for eye in (1, 2)]
    check(per_eye[0] == per_eye[1], f"the eyes drew differently: {per_eye}")
    programs = {program for program, _ in shaders}
    drawn = {d["program"] for d in draws}
    check(programs <= drawn, f"registry programs {sorted(programs)} not all drawn: {sorted(drawn)}")
    for d in draws:
        if d["program"] not in programs:
            continue
        for kind, key in (("Vertex", "vertex"), ("Pixel", "fragment")):
            crc = shaders[(d["program"], kind)]
            shader = d[key]
            check(shader and shader["crc"] == crc and shader["dump"] == f"{d['program']}_{kind}_{crc}.glsl",
                  f"draw {d['index']}: {key} {shader}, the registry says CRC {crc}")
        check(d["stereoUniforms"] and abs(d["stereoValues"]["separation"] - SEPARATION) < 1e-6,
              f"draw {d['index']}: stereo uniforms {d.get('stereoValues')}")
        check(d["stereoValues"]["eye"] == (-1.0 if d["eye"] == 1 else 1.0),
              f"draw {d['index']}: eye factor {d['stereoValues']['eye']} in eye {d['eye']}")


def pair_recorded(config, work):
    """F8 during side-by-side stereo writes one folder: frame.json lists the scene's draws of
    both eyes in order with the programs and CRCs of the registry and the stereo values set;
    each eye's window picture is what the window shows in that eye's half; every draw has its
    picture (FrameAnalysisEveryDraw, far below the size limit); index.html links only files
    of the folder and anchors of its own."""
    settings = ini(General={"FrameAnalysisEveryDraw": "true"})
    folder, written, shot = analysis_run(config, work, "pair", settings, [], record, screenshot=True)
    check(len(written) == 1, f"analysis folders: {written}")
    analysis = written[0]
    frame = load(analysis)
    check_draws(frame, new_shader_lines(folder))
    for eye in (1, 2):
        picture = target(frame, analysis, eye, 0)
        check((picture.width, picture.height) == (WIDTH, HEIGHT), f"eye {eye} picture {picture.width}x{picture.height}")
        half = crop(shot, ((eye - 1) * WIDTH // 2, 0, eye * WIDTH // 2, HEIGHT))
        share = squeezed_match(picture, half)
        check(share > 0.98, f"eye {eye}: the window's half matches the recorded picture in only {share:.1%}")
        check(RED in picture.colours(), f"eye {eye}: the near quad is not in the picture")
    # The two eyes differ: the near quad moved between them.
    check(target(frame, analysis, 1, 0).pixels != target(frame, analysis, 2, 0).pixels, "both eyes recorded alike")
    for d in frame["draws"]:
        check(d["picture"] and os.path.isfile(os.path.join(analysis, d["picture"])), f"draw {d['index']}: no picture")
        for key in ("vertex", "fragment"):
            if d[key]:
                check(os.path.isfile(os.path.join(analysis, d[key]["file"])), f"no shader file {d[key]['file']}")
    links = check_index(analysis)
    check(all(any(link.endswith(d["picture"]) for link in links) for d in frame["draws"]),
          "index.html does not link every draw's picture")


register("frame_analysis.pair_recorded", pair_recorded)


def framebuffer_object(config, work):
    """A game that draws into a framebuffer object and blits it to the window (--fbo): the
    draws name that framebuffer with its renderbuffers, and its colour and depth pictures are
    there: the colour is the window's picture (the blit copied it), the depth is nearer where
    the quads are than at the cleared far plane."""
    folder, written, _ = analysis_run(config, work, "fbo", "", ["--fbo"], record)
    check(len(written) == 1, f"analysis folders: {written}")
    analysis = written[0]
    frame = load(analysis)
    framebuffers = {d["framebuffer"]["name"] for d in frame["draws"]}
    check(len(framebuffers) == 1 and 0 not in framebuffers, f"draws into {framebuffers}, not one framebuffer object")
    fbo = framebuffers.pop()
    for d in frame["draws"]:
        fb = d["framebuffer"]
        check(fb["color"]["type"] == "GL_RENDERBUFFER" and fb["depth"]["type"] == "GL_RENDERBUFFER",
              f"draw {d['index']}: attachments {fb}")
    for eye in (1, 2):
        colour = target(frame, analysis, eye, fbo)
        window = target(frame, analysis, eye, 0)
        check(colour.pixels == window.pixels, f"eye {eye}: the framebuffer's colour is not what the blit showed")
        depth = target(frame, analysis, eye, fbo, "depth")
        x, y = cases.centroid(colour, RED)
        check(depth.pixel(0, 0) == (255, 255, 255), f"eye {eye}: the cleared depth is {depth.pixel(0, 0)}, not white")
        check(depth.pixel(int(x), int(y))[0] < 255, f"eye {eye}: the near quad has no depth in the picture")
    check_index(analysis)


register("frame_analysis.framebuffer_object", framebuffer_object)


LIMIT_MB = 0.004  # about two pictures of the 320x240 frame


def size_limit(config, work):
    """FrameAnalysisEveryDraw with a small FrameAnalysisSizeLimit: the first draws have their
    picture, the log says where the limit was reached, later draws have none, and the
    pictures stop within one picture of the limit."""
    settings = ini(General={"FrameAnalysisEveryDraw": "true", "FrameAnalysisSizeLimit": str(LIMIT_MB)})
    folder, written, _ = analysis_run(config, work, "limit", settings, [], record)
    check(len(written) == 1, f"analysis folders: {written}")
    frame = load(written[0])
    lines = [line for line in cases.log_lines(folder) if "FrameAnalysisSizeLimit" in line]
    check(len(lines) == 1, f"size-limit lines: {lines}")
    with_picture = [d["index"] for d in frame["draws"] if d["picture"]]
    check(with_picture and with_picture == list(range(len(with_picture))), f"draws with a picture: {with_picture}")
    first_without = len(with_picture)
    check(first_without < len(frame["draws"]), "every draw has its picture despite the limit")
    check(lines[0] == f"Frame analysis: FrameAnalysisSizeLimit ({LIMIT_MB:g} MB) reached at draw {first_without}; "
                      "later draws have no picture", f"size-limit line {lines[0]!r}")
    sizes = [os.path.getsize(p) for p in glob.glob(os.path.join(written[0], "draws", "*.png"))]
    check(len(sizes) == first_without, f"{len(sizes)} draw pictures on disk, {first_without} in frame.json")
    check(sum(sizes) - max(sizes) < LIMIT_MB * 1024 * 1024 <= sum(sizes),
          f"draw pictures of {sum(sizes)} bytes for a limit of {LIMIT_MB} MB")
    check(frame["sizeLimitReached"], "frame.json does not say the limit was reached")
    check_index(written[0])


register("frame_analysis.size_limit", size_limit)


def highlight(config, work):
    """HuntingHighlight on and the near quad's program selected (NUMPAD5): recorded pairs show
    it in magenta in both eyes while the flash is on and in its own colour while it is off;
    every other pixel is the same in the two."""
    def act(session, folder, game):
        numpad(session, folder, 1)
        seen = {}
        for attempt in range(1, 13):
            record(session, folder, game)
            analysis = sorted(glob.glob(os.path.join(folder.path, "FrameAnalysis-*")), key=os.path.getmtime)[-1]
            frame = load(analysis)
            on = any(d["highlighted"] for d in frame["draws"])
            seen.setdefault(on, (analysis, frame))
            if len(seen) == 2:
                act.seen = seen
                return
        check(False, f"twelve pairs recorded, the flash was always {'on' if True in seen else 'off'}")

    settings = ini(General={"HuntingHighlight": "true"})
    folder, _, _ = analysis_run(config, work, "highlight", settings, ["--near-program", "--gl-errors-allowed"], act)
    (on_dir, on), (off_dir, off) = act.seen[True], act.seen[False]
    lit = {d["program"] for d in on["draws"] if d["highlighted"]}
    hunted = {d["program"] for d in on["draws"] if d["hunted"]}
    check(len(lit) == 1 and lit == hunted, f"highlighted programs {lit}, hunted {hunted}")
    check(all(d["eye"] in (1, 2) for d in on["draws"] if d["highlighted"]) and
          {d["eye"] for d in on["draws"] if d["highlighted"]} == {1, 2}, "the highlight is not in both eyes")
    for eye in (1, 2):
        flash, plain = target(on, on_dir, eye, 0), target(off, off_dir, eye, 0)
        changed = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if flash.pixel(x, y) != plain.pixel(x, y)]
        check(changed, f"eye {eye}: the flash changed nothing")
        wrong = [(x, y) for x, y in changed if flash.pixel(x, y) != MAGENTA or plain.pixel(x, y) != RED]
        check(not wrong, f"eye {eye}: {len(wrong)} changed pixels are not the near quad turned magenta, e.g. "
                         f"{[(p, flash.pixel(*p), plain.pixel(*p)) for p in wrong[:3]]}")
        check(RED not in flash.colours(), f"eye {eye}: part of the near quad kept its colour in the flash")


register("frame_analysis.highlight", highlight)
