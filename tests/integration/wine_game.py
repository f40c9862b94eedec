"""The test game under Wine: a private X display, the Wine prefix, the game's folder, runs."""
import os
import re
import shutil
import signal
import subprocess

from failures import CaseFailure, EnvironmentFailure, check
from images import read_ppm

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
GAME_EXE = "sl_test_game.exe"
# F12 and HOME (virtual keys 0x7B, 0x24) held by the game from before its first frame.
HIDE_OVERLAY = ["--hold-keys", "7B,24"]
# One run of the game, on a busy machine running four cases at once; a crash dialog or a hang
# ends there.
GAME_TIMEOUT = 120
LOG_NAME = "Stereoloom.log"
INI_NAME = "Stereoloom.ini"
STEREO_SHADERS = "stereoShaders"
# The game's own code for an exception nobody handled (tests/game/game_error.h).
GAME_EXIT_UNHANDLED_EXCEPTION = 70
# "0044:trace:seh:dispatch_exception ...", "0094:fixme:hid:...": a line of a Wine debug channel.
WINE_CHANNEL_LINE = re.compile(r"^[0-9a-f]{4}:(fixme|err|warn|trace):")


def environment_note(message):
    """A failure of the machine that the harness works around: printed where ctest keeps it."""
    print(f"environment: {message}", flush=True)


def key_repeat_off(display):
    """Switches off the X server's key repeat: a key held past its delay (660 ms) would
    otherwise be released and pressed again, and a held binding would let go for a moment.
    True when the server took it."""
    import ctypes
    import ctypes.util
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    try:
        x11 = ctypes.CDLL(name)
    except OSError:
        return False
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for function in (x11.XAutoRepeatOff, x11.XSync, x11.XCloseDisplay):
        function.argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if function is x11.XSync else [])
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False
    try:
        x11.XAutoRepeatOff(connection)
        x11.XSync(connection, 0)
    finally:
        x11.XCloseDisplay(connection)
    return True


class Xvfb:
    """A private X display; Xvfb picks a free display number and reports it on a pipe. Two
    servers starting at once can race for the same number and one of them exits: a start that
    reports no number is tried once more before the case fails, as an environment failure."""

    STARTS = 2

    def __init__(self):
        self.process = None
        self.display = None

    def start(self):
        import tempfile
        read_end, write_end = os.pipe()
        # A file, not a pipe: a pipe nobody reads would block or break a chatty server.
        said = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=said)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if number.strip().isdigit():
            self.display = ":" + number.decode().strip()
            if key_repeat_off(self.display):
                said.close()
                return None
            reason = f"the X server {self.display} took no connection"
        else:
            reason = "Xvfb did not report a display number"
        self.stop()
        said.seek(0)
        text = said.read()[-400:].decode(errors="replace").strip()
        said.close()
        return reason + (f" (Xvfb exit {self.process.returncode}: {text})" if text or self.process.returncode else "")

    def __enter__(self):
        for attempt in range(1, self.STARTS + 1):
            reason = self.start()
            if reason is None:
                return self
            if attempt < self.STARTS:
                environment_note(f"{reason}; starting Xvfb again")
        raise EnvironmentFailure(f"{reason}, twice: the machine could not give this case an X display")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __exit__(self, *exc):
        self.stop()


def ensure_prefix(prefix):
    subprocess.run([os.path.join(REPO, "tools", "wine-prefix.sh"), prefix], check=True)


class PrivatePrefix:
    """A copy of the shared prefix for one case, with a wineserver of its own.

    Wine processes of one prefix share one desktop, and its display driver is that of the
    process that started it: a Wine process without DISPLAY (a unit test under Wine) leaves
    every later window of that prefix without X, and one case's display would outlive its
    Xvfb. So each case runs in its own copy, which it may also change (system32).

    The Windows binaries (most of the prefix's size) are hard links, since Wine only reads
    them; everything else is copied. A replaced file is unlinked first, so the shared prefix
    never changes."""

    LINKED = (os.path.join("drive_c", "windows", "system32") + os.sep,
              os.path.join("drive_c", "windows", "winsxs") + os.sep)

    def __init__(self, shared, path):
        self.shared, self.path = shared, path

    def __enter__(self):
        def link_or_copy(source, target):
            if os.path.relpath(source, self.shared).startswith(self.LINKED):
                os.link(source, target)
            else:
                shutil.copy2(source, target)

        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        shutil.copytree(self.shared, self.path, symlinks=True, copy_function=link_or_copy)
        return self

    def replace_file(self, relative, source):
        target = os.path.join(self.path, relative)
        if os.path.lexists(target):
            os.unlink(target)
        shutil.copy2(source, target)

    def __exit__(self, *exc):
        env = dict(os.environ, WINEPREFIX=self.path)
        subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)


