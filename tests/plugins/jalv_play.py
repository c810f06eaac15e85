"""Plays the LV2 plugin in jalv, a real LV2 host, on a private JACK server.

Usage: jalv_play.py note|preset|editor BUNDLE_DIR

note:   note 36 comes out of both outputs at 55 Hz (the default Tune).
preset: jalv loads the bundle's preset "HARD TRAP"; its controls then hold the values
        of that factory program, and note 36 sounds at 30 * 5^0.34 Hz.
editor: jalv.gtk3 shows the editor under Xvfb, and SIGTERM ends it cleanly.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e import Child, fail, jack_server_name, program_env, run_main, virtual_display, wait_for  # noqa: E402
from jack_note import PERIOD, RATE, RECORD, SETTLE, Rig, connect_all, start_jackd  # noqa: E402
from e2e import correlation, rms, strongest_frequency  # noqa: E402

URI = "https://telvoran.com/plugins/zundra808"
ROOT = os.path.dirname(os.path.dirname(HERE))
HARD_TRAP = 4                     # program number of "HARD TRAP"
PRE_ROLL = 19


def factory_row(program):
    with open(os.path.join(ROOT, "presets", "FactoryBank.hpp")) as f:
        rows = re.findall(r'\{\d+, "([^"]+)", \{([^}]*)\}\}', f.read())
    name, values = rows[program]
    return name, [float(v.strip().rstrip("f")) for v in values.split(",")]


def symbols():
    with open(os.path.join(ROOT, "engine", "Params.hpp")) as f:
        return re.findall(r'\{\s*"[^"]+",\s*"([a-z_]+)",', f.read())


class Jalv(Child):
    """jalv with its command console on a pipe."""

    def __init__(self, name, argv, env):
        self.name = name
        self.log = tempfile.NamedTemporaryFile(prefix="z808-%s-" % name, suffix=".log")
        if shutil.which("setpriv"):
            argv = ["setpriv", "--pdeathsig", "KILL", "--"] + argv
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        Child.stop(self)


def controls(jalv, count):
    """Asks jalv for its control values and waits until all of them are printed."""
    mark = len(jalv.output())
    jalv.command("controls")
    found = {}

    def complete():
        found.clear()
        for symbol, value in re.findall(r"^([a-z_]+) = (-?[0-9.]+)$", jalv.output()[mark:], re.M):
            found[symbol] = float(value)
        return len(found) >= count

    wait_for("jalv's control values", complete, 10, jalv)
    return found


def play(rig, client, expected):
    schedule = {PRE_ROLL: bytes([0x90, 36, 100])}
    periods = PRE_ROLL + int(RECORD * RATE) // PERIOD
    left, right = rig.take(schedule, periods)
    note_at = PRE_ROLL * PERIOD
    quiet = max(abs(v) for v in list(left[:note_at]) + list(right[:note_at]))
    if quiet > 1e-6:
        fail("output before the note is not silent (peak %.3g)" % quiet)
    window = slice(note_at + int(SETTLE * RATE), len(left))
    for name, samples in (("left", left), ("right", right)):
        level = rms(samples[window])
        freq = strongest_frequency(samples[window], RATE)
        print("%s: rms %.3f, strongest component %.2f Hz (expected %.2f Hz)" % (name, level, freq, expected))
        if level < 0.05:
            fail("%s output is nearly silent (rms %.4f)" % (name, level))
        if abs(freq / expected - 1) > 0.01:
            fail("%s output plays %.2f Hz, expected %.2f Hz" % (name, freq, expected))
    same = correlation(left[window], right[window])
    if same < 0.9:
        fail("the two outputs do not carry the same tone (correlation %.3f)" % same)


def preset_as_session(bundle, program, root):
    """The bundle's preset as a jalv session folder (what `jalv -l` reads).

    jalv's own "preset URI" command cannot take this plugin's URI (its pattern stops at
    the dot of the domain), so the preset reaches jalv the way a saved session does:
    its statements, copied from the bundle, under the session file's name."""
    folder = os.path.join(root, "session")
    os.mkdir(folder)
    state = os.path.join(folder, "state.ttl")
    triples = subprocess.run(["sordi", "-o", "ntriples", os.path.join(bundle, "presets.ttl")],
                             capture_output=True, text=True).stdout.splitlines()
    subject = "<%s#preset%03d>" % (URI, program + 1)
    # The preset's own statements and those of the blank nodes it points to.
    keep, nodes = [], set()
    for line in triples:
        if line.startswith(subject + " "):
            keep.append(line.replace(subject, "<file://%s>" % state, 1))
            nodes.update(re.findall(r"(_:\w+) \.$", line))
    for line in triples:
        if line.split(" ", 1)[0] in nodes:
            keep.append(line)
    if len(keep) < 22:
        fail("the bundle has no preset %s" % subject)
    keep.append("<file://%s> <http://lv2plug.in/ns/lv2core#appliesTo> <%s> ." % (state, URI))
    keep.append("<file://%s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> "
                "<http://lv2plug.in/ns/ext/presets#Preset> ." % state)
    with open(state, "w") as f:
        f.write("\n".join(keep) + "\n")
    with open(os.path.join(folder, "manifest.ttl"), "w") as f:
        f.write("<state.ttl> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                "    <http://lv2plug.in/ns/lv2core#appliesTo> <%s> ;\n"
                "    <http://www.w3.org/2000/01/rdf-schema#seeAlso> <state.ttl> .\n" % URI)
    return folder


