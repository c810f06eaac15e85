"""A producer's session in Ardour, with the built LV2 or VST3 plugin, run headless by
Ardour's Lua session tool on its dummy audio backend.

    ardour_session.py lv2|vst3 BIN_DIR [pump]

Create a session with a MIDI track playing ZUNDRA 808 and a region of notes; reopen it
and bounce it with processing; load a factory preset through the host, set Tune and
Output, save; reopen in a new process, bounce again and save. Checked: the pitch of both
bounces, the preset's values, that every parameter and state survives the reopen, that
loading the preset returns within seconds, and that Ardour can automate every parameter.

With "pump": in the new session, a full PUMP whose own clock (Pump Rate at 30 BPM) is
nothing like the session's 120 BPM is bounced twice and once without the duck. Checked:
the two bounces are the same sample for sample, and every duck starts within 1 ms of a
beat of the session.

Each stage is its own ardour7-lua process (see session.lua) with a private HOME, so the
machine's Ardour settings play no part. The Lua tool now and then crashes by itself:
a stage that dies of a signal is run again from the session as it was before it.
"""

import base64
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from e2e import fail  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
LUA = os.path.join(HERE, "session.lua")
RATE = 48000
NAME = "ZUNDRA 808"
LV2_URI = "https://telvoran.com/plugins/zundra808"
FIRST_PROGRAM = "MIDNIGHT TRAP"
PRESET = "HARD TRAP"
# Tune for 55 Hz on note 36 (HARD TRAP's own gives 51.6 Hz, a lost value 30 Hz).
TUNE = 0.3766134
OUTPUT = 0.7
# Seconds a stage may take; loading a preset must take far less.
STAGE_SECONDS = 90
PRESET_SECONDS = 5.0
CRASH_RETRIES = 3


def source(path):
    with open(os.path.join(SOURCE, path)) as f:
        return f.read()


# The parameter names and a factory preset's values, read from the tables the plugin is
# built from.
PARAM_NAMES = re.findall(r'\{"([^"]+)", "\w+", [-0-9.e]+f\}', source("engine/Params.hpp"))


def preset_values(name):
    row = re.search(r'\{\d+, "%s", \{([^}]*)\}\}' % name, source("presets/FactoryBank.hpp"))
    return dict(zip(PARAM_NAMES, (float(v.strip().rstrip("f")) for v in row.group(1).split(","))))


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class Ardour:
    """ardour7-lua with a private home, and the plugin copied where Ardour looks."""

    def __init__(self, root, fmt, bin_dir):
        self.lua = shutil.which("ardour7-lua")
        if self.lua is None:
            fail("ardour7-lua is not installed (Debian package ardour)")
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.env = e2e.program_env(HOME=self.home,
                                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                                   LV2_PATH=os.path.join(self.home, ".lv2"))
        bundle = os.path.join(bin_dir, "zundra808." + fmt)
        if not os.path.isdir(bundle):
            fail("no plugin bundle at %s" % bundle)
        target = os.path.join(self.home, "." + fmt)
        os.makedirs(target)
        # cp -a keeps the build's times: Ardour's VST3 cache only trusts whole seconds.
        run(["cp", "-a", bundle, target])
        if fmt == "vst3":
            self.scan(os.path.join(target, os.path.basename(bundle)))

    def scan(self, bundle):
        """Ardour finds a VST3 plugin only once its scanner has indexed it."""
        scanners = glob.glob("/usr/lib/ardour*/ardour-vst3-scanner")
        if not scanners:
            fail("Ardour's ardour-vst3-scanner is not installed")
        env = dict(self.env, LD_LIBRARY_PATH=os.path.dirname(scanners[0]))
        out = run([scanners[0], "-f", bundle], env=env)
        if "Found Plugin: " + NAME not in out:
            fail("Ardour's VST3 scanner did not index the plugin:\n" + out)

    def stage(self, name, session_dir, *args):
        """Runs one stage of session.lua; returns its "Z808" report lines, split."""
        before = session_dir + ".before"
        if os.path.isdir(session_dir):
            shutil.rmtree(before, ignore_errors=True)
            shutil.copytree(session_dir, before, symlinks=True)
        for attempt in range(1, CRASH_RETRIES + 1):
            child = e2e.Child("ardour-" + name, [self.lua, LUA, name, session_dir] + list(args), self.env)
            try:
                status = child.wait(STAGE_SECONDS)
                output = child.output()
            finally:
                child.stop()
            lines = [l.split(" ", 2)[1:] for l in output.splitlines() if l.startswith("Z808 ")]
            failed = [l[1] for l in lines if l[0] == "FAIL"]
            if failed:
                fail("stage %s: %s\n%s" % (name, failed[0], tail(output)))
            if status is None:
                fail("stage %s did not finish within %d s (Ardour hung):\n%s"
                     % (name, STAGE_SECONDS, tail(output)))
            if status < 0 and attempt < CRASH_RETRIES:
                print("stage %s: ardour7-lua %s; running the stage again"
                      % (name, child.describe_exit(status)))
                shutil.rmtree(session_dir, ignore_errors=True)
                if os.path.isdir(before):
                    shutil.copytree(before, session_dir, symlinks=True)
                continue
            if status != 0 or ["DONE"] not in lines:
                fail("stage %s ended with %s:\n%s" % (name, child.describe_exit(status), tail(output)))
            return lines
        fail("unreachable")


