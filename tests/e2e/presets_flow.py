"""Works the preset bar and list of the real window with the mouse and the keyboard,
and checks the user preset file after each step and across a restart.

Usage: presets_flow.py PLAYER

Runs on SDL's dummy audio driver: no sound is needed, only the window.
"""

import os
import sys
import tempfile

from e2e import drop_earlier_data_folders, Child, fail, program_env, require_tools, run_main, virtual_display, wait_for
from editor_window import find_window, pixels, x11

HEADER = "# ZUNDRA 808 user presets v1"


def user_lines(path):
    try:
        with open(path) as f:
            return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
    except FileNotFoundError:
        return []


def main():
    player_path = sys.argv[1]
    require_tools("xdotool", "import", "convert")

    data = tempfile.TemporaryDirectory(prefix="z808-e2e-presets-")
    env = program_env(XDG_DATA_HOME=data.name, SDL_AUDIODRIVER="dummy",
                      JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(), JACK_NO_START_SERVER="1")
    drop_earlier_data_folders(env)
    presets = os.path.join(data.name, "ZUNDRA808", "presets.txt")

    with virtual_display() as display:
        env["DISPLAY"] = display
        player = None

        def start():
            p = Child("zundra808", [player_path], env)
            w = find_window(env, p)
            # The first frames come a moment after the window is mapped.
            wait_for("the first frame", lambda: pixels(env, w, "10x10+0+0")[1] > 1, 60)
            x11(env, "xdotool", "windowfocus", w)
            return p, w

        # The editor takes the clicks in order; the checks wait for what they need.
        def click(window, x, y):
            x11(env, "xdotool", "mousemove", "--window", window, str(x), str(y))
            x11(env, "xdotool", "click", "1")

        try:
            player, window = start()
            click(window, 360, 105)        # the name field opens the list
            click(window, 175, 366)        # genre ACID
            click(window, 330, 169)        # its first preset, ACID SQUELCH
            click(window, 806, 104)        # SAVE
            wait_for("the saved preset", lambda: len(user_lines(presets)) == 1, 15)
            saved = user_lines(presets)[0]
            print("saved: " + saved)
            if not saved.startswith("USER 01|0.3000|0.4000|0.6000") or not saved.endswith("|10"):
                fail("the saved line does not hold ACID SQUELCH in genre ACID: %r" % saved)

            click(window, 360, 105)        # open the list again
            click(window, 365, 413)        # RENAME CURRENT
            x11(env, "xdotool", "type", "--delay", "60", "deep one")
            x11(env, "xdotool", "key", "Return")
            wait_for("the new name", lambda: user_lines(presets)[:1] and
                     user_lines(presets)[0].startswith("DEEP ONE|"), 15)
            print("renamed: " + user_lines(presets)[0])

            player.quit_cleanly(10)
            player = None

            # After a restart the user preset is there: step back from the first preset
            # onto the last entry (the user preset) and delete it.
            player, window = start()
            click(window, 118, 105)        # "<"
            click(window, 893, 104)        # DEL arms itself
            click(window, 893, 104)        # and deletes on the second press
            wait_for("the deletion", lambda: user_lines(presets) == [], 15)
            with open(presets) as f:
                if f.readline().rstrip("\n") != HEADER:
                    fail("the preset file lost its header")
            print("deleted after a restart; the file keeps its header")
            player.quit_cleanly(10)
            player = None
        finally:
            if player is not None:
                player.stop()
            data.cleanup()


if __name__ == "__main__":
    run_main(main)
