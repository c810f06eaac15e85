"""The open preset list in the real window: typing searches it, the scrollbar drags
and a click on it loads nothing, a UTF-8 name and a very long one are listed, and a
second window on the same folder takes in what the first one saved.

Usage: presets_list.py PLAYER

What was loaded is seen in the file: Ctrl+S saves the current sound as "USER nn",
whose line carries its values and genre. Runs on SDL's dummy audio driver.
"""

import os
import sys
import tempfile

from e2e import drop_earlier_data_folders, fail, program_env, require_tools, run_main, virtual_display, wait_for
from editor_window import pixels
from presets_edit import HEADER, Editor, line

ROW_X = 500


def row_y(r):
    return 160 + 22 * r + 10


def main():
    player_path = sys.argv[1]
    require_tools("xdotool", "import", "convert")

    data = tempfile.TemporaryDirectory(prefix="z808-e2e-list-")
    env = program_env(XDG_DATA_HOME=data.name, SDL_AUDIODRIVER="dummy",
                      JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(), JACK_NO_START_SERVER="1")
    drop_earlier_data_folders(env)
    folder = os.path.join(data.name, "ZUNDRA808")
    os.mkdir(folder)
    presets = os.path.join(folder, "presets.txt")
    long_line = line("L" * 600, 0.35, 4)
    with open(presets, "w", encoding="utf-8") as f:
        f.write(HEADER + line("ÜNÏCÖDE 808 ✓", 0.25, -1) + long_line + line("LAST", 0.7, 5))

    def saved(n):
        """The line of USER nn once it is there."""
        found = []

        def there():
            with open(presets, encoding="utf-8", errors="replace") as f:
                found[:] = [l.rstrip("\n") for l in f if l.startswith("USER %02d|" % n)]
            return bool(found)

        wait_for("USER %02d in the file" % n, there, 15)
        return found[0]

    def expect(n, value, genre, what):
        got = saved(n)
        if not got.startswith("USER %02d|%.4f|" % (n, value)) or not got.endswith("|%d" % genre):
            fail("%s: expected USER %02d with %.4f and genre %d, got %r" % (what, n, value, genre, got))
        print("%s: %s" % (what, got[:40]))

    with data, virtual_display() as display_a, virtual_display() as display_b:
        a = b = None
        try:
            a = Editor(player_path, dict(env, DISPLAY=display_a))
            a.click(360, 105)                   # open the list
            a.key("d", "e", "space", "8", "0", "8")  # search "de 808"
            # The list shows the one match in its first row, drawn in full: the check
            # mark, from the fallback font, past the end of "808" (no blank).
            lit = set()

            def drawn():
                region, _ = pixels(a.env, a.window, "300x18+296+161")
                lit.clear()
                lit.update(x for x, _, c in region if max(c) > 90)
                # "ÜNÏCÖDE 808" spans some 66 pixels; the check mark lies past a gap.
                return len(lit) > 50 and max(lit) - min(lit) >= 70

            wait_for("the UTF-8 name in the first row", drawn, 15, a.child)
            print("the search lists the UTF-8 name, drawn over %d pixels" % (max(lit) - min(lit)))
            a.click(ROW_X, row_y(0))            # loads it and closes the list
            a.key("ctrl+s")
            expect(1, 0.25, -1, "search and load")
            with open(presets, encoding="utf-8") as f:
                if long_line not in f.read():
                    fail("the long line did not stay as it was")

            # A click on the scrollbar's track moves the list and loads nothing.
            a.click(360, 105)
            a.click(752, 166)
            a.key("Escape")
            a.key("ctrl+s")
            expect(2, 0.25, -1, "a click on the scrollbar loaded nothing")

            # Dragging the thumb from the bottom (the current preset is in the last
            # row) to the top shows the first rows again.
            a.click(360, 105)
            a.drag(752, 385, 140)
            a.click(ROW_X, row_y(0))            # MIDNIGHT TRAP, genre TRAP
            a.key("ctrl+s")
            got = saved(3)
            if not got.endswith("|0") or got.startswith("USER 03|0.2500"):
                fail("dragging the scrollbar to the top did not show MIDNIGHT TRAP: %r" % got)
            print("dragging the scrollbar: " + got[:40])

            # A second window on the same folder, then the first saves once more.
            b = Editor(player_path, dict(env, DISPLAY=display_b))
            a.click(360, 105)
            a.key("l", "a", "s", "t")
            a.click(ROW_X, row_y(0))            # LAST
            a.key("ctrl+s")
            expect(4, 0.7, 5, "the first window saved")
            b.click(118, 105)                   # "<" from the first preset: the last entry
            b.key("ctrl+s")
            expect(5, 0.7, 5, "the second window stepped onto it")
            for e in (a, b):
                e.child.quit_cleanly(10)
        finally:
            for e in (a, b):
                if e is not None:
                    e.stop()


if __name__ == "__main__":
    run_main(main)