def run(argv, env=None):
    p = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120)
    if p.returncode != 0:
        fail("%s failed (%d):\n%s" % (" ".join(argv), p.returncode, p.stdout))
    return p.stdout


def tail(text, n=30):
    return "\n".join(text.splitlines()[-n:])


def reported(lines, key):
    return [l[1] for l in lines if l[0] == key]


def parameters(lines):
    """PARAM lines: {name: value as printed (9 significant digits, a float exactly)}."""
    out = {}
    for rest in reported(lines, "PARAM"):
        value, name = rest.split(" ", 1)
        out[name] = value
    return out


def bounced(lines, label):
    """The two channels a bounce wrote, as lists of floats."""
    paths = [rest.split(" ", 1)[1] for rest in reported(lines, "BOUNCE") if rest.split(" ", 1)[0] == label]
    if len(paths) != 2:
        fail("the bounce %s wrote %d channel file(s), expected 2" % (label, len(paths)))
    return [read_wav(p) for p in paths]


def read_wav(path):
    """A mono WAV file of 32-bit floats, as Ardour writes its bounces."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail("%s is not a WAV file" % path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[1] != 1 or fmt[5] != 32 or fmt[2] != RATE:
        fail("%s: expected mono 32-bit float WAV at %d Hz, format %s" % (path, RATE, fmt))
    return list(struct.unpack("<%df" % (len(samples) // 4), samples[:len(samples) // 4 * 4]))


def check_pitch(what, channels, start, end, expected, low, high):
    for c, x in enumerate(channels):
        part = x[int(start * RATE):int(end * RATE)]
        level = e2e.rms(part)
        hz = e2e.strongest_frequency(part, RATE, low, high)
        print("%s, output %d: rms %.3f, %.2f Hz (expected %.2f)" % (what, c + 1, level, hz, expected))
        if level < 0.02:
            fail("%s: output %d is nearly silent (rms %g)" % (what, c + 1, level))
        if abs(hz / expected - 1.0) > 0.01:
            fail("%s: output %d plays %.2f Hz, expected %.2f" % (what, c + 1, hz, expected))


def check_song(what, channels):
    """The region: note 36 from 0 to 1.5 s, note 43 from 2 to 3 s, a chord from 3.5 s."""
    check_pitch(what + ", note 36", channels, 0.4, 1.45, 55.0, 35.0, 100.0)
    check_pitch(what + ", note 43", channels, 2.35, 2.95, 55.0 * 2 ** (7 / 12), 60.0, 150.0)
    for c, x in enumerate(channels):
        if e2e.rms(x[int(3.6 * RATE):int(4.4 * RATE)]) < 0.02:
            fail("%s: the chord is silent on output %d" % (what, c + 1))


def check_values(what, values, expected):
    if sorted(values) != sorted(PARAM_NAMES):
        fail("%s: Ardour reports the parameters %s" % (what, sorted(values)))
    for name in PARAM_NAMES:
        if abs(float(values[name]) - f32(expected[name])) > 1e-6:
            fail("%s: %s is %s, expected %.9g" % (what, name, values[name], f32(expected[name])))


def plugin_processor(session_file):
    root = ET.parse(session_file).getroot()
    for p in root.iter("Processor"):
        if p.get("name") == NAME and p.get("type") in ("lv2", "vst3"):
            return p
    fail("the saved session holds no %s processor" % NAME)


def check_automatable(session_file):
    controls = [c for c in plugin_processor(session_file).iter("Controllable") if c.get("name") in PARAM_NAMES]
    names = sorted({c.get("name") for c in controls})
    if len(names) != len(PARAM_NAMES):
        fail("the session lists %d of the %d parameters: %s" % (len(names), len(PARAM_NAMES), names))
    blocked = [c.get("name") for c in controls if "NotAutomatable" in (c.get("flags") or "")]
    if blocked:
        fail("Ardour cannot automate %d parameter(s): %s" % (len(blocked), ", ".join(blocked)))


def plugin_states(fmt, session_dir, session_file):
    """The plugin's three states as the saved session holds them."""
    if fmt == "vst3":
        chunk = plugin_processor(session_file).find(".//chunk")
        if chunk is None or not chunk.text:
            fail("the saved session holds no VST3 state")
        fields = base64.b64decode(chunk.text).split(b"\0")
        begin, end = fields.index(b"__dpf_state_begin__"), fields.index(b"__dpf_state_end__")
        pairs = fields[begin + 1:end]
        return {pairs[i].decode(): pairs[i + 1].decode() for i in range(0, len(pairs) - 1, 2)}
    states = sorted(glob.glob(os.path.join(session_dir, "plugins", "*", "state*", "state.ttl")),
                    key=lambda p: int(re.search(r"state(\d+)", p).group(1)))
    if not states:
        fail("the saved session holds no LV2 state")
    with open(states[-1]) as f:
        return dict(re.findall(r'<urn:distrho:(\w+)>\s+"([^"]*)"', f.read()))


