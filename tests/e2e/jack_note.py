"""Plays the standalone through a private JACK server and checks what comes out.

Usage: jack_note.py PLAYER EXPECTED_HZ [PROGRAM]

Starts `jackd -d dummy -r 48000 -p 256` under a name of its own, starts PLAYER, wires
its outputs to a recorder and a MIDI source to its input, optionally sends a program
change, then note 36 at velocity 100, and records 1.5 s of both outputs.

The take runs in JACK's freewheel mode: the server waits for every client each
period, so a busy machine cannot drop periods and bend the measured pitch. The ports,
the MIDI path and the engine are the same as in real time.
"""

import array
import contextlib
import errno
import os
import sys
import threading

import jack

from e2e import (Child, fail, jack_env, jack_server_name, machine_lock, run_main, virtual_display, wait_for,
                 correlation, rms, strongest_frequency)

RATE = 48000
PERIOD = 256
CLIENT = "ZUNDRA 808"
PRE_ROLL = 19         # periods (0.1 s) recorded before the first message: must be silence
PROGRAM_LEAD = 19     # periods between the program change and the note
RECORD = 1.5          # s recorded from the note on
SETTLE = 0.3          # s skipped before measuring: the pitch sweep and the click
TOLERANCE = 0.01


def retry_quietly(what, attempt, child):
    """Retries attempt() until it succeeds; libjack's complaint about each failed try
    is dropped (the child's log says more if it never succeeds)."""
    jack.set_error_function(lambda message: None)
    try:
        wait_for(what, attempt, 10, child)
    finally:
        jack.set_error_function(None)


def open_client(name, server, jackd):
    result = []

    def attempt():
        try:
            result.append(jack.Client(name, no_start_server=True, servername=server))
            return True
        except jack.JackOpenError:
            return False

    retry_quietly("the JACK server", attempt, jackd)
    return result[0]


def connect_all(client, pairs, player):
    """The player's ports exist a moment before it is active and can be connected."""
    def attempt():
        for source, destination in pairs:
            try:
                client.connect(source, destination)
            except jack.JackErrorCode as e:
                if e.code != errno.EEXIST:
                    return False
        return True

    retry_quietly("the ports of %s to accept connections" % CLIENT, attempt, player)


