"""Plays the standalone from the computer keyboard and the mouse, then changes the skin
and a display switch in OPTIONS and checks that they survive a restart.

Usage: keys_and_options.py PLAYER
"""

import os
import sys
import tempfile

from e2e import (drop_earlier_data_folders, fail, jack_env, jack_server_name, machine_lock, require_tools,
                 rms, run_main, strongest_frequency, virtual_display, wait_for_value)
from editor_window import find_window, pixels, take, wait_for_level, x11
from jack_note import RATE, Rig, start_jackd, start_on_jack


def mint_like(c):
    r, g, b = c
    return g >= 140 and r <= 0.35 * g and b >= 0.4 * g


def neon_like(c):
    r, g, b = c
    return g >= 140 and r >= 0.55 * g and b <= 0.5 * g


def accent_counts(env, window):
    region, _ = pixels(env, window, "60x60+75+310")  # around the TUNE knob
    return (sum(1 for p in region if neon_like(p[2])), sum(1 for p in region if mint_like(p[2])))


def wait_for_colours(env, window, want, what):
    # A first frame takes long on a busy machine.
    return wait_for_value(lambda seen: "%s: %d NEON and %d MINT pixels around the TUNE knob" % ((what,) + seen),
                          lambda: accent_counts(env, window), lambda seen: want(*seen), 60, interval=0.5)


def pitch_while(rig, start, stop):
    """Starts a note with start(), records 0.8 s of it once it sounds, ends it with
    stop() and waits until it has ended; the pitch heard."""
    start()
    wait_for_level(rig, "no note heard", True)
    left, _ = take(rig, {}, 0.8)
    stop()
    wait_for_level(rig, "the note did not end", False)
    tail = left[len(left) // 4:]
    if rms(tail) < 0.01:
        fail("the note faded before it could be measured (rms %.4g)" % rms(tail))
    return strongest_frequency(tail, RATE, 40.0, 400.0)


def wait_for_file(path, holds, what, timeout=15):
    """The text of the file once holds(text) is true, up to timeout seconds."""
    def read():
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return ""
    return wait_for_value(lambda text: "%s:\n%s" % (what, text), read, holds, timeout, interval=0.1)


def expect_pitch(what, heard, expected):
    print("%s: %.2f Hz (expected %.2f Hz)" % (what, heard, expected))
    if abs(heard - expected) > 0.02 * expected:
        fail("%s sounds at %.2f Hz, expected %.2f Hz" % (what, heard, expected))


def start_player(player_path, env, rig):
    player = start_on_jack(player_path, env, rig)
    return player, find_window(env, player)


def main():
    player_path = sys.argv[1]
    require_tools("xdotool", "import", "convert")

    server = jack_server_name()
    data = tempfile.TemporaryDirectory(prefix="z808-e2e-data-")
    env = jack_env(server, XDG_DATA_HOME=data.name)
    drop_earlier_data_folders(env)
    settings = os.path.join(data.name, "ZUNDRA808", "settings.txt")

    with virtual_display() as display:
        env["DISPLAY"] = display
        jackd = player = rig = None
        try:
            with machine_lock("jack", 25):
                jackd = start_jackd(server, env)
                rig = Rig(server, jackd)
                player, window = start_player(player_path, env, rig)

            wait_for_colours(env, window, lambda n, m: n >= 15, "the first frame")
            x11(env, "xdotool", "windowfocus", window)

            # MIDNIGHT TRAP tunes note 36 to 55 Hz; "a" is note 36 at octave 0.
            expect_pitch("key A", pitch_while(rig, lambda: x11(env, "xdotool", "keydown", "a"),
                                             lambda: x11(env, "xdotool", "keyup", "a")), 55.0)
            x11(env, "xdotool", "key", "x")  # the editor takes the keys in order
            expect_pitch("key A an octave up", pitch_while(rig, lambda: x11(env, "xdotool", "keydown", "a"),
                                                           lambda: x11(env, "xdotool", "keyup", "a")), 110.0)
            # The second white key on screen is D3 at octave 1.
            x11(env, "xdotool", "mousemove", "--window", window, "108", "695")
            expect_pitch("the on-screen D3", pitch_while(rig, lambda: x11(env, "xdotool", "mousedown", "1"),
                                                         lambda: x11(env, "xdotool", "mouseup", "1")),
                         110.0 * 2 ** (2 / 12))

            # OPTIONS, then MINT, then STATIC 808 SHAPE off.
            for x, y in ((898, 71), (760, 159), (760, 261)):
                x11(env, "xdotool", "mousemove", "--window", window, str(x), str(y))
                x11(env, "xdotool", "click", "1")
            x11(env, "xdotool", "key", "Escape")
            wait_for_colours(env, window, lambda n, m: m >= 15 and n == 0, "after choosing MINT")
            text = wait_for_file(settings, lambda t: "skin=MINT" in t and "staticwave=0" in t,
                                 "the settings file to hold the choices")
            print("settings file:\n" + text)

            player.quit_cleanly(10)
            with machine_lock("jack", 25):
                player, window = start_player(player_path, env, rig)
            neon, mint = wait_for_colours(env, window, lambda n, m: m >= 15 and n == 0, "after a restart")
            print("after a restart: %d MINT and %d NEON pixels around the TUNE knob" % (mint, neon))
            player.quit_cleanly(10)
        finally:
            if rig is not None:
                rig.close()
            for c in (player, jackd):
                if c is not None:
                    c.stop()
            data.cleanup()


if __name__ == "__main__":
    run_main(main)
