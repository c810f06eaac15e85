"""The preset bar's editing in the real window: DEL takes a second press, Ctrl+Z puts
a deleted preset back where it was, Shift+SAVE and Ctrl+Shift+S overwrite the preset
shown.

Usage: presets_edit.py PLAYER

Runs on SDL's dummy audio driver: no sound is needed, only the window.
"""

import os
import sys
import tempfile

from e2e import drop_earlier_data_folders, Child, fail, program_env, require_tools, run_main, virtual_display, wait_for
from editor_window import find_window, pixels, x11

HEADER = "# ZUNDRA 808 user presets v1\n"


def line(name, value, genre):
    return name + ("|%.4f" % value) * 23 + "|%d\n" % genre


class Editor:
    """One standalone on a data folder, driven with xdotool."""

    def __init__(self, player_path, env):
        self.env = env
        self.child = Child("zundra808", [player_path], env)
        self.window = find_window(env, self.child)
        wait_for("the first frame", lambda: pixels(env, self.window, "10x10+0+0")[1] > 1, 60, self.child)
        x11(env, "xdotool", "windowfocus", self.window)

    def click(self, x, y, *keys):
        x11(self.env, "xdotool", "mousemove", "--window", self.window, str(x), str(y))
        for k in keys:
            x11(self.env, "xdotool", "keydown", k)
        x11(self.env, "xdotool", "click", "1")
        for k in reversed(keys):
            x11(self.env, "xdotool", "keyup", k)

    def key(self, *names):
        x11(self.env, "xdotool", "key", "--window", self.window, *names)

    def drag(self, x, y0, y1):
        x11(self.env, "xdotool", "mousemove", "--window", self.window, str(x), str(y0))
        x11(self.env, "xdotool", "mousedown", "1")
        step = 6 if y1 > y0 else -6
        for y in range(y0, y1, step):
            x11(self.env, "xdotool", "mousemove", "--window", self.window, str(x), str(y))
        x11(self.env, "xdotool", "mouseup", "1")

    def stop(self):
        self.child.stop()


def main():
    player_path = sys.argv[1]
    require_tools("xdotool", "import", "convert")

    data = tempfile.TemporaryDirectory(prefix="z808-e2e-edit-")
    env = program_env(XDG_DATA_HOME=data.name, SDL_AUDIODRIVER="dummy",
                      JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(), JACK_NO_START_SERVER="1")
    drop_earlier_data_folders(env)
    folder = os.path.join(data.name, "ZUNDRA808")
    os.mkdir(folder)
    presets = os.path.join(folder, "presets.txt")
    original = HEADER + "# my bank\n" + line("ALPHA", 0.1, 1) + line("BRAVO", 0.2, 2) + line("CHARLIE", 0.3, 3)
    with open(presets, "w") as f:
        f.write(original)

    def text():
        with open(presets) as f:
            return f.read()

    with data, virtual_display() as display:
        env["DISPLAY"] = display
        editor = None
        try:
            editor = Editor(player_path, env)
            editor.click(118, 105)          # "<": the last entry, CHARLIE
            editor.click(118, 105)          # "<": BRAVO
            editor.click(893, 104)          # DEL arms itself only
            editor.key("ctrl+s")            # any other action disarms it; this one saves
            wait_for("the save", lambda: "USER 01|" in text(), 15, editor.child)
            saved = text()
            if "BRAVO|" not in saved:
                fail("one press on DEL deleted BRAVO:\n" + saved)
            print("one press on DEL deleted nothing")

            # USER 01 is current now; back to BRAVO, then DEL twice.
            editor.click(118, 105)          # CHARLIE
            editor.click(118, 105)          # BRAVO
            editor.click(893, 104)
            editor.click(893, 104)
            wait_for("the deletion", lambda: "BRAVO|" not in text(), 15, editor.child)
            if text() != saved.replace(line("BRAVO", 0.2, 2), ""):
                fail("the delete touched other lines:\n" + text())
            print("two presses on DEL deleted BRAVO")
            editor.key("ctrl+z")
            wait_for("the undo", lambda: text() == saved, 15, editor.child)
            print("Ctrl+Z put BRAVO back in its place")

            # BRAVO is current again: edit OUT, then Shift+SAVE overwrites it in place.
            editor.drag(875, 422, 500)
            editor.click(806, 104, "shift")
            wait_for("the overwrite", lambda: line("BRAVO", 0.2, 2) not in text(), 15, editor.child)
            lines = text().splitlines()
            bravo = [l for l in lines if l.startswith("BRAVO|")]
            if len(lines) != len(saved.splitlines()) or len(bravo) != 1 or not bravo[0].endswith("|2"):
                fail("Shift+SAVE did not overwrite BRAVO in place:\n" + text())
            if lines.index(bravo[0]) != saved.splitlines().index(line("BRAVO", 0.2, 2).strip()):
                fail("BRAVO moved:\n" + text())
            print("Shift+SAVE overwrote BRAVO: " + bravo[0])
            before = text()
            editor.drag(875, 450, 380)
            editor.key("ctrl+shift+s")
            wait_for("the second overwrite", lambda: text() != before, 15, editor.child)
            if len(text().splitlines()) != len(before.splitlines()):
                fail("Ctrl+Shift+S added a preset instead of overwriting:\n" + text())
            print("Ctrl+Shift+S overwrote it again")
            editor.child.quit_cleanly(10)
        finally:
            if editor is not None:
                editor.stop()


if __name__ == "__main__":
    run_main(main)