# The session's tempo (Ardour's default), and how close to its beats a duck must start.
BEAT_SAMPLES = RATE // 2
ONSET_TOLERANCE = RATE // 1000


def duck_onsets(ducked, plain, region_start):
    """Where the ducked bounce first leaves the one without the duck, near each beat
    under a sounding note: {beat sample: onset sample}, in session samples."""
    onsets = {}
    first = -(-region_start // BEAT_SAMPLES) * BEAT_SAMPLES
    for beat in range(first, region_start + len(plain), BEAT_SAMPLES):
        at = beat - region_start
        lo, hi = max(0, at - 10 * ONSET_TOLERANCE), min(len(plain), at + 10 * ONSET_TOLERANCE)
        if e2e.rms(plain[lo:hi]) < 0.05:
            continue  # no note sounds here: nothing to duck
        apart = [i for i in range(lo, hi) if abs(ducked[i] - plain[i]) > 1e-4]
        onsets[beat] = region_start + apart[0] if apart else None
    return onsets


def check_pump(ardour, session):
    lines = ardour.stage("pump", session, "song")
    region_start = int(reported(lines, "REGION")[0].split()[0])
    first, second, plain = bounced(lines, "pumpA"), bounced(lines, "pumpB"), bounced(lines, "plain")
    for c in range(2):
        if first[c] != second[c]:
            differ = [i for i in range(len(first[c])) if first[c][i] != second[c][i]]
            fail("two bounces of the region differ on output %d in %d samples, first at %.4f s"
                 % (c + 1, len(differ), differ[0] / RATE))
    onsets = duck_onsets(first[0], plain[0], region_start)
    if len(onsets) < 6:
        fail("only %d beats of the region sound to check the ducks on" % len(onsets))
    for beat, onset in sorted(onsets.items()):
        if onset is None:
            fail("no duck within 10 ms of the beat at %.3f s" % (beat / RATE))
        print("beat at %.3f s: the duck starts %+.3f ms from it" % (beat / RATE, 1000.0 * (onset - beat) / RATE))
        if abs(onset - beat) > ONSET_TOLERANCE:
            fail("the duck at %.4f s misses the beat at %.3f s by more than 1 ms" % (onset / RATE, beat / RATE))
    print("two bounces identical; %d ducks on the session's beats" % len(onsets))


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("lv2", "vst3") or sys.argv[3:] not in ([], ["pump"]):
        fail("usage: ardour_session.py lv2|vst3 BIN_DIR [pump]")
    fmt, bin_dir = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="z808-ardour-%s-" % fmt)
    try:
        ardour = Ardour(root, fmt, bin_dir)
        session = os.path.join(root, "song")
        session_file = os.path.join(session, "song.ardour")

        created = ardour.stage("create", session, "song", fmt.upper(), LV2_URI if fmt == "lv2" else NAME)
        check_values("a new instance", parameters(created), preset_values(FIRST_PROGRAM))
        if sys.argv[3:] == ["pump"]:
            check_pump(ardour, session)
            return

        # Reopened, the session plays the first factory program; then the producer
        # picks a preset and sets Tune and Output.
        edit = ardour.stage("edit", session, "song", PRESET, repr(TUNE), repr(OUTPUT), "first")
        check_song("a new instance (MIDNIGHT TRAP)", bounced(edit, "first"))
        seconds = float(reported(edit, "PRESET_SECONDS")[0])
        print("loading preset %s took %.3f s" % (PRESET, seconds))
        if seconds > PRESET_SECONDS:
            fail("loading preset %s took %.1f s" % (PRESET, seconds))
        values = parameters(edit)
        check_values("preset %s with Tune and Output set" % PRESET, values,
                     dict(preset_values(PRESET), Tune=TUNE, Output=OUTPUT))
        states = plugin_states(fmt, session, session_file)
        if states.get("preset") != PRESET:
            fail("the saved \"preset\" state is %r, expected %r" % (states.get("preset"), PRESET))

        reopened = ardour.stage("reopen", session, "song", "second")
        again = parameters(reopened)
        lost = ["%s %s -> %s" % (n, values[n], again.get(n)) for n in PARAM_NAMES if again.get(n) != values[n]]
        if lost:
            fail("parameters changed by the reopen: " + "; ".join(lost))
        check_song("the reopened session (%s, Tune and Output set)" % PRESET, bounced(reopened, "second"))
        after = plugin_states(fmt, session, session_file)
        if after != states:
            fail("states changed by the reopen: %s -> %s" % (states, after))
        check_automatable(session_file)
        print("%s: %d parameters and states %s survive the reopen" % (fmt, len(again), after))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    e2e.run_main(main)
