"""Makes the Wine prefix the Windows tests run in (the first start of Wine in a new
prefix takes seconds; every later one well under a second)."""

import os
import subprocess
import sys

prefix = sys.argv[1]
env = dict(os.environ, WINEPREFIX=prefix)
env.pop("DISPLAY", None)
subprocess.run(["wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, timeout=280)
subprocess.run(["wineserver", "--wait"], env=env, check=True, timeout=280)
if not os.path.isdir(os.path.join(prefix, "drive_c")):
    print("FAIL: no Wine prefix at %s" % prefix, file=sys.stderr)
    sys.exit(1)
print("PASS")
