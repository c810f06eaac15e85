"""The same note through the Linux plugin in the Linux host and through the Windows
plugin in the Windows host under Wine: the two renders must agree sample for sample
within 1e-5 (the two builds differ only in their C libraries' maths)."""

import array
import os
import subprocess
import sys
import tempfile

linux_host, linux_module, windows_host, windows_module = sys.argv[1:5]
for path in (linux_host, linux_module):
    if not os.path.exists(path):
        print("FAIL: %s is missing: build the Linux tree first (tools/test-windows.sh does)" % path,
              file=sys.stderr)
        sys.exit(1)


def render(argv, out):
    r = subprocess.run(argv + ["--render", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=240)
    if r.returncode != 0:
        print("FAIL: %s\n%s" % (" ".join(argv), r.stdout), file=sys.stderr)
        sys.exit(1)
    samples = array.array("f")
    with open(out, "rb") as f:
        samples.frombytes(f.read())
    return samples


with tempfile.TemporaryDirectory(prefix="z808-compare-") as tmp:
    linux = render([linux_host, linux_module], os.path.join(tmp, "linux.raw"))
    windows = render(["wine", windows_host, windows_module], os.path.join(tmp, "windows.raw"))

if len(linux) != len(windows) or not linux:
    print("FAIL: %d samples on Linux, %d on Windows" % (len(linux), len(windows)), file=sys.stderr)
    sys.exit(1)
peak = max(abs(x) for x in linux)
worst = max(abs(a - b) for a, b in zip(linux, windows))
print("%d samples, peak %.4f, largest difference %.3g" % (len(linux), peak, worst))
if peak < 0.05:
    print("FAIL: the Linux render is silent", file=sys.stderr)
    sys.exit(1)
if worst >= 1e-5:
    print("FAIL: the Windows render differs by %.3g (limit 1e-5)" % worst, file=sys.stderr)
    sys.exit(1)
print("PASS")