def start_jackd(server, env):
    """A dummy JACK server of its own name, at the rate and period the tests expect. It
    is given long to stop: killed before it unregisters, it keeps one of the machine's
    eight JACK server slots for good (only a server of the same name reclaims it)."""
    argv = ["jackd", "-n", server, "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)]
    return Child("jackd", argv, env, grace=30)


def start_on_jack(player_path, env, rig):
    """Starts the player and wires it to the (active) rig: outputs to the recorder,
    the MIDI source to its input."""
    player = Child("zundra808", [player_path], env)
    wait_for("the ports of %s" % CLIENT,
             lambda: len(rig.recorder.get_ports(CLIENT + ":")) >= 3, 30, player)
    wire(rig, player)
    return player


def wire(rig, player):
    connect_all(rig.recorder, [(CLIENT + ":audio_out_1", rig.left.name),
                               (CLIENT + ":audio_out_2", rig.right.name),
                               (rig.midi.name, CLIENT + ":events-in")], player)


class Rig:
    """A MIDI source and a stereo recorder as two clients, so the graph has no cycle:
    source -> player -> recorder, each run once per period in that order. The recorder
    counts periods; the source sends what is scheduled for the period it is in."""

    def __init__(self, server, jackd):
        self.source = open_client("z808-e2e-midi-%d" % os.getpid(), server, jackd)
        self.recorder = open_client("z808-e2e-rec-%d" % os.getpid(), server, jackd)
        self.midi = self.source.midi_outports.register("out")
        self.left = self.recorder.inports.register("left")
        self.right = self.recorder.inports.register("right")
        self.schedule = {}         # period -> MIDI message
        self.period = 0            # periods recorded so far
        self.wanted = 0
        self.left_blocks, self.right_blocks = [], []
        self.recording = False
        self.done = threading.Event()
        self.xruns = 0             # periods the server reported late, so far
        self.source.set_process_callback(self._send)
        self.recorder.set_process_callback(self._record)
        self.recorder.set_xrun_callback(self._xrun)
        self.source.activate()
        self.recorder.activate()

    def _send(self, frames):
        self.midi.clear_buffer()
        if self.recording:
            message = self.schedule.pop(self.period, None)
            if message is not None:
                self.midi.write_midi_event(0, message)

    def _xrun(self, delay):
        self.xruns += 1

    def _record(self, frames):
        if not self.recording or self.done.is_set():
            return
        self.left_blocks.append(bytes(self.left.get_buffer()))
        self.right_blocks.append(bytes(self.right.get_buffer()))
        self.period += 1
        if self.period >= self.wanted:
            self.done.set()

    def take(self, schedule, periods, freewheel=True):
        """Records `periods` periods, sending each scheduled message at the start of its
        period: in freewheel mode, or in real time where the wall clock matters (a note
        that should have ended by now). Returns left and right as float arrays."""
        self.schedule = dict(schedule)
        self.wanted = periods
        self.period = 0
        self.left_blocks, self.right_blocks = [], []
        self.done.clear()
        if freewheel:
            self.recorder.set_freewheel(True)
        try:
            self.recording = True
            if not self.done.wait(20):
                fail("recorded only %d of %d periods in 20 s" % (self.period, periods))
        finally:
            self.recording = False
            if freewheel:
                self.recorder.set_freewheel(False)
        left, right = array.array("f"), array.array("f")
        for block in self.left_blocks[:periods]:
            left.frombytes(block)
        for block in self.right_blocks[:periods]:
            right.frombytes(block)
        return left, right

    def close(self):
        for client in (self.source, self.recorder):
            try:
                client.deactivate()
                client.close()
            except jack.JackError:
                pass


@contextlib.contextmanager
def player_on_jack(player_path, make_rig=Rig):
    """A private JACK server, a rig of `make_rig(server, jackd)` and the player wired to
    it, on a private display; yields (rig, player). The rig is closed before the player
    quits cleanly; on failure the server's output is shown, and everything is stopped."""
    server = jack_server_name()
    env = jack_env(server)
    jackd = player = rig = None
    display = virtual_display()
    env["DISPLAY"] = display.__enter__()
    try:
        # libjack names a client's socket after the client alone, whatever the server,
        # so two "ZUNDRA 808" clients opening at once on different servers collide.
        with machine_lock("jack", 25):
            jackd = start_jackd(server, env)
            rig = make_rig(server, jackd)
            player = start_on_jack(player_path, env, rig)
        wait_for("the recorder's connections",
                 lambda: len(rig.recorder.get_all_connections(rig.left)) > 0, 10, player)
        yield rig, player
        rig.close()
        rig = None
        player.quit_cleanly(5)
    except (Exception, SystemExit):
        # The server's side of the story, for failures that start there.
        if jackd is not None:
            print("jackd output:\n%s" % jackd.output(), file=sys.stderr)
        raise
    finally:
        if rig is not None:
            rig.close()
        for child in (player, jackd):
            if child is not None:
                child.stop()
        display.__exit__(None, None, None)


def main():
    player_path = sys.argv[1]
    expected = float(sys.argv[2])
    program = int(sys.argv[3]) if len(sys.argv) > 3 else None

    with player_on_jack(player_path) as (rig, player):
        schedule = {}
        note_period = PRE_ROLL
        if program is not None:
            schedule[note_period] = bytes([0xC0, program])
            note_period += PROGRAM_LEAD
        schedule[note_period] = bytes([0x90, 36, 100])
        periods = note_period + int(RECORD * RATE) // PERIOD
        left, right = rig.take(schedule, periods)

        if not player.running():
            fail("zundra808 ended while playing (%s):\n%s"
                 % (player.describe_exit(player.wait(0)), player.output()))

        note_at = note_period * PERIOD
        quiet = max(abs(v) for v in list(left[:note_at]) + list(right[:note_at]))
        if quiet > 1e-6:
            fail("output before the note is not silent (peak %.3g)" % quiet)

        window = slice(note_at + int(SETTLE * RATE), len(left))
        for name, samples in (("audio_out_1", left), ("audio_out_2", right)):
            level = rms(samples[window])
            freq = strongest_frequency(samples[window], RATE)
            print("%s: rms %.3f, strongest component %.2f Hz (expected %.2f Hz)"
                  % (name, level, freq, expected))
            if level < 0.05:
                fail("%s is nearly silent (rms %.4f)" % (name, level))
            if abs(freq / expected - 1) > TOLERANCE:
                fail("%s plays %.2f Hz, expected %.2f Hz +-%d%%"
                     % (name, freq, expected, TOLERANCE * 100))

        # The factory programs widen the image with a short Haas delay, so the two
        # outputs are the same tone but not the same samples.
        same = correlation(left[window], right[window])
        print("correlation of the two outputs: %.4f" % same)
        if same < 0.9:
            fail("the two outputs do not carry the same tone (correlation %.3f)" % same)


if __name__ == "__main__":
    run_main(main)
