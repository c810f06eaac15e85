"""Notes played from the standalone's window end when the window stops hearing their
keys: a key let go while the OPTIONS panel is open, and a key or mouse button let go
after the keyboard focus moved to another window.

Usage: hanging_notes.py PLAYER [openbox]

With "openbox" the X server runs that window manager and focus moves the way a desktop
moves it (activating the other window); without, the focus is set directly. DECAY is
turned all the way up first, so a note that hangs is still loud seconds later.
"""

import sys

from e2e import (Child, fail, jack_env, jack_server_name, machine_lock, require_tools, run_main, virtual_display,
                 wait_for)
from editor_window import find_window, wait_for_level, x11
from jack_note import Rig, start_jackd, start_on_jack

ENDS_WITHIN = 8  # s: a hanging note at full DECAY still sounds far longer


def start_window_manager(env):
    wm = Child("openbox", ["openbox", "--sm-disable"], env)

    def managing():
        r = x11(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        return "window id" in r.stdout

    wait_for("openbox to manage the screen", managing, 15, wm)
    return wm


def main():
    player_path = sys.argv[1]
    managed = len(sys.argv) > 2 and sys.argv[2] == "openbox"
    require_tools("xdotool", "xmessage", "xprop", *(["openbox"] if managed else []))

    server = jack_server_name()
    env = jack_env(server)

    with virtual_display() as display:
        env["DISPLAY"] = display
        wm = jackd = player = rig = other = None
        try:
            if managed:
                wm = start_window_manager(env)
            with machine_lock("jack", 25):
                jackd = start_jackd(server, env)
                rig = Rig(server, jackd)
                player = start_on_jack(player_path, env, rig)
            window = find_window(env, player)

            # Another program's window, away from the editor's, to take the keyboard.
            other = Child("xmessage", ["xmessage", "-geometry", "+1010+780", "another window"], env)
            found = []

            def other_window():
                ids = x11(env, "xdotool", "search", "--name", "^xmessage$").stdout.split()
                found[:] = ids[:1]
                return bool(ids)

            wait_for("the other window", other_window, 15, other)

            def focus(w):
                verb = "windowactivate" if managed else "windowfocus"
                r = x11(env, "xdotool", verb, "--sync", w, timeout=20)
                if r.returncode != 0:
                    fail("xdotool %s %s failed: %s" % (verb, w, r.stderr))

            def mouse(*argv):
                x11(env, "xdotool", "mousemove", "--window", window, *argv[:2])
                if len(argv) > 2:
                    x11(env, "xdotool", *argv[2:])

            focus(window)
            # DECAY (259, 340) all the way up, a wheel notch at a time.
            mouse("259", "340", "click", "--repeat", "8", "4")

            def note_ends(what):
                wait_for_level(rig, "%s: the note keeps sounding" % what, False, ENDS_WITHIN)
                print("%s: the note ended" % what)

            # Held while OPTIONS opens, let go while its panel has the keyboard.
            x11(env, "xdotool", "keydown", "a")
            wait_for_level(rig, "no note heard from the A key", True)
            mouse("898", "71", "click", "1")
            x11(env, "xdotool", "keyup", "a")
            x11(env, "xdotool", "key", "Escape")
            note_ends("A let go with the OPTIONS panel open")

            # Held while the keyboard moves to the other window, let go there.
            x11(env, "xdotool", "keydown", "a")
            wait_for_level(rig, "no note heard from the A key", True)
            focus(found[0])
            note_ends("the focus moved to another window while A was held")
            x11(env, "xdotool", "keyup", "a")

            # The same with a key of the on-screen keyboard held by the mouse.
            focus(window)
            mouse("108", "695", "mousedown", "1")
            wait_for_level(rig, "no note heard from the on-screen D2", True)
            focus(found[0])
            note_ends("the focus moved to another window while the mouse held D2")
            x11(env, "xdotool", "mouseup", "1")

            # The editor still plays once it has the keyboard back.
            focus(window)
            x11(env, "xdotool", "keydown", "a")
            wait_for_level(rig, "no note heard once the editor had the keyboard back", True)
            x11(env, "xdotool", "keyup", "a")
            note_ends("A let go in the editor")

            rig.close()
            rig = None
            player.quit_cleanly(10)
        finally:
            if rig is not None:
                rig.close()
            for c in (player, jackd, other, wm):
                if c is not None:
                    c.stop()


if __name__ == "__main__":
    run_main(main)
