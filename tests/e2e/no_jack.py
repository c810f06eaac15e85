"""Starts the standalone where no JACK server runs.

Usage: no_jack.py PLAYER any-backend|sdl-dummy|no-display|close-window|display-lost [CLOSER]

any-backend: whatever audio the machine has. The program must either keep running on
a native back end and quit cleanly on SIGTERM, or exit with status 1 after saying why
in one line; never die from a signal and never hang.
sdl-dummy: SDL's dummy driver is always there, so the program must keep running.
no-display: nowhere to open the window: it must say so on one line and exit with 1.
close-window: on SDL's dummy driver; closing the window, as a window manager asks it
to, must end the program with status 0.
display-lost: on SDL's dummy driver; the display server going away, alone or while the
program quits on SIGTERM, must end it with one line about the display (or, if it had
finished quitting, status 0), never by a signal.
"""

import os
import re
import signal
import subprocess
import sys

from e2e import Child, fail, program_env, run_main, virtual_display
from editor_window import find_window

STARTUP = 5   # s; every back end has answered by then (about 0.2 s here)


def main():
    player_path, mode = sys.argv[1], sys.argv[2]
    env = program_env(JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(),
                      # A libjack that starts servers on demand would leave one behind.
                      JACK_NO_START_SERVER="1")
    env.pop("SDL_AUDIODRIVER", None)
    if mode in ("sdl-dummy", "close-window", "display-lost"):
        env["SDL_AUDIODRIVER"] = "dummy"

    if mode == "no-display":
        player = Child("zundra808", [player_path], env)
        try:
            status = player.wait(STARTUP)
            output = player.output().strip()
            if status != 1:
                fail("expected exit status 1 without a display, got %s" % player.describe_exit(status))
            if len(output.splitlines()) != 1 or "display" not in output:
                fail("expected one line about the display, got %r" % output)
            return
        finally:
            player.stop()

    if mode == "display-lost":
        for also_quit in (False, True):
            display_lost(player_path, env, also_quit)
        return

    player = None
    display = virtual_display()
    env["DISPLAY"] = display.__enter__()
    try:
        player = Child("zundra808", [player_path], env)
        status = player.wait(STARTUP)
        output = player.output()

        if status is not None:
            print("exited (%s); its output:\n%s" % (player.describe_exit(status), output))
            if mode == "sdl-dummy":
                fail("it should run on SDL's dummy driver but ended (%s)" % player.describe_exit(status))
            if status != 1:
                fail("expected exit status 1 without any audio back end, got %s"
                     % player.describe_exit(status))
            lines = [line for line in output.splitlines() if line.strip()]
            if len(lines) != 1 or not re.search(r"(?i)audio|jack", lines[0]):
                fail("expected one line saying why, got %r" % lines)
            return

        if mode == "close-window":
            closer = sys.argv[3]
            subprocess.run([closer, find_window(env, player)], env=env, timeout=10, check=True)
            status = player.wait(10)
            if status != 0:
                fail("closing the window did not end it cleanly (%s):\n%s"
                     % (player.describe_exit(status), player.output()))
            print("closing the window ended it with status 0")
            return

        print("running on a native back end after %d s" % STARTUP)
        player.quit_cleanly(5)
    finally:
        if player is not None:
            player.stop()
        display.__exit__(None, None, None)


def display_lost(player_path, env, also_quit):
    display = virtual_display()
    env = dict(env, DISPLAY=display.__enter__())
    player = Child("zundra808", [player_path], env)
    try:
        if player.wait(STARTUP) is not None:
            fail("it ended before the display went away:\n%s" % player.output())
        find_window(env, player)  # lost while running, not while it still starts
        if also_quit:
            os.kill(player.pid, signal.SIGTERM)
        display.__exit__(None, None, None)
        status = player.wait(10)
        output = player.output()
        what = "while quitting" if also_quit else "alone"
        if status is None or status < 0 or status not in (0, 1):
            fail("losing the display (%s) ended it badly (%s):\n%s" % (what, player.describe_exit(status), output))
        if status == 1 and "display" not in output.strip().splitlines()[-1]:
            fail("losing the display (%s): expected a line about it, got %r" % (what, output))
        if status == 0 and not also_quit:
            fail("losing the display alone cannot end it with status 0")
        print("display lost %s: %s" % (what, player.describe_exit(status)))
    finally:
        player.stop()
        display.__exit__(None, None, None)


if __name__ == "__main__":
    run_main(main)
