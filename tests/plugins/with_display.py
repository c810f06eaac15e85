"""Runs a command with a private Xvfb as its display and passes on its exit status.

Usage: with_display.py COMMAND [ARG...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import Child, program_env, run_main, fail, virtual_display  # noqa: E402


def main():
    with virtual_display() as display:
        child = Child(os.path.basename(sys.argv[1]), sys.argv[1:], program_env(DISPLAY=display))
        try:
            status = child.wait(None)
            sys.stdout.write(child.output())
            if status != 0:
                fail("%s ended with %s" % (sys.argv[1], child.describe_exit(status)))
        finally:
            child.stop()


if __name__ == "__main__":
    run_main(main)