class GameRun:
    def __init__(self, args, returncode, stdout, stderr, timed_out):
        self.args, self.returncode = args, returncode
        self.stdout, self.stderr, self.timed_out = stdout, stderr, timed_out

    @property
    def crashed(self):
        """An exception nobody handled, a Wine crash report, or a hang (a crash dialog). Lines
        of Wine's debug channels (traced with SL_WINEDEBUG) are not reports."""
        said = "\n".join(line for line in self.stderr.lower().splitlines() if not WINE_CHANNEL_LINE.match(line))
        return (self.timed_out or self.returncode == GAME_EXIT_UNHANDLED_EXCEPTION or
                "unhandled" in said or "backtrace" in said)

    def describe(self):
        return (f"game {' '.join(self.args)} -> exit {self.returncode}"
                f"{' (timed out)' if self.timed_out else ''}\n"
                f"stdout:\n{self.stdout}stderr:\n{self.stderr}")


def wine_did_not_start(run):
    """A run that ended at once with an error and said nothing: Wine itself did not start the
    game (its prefix or its server was busy), since the game prints its GL_VERSION line first
    and every failure of the game or the library leaves at least a line on stderr."""
    if run.timed_out or run.returncode in (0, None) or run.stdout.strip() or run.crashed:
        return False
    return all(line.startswith(("wine:", "wineserver:", "wine client error")) for line in run.stderr.splitlines()
               if line.strip())


class GameFolder:
    """The game's folder: its exe, our opengl32.dll when wanted, and Stereoloom.ini."""

    def __init__(self, path, game_exe, dll=None, ini=None, stereo_shaders=False):
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        self.path = path
        shutil.copy2(game_exe, os.path.join(path, GAME_EXE))
        if dll:
            shutil.copy2(dll, os.path.join(path, "opengl32.dll"))
        if stereo_shaders:  # the Depth3D shaders we ship, as a player installs them
            shutil.copytree(os.path.join(REPO, STEREO_SHADERS), os.path.join(path, STEREO_SHADERS))
        if ini is not None:
            with open(os.path.join(path, INI_NAME), "w", newline="\r\n") as f:
                f.write(ini)

    def file(self, name):
        return os.path.join(self.path, name)

    def log(self):
        """The log's bytes, or None when there is no log."""
        try:
            with open(self.file(LOG_NAME), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None


class Session:
    """One X display and Wine prefix; runs the game and reads back its frames."""

    def __init__(self, prefix, display):
        self.prefix, self.display = prefix, display
        self.runs = 0
        self.extra_env = {}  # for the game's runs only: what a case's doubles need (XR_RUNTIME_JSON)

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "WINELOADER")}
        # SL_WINEDEBUG traces Wine's channels (tests/integration/stress.sh sets "+seh").
        env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG=os.environ.get("SL_WINEDEBUG", "-all"),
                   WINEDLLOVERRIDES="opengl32=n,b;mscoree,mshtml=",
                   LIBGL_ALWAYS_SOFTWARE="1", DISPLAY=self.display)
        env.update(self.extra_env)
        return env

    def run(self, folder, args, cwd=None, overlay_windows=False):
        """Runs the game once; a run that outlives GAME_TIMEOUT (a crash dialog, a hang) is
        killed with its whole process group and reported as timed out. Unless the case looks
        at the overlay (`overlay_windows`), its information windows are switched off."""
        args = without_overlay_windows(args, overlay_windows, folder)
        if not overlay_windows and "--screenshot" in args and welcome_window_shown(folder):
            # The welcome window closes itself 7 s after it first showed; the window's last
            # picture is looked at after that.
            args += ["--pause-before-last-pair-ms", str(WELCOME_WAIT_MS)]
        command = [WINE64, folder.file(GAME_EXE)] + list(args)
        for attempt in (1, 2):
            run = self.run_once(folder, command, args, cwd)
            if not wine_did_not_start(run):
                return run
            if attempt == 1:
                environment_note(f"Wine started nothing (exit {run.returncode}, no output"
                                 f"{': ' + run.stderr.strip()[-300:] if run.stderr.strip() else ''}); "
                                 "starting the game again")
        raise EnvironmentFailure("Wine started nothing, twice:\n" + run.describe())

    def run_once(self, folder, command, args, cwd):
        self.runs += 1
        # Files, not pipes: Wine's helper processes inherit the handles and would keep a
        # pipe open for seconds after the game ended.
        out_path, err_path = (folder.file(f"run{self.runs}.{kind}") for kind in ("stdout", "stderr"))
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen(command, cwd=cwd or folder.path, env=self.env(),
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       start_new_session=True)
            try:
                process.wait(timeout=GAME_TIMEOUT)
                timed_out = False
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                timed_out = True
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
        return GameRun(args, None if timed_out else process.returncode, stdout, stderr, timed_out)

    def render(self, folder, args, frames=1, cwd=None):
        """Runs the game for `frames` frames; returns (run, [Image per frame]). Fails on error."""
        shots = os.path.join(folder.path, f"frames{self.runs + 1}")
        shutil.rmtree(shots, ignore_errors=True)
        # The game gets a Windows path for its output: the Unix path on Wine's Z: drive.
        run = self.run(folder, list(args) + ["--frames", str(frames), "--readback-every",
                                              "Z:" + shots.replace("/", "\\")], cwd)
        check(not run.crashed and run.returncode == 0, "the game failed:\n" + run.describe())
        images = [read_ppm(os.path.join(shots, f"frame_{i:04d}.ppm")) for i in range(frames)]
        return run, images


