"""The standalone's pump and LFO follow JACK's transport when a timebase master gives a
tempo and bar, beat and tick.

Usage: jack_transport.py PLAYER

On a private JACK server this script's MIDI client is the timebase master: 140 BPM in
4/4 from frame 0. The player sits on MIDNIGHT TRAP (a PUMP at its own 120 BPM). Three
takes of the same held note, each from the first period the transport rolls, or at once:

  A  transport started mid-bar (bar 3, beat 2 and a bit)
  B  transport started exactly 7 beats (3 s) later in the song
  C  transport stopped: the player's own clock

Following the transport, A and B hear the same beat phase and sound the same (up to
the last bits of the beat position); C, on the player's own clock, does not. The takes
run in freewheel mode, so every period is processed whatever the machine's load.
"""

import array
import sys

import jack

from e2e import fail, run_main
from jack_note import CLIENT, PERIOD, RATE, Rig, player_on_jack

BPM = 140.0
BEATS_PER_BAR = 4
TICKS_PER_BEAT = 1920.0
START = int((2 * BEATS_PER_BAR + 1.37) * 60.0 / BPM * RATE)  # bar 3, beat 2 and a bit
LATER = 7 * 60 * RATE // int(BPM)                            # 7 beats: 144000 frames
TAKE = int(2.5 * RATE) // PERIOD                             # periods per take
SAME = 1e-3     # largest difference between A and B
APART = 0.05    # smallest largest difference between A and C


class TransportRig(Rig):
    """The rig, its MIDI client also the timebase master. A take starts in the first
    period the transport rolls (or at once, stopped): its message goes out at the first
    frame and the recorder keeps that period and the ones after."""

    wait_for_roll = True
    message = None  # sent at the first frame of the take
    blocks = []

    def __init__(self, server, jackd):
        super().__init__(server, jackd)
        self.source.set_timebase_callback(self._timebase)

    def _starts(self, client):
        return not self.wait_for_roll or client.transport_state == jack.ROLLING

    def _send(self, frames):
        self.midi.clear_buffer()
        if self.recording and self.message is not None and self._starts(self.source):
            self.midi.write_midi_event(0, self.message)
            self.message = None

    def _timebase(self, state, blocksize, pos, new_pos):
        beats = pos.frame * BPM / 60.0 / RATE
        bar = int(beats // BEATS_PER_BAR)
        in_bar = beats - bar * BEATS_PER_BAR
        pos.valid = jack.POSITION_BBT
        pos.bar = bar + 1
        pos.beat = int(in_bar) + 1
        pos.tick = int((in_bar - int(in_bar)) * TICKS_PER_BEAT)
        pos.bar_start_tick = bar * BEATS_PER_BAR * TICKS_PER_BEAT
        pos.beats_per_bar = BEATS_PER_BAR
        pos.beat_type = 4.0
        pos.ticks_per_beat = TICKS_PER_BEAT
        pos.beats_per_minute = BPM

    def _record(self, frames):
        if self.done.is_set() or not self.recording:
            return
        if not self.blocks and not self._starts(self.recorder):
            return
        self.blocks.append((bytes(self.left.get_buffer()), bytes(self.right.get_buffer())))
        if len(self.blocks) >= self.wanted:
            self.done.set()

    def take_from(self, start, periods, message):
        """Locates to `start` and rolls (None: stays stopped); records `periods` from
        the first period the player plays in, `message` sent at its first frame."""
        self.recorder.transport_stop()
        self.wait_for_roll = start is not None
        if start is not None:
            self.recorder.transport_locate(start)
        self.blocks = []
        self.wanted = periods
        self.done.clear()
        self.message = message
        self.recorder.set_freewheel(True)
        try:
            self.recording = True
            if start is not None:
                self.recorder.transport_start()
            if not self.done.wait(30):
                fail("recorded only %d of %d periods in 30 s" % (len(self.blocks), periods))
        finally:
            self.recording = False
            self.recorder.set_freewheel(False)
            self.recorder.transport_stop()
        left, right = array.array("f"), array.array("f")
        for l, r in self.blocks[:periods]:
            left.frombytes(l)
            right.frombytes(r)
        return left, right

    def silence(self):
        """Lets the last note end and waits until the player is silent again, so each
        take starts from rest."""
        for _ in range(20):
            left, right = self.take_from(None, int(1.0 * RATE) // PERIOD, bytes([0x80, 36, 0]))
            if max(abs(v) for v in list(left[-RATE // 4:]) + list(right[-RATE // 4:])) == 0.0:
                return
        fail("the player does not fall silent after its note ends")


def largest_difference(a, b):
    return max(max(abs(x - y) for x, y in zip(a[0], b[0])), max(abs(x - y) for x, y in zip(a[1], b[1])))


def main():
    with player_on_jack(sys.argv[1], TransportRig) as (rig, player):
        note = bytes([0x90, 36, 100])
        takes = {}
        for name, start in (("A", START), ("B", START + LATER), ("C", None)):
            rig.silence()
            takes[name] = rig.take_from(start, TAKE, note)
            level = max(abs(v) for v in takes[name][0])
            print("take %s: peak %.3f" % (name, level))
            if level < 0.05:
                fail("take %s is nearly silent" % name)
        if not player.running():
            fail("%s ended while playing (%s):\n%s" % (CLIENT, player.describe_exit(player.wait(0)), player.output()))

        same = largest_difference(takes["A"], takes["B"])
        apart = largest_difference(takes["A"], takes["C"])
        print("largest difference: A and B (7 beats apart) %.2g, A and C (own clock) %.3f" % (same, apart))
        if same > SAME:
            fail("two takes at the same beat phase differ by %.3g: the pump does not follow the transport" % same)
        if apart < APART:
            fail("the take on the player's own clock is the transport's (difference %.3g)" % apart)


if __name__ == "__main__":
    run_main(main)
