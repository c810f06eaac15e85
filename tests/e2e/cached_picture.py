"""The editor keeps what does not move in a cached picture and draws only the rest on
each frame. This checks that the picture is the same as the whole frame drawn live:
the standalone runs twice with its animation clock held still (ZUNDRA808_DRAW=still),
once as it runs for users and once drawing everything live ("still,live"), is taken
through the same states, and the screenshots of each state are compared pixel by pixel.

Usage: cached_picture.py PLAYER WINDOW_FRAMES

WINDOW_FRAMES is the helper that waits for the window's next frames and takes its
screenshots (tests/e2e/window_frames.cpp).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e import drop_earlier_data_folders, Child, fail, program_env, require_tools, run_main, virtual_display
from editor_window import find_window, x11

TOLERANCE = 8  # per colour channel: antialiased edges round a little differently when
               # only a part of the picture is drawn again

# Window pixels (x0, y0, x1, y1) that follow the engine's sound or the wall clock, left
# out where a state brings them: the scope and the HIT meter once a note has played,
# the status line after a choice that shows a message.
SOUND = [(28, 132, 498, 300), (520, 180, 532, 270)]
STATUS = [(600, 724, 980, 750)]
# The same in the 700 x 640 window: the design scaled by 700/980 and centred from top
# to bottom. A message from the states before may still show there on a slow machine.
STATUS_SMALL = [(428, 568, 700, 590)]

FRAME_WAIT = 60  # s for the frames a screenshot waits for: a whole frame drawn live
                 # takes a good part of a second on a busy machine


def shoot(env, frames_tool, window, path, frames):
    """(width, height, RGB bytes) of the window once `frames` more frames have reached
    the screen; the shot is kept in `path` (PPM)."""
    r = subprocess.run([frames_tool, window, str(frames), str(FRAME_WAIT), path], env=env,
                       capture_output=True, text=True, timeout=FRAME_WAIT + 30)
    if r.returncode != 0:
        fail("no screenshot after %d frames of the window: %s" % (frames, r.stderr.strip()))
    with open(path, "rb") as f:
        data = f.read()
    # The helper's header, exactly: "P6\nW H\n255\n" (the pixels may start with bytes
    # that look like white space).
    magic, size, depth, pixels = data.split(b"\n", 3)
    w, h = map(int, size.split())
    if magic != b"P6" or depth != b"255" or len(pixels) != 3 * w * h:
        fail("%s is not the helper's 8-bit PPM" % path)
    return w, h, pixels


def masked(shot, masks):
    w, h, data = shot
    data = bytearray(data)
    for x0, y0, x1, y1 in masks:
        for y in range(max(y0, 0), min(y1, h)):
            row = 3 * (y * w)
            data[row + 3 * max(x0, 0):row + 3 * min(x1, w)] = bytes(3 * (min(x1, w) - max(x0, 0)))
    return w, h, bytes(data)


def settled(env, frames_tool, window, path, masks, before, timeout=120):
    """A screenshot of the state an action led to. The first shot waits for two frames:
    the first may have been under way before the action, the second began after the
    program had read it. The state has settled once a shot differs from `before` (each
    step here changes the picture) and the next frame shows the same (the clock stands
    still, so only a change on its way is left to arrive)."""
    deadline = time.monotonic() + timeout
    before = masked(before, masks) if before is not None else None
    last = None
    while True:
        raw = shoot(env, frames_tool, window, path, 2 if last is None else 1)
        now = masked(raw, masks)
        if now != before and now == last:
            return raw, now
        if time.monotonic() > deadline:
            fail("the window did not change and settle in %g s (%s)" % (timeout, path))
        last = now


def run(player_path, frames_tool, env, workdir, tag):
    """Takes the standalone through the states; returns {state: (shot, masks)}."""
    shots = {}
    with virtual_display() as display:
        env = dict(env, DISPLAY=display)
        player = Child("zundra808", [player_path], env)
        try:
            window = find_window(env, player)

            previous = [None]

            def state(name, masks=()):
                path = os.path.join(workdir, "%s-%s.ppm" % (tag, name))
                previous[0], shots[name] = settled(env, frames_tool, window, path, list(masks), previous[0])

            def mouse(x, y, *then):
                x11(env, "xdotool", "mousemove", "--window", window, str(x), str(y))
                if then:
                    x11(env, "xdotool", *then)

            # The first frame comes a moment after the window is mapped.
            wait_for_colours = time.monotonic() + 60
            while shoot(env, frames_tool, window, os.path.join(workdir, "first.ppm"), 1)[2].count(b"\0") > 2_000_000:
                if time.monotonic() > wait_for_colours:
                    fail("the window stayed blank")
            x11(env, "xdotool", "windowfocus", "--sync", window)

            state("start")
            mouse(105, 340)
            state("TUNE hovered")
            mouse(875, 422, "mousedown", "1")
            for y in range(430, 500, 10):
                mouse(875, y)
            x11(env, "xdotool", "mouseup", "1")
            state("OUT dragged down")
            mouse(726, 473)
            state("a side-mode button hovered")
            mouse(726, 473, "click", "1")
            state("CHOP chosen", STATUS)
            mouse(898, 71, "click", "1")
            mouse(760, 181)
            state("OPTIONS open, LIME hovered", STATUS)
            mouse(760, 159, "click", "1")
            state("MINT chosen", STATUS)
            x11(env, "xdotool", "key", "Escape")
            mouse(360, 105, "click", "1")
            mouse(300, 191)
            state("preset list open", STATUS)
            x11(env, "xdotool", "key", "Escape")
            mouse(20, 20)
            x11(env, "xdotool", "key", "x")
            state("an octave up", STATUS)
            x11(env, "xdotool", "windowsize", "--sync", window, "700", "640")
            state("a smaller window", STATUS_SMALL)
            x11(env, "xdotool", "windowsize", "--sync", window, "980", "750")
            x11(env, "xdotool", "keydown", "s")
            state("D held", SOUND + STATUS)
            x11(env, "xdotool", "keyup", "s")
            player.quit_cleanly(10)
        finally:
            player.stop()
    return shots


def compare(name, a, b, workdir):
    (w, h, pa), (w2, h2, pb) = a, b
    if (w, h) != (w2, h2):
        fail("%s: the window is %dx%d cached and %dx%d live" % (name, w, h, w2, h2))
    off = differ = largest = 0
    box = [w, h, -1, -1]
    for i in range(0, len(pa), 3):
        d = max(abs(pa[i] - pb[i]), abs(pa[i + 1] - pb[i + 1]), abs(pa[i + 2] - pb[i + 2]))
        if d == 0:
            continue
        differ += 1
        largest = max(largest, d)
        if d > TOLERANCE:
            off += 1
            x, y = (i // 3) % w, (i // 3) // w
            box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    print("%s: %d of %d pixels differ, by %d at most" % (name, differ, w * h, largest))
    if off:
        for tag in ("cached", "live"):  # to look at
            shot = os.path.join(workdir, "%s-%s" % (tag, name))
            subprocess.run(["convert", shot + ".ppm", shot + ".png"], capture_output=True, timeout=60)
        fail("%s: the cached picture differs from the live frame in %d pixels within (%d,%d)-(%d,%d); "
             "screenshots in %s" % (name, off, box[0], box[1], box[2], box[3], workdir))


def main():
    player_path, frames_tool = sys.argv[1], sys.argv[2]
    require_tools("xdotool", "convert")

    data = tempfile.TemporaryDirectory(prefix="z808-e2e-picture-data-")
    workdir = tempfile.mkdtemp(prefix="z808-e2e-picture-")
    env = program_env(XDG_DATA_HOME=data.name, SDL_AUDIODRIVER="dummy",
                      JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(), JACK_NO_START_SERVER="1")
    drop_earlier_data_folders(env)
    try:
        cached = run(player_path, frames_tool, dict(env, ZUNDRA808_DRAW="still"), workdir, "cached")
        data.cleanup()
        os.makedirs(data.name, exist_ok=True)  # the same settings file to start from
        live = run(player_path, frames_tool, dict(env, ZUNDRA808_DRAW="still,live"), workdir, "live")
        for name in cached:
            compare(name, cached[name], live[name], workdir)
        shutil.rmtree(workdir)
    finally:
        data.cleanup()


if __name__ == "__main__":
    run_main(main)