class CaseSession:
    """What one case runs in: its own Xvfb display and its own copy of the Wine prefix.
    Yields a Session; `prefix` is the PrivatePrefix, for cases that change system files."""

    def __init__(self, shared_prefix, work):
        self.shared_prefix, self.work = shared_prefix, work
        self.xvfb = self.prefix = None

    def __enter__(self):
        self.xvfb = Xvfb().__enter__()
        try:
            self.prefix = PrivatePrefix(self.shared_prefix, os.path.join(self.work, "wineprefix"))
            self.prefix.__enter__()
        except BaseException:
            self.xvfb.__exit__(None, None, None)
            raise
        session = Session(self.prefix.path, self.xvfb.display)
        session.private_prefix = self.prefix
        try:
            self.boot(session)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return session

    def helpers_log(self):
        return os.path.join(self.work, "wine-helpers.log")

    def boot(self, session):
        """Starts the prefix's Wine server, kept until the case ends, and its helper processes
        (services, device drivers, the desktop) with their output in wine-helpers.log: a game's
        stderr then holds only what its own process said, and a helper failing under load (a
        device driver's thread) is not taken for the game's crash."""
        env = session.env()
        for attempt in (1, 2):
            subprocess.run([WINESERVER, "-p"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(self.helpers_log(), "ab") as log:
                try:
                    booted = subprocess.run([WINE64, "wineboot"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log, timeout=GAME_TIMEOUT).returncode == 0
                except subprocess.TimeoutExpired:
                    booted = False
            if booted:
                return
            if attempt == 1:
                environment_note("wineboot failed in the case's prefix; starting its Wine server again")
                subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run([WINESERVER, "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raise EnvironmentFailure(f"wineboot failed twice in {self.prefix.path} (see {self.helpers_log()})")

    def __exit__(self, *exc):
        # Wine first, while its display is still there.
        try:
            self.prefix.__exit__(*exc)
        finally:
            self.xvfb.__exit__(*exc)
        try:
            with open(self.helpers_log(), "rb") as log:
                crashes = [line for line in log.read().decode(errors="replace").splitlines()
                           if "unhandled" in line.lower() and not WINE_CHANNEL_LINE.match(line.lower())]
        except OSError:
            crashes = []
        if crashes:
            environment_note(f"a Wine helper process of the case crashed (not the game): {crashes[0]}")


class RunningGame:
    """A game started without waiting for it: its stdout so far, and its end."""

    def __init__(self, process, out_path, err_path, args):
        self.process, self.out_path, self.err_path, self.args = process, out_path, err_path, args

    def stdout(self):
        with open(self.out_path, "rb") as out:
            return out.read().decode(errors="replace")

    def wait(self, timeout=GAME_TIMEOUT):
        """Waits for the end (killing the game after `timeout`) and returns its GameRun."""
        try:
            self.process.wait(timeout=timeout)
            timed_out = False
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            timed_out = True
        with open(self.err_path, "rb") as err:
            stderr = err.read().decode(errors="replace")
        return GameRun(self.args, None if timed_out else self.process.returncode, self.stdout(), stderr, timed_out)


def without_overlay_windows(args, overlay_windows=False, folder=None):
    """The game's arguments with F12 and HOME held from the start, which switches off the
    overlay's statistics and shortcut windows (both start open and would cover the picture a
    case checks), unless the case looks at them or holds keys of its own. When the game runs
    in stereo (its folder's settings say so), the key thread that takes them starts with the
    stereo output: the game then presents its last pair only after that thread has taken them."""
    if overlay_windows or "--hold-keys" in args:
        return list(args)
    return list(args) + HIDE_OVERLAY + (["--await-held-keys"] if folder and stereo_on(folder) else [])


WELCOME_WAIT_MS = 7500


def stereo_on(folder):
    """Our DLL sits in the folder and its settings switch stereo on."""
    try:
        with open(folder.file(INI_NAME), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return False
    return os.path.exists(folder.file("opengl32.dll")) and "Stereo3D=true" in text


def welcome_window_shown(folder):
    """In developer mode the overlay opens its welcome window over the stereo picture."""
    try:
        with open(folder.file(INI_NAME), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return False
    return "DevMode=true" in text and "Stereo3D=true" in text


def latest_stdout(folder):
    """The stdout so far of the folder's latest run."""
    import glob
    runs = glob.glob(folder.file("run*.stdout"))
    if not runs:
        return ""
    with open(max(runs, key=lambda p: int(os.path.basename(p)[3:-7])), "rb") as out:
        return out.read().decode(errors="replace")


def start_game(session, folder, args):
    """Starts the game in `session` (a Session) and returns at once with a RunningGame."""
    args = without_overlay_windows(args, folder=folder)
    session.runs += 1
    out_path, err_path = (folder.file(f"run{session.runs}.{kind}") for kind in ("stdout", "stderr"))
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen([WINE64, folder.file(GAME_EXE)] + list(args), cwd=folder.path,
                                   env=session.env(), stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   start_new_session=True)
    return RunningGame(process, out_path, err_path, list(args))


def xdotool(session, *args):
    """Runs xdotool on the session's X display (key presses reach the focused window)."""
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=session.display),
                          capture_output=True, text=True, timeout=30)


GAME_WINDOW_NAME = "Stereoloom test game"


def find_game_window(session, running=lambda: True):
    """The X id of the game's window once it is there, or None with what xdotool last said when
    the game ends or KEY_WAIT_S pass first. A search fails outright (an X error) when a window
    it walks goes away meanwhile, as Wine's start-up windows do: it is asked again."""
    import time
    deadline = time.monotonic() + KEY_WAIT_S
    while True:
        try:
            found = xdotool(session, "search", "--name", GAME_WINDOW_NAME)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0], ""
            said = found.stderr.strip() or f"exit status {found.returncode}, no window"
        except subprocess.TimeoutExpired:
            said = "xdotool search did not return"
        if not running() or time.monotonic() >= deadline:
            return None, said
        time.sleep(0.05)


# Virtual-key codes of the X key names the cases press.
VIRTUAL_KEYS = {"F5": 0x74, "F8": 0x77, "F9": 0x78, "F10": 0x79, "F12": 0x7B, "Home": 0x24, "ctrl": 0x11,
                "h": 0x48}
KEY_WAIT_S = 30


def key_reads(text, vk):
    """The library's reads of virtual key `vk` that the game printed (--print-key-reads)."""
    prefix = f"key 0x{vk:02x} "
    return [line[len(prefix):] for line in text.splitlines() if line.startswith(prefix)]


def wait_for_key_read(read_stdout, running, vk, name, seen, wanted, what):
    """Waits until the library has made a read of `vk` past the first `seen` ones that is one
    of `wanted`; fails with `what` when the game ends or the bound passes."""
    import time
    deadline = time.monotonic() + KEY_WAIT_S
    while True:
        reads = key_reads(read_stdout(), vk)
        if any(r in wanted for r in reads[seen:]):
            return len(reads)
        check(running(), f"the game ended before the library {what} {name}")
        check(time.monotonic() < deadline, f"the library never {what} {name} within {KEY_WAIT_S} s "
                                           f"(its reads of it: {reads[-5:]})")
        time.sleep(0.02)


def wait_for_focus(read_stdout, running):
    """Waits until the game's window has the keyboard focus (a game started with
    --print-key-reads says so): a key pressed before reaches nobody."""
    import time
    deadline = time.monotonic() + KEY_WAIT_S
    while True:
        states = [line for line in read_stdout().splitlines() if line in ("window focused", "window not focused")]
        if states and states[-1] == "window focused":
            return
        check(running(), "the game ended before its window had the keyboard focus")
        check(time.monotonic() < deadline, f"the game's window had no keyboard focus within {KEY_WAIT_S} s")
        time.sleep(0.02)


def press_key(session, name, read_stdout, running):
    """Presses X key `name` on the focused window of a game started with --print-key-reads:
    held until the library has read the press, let go, and then held up until the library has
    read it up, so the press counts once and the next one is a new press, however late the
    library's key thread runs (the X server's key repeat is off)."""
    vk = VIRTUAL_KEYS[name]
    wait_for_focus(read_stdout, running)
    seen = len(key_reads(read_stdout(), vk))
    xdotool(session, "keydown", name)
    try:
        seen = wait_for_key_read(read_stdout, running, vk, name, seen, ("pressed (down)", "pressed (up)"), "read the press of")
    finally:
        xdotool(session, "keyup", name)
    reads = key_reads(read_stdout(), vk)
    if reads[seen - 1] != "pressed (up)":
        wait_for_key_read(read_stdout, running, vk, name, seen, ("up", "pressed (up)"), "saw the release of")
