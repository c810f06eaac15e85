"""The Windows standalone under Wine with nothing to play through (no sound device at
all): it must not wait at a dialog box for someone to press OK, but say why in one line
and end with status 1.

Usage: standalone_no_audio.py WINDOWS_EXE"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from e2e import fail  # noqa: E402

EXE = sys.argv[1]
LINE = "ZUNDRA 808: cannot play: no JACK server, and no audio output could be opened"


def main():
    e2e.require_tools("wine", "wineboot")
    with tempfile.TemporaryDirectory(prefix="z808-wine-") as tmp:
        with e2e.virtual_display() as display:
            # A home without any ALSA set-up: on a machine without a sound card Wine's
            # audio driver then finds no device.
            env = e2e.program_env(DISPLAY=display, WINEPREFIX=os.path.join(tmp, "prefix"), HOME=tmp,
                                  WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            if os.path.exists("/dev/snd"):
                env["ALSA_CONFIG_PATH"] = os.path.join(tmp, "no-alsa.conf")
                open(env["ALSA_CONFIG_PATH"], "w").close()
            subprocess.run(["wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240)
            child = e2e.Child("zundra808.exe", ["wine", EXE], env, grace=10)
            try:
                status = child.wait(120)
                if status is None:
                    fail("still running after 120 s with nothing to play through (a dialog waiting?):\n%s"
                         % child.output())
                lines = [l for l in child.output().splitlines() if l.startswith("ZUNDRA 808:")]
                print("\n".join(lines))
                if status != 1:
                    fail("exit status %s, expected 1:\n%s" % (status, child.output()))
                if len(lines) != 1 or not lines[0].startswith(LINE):
                    fail("expected the one line \"%s ...\", got:\n%s" % (LINE, child.output()))
            finally:
                child.stop()


e2e.run_main(main)
