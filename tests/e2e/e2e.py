"""Shared helpers for the end-to-end checks: child processes that never outlive the
test, and a small pure-Python spectrum (Debian's python3 has no numpy by default)."""

import cmath
import contextlib
import fcntl
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def run_main(main):
    """Runs main() with SIGTERM turned into an exception, so every finally block runs
    when CTest or a user stops the test."""
    def on_term(signum, frame):
        raise Failure("stopped by signal %d" % signum)
    signal.signal(signal.SIGTERM, on_term)
    try:
        main()
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        sys.exit(1)
    print("PASS")


def program_env(**overrides):
    """The environment for the programs under test: no display of the desktop's, so a
    run on a desktop opens no windows there and takes the same paths as on CI."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(overrides)
    return env


def require_tools(*names):
    for name in names:
        if not shutil.which(name):
            fail("%s is not installed" % name)


def jack_env(server, **overrides):
    """program_env() for a player on the private JACK server `server`, which this
    process's own JACK clients then use too; no server is ever started by a client."""
    os.environ.update(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
    return program_env(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1", **overrides)


@contextlib.contextmanager
def virtual_display():
    """A private Xvfb for the program's window; yields its DISPLAY value once the server
    listens (-displayfd picks a free number and writes it then). -noreset: by default the
    server resets when its last client leaves and drops a client still connecting at that
    moment, so a test's xdotool ending beside a starting player made the player's own
    XOpenDisplay fail now and then ("no display to open its window on")."""
    if not shutil.which("Xvfb"):
        fail("Xvfb is not installed")
    r, w = os.pipe()
    argv = ["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset", "-r", "-screen", "0", "1280x900x24"]
    if shutil.which("setpriv"):
        argv = ["setpriv", "--pdeathsig", "KILL", "--"] + argv
    proc = subprocess.Popen(argv, pass_fds=(w,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    try:
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        if not number.strip():
            fail("Xvfb did not start")
        yield ":" + number.decode().strip()
    finally:
        os.close(r)
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


class Child:
    """A started program with its output in a log file. The kernel sends it SIGKILL if
    this script dies without cleaning up (setpriv --pdeathsig)."""

    grace = 5  # seconds from SIGTERM to SIGKILL in stop()

    def __init__(self, name, argv, env, grace=5):
        self.name = name
        self.env = env
        self.grace = grace
        self.log = tempfile.NamedTemporaryFile(prefix="z808-%s-" % name, suffix=".log")
        if shutil.which("setpriv"):
            argv = ["setpriv", "--pdeathsig", "KILL", "--"] + argv
        try:
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                         stdout=self.log, stderr=subprocess.STDOUT)
        except OSError as e:
            self.log.close()
            fail("cannot start %s: %s" % (name, e))
        self.pid = self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def output(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def wait(self, timeout):
        """Exit status, or None if still running after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def terminate(self, timeout):
        """SIGTERM, then the exit status (None if it did not end in time)."""
        if self.running():
            os.kill(self.pid, signal.SIGTERM)
        return self.wait(timeout)

    def stop(self):
        """Ends the process whatever state it is in; for finally blocks."""
        if self.running():
            os.kill(self.pid, signal.SIGTERM)
            if self.wait(self.grace) is None:
                os.kill(self.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()

    def quit_cleanly(self, timeout=10):
        """SIGTERM, and a failure unless the program ends with status 0."""
        status = self.terminate(timeout)
        if status != 0:
            fail("%s did not quit cleanly on SIGTERM (%s):\n%s"
                 % (self.name, self.describe_exit(status), self.output()))

    def describe_exit(self, status):
        if status is None:
            return "still running"
        if status < 0:
            return "killed by %s" % signal.Signals(-status).name
        return "exit status %d" % status


@contextlib.contextmanager
def machine_lock(name, timeout):
    """Holds a lock shared by every test run of this user on this machine."""
    path = os.path.join(tempfile.gettempdir(), "z808-e2e-%s-%d.lock" % (name, os.getuid()))
    with open(path, "a") as f:
        wait_for("another test to let go of %s" % path, lambda: try_lock(f), timeout)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def try_lock(f):
    """Takes the open file's exclusive lock if no one holds it."""
    try:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def wait_for(what, predicate, timeout, child=None, interval=0.05):
    """Waits until predicate() is true, up to timeout seconds, asking every interval
    seconds (longer for a costly check, such as a screenshot); fails at once if the
    child it depends on has exited. `what` may be a function giving the text, for a
    message that says what was seen last."""
    deadline = time.monotonic() + timeout
    def said():
        return what() if callable(what) else what
    while not predicate():
        if child is not None and not child.running():
            fail("%s exited (%s) before %s:\n%s"
                 % (child.name, child.describe_exit(child.wait(0)), said(), child.output()))
        if time.monotonic() > deadline:
            fail("timed out after %g s waiting for %s" % (timeout, said()))
        time.sleep(interval)


def wait_for_value(what, read, holds, timeout, interval=0.05):
    """read() until holds(value), up to timeout seconds; the value. what(value) says
    what is awaited, with the value seen last."""
    seen = [None]

    def check():
        seen[0] = read()
        return holds(seen[0])
    wait_for(lambda: what(seen[0]), check, timeout, interval=interval)
    return seen[0]


def drop_earlier_data_folders(env):
    """APPDATA and USERPROFILE come before XDG_DATA_HOME when the program looks for its
    data folder: a test that gives it a folder of its own takes them out of env."""
    for name in ("APPDATA", "USERPROFILE"):
        env.pop(name, None)
    return env


_server_locks = []


def jack_server_name(timeout=300):
    """A name for a private JACK server, from a small pool shared by every test run of
    this user on this machine; it stays this process's until it ends. A server killed
    before it unregisters keeps one of the machine's eight JACK server slots until a
    server of the same name starts again, so names are reused, never made up afresh."""
    def free_slot():
        for slot in range(4):
            path = os.path.join(tempfile.gettempdir(), "z808-jack-server-%d-%d.lock" % (slot, os.getuid()))
            f = open(path, "a")
            if try_lock(f):
                _server_locks.append(f)
                return slot
            f.close()
        return None
    slot = wait_for_value(lambda _: "a free JACK server name", free_slot, lambda s: s is not None, timeout,
                          interval=0.1)
    return "z808-test-%d" % slot


def decimate(samples, factor):
    """Boxcar average and downsample: enough to look below 200 Hz cheaply."""
    return [sum(samples[i:i + factor]) / factor
            for i in range(0, len(samples) - factor + 1, factor)]


def _magnitude(windowed, rate, freq):
    step = cmath.exp(-2j * math.pi * freq / rate)
    z = 1 + 0j
    acc = 0j
    for v in windowed:
        acc += v * z
        z *= step
    return abs(acc)


def strongest_frequency(samples, rate, low=20.0, high=200.0):
    """Frequency of the strongest component between low and high Hz: a Hann-windowed
    scan on a 0.5 Hz grid, refined to 0.01 Hz around the best point."""
    factor = 16
    x = decimate(samples, factor)
    r = rate / factor
    n = len(x)
    windowed = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, v in enumerate(x)]
    coarse = [low + 0.5 * i for i in range(int((high - low) / 0.5) + 1)]
    best = max(coarse, key=lambda f: _magnitude(windowed, r, f))
    fine = [best - 0.5 + 0.01 * i for i in range(101)]
    return max(fine, key=lambda f: _magnitude(windowed, r, f))


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples)) if samples else 0.0


def correlation(a, b):
    num = sum(x * y for x, y in zip(a, b))
    den = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b))
    return num / den if den > 0 else 0.0
