"""The standalone's command line, and the connections it makes when it starts.

Usage: standalone_cli.py PLAYER VERSION options|connect|native

options: --help and --version answer without a display or an audio device and exit
with 0; an unknown option is refused with one line and status 2 before anything opens.
connect: on a private JACK server (the dummy driver gives it system playback ports)
with a MIDI source marked as hardware, the player wires its outputs to the playback
ports and the source to its MIDI input by itself; with --no-connect it leaves every
port alone.
native: with no JACK server it says in one line what it plays through (SDL2's dummy
driver here, PulseAudio made unreachable) and nothing else, even with FIFOs where its
preset and settings files belong (which must not keep its window from opening); when
no back end opens, one line names the ones it tried.
"""

import contextlib
import os
import subprocess
import sys
import tempfile

import jack

from e2e import drop_earlier_data_folders, Child, fail, jack_server_name, machine_lock, program_env, run_main, virtual_display, wait_for
from editor_window import x11
from jack_note import CLIENT, open_client, start_jackd


PATIENCE = 40  # s; a loaded machine may take this long to open a window


def run(player, args, env):
    return subprocess.run([player] + args, env=env, capture_output=True, text=True, timeout=20)


def options(player, version):
    # No display and no JACK server: none is needed to answer.
    env = program_env(JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(), JACK_NO_START_SERVER="1")
    r = run(player, ["--help"], env)
    if r.returncode != 0 or not r.stdout.startswith("Usage: zundra808") or "--no-connect" not in r.stdout:
        fail("--help: status %d, output %r, errors %r" % (r.returncode, r.stdout, r.stderr))
    if r.stderr:
        fail("--help wrote to standard error: %r" % r.stderr)

    r = run(player, ["--version"], env)
    if r.returncode != 0 or r.stdout != "ZUNDRA 808 %s\n" % version or r.stderr:
        fail("--version: status %d, output %r, errors %r" % (r.returncode, r.stdout, r.stderr))

    for args in (["--bogus"], ["-x"], ["--no-connect", "extra"], ["--help=yes"]):
        r = run(player, args, env)
        lines = r.stderr.splitlines()
        if r.returncode != 2 or r.stdout or len(lines) != 1 or "see --help" not in lines[0]:
            fail("%s: expected one line and status 2, got status %d, output %r, errors %r"
                 % (" ".join(args), r.returncode, r.stdout, r.stderr))
        print("%s: %s" % (" ".join(args), lines[0]))


def connections(client, port):
    try:
        return sorted(p.name for p in client.get_all_connections(port))
    except jack.JackError:
        return None


def connect(player_path):
    server = jack_server_name()
    env = program_env(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
    os.environ.update(JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
    jackd = keys = None
    try:
        jackd = start_jackd(server, env)
        keys = open_client("z808-e2e-keys-%d" % os.getpid(), server, jackd)
        source = keys.midi_outports.register("out", is_physical=True)
        keys.activate()
        wanted = {
            CLIENT + ":audio_out_1": ["system:playback_1"],
            CLIENT + ":audio_out_2": ["system:playback_2"],
            CLIENT + ":events-in": [source.name],
        }

        def own_connections():
            return {p: connections(keys, p) for p in wanted}

        with player_on_display(player_path, [], env) as player:
            wait_for("the player's own connections %s" % wanted, lambda: own_connections() == wanted, PATIENCE, player)
            print("connected by itself: %s" % wanted)
            player.quit_cleanly(10)
            said = 'ZUNDRA 808: playing through JACK server "%s" as "%s" (' % (server, CLIENT)
            if not player.output().startswith(said):
                fail("expected a line naming the JACK server, got %r" % player.output())
            print(player.output().strip())

        # Its window is open by now, which happens after it would have connected.
        with player_on_display(player_path, ["--no-connect"], env) as player:
            found = own_connections()
            if any(c != [] for c in found.values()):
                fail("--no-connect still connected: %s" % found)
            print("with --no-connect nothing is connected: %s" % found)
            player.quit_cleanly(10)
    finally:
        if keys is not None:
            keys.deactivate()
            keys.close()
        if jackd is not None:
            jackd.stop()


@contextlib.contextmanager
def player_on_display(player_path, args, env):
    """The player on a display of its own (Xvfb resets as its last client leaves), once
    its window is open."""
    with virtual_display() as display:
        env = dict(env, DISPLAY=display)
        player = None
        try:
            # libjack names a client's socket after the client alone, so two players
            # opening at once on different servers collide.
            with machine_lock("jack", 60):
                player = Child("zundra808", [player_path] + args, env)
                wait_for("its window", lambda: x11(env, "xdotool", "search", "--name", CLIENT).stdout.strip(),
                         PATIENCE, player)
            yield player
        finally:
            if player is not None:
                player.stop()


def native(player_path):
    # Neither JACK nor PulseAudio answers, on any machine.
    data = tempfile.TemporaryDirectory(prefix="z808-e2e-data-")
    os.mkdir(os.path.join(data.name, "ZUNDRA808"))
    for name in ("presets.txt", "settings.txt"):
        os.mkfifo(os.path.join(data.name, "ZUNDRA808", name))
    env = program_env(JACK_DEFAULT_SERVER="z808-e2e-none-%d" % os.getpid(), JACK_NO_START_SERVER="1",
                      PULSE_SERVER="unix:/nonexistent/z808", SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=data.name)
    drop_earlier_data_folders(env)
    with data, player_on_display(player_path, [], env) as player:
        player.quit_cleanly(10)
        if player.output() != "ZUNDRA 808: no JACK server; playing through SDL2 (dummy)\n":
            fail("expected one line naming SDL2's dummy driver, got %r" % player.output())
        print(player.output().strip())

    with virtual_display() as display:
        player = Child("zundra808", [player_path], dict(env, DISPLAY=display, SDL_AUDIODRIVER="z808-none"))
        try:
            status = player.wait(PATIENCE)
            lines = player.output().splitlines()
            if status != 1 or len(lines) != 1 or not all(w in lines[0] for w in ("JACK", "PulseAudio", "SDL2")):
                fail("expected status 1 and one line naming JACK, PulseAudio and SDL2, got %s: %r"
                     % (player.describe_exit(status), player.output()))
            print(lines[0])
        finally:
            player.stop()


def main():
    player, version, mode = sys.argv[1:4]
    if mode == "options":
        options(player, version)
    elif mode == "native":
        native(player)
    else:
        connect(player)


if __name__ == "__main__":
    run_main(main)
