"""One version and one domain, as CMake sets them, in the README and the LV2 bundle (the
CLAP and VST3 hosts and the standalone's --version check theirs).

    identity.py LV2_BUNDLE README VERSION DOMAIN
"""
import glob
import os
import re
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    if len(sys.argv) != 5:
        fail("usage: identity.py LV2_BUNDLE README VERSION DOMAIN")
    bundle, readme, version, domain = sys.argv[1:]
    major, minor, micro = (int(x) for x in version.split("."))

    with open(readme) as f:
        text = f.read()
    if "version %s," % version not in text:
        fail("the README does not say it is version %s" % version)
    if "https://%s" % domain not in text:
        fail("the README does not name %s" % domain)
    found = set(re.findall(r"\b\d+\.\d+\.\d+\b", text.split("\n## ")[0]))
    if found - {version}:
        fail("the README's opening names other versions: %s" % sorted(found - {version}))

    ttl = ""
    for path in sorted(glob.glob(os.path.join(bundle, "*.ttl"))):
        with open(path) as f:
            ttl += f.read()
    if not ttl:
        fail("no Turtle files in %s" % bundle)
    domains = set(re.findall(r"https?://([A-Za-z0-9.-]+)/", ttl))
    ours = {d for d in domains if "telvoran" in d}
    if ours != {domain}:
        fail("the LV2 bundle names %s, expected %s alone" % (sorted(ours), domain))
    if "<https://%s/plugins/zundra808>" % domain not in ttl:
        fail("the LV2 bundle has no home page on %s" % domain)
    # LV2 counts no major version; DPF adds 2 to the minor one for a release (odd is
    # unstable), so 2.1.0 is 3.0.
    if "lv2:minorVersion %d" % (minor + (2 if major > 0 else 0)) not in ttl or \
            "lv2:microVersion %d" % micro not in ttl:
        fail("the LV2 bundle's version is not %s" % version)
    print("version %s and %s in the README and the LV2 bundle" % (version, domain))
    print("PASS")


main()
