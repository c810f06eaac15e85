"""The Windows standalone under Wine on a virtual display, as a user meets it: it says
what it plays through, its window draws like the Linux build's (fonts may render a
little differently), a key of the computer keyboard plays a note, and SAVE writes the
preset file into %APPDATA%\\ZUNDRA808.

Usage: standalone_wine.py WINDOWS_EXE [LINUX_STANDALONE]"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from e2e import fail  # noqa: E402

EXE = sys.argv[1]
LINUX = sys.argv[2] if len(sys.argv) > 2 else ""
TITLE = "ZUNDRA 808"
# Design-space points in the 980 x 750 window.
SAVE_BUTTON = (805, 102)
SCOPE = "400x110+30+150"   # the real-time output trace
BLANK_SPOT = (300, 600)    # a click here only gives the window the keyboard


def window_of(display, pid_filter=None):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE],
                       env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def xdo(display, *args):
    subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def shot(display, window, path):
    """The window as the screen shows it (a GL window read on its own comes out black)."""
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, timeout=30)
    g = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    if not all(k in g for k in ("X", "Y", "WIDTH", "HEIGHT")):
        fail("no geometry for window %s" % window)
    crop = "%sx%s+%s+%s" % (g["WIDTH"], g["HEIGHT"], g["X"], g["Y"])
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], env=env,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def colours(path):
    r = subprocess.run(["identify", "-format", "%k", path], stdout=subprocess.PIPE, text=True, check=True)
    return int(r.stdout.strip() or 0)


def differing_pixels(a, b, fuzz, crop=None):
    """Pixels of two pictures whose colours differ by more than fuzz percent."""
    args = ["compare", "-metric", "AE", "-fuzz", "%d%%" % fuzz]
    if crop:
        files = []
        for src in (a, b):
            out = src + ".crop.png"
            subprocess.run(["convert", src, "-crop", crop, "+repage", out], check=True)
            files.append(out)
        a, b = files
    r = subprocess.run(args + [a, b, "null:"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        fail("compare could not measure %s against %s: %s" % (a, b, r.stderr))


def size_of(path):
    r = subprocess.run(["identify", "-format", "%w %h", path], stdout=subprocess.PIPE, text=True, check=True)
    w, h = r.stdout.split()
    return int(w), int(h)


def start_wine(display, prefix, home):
    env = e2e.program_env(DISPLAY=display, WINEPREFIX=prefix, WINEDEBUG="-all", HOME=home,
                          WINEDLLOVERRIDES="mscoree,mshtml=")
    return e2e.Child("zundra808.exe", ["wine", EXE], env, grace=10)


def linux_picture(display, tmp):
    """The Linux standalone's window on the same display, silent through SDL2's dummy
    driver, for the comparison; None when there is no Linux build."""
    if not LINUX or not os.path.exists(LINUX):
        return None
    home = os.path.join(tmp, "linux-home")
    os.makedirs(home)
    env = e2e.program_env(DISPLAY=display, HOME=home, SDL_AUDIODRIVER="dummy",
                          XDG_DATA_HOME=os.path.join(home, "data"))
    for name in ("APPDATA", "USERPROFILE", "JACK_DEFAULT_SERVER"):
        env.pop(name, None)
    env["JACK_DEFAULT_SERVER"] = "z808-nobody-%d" % os.getpid()  # no server answers to it
    child = e2e.Child("zundra808", [LINUX], env)
    try:
        e2e.wait_for("the Linux window", lambda: window_of(display) is not None, 60, child)
        window = window_of(display)
        path = os.path.join(tmp, "linux.png")
        # The first frames build the cached picture; a settled one is compared.
        e2e.wait_for("a settled Linux picture", lambda: settled(display, window, path), 60, child)
        return path
    finally:
        child.stop()
        e2e.wait_for("the Linux window to close", lambda: window_of(display) is None, 30)


def settled(display, window, path):
    shot(display, window, path + ".a.png")
    shot(display, window, path + ".b.png")
    # Glows drift and the title flickers: a few percent of pixels change between frames.
    # Drawn: a blank or half-drawn window has few colours.
    if size_of(path + ".a.png") != (980, 750) or colours(path + ".a.png") < 1000:
        return False
    if differing_pixels(path + ".a.png", path + ".b.png", 20) > 980 * 750 // 20:
        return False
    shutil.copy(path + ".b.png", path)
    return True


def main():
    e2e.require_tools("wine", "xdotool", "import", "compare", "convert", "identify")
    with tempfile.TemporaryDirectory(prefix="z808-wine-") as tmp:
        # A prefix of its own: Wine ties a prefix's windows to the display of the first
        # program that opened one there, and the other tests run without a display.
        prefix = os.path.join(tmp, "prefix")
        # Wine's audio goes to ALSA; a null device lets DirectSound open without a card.
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")

        with e2e.virtual_display() as display:
            reference = linux_picture(display, tmp)
            env = e2e.program_env(DISPLAY=display, WINEPREFIX=prefix, HOME=home, WINEDEBUG="-all",
                                  WINEDLLOVERRIDES="mscoree,mshtml=")
            subprocess.run(["wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240)
            child = start_wine(display, prefix, home)
            try:
                e2e.wait_for("the line saying what it plays through",
                             lambda: "playing through" in child.output(), 120, child)
                line = [l for l in child.output().splitlines() if "playing through" in l][0]
                print(line)
                e2e.wait_for("its window", lambda: window_of(display) is not None, 120, child)
                window = window_of(display)
                picture = os.path.join(tmp, "windows.png")
                e2e.wait_for("a settled picture", lambda: settled(display, window, picture), 60, child)
                if reference:
                    # Same layout and colours; text edges differ with the font rasteriser.
                    differ = differing_pixels(reference, picture, 25)
                    share = differ / float(980 * 750)
                    print("the Windows window differs from the Linux one in %.2f%% of its pixels" % (100 * share))
                    if share > 0.06:
                        fail("the Windows window looks unlike the Linux one (%.2f%% of pixels differ; "
                             "pictures in %s)" % (100 * share, tmp))
                else:
                    print("no Linux build to compare the window with")

                # A held key plays a note: the scope's trace moves.
                xdo(display, "mousemove", "--window", window, str(BLANK_SPOT[0]), str(BLANK_SPOT[1]), "click", "1")
                quiet = os.path.join(tmp, "quiet.png")
                shot(display, window, quiet)
                xdo(display, "keydown", "a")
                playing = os.path.join(tmp, "playing.png")

                def trace_moved():
                    shot(display, window, playing)
                    return differing_pixels(quiet, playing, 20, SCOPE) > 400
                try:
                    e2e.wait_for("the scope to show the note of key A", trace_moved, 30, child)
                finally:
                    xdo(display, "keyup", "a")
                print("key A plays a note")

                xdo(display, "mousemove", "--window", window, str(SAVE_BUTTON[0]), str(SAVE_BUTTON[1]), "click", "1")

                def saved():
                    for path in glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming",
                                                       "ZUNDRA808", "presets.txt")):
                        with open(path, errors="replace") as f:
                            if "\nUSER 01|" in f.read():
                                return True
                    return False
                e2e.wait_for("SAVE to write USER 01 to %APPDATA%\\ZUNDRA808\\presets.txt", saved, 30, child)
                print("SAVE wrote USER 01 to %APPDATA%\\ZUNDRA808\\presets.txt")
            finally:
                child.stop()


e2e.run_main(main)