def lv2_path(bundle, root):
    os.symlink(os.path.abspath(bundle), os.path.join(root, os.path.basename(bundle)))
    return root


def run_audio(mode, bundle):
    server = jack_server_name()
    client = "z808-jalv-%d" % os.getpid()
    with tempfile.TemporaryDirectory(prefix="z808-lv2path-") as path, \
            tempfile.TemporaryDirectory(prefix="z808-jalv-session-") as sessions:
        env = program_env(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1",
                          LV2_PATH=lv2_path(bundle, path))
        os.environ.update(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
        jackd = jalv = rig = None
        try:
            jackd = start_jackd(server, env)
            rig = Rig(server, jackd)
            # jalv prints through stdio: unbuffered, so its answers reach the log at once.
            argv = ["stdbuf", "-o0", "jalv", "-n", client, "-x"]
            if mode == "preset":
                argv += ["-l", preset_as_session(bundle, HARD_TRAP, sessions)]
            jalv = Jalv("jalv", argv + [URI], env)
            wait_for("jalv's ports", lambda: len(rig.recorder.get_ports(client + ":")) >= 3, 10, jalv)
            rig.source.activate()
            rig.recorder.activate()
            connect_all(rig.recorder, [(client + ":lv2_audio_out_1", rig.left.name),
                                       (client + ":lv2_audio_out_2", rig.right.name),
                                       (rig.midi.name, client + ":lv2_events_in")], jalv)
            wait_for("the recorder's connections",
                     lambda: len(rig.recorder.get_all_connections(rig.left)) > 0, 10, jalv)

            expected = 30 * 5 ** 0.3766134
            if mode == "preset":
                name, values = factory_row(HARD_TRAP)
                got = controls(jalv, len(values))
                for symbol, value in zip(symbols(), values):
                    if abs(got.get(symbol, -1) - value) > 1e-5:
                        fail("after preset %s, %s is %s, the program sets %g" % (name, symbol, got.get(symbol), value))
                print("preset %s: all %d controls equal the program" % (name, len(values)))
                expected = 30 * 5 ** values[0]
            play(rig, client, expected)
            if not jalv.running():
                fail("jalv ended while playing:\n%s" % jalv.output())
        except (Exception, SystemExit):
            if jalv is not None:
                print("jalv output:\n%s" % jalv.output(), file=sys.stderr)
            raise
        finally:
            if rig is not None:
                rig.close()
            for child in (jalv, jackd):
                if child is not None:
                    child.stop()


def run_editor(bundle):
    server = jack_server_name()
    client = "z808-jalv-%d" % os.getpid()
    with tempfile.TemporaryDirectory(prefix="z808-lv2path-") as path, virtual_display() as display:
        env = program_env(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1",
                          LV2_PATH=lv2_path(bundle, path), DISPLAY=display)
        jackd = jalv = None
        try:
            jackd = start_jackd(server, env)
            wait_for("the JACK server", lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True)
                     .returncode == 0, 10, jackd)
            jalv = Child("jalv.gtk3", ["jalv.gtk3", "-n", client, "-x", URI], env)

            # The editor is a 980 x 750 X11 window inside jalv's; it has drawn once the
            # screen shows its many colours there.
            def editor_drawn():
                tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env,
                                      capture_output=True, text=True).stdout
                at = re.search(r"\b980x750\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)
                if at is None:
                    return False
                crop = "980x750+%s+%s" % at.groups()
                colours = subprocess.run(["convert", "x:root", "-crop", crop, "-format", "%k", "info:"], env=env,
                                         capture_output=True, text=True).stdout.strip()
                return colours.isdigit() and int(colours) > 200

            wait_for("the editor's window and its first frames", editor_drawn, 60, jalv)
            if not jalv.running():
                fail("jalv.gtk3 ended with the editor open:\n%s" % jalv.output())
            status = jalv.terminate(10)
            if status != 0:
                fail("jalv.gtk3 did not end cleanly on SIGTERM (%s):\n%s"
                     % (jalv.describe_exit(status), jalv.output()))
            print("the editor opened in jalv.gtk3 and closed with it")
        finally:
            for child in (jalv, jackd):
                if child is not None:
                    child.stop()


def main():
    mode, bundle = sys.argv[1], sys.argv[2]
    if mode == "editor":
        run_editor(bundle)
    else:
        run_audio(mode, bundle)


if __name__ == "__main__":
    run_main(main)
