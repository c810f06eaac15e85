"""Checks the LV2 bundle as LV2 hosts read it.

Usage: lv2_bundle.py BUNDLE_DIR

Every Turtle file parses (serdi); the bundle validates against the LV2 schemas Debian
ships (sord_validate); lv2ls finds the plugin and lv2info describes its two audio
outputs, its MIDI input, every parameter of the engine's table with its name, symbol,
range and default, and the 63 presets; the bundle declares the three states.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import fail, run_main  # noqa: E402

URI = "https://telvoran.com/plugins/zundra808"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Terms of two vocabularies DPF writes that Debian ships no schema for: the validator
# can only call them undefined.
FOREIGN = ("http://moddevices.com/ns/mod#", "http://kxstudio.sf.net/ns/lv2ext/")


def parameter_table():
    """(name, symbol, default) of every parameter, from the engine's own table."""
    with open(os.path.join(ROOT, "engine", "Params.hpp")) as f:
        text = f.read()
    rows = re.findall(r'\{\s*"([^"]+)",\s*"([a-z_]+)",\s*([0-9.]+)f?', text)
    ids = re.search(r"enum ParamId[^{]*\{([^}]*)kParamCount", text)
    if not ids or not rows or len(rows) != len(re.findall(r"\bk\w+", ids.group(1))):
        fail("could not read the parameter table (%d rows)" % len(rows))
    return [(n, s, float(d)) for n, s, d in rows]


def first_program_values():
    """The values a new instance starts on and declares as defaults: the first program's."""
    with open(os.path.join(ROOT, "presets", "FactoryBank.hpp")) as f:
        row = re.search(r'\{\d+, "[^"]+", \{([^}]*)\}\}', f.read())
    return [float(v.strip().rstrip("f")) for v in row.group(1).split(",")]


def factory_names():
    with open(os.path.join(ROOT, "presets", "FactoryBank.hpp")) as f:
        return re.findall(r'\{\d+, "([^"]+)", \{', f.read())


