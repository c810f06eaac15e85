"""cmake --install into an empty folder puts the standalone, the render tool and the three
plugins where hosts look; and the README's line for a user install works as written.

    install.py BUILD_DIR README
"""

import os
import platform
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from e2e import fail  # noqa: E402

LV2_URI = "https://telvoran.com/plugins/zundra808"


def run(argv, env=None, cwd=None):
    p = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, errors="replace", timeout=300)
    if p.returncode != 0:
        fail("%s failed (%d):\n%s" % (" ".join(argv), p.returncode, p.stdout))
    return p.stdout


def check_files(where, files):
    for path, executable in files:
        full = os.path.join(where, path)
        if not os.path.isfile(full):
            fail("%s is missing after the install" % full)
        if executable and not os.access(full, os.X_OK):
            fail("%s is not executable" % full)
    print("%d files in place under %s" % (len(files), where))


def user_line(readme):
    """The README's one line that installs for the user alone."""
    with open(readme) as f:
        for line in f:
            if line.strip().startswith("cmake --install build --prefix ~/.local"):
                return line.strip()
    fail("the README has no line starting with 'cmake --install build --prefix ~/.local'")


def main():
    if len(sys.argv) != 3:
        fail("usage: install.py BUILD_DIR README")
    build, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
    arch = platform.machine()
    root = tempfile.mkdtemp(prefix="z808-install-")
    try:
        prefix = os.path.join(root, "prefix")
        os.makedirs(prefix)
        run(["cmake", "--install", build, "--prefix", prefix])
        check_files(prefix, [
            ("bin/zundra808", True),
            ("bin/zundra808-render", True),
            ("lib/lv2/zundra808.lv2/manifest.ttl", False),
            ("lib/lv2/zundra808.lv2/zundra808.so", False),
            ("lib/vst3/zundra808.vst3/Contents/%s-linux/zundra808.so" % arch, False),
            ("lib/clap/zundra808.clap", False),
        ])
        listed = run(["lv2ls"], env=dict(os.environ, LV2_PATH=os.path.join(prefix, "lib", "lv2")))
        if LV2_URI not in listed.split():
            fail("lv2ls does not find the installed LV2 plugin:\n" + listed)

        # The user's line, run from a folder holding the build as "build", in a fresh home.
        home = os.path.join(root, "home")
        work = os.path.join(root, "work")
        os.makedirs(home)
        os.makedirs(work)
        os.symlink(build, os.path.join(work, "build"))
        line = user_line(readme)
        print("running: " + line)
        run(["bash", "-c", line], env=dict(os.environ, HOME=home), cwd=work)
        check_files(home, [
            (".local/bin/zundra808", True),
            (".local/bin/zundra808-render", True),
            (".lv2/zundra808.lv2/zundra808.so", False),
            (".vst3/zundra808.vst3/Contents/%s-linux/zundra808.so" % arch, False),
            (".clap/zundra808.clap", False),
        ])
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    e2e.run_main(main)
