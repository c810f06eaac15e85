"""Opens the standalone's window on a private X server and JACK server, looks at it
and turns a knob with the mouse.

Usage: editor_window.py PLAYER

Checks that the window shows the control surface (many colours, the NEON accent on
the TUNE knob's value arc), then plays note 36, drags the OUT knob all the way down
with the mouse and hears the output fall silent; a double-click on OUT sets it back to
the preset's value and a new note is heard again.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

from e2e import (fail, jack_env, jack_server_name, machine_lock, require_tools, rms, run_main, virtual_display,
                 wait_for, wait_for_value)
from jack_note import PERIOD, RATE, Rig, start_jackd, start_on_jack

def x11(env, *argv, timeout=10):
    return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=timeout)


def find_window(env, player):
    found = []

    def attempt():
        r = x11(env, "xdotool", "search", "--name", "ZUNDRA 808")
        ids = r.stdout.split()
        if ids:
            found.append(ids[0])
        return bool(ids)

    wait_for("the editor window", attempt, 60, player)
    return found[0]


def window_shot(env, window, path):
    """The window's pixels as the screen shows them (a GL window reads back black by
    itself), cropped from a shot of the whole screen."""
    geometry = x11(env, "xdotool", "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    r = x11(env, "import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path)
    if r.returncode != 0:
        fail("screenshot failed: %s" % r.stderr)


def pixels(env, window, geometry):
    """(x, y, (r, g, b)) of every pixel in a region of the window, via ImageMagick."""
    with tempfile.TemporaryDirectory() as d:
        shot = os.path.join(d, "shot.png")
        window_shot(env, window, shot)
        out = x11(env, "convert", shot, "-crop", geometry, "+repage", "txt:-").stdout
        colours = x11(env, "convert", shot, "-format", "%k", "info:").stdout.strip()
    result = []
    for line in out.splitlines():
        m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
        if m:
            x, y, red, green, blue = map(int, m.groups())
            result.append((x, y, (red, green, blue)))
    return result, int(colours or 0)


def neon_like(c):
    """A lit tick or pointer of the NEON skin, blended over the dark body: bright green
    with a good share of red and little blue (MINT, for one, has no red at all)."""
    r, g, b = c
    return g >= 140 and r >= 0.55 * g and b <= 0.5 * g


def take(rig, schedule, seconds, freewheel=True):
    return rig.take(schedule, int(seconds * RATE) // PERIOD, freewheel)


HEARD = 0.01      # rms of a sounding note
SILENT = 1e-3     # rms once a note has ended (its fade lasts 60 ms)


def wait_for_level(rig, what, sounding, timeout=15, silent=SILENT):
    """Listens in short takes in real time until the output sounds (or is silent), up to
    timeout seconds of wall time; returns the level heard. The editor acts on mouse and
    keys at its own pace, slower on a busy machine."""
    deadline = time.monotonic() + timeout
    while True:
        left, _ = take(rig, {}, 0.1, freewheel=False)
        level = rms(left)
        if (level > HEARD) if sounding else (level < silent):
            return level
        if time.monotonic() > deadline:
            fail("%s (rms %.4g after %g s)" % (what, level, timeout))


def main():
    player_path = sys.argv[1]
    require_tools("xdotool", "import", "convert")

    server = jack_server_name()
    env = jack_env(server)

    with virtual_display() as display:
        env["DISPLAY"] = display
        jackd = player = rig = None
        try:
            with machine_lock("jack", 25):
                jackd = start_jackd(server, env)
                rig = Rig(server, jackd)
                player = start_on_jack(player_path, env, rig)

            window = find_window(env, player)

            # The TUNE knob sits at (105, 340) in the 980 x 750 design; its lit ticks and
            # pointer around it are drawn in the accent. The first frames
            # come a moment after the window is mapped, longer on a busy machine.
            region, colours = wait_for_value(
                lambda seen: "a window that is not blank (%d colours)" % seen[1],
                lambda: pixels(env, window, "60x60+75+310"), lambda seen: seen[1] >= 200, 60, interval=0.5)
            print("window shows %d colours" % colours)
            lit = [p for p in region if neon_like(p[2])]
            print("%d accent pixels around the TUNE knob" % len(lit))
            if len(lit) < 15:
                fail("no NEON accent on the TUNE knob")

            # A few periods in, so the source is sending by then.
            left, _ = take(rig, {4: bytes([0x90, 36, 100])}, 0.8)
            before = rms(left[len(left) // 2:])
            print("output level with the note held: rms %.4f" % before)
            if before < 0.01:
                fail("the note is not heard (rms %.4g)" % before)

            # Drag OUT (875, 422) down by 250 design pixels: the full range is 200.
            x11(env, "xdotool", "mousemove", "--window", window, "875", "422")
            x11(env, "xdotool", "mousedown", "1")
            for y in range(432, 700, 20):
                x11(env, "xdotool", "mousemove", "--window", window, "875", str(y))
            x11(env, "xdotool", "mouseup", "1")

            after = wait_for_level(rig, "dragging OUT down did not silence the output", False, silent=1e-4)
            print("output level after dragging OUT to 0: rms %.6f" % after)

            # A double-click on OUT: back to the preset's value, so notes sound again.
            x11(env, "xdotool", "mousemove", "--window", window, "875", "422")
            x11(env, "xdotool", "click", "--repeat", "2", "--delay", "80", "1")
            deadline = time.monotonic() + 20
            while True:
                left, _ = take(rig, {4: bytes([0x80, 36, 0]), 6: bytes([0x90, 36, 100])}, 0.4, freewheel=False)
                again = rms(left[len(left) // 2:])
                if again > HEARD:
                    break
                if time.monotonic() > deadline:
                    fail("a double-click on OUT did not bring the sound back (rms %.4g)" % again)
            print("output level after a double-click on OUT: rms %.4f" % again)

            player.quit_cleanly(10)
        finally:
            if rig is not None:
                rig.close()
            for c in (player, jackd):
                if c is not None:
                    c.stop()


if __name__ == "__main__":
    run_main(main)
