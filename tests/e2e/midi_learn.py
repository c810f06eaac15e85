"""MIDI learn in the standalone: a right-click on OUT, LEARN, then a controller sent from
a JACK MIDI client turns OUT down to silence and back up; the settings file keeps the
mapping, and after a restart the same controller still moves OUT.

Usage: midi_learn.py PLAYER
"""

import os
import sys
import tempfile
import time

from e2e import drop_earlier_data_folders, fail, jack_env, jack_server_name, machine_lock, require_tools, rms, run_main, virtual_display
from editor_window import find_window, take, x11, HEARD, SILENT
from jack_note import Rig, start_jackd, start_on_jack
from keys_and_options import wait_for_colours, wait_for_file

CONTROLLER = 21


def level_with(rig, value):
    """Sends controller CONTROLLER at `value`, then a new note 36; the level heard."""
    left, _ = take(rig, {2: bytes([0xB0, CONTROLLER, value]), 4: bytes([0x80, 36, 0]), 6: bytes([0x90, 36, 100])},
                   0.4, freewheel=False)
    return rms(left[len(left) // 2:])


def until(rig, value, sounding, what, timeout=20):
    """Sends the controller with notes until the output sounds (or is silent), up to
    timeout seconds: the editor acts on the menu at its own pace."""
    deadline = time.monotonic() + timeout
    while True:
        level = level_with(rig, value)
        if (level > HEARD) if sounding else (level < SILENT):
            return level
        if time.monotonic() > deadline:
            fail("%s (rms %.4g after %g s)" % (what, level, timeout))


def start_player(player_path, env, rig):
    with machine_lock("jack", 25):
        player = start_on_jack(player_path, env, rig)
    window = find_window(env, player)
    wait_for_colours(env, window, lambda n, m: n >= 15, "the first frame")
    return player, window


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

            # Before learning, the controller does nothing.
            level = until(rig, 0, True, "the note is not heard")
            print("controller %d at 0 before learning: rms %.4f" % (CONTROLLER, level))

            # Right-click OUT (875, 422): its menu opens there, LEARN on top.
            x11(env, "xdotool", "mousemove", "--window", window, "875", "422")
            x11(env, "xdotool", "click", "3")
            x11(env, "xdotool", "mousemove", "--window", window, "900", "430")
            x11(env, "xdotool", "click", "1")

            level = until(rig, 0, False, "the learned controller at 0 did not silence OUT")
            print("learned controller at 0: rms %.6f" % level)
            level = until(rig, 127, True, "the learned controller at 127 did not bring OUT back")
            print("learned controller at 127: rms %.4f" % level)
            text = wait_for_file(settings, lambda t: "midilearn=%d:output" % CONTROLLER in t,
                                 "the settings file to keep the mapping")
            print("settings file:\n" + text)

            player.quit_cleanly(10)
            player, window = start_player(player_path, env, rig)
            level = until(rig, 0, False, "after a restart the controller no longer moves OUT")
            print("after a restart, controller at 0: rms %.6f" % level)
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
