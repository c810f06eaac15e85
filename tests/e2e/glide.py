"""Turns GLIDE up in the standalone's window with the mouse wheel, holds "a" and presses
"g": the recorded output slides from C2 to G2 without a new click. The same keys at
GLIDE OFF start a second note, whose click the same measure finds.

Usage: glide.py PLAYER RECORDER (tests/e2e/jack_take)
"""

import array
import contextlib
import os
import re
import sys
import tempfile

from e2e import Child, fail, require_tools, rms, run_main, strongest_frequency, wait_for
from editor_window import find_window, wait_for_level, x11
from jack_note import CLIENT, PERIOD, RATE, player_on_jack, wire
from keys_and_options import wait_for_colours

C2 = 55.0                       # MIDNIGHT TRAP tunes note 36 to 55 Hz
G2 = C2 * 2 ** (7 / 12)
GLIDE = (664, 610)              # the GLIDE knob in the keyboard panel's header row
WHEEL_STEPS = 12                # 0.05 each: Glide 0.6, a slide of 0.01 x 150^0.6 s = 202 ms
RECORD = 1.5                    # s recorded while "a" is held
PRESS_AT = 0.35                 # s into the recording "g" goes down


@contextlib.contextmanager
def rig_set_aside(rig, player):
    """Takes the rig's clients out of the graph, and puts them back wired as before:
    their process callbacks wait for Python's lock, and on a busy machine one of them
    late is an xrun for every client."""
    for client in (rig.source, rig.recorder):
        client.deactivate()
    try:
        yield
    finally:
        for client in (rig.source, rig.recorder):
            client.activate()
        wire(rig, player)


def play_a_then_g(env, rig, player, recorder):
    """Holds "a", records RECORD s in real time with "g" pressed PRESS_AT s in, lets both
    go and waits for silence; the left channel, and how many xruns and missed periods
    the take had. The take is recorded by RECORDER, a JACK client of its own in
    libjack's real-time thread, with the rig set aside."""
    x11(env, "xdotool", "keydown", "a")
    wait_for_level(rig, "key A is not heard", True)
    with tempfile.TemporaryDirectory() as folder, rig_set_aside(rig, player):
        path = os.path.join(folder, "take.raw")
        take = Child("jack_take", [recorder, str(RECORD), str(PRESS_AT), path, CLIENT + ":audio_out_1"], env)
        try:
            # "g" goes down once the take has PRESS_AT s in it, however late it starts.
            wait_for("the take's first %g s" % PRESS_AT, lambda: "mark" in take.output(), 30, take)
            x11(env, "xdotool", "keydown", "g")
            status = take.wait(30)
            if status != 0:
                fail("the take failed (%s):\n%s" % (take.describe_exit(status), take.output()))
            counts = re.search(r"xruns (\d+) gaps (\d+)", take.output())
            if counts is None:
                fail("the take did not say whether it is whole:\n%s" % take.output())
            x = array.array("f")
            with open(path, "rb") as f:
                x.frombytes(f.read())
        finally:
            take.stop()
    x11(env, "xdotool", "keyup", "g")
    x11(env, "xdotool", "keyup", "a")
    wait_for_level(rig, "the notes did not end", False)
    return x, int(counts.group(1)), int(counts.group(2))


def clean_take(env, rig, player, recorder, attempts=30):
    """play_a_then_g until a take is whole: a period the server drops on a busy machine
    is a jump in the recording, which looks like a click or a pitch step."""
    for _ in range(attempts):
        x, xruns, gaps = play_a_then_g(env, rig, player, recorder)
        if xruns == 0 and gaps == 0:
            return x
        print("the take had %d xruns and missed %d periods; taking it again" % (xruns, gaps))
    fail("every one of %d takes had xruns or missed periods" % attempts)


def pitch_track(x, window=0.15, hop=0.025):
    """(start in s, strongest frequency between 45 and 100 Hz) of windows along x."""
    n, step = int(window * RATE), int(hop * RATE)
    return [(i / RATE, strongest_frequency(x[i:i + n], RATE, 45.0, 100.0)) for i in range(0, len(x) - n + 1, step)]


def click_ratio(x):
    """How far the loudest 5 ms of the second difference (a click's noise) stands above
    its median over the recording. It is taken within periods only: on a busy machine
    the recording may miss a period, and the jump where it does is not the instrument's."""
    n = int(0.005 * RATE)
    levels = sorted(rms([x[k] - 2 * x[k - 1] + x[k - 2] for k in range(i + 2, i + n) if k % PERIOD >= 2])
                    for i in range(0, len(x) - n, n))
    return levels[-1] / max(levels[len(levels) // 2], 1e-9)


def main():
    require_tools("xdotool", "import", "convert")
    recorder = sys.argv[2]

    with player_on_jack(sys.argv[1]) as (rig, player):
        env = player.env
        window = find_window(env, player)
        wait_for_colours(env, window, lambda n, m: n >= 15, "the first frame")
        x11(env, "xdotool", "windowfocus", window)

        off = click_ratio(clean_take(env, rig, player, recorder))
        print("GLIDE OFF: the loudest click is %.1f times the median" % off)

        x11(env, "xdotool", "mousemove", "--window", window, str(GLIDE[0]), str(GLIDE[1]))
        x11(env, "xdotool", "click", "--repeat", str(WHEEL_STEPS), "--delay", "20", "4")
        x11(env, "xdotool", "mousemove", "--window", window, "490", "40")  # off the knob
        x = clean_take(env, rig, player, recorder)
        on = click_ratio(x)
        track = pitch_track(x)
        print("GLIDE 0.6: the loudest click is %.1f times the median" % on)
        print("pitch track: " + " ".join("%.1f" % f for _, f in track))

        if off < 4.0:
            fail("at GLIDE OFF the second note's click is not found (%.1f)" % off)
        if on > 0.5 * off:
            fail("with GLIDE up the second note clicks (%.1f, at OFF %.1f)" % (on, off))
        # The first note's own pitch drop comes down to C2; from there on the pitch
        # only rises, through the notes between, to G2.
        low = min(range(len(track)), key=lambda i: track[i][1])
        if abs(track[low][1] - C2) > 0.02 * C2 or abs(track[-1][1] - G2) > 0.02 * G2:
            fail("the note goes from %.2f Hz to %.2f Hz, not from C2 to G2" % (track[low][1], track[-1][1]))
        for (_, a), (t, b) in zip(track[low:], track[low + 1:]):
            if b < a - 0.02 * C2:
                fail("the pitch falls from %.2f to %.2f Hz at %.3f s" % (a, b, t))
        between = [f for _, f in track if 1.05 * C2 < f < 0.95 * G2]
        if len(between) < 2:
            fail("the pitch jumps instead of sliding")


if __name__ == "__main__":
    run_main(main)
