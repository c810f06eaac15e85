"""Turns GLIDE up in the standalone's window with the mouse wheel, holds "a" and presses
"g": the recorded output slides from C2 to G2 without a new click. The same keys at
GLIDE OFF start a second note, whose click the same measure finds.

Usage: glide.py PLAYER
"""

import contextlib
import os
import sys
import threading

from e2e import fail, require_tools, rms, run_main, strongest_frequency, wait_for
from editor_window import find_window, take, wait_for_level, x11
from jack_note import PERIOD, RATE, player_on_jack
from keys_and_options import wait_for_colours

C2 = 55.0                       # MIDNIGHT TRAP tunes note 36 to 55 Hz
G2 = C2 * 2 ** (7 / 12)
GLIDE = (664, 610)              # the GLIDE knob in the keyboard panel's header row
WHEEL_STEPS = 12                # 0.05 each: Glide 0.6, a slide of 0.01 x 150^0.6 s = 202 ms
RECORD = 1.5                    # s recorded while "a" is held
PRESS_AT = 0.35                 # s into the recording "g" goes down


@contextlib.contextmanager
def ahead_of_busy_work():
    """Runs this process's ordinary threads at a low real-time priority: the JACK
    callbacks of the rig need Python's lock, and on a busy machine a thread preempted
    while holding it made them miss their periods. That is this thread, the take's, and
    libjack's own that calls the xrun callback, which then made one xrun many. Programs
    started meanwhile get the normal policy back."""
    raised = []
    for tid in map(int, os.listdir("/proc/self/task")):
        try:
            if os.sched_getscheduler(tid) == os.SCHED_OTHER:
                os.sched_setscheduler(tid, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(1))
                raised.append(tid)
        except OSError:
            pass  # not allowed here, or ended: the takes are retried instead
    # A thread that wants the lock waits this long before it asks for it: less than a
    # period (5.3 ms).
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    try:
        yield
    finally:
        sys.setswitchinterval(interval)
        for tid in raised:
            try:
                os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
            except OSError:
                pass


def play_a_then_g(env, rig):
    """Holds "a", records RECORD s in real time with "g" pressed PRESS_AT s in, lets both
    go and waits for silence; the left channel, and how many xruns the server reported
    while it was taken."""
    x11(env, "xdotool", "keydown", "a")
    wait_for_level(rig, "key A is not heard", True)
    taken = []
    recorder = threading.Thread(target=lambda: taken.append(take(rig, {}, RECORD, freewheel=False)))
    xruns = rig.xruns
    recorder.start()
    with ahead_of_busy_work():
        # "g" goes down once the take has PRESS_AT s in it, however late its thread starts.
        wait_for("the take's first %g s" % PRESS_AT,
                 lambda: rig.recording and rig.period >= int(PRESS_AT * RATE) // PERIOD, 20)
        x11(env, "xdotool", "keydown", "g")
        recorder.join()
    xruns = rig.xruns - xruns
    x11(env, "xdotool", "keyup", "g")
    x11(env, "xdotool", "keyup", "a")
    wait_for_level(rig, "the notes did not end", False)
    if not taken:
        fail("nothing was recorded")
    return taken[0][0], xruns


def clean_take(env, rig, attempts=12):
    """play_a_then_g until a take has no xrun: a period the server drops on a busy
    machine is a jump in the recording, which looks like a click or a pitch step."""
    for _ in range(attempts):
        x, xruns = play_a_then_g(env, rig)
        if xruns == 0:
            return x
        print("the take had %d xruns; taking it again" % xruns)
    fail("every one of %d takes had xruns" % attempts)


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

    with player_on_jack(sys.argv[1]) as (rig, player):
        env = player.env
        window = find_window(env, player)
        wait_for_colours(env, window, lambda n, m: n >= 15, "the first frame")
        x11(env, "xdotool", "windowfocus", window)

        off = click_ratio(clean_take(env, rig))
        print("GLIDE OFF: the loudest click is %.1f times the median" % off)

        x11(env, "xdotool", "mousemove", "--window", window, str(GLIDE[0]), str(GLIDE[1]))
        x11(env, "xdotool", "click", "--repeat", str(WHEEL_STEPS), "--delay", "20", "4")
        x11(env, "xdotool", "mousemove", "--window", window, "490", "40")  # off the knob
        x = clean_take(env, rig)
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