def run(argv, env=None):
    p = subprocess.run(argv, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def check_syntax(bundle):
    files = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    if len(files) < 3:
        fail("expected manifest, plugin and preset files in %s, found %s" % (bundle, files))
    for path in files:
        status, _, err = run(["serdi", "-i", "turtle", "-o", "ntriples", "-q", path])
        if status != 0 or err.strip():
            fail("%s does not parse:\n%s" % (os.path.basename(path), err))


def schema_bundles():
    """The LV2 schema bundles Debian installs (lv2-dev), not its plugins."""
    found = []
    for schema in sorted(glob.glob("/usr/lib/lv2/*.lv2")):
        with open(os.path.join(schema, "manifest.ttl"), errors="replace") as f:
            if "lv2:Plugin" not in f.read():
                found.append(schema)
    return found


def check_schemas(bundle):
    schemas = [ttl for schema in schema_bundles() for ttl in glob.glob(os.path.join(schema, "*.ttl"))]
    if not schemas:
        fail("no LV2 schemas under /usr/lib/lv2 (package lv2-dev)")
    ours = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    _, out, err = run(["sord_validate"] + schemas + ours)
    # Each report is an "error:" line followed by the subject, predicate and object.
    lines = (out + err).splitlines()
    problems = []
    for i, line in enumerate(lines):
        if not line.startswith("error:"):
            continue
        context = " ".join(l.strip() for l in lines[i + 1:i + 5])
        if any(f in context or f in line for f in FOREIGN):
            continue
        problems.append(line + " " + context)
    if problems:
        fail("sord_validate reports:\n" + "\n".join(problems))


def check_description(bundle):
    # Only this bundle and the LV2 schemas, so nothing else installed interferes.
    with tempfile.TemporaryDirectory(prefix="z808-lv2path-") as path:
        os.symlink(os.path.abspath(bundle), os.path.join(path, os.path.basename(bundle)))
        for schema in schema_bundles():
            os.symlink(schema, os.path.join(path, os.path.basename(schema)))
        env = dict(os.environ, LV2_PATH=path)
        _, listed, _ = run(["lv2ls"], env)
        if listed.split() != [URI]:
            fail("lv2ls lists %r, expected only %s" % (listed.split(), URI))
        status, info, err = run(["lv2info", URI], env)
    if status != 0:
        fail("lv2info failed:\n%s" % err)

    if not re.search(r"Name:\s+ZUNDRA 808\n", info):
        fail("lv2info shows no name ZUNDRA 808")
    plugin_class = re.search(r"Class:\s+(.*)", info).group(1).strip()
    if plugin_class != "Instrument Plugin":
        fail("lv2info shows the class as %r: hosts will not list it as an instrument" % plugin_class)

    ports = []
    for block in re.split(r"\n\tPort \d+:\n", info)[1:]:
        types = re.findall(r"(?:Type:)?\s+(http://lv2plug.in/ns/\S+#\w+)", block.split("Symbol:")[0])
        field = lambda name: (re.search(name + r":\s+(.*)", block) or [None, None])[1]
        ports.append((types, field("Symbol"), field("Name"), field("Minimum"), field("Maximum"),
                      field("Default"), block))

    def has(types, suffix):
        return any(t.endswith(suffix) for t in types)

    audio_out = [p for p in ports if has(p[0], "#AudioPort") and has(p[0], "#OutputPort")]
    audio_in = [p for p in ports if has(p[0], "#AudioPort") and has(p[0], "#InputPort")]
    events_in = [p for p in ports if has(p[0], "#AtomPort") and has(p[0], "#InputPort")]
    controls = [p for p in ports if has(p[0], "#ControlPort") and has(p[0], "#InputPort")]
    if len(audio_out) != 2 or audio_in:
        fail("expected two audio outputs and no audio input, found %d and %d"
             % (len(audio_out), len(audio_in)))
    # lv2info does not show what an event port carries; the plugin's own file does.
    _, triples, _ = run(["sordi", os.path.join(bundle, "zundra808.ttl")])
    supports = "<http://lv2plug.in/ns/ext/atom#supports> <http://lv2plug.in/ns/ext/midi#MidiEvent>"
    if len(events_in) != 1 or supports not in triples:
        fail("expected one event input that takes MIDI, found %d inputs" % len(events_in))

    table = parameter_table()
    if len(controls) != len(table):
        fail("%d parameters, expected %d" % (len(controls), len(table)))
    starts = first_program_values()
    for (types, symbol, name, low, high, default, _), (tname, tsymbol, _), tdefault in zip(controls, table, starts):
        if (symbol, name) != (tsymbol, tname):
            fail("parameter %s (%s), expected %s (%s)" % (name, symbol, tname, tsymbol))
        if float(low) != 0.0 or float(high) != 1.0 or abs(float(default) - tdefault) > 1e-5:
            fail("%s ranges %s..%s with default %s, expected 0..1 with %g"
                 % (symbol, low, high, default, tdefault))

    presets = re.search(r"Presets:[ \t]*\n((?:\t {2,}\S.*\n)+)", info)
    names = sorted(n.strip() for n in presets.group(1).splitlines()) if presets else []
    expected = factory_names()
    if len(expected) != 63 or names != sorted(expected):
        fail("lv2info lists %d presets, expected the 63 factory programs; missing %s"
             % (len(names), sorted(set(expected) - set(names))))
    print("lv2info: 2 audio outputs, 1 MIDI input, %d parameters, %d presets"
          % (len(controls), len(names)))


def check_states(bundle):
    status, triples, err = run(["sordi", os.path.join(bundle, "presets.ttl")])
    if status != 0:
        fail("presets.ttl does not parse:\n%s" % err)
    for key in ("skin", "preset", "octave", "hostsync", "lowend", "quality", "keytrack", "bendrange", "midilearn"):
        if "<urn:distrho:%s>" % key not in triples:
            fail("the bundle declares no state \"%s\"" % key)


def main():
    bundle = sys.argv[1]
    check_syntax(bundle)
    check_schemas(bundle)
    check_description(bundle)
    check_states(bundle)


if __name__ == "__main__":
    run_main(main)
