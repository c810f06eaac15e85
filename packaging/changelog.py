"""Makes the Debian changelog and AppStream's release list from CHANGELOG.md, whose
newest entry must be the version CMake sets.

    changelog.py CHANGELOG.md VERSION "NAME <EMAIL>" OUT_DIR

writes OUT_DIR/changelog (Debian's format, not yet compressed) and OUT_DIR/releases.xml.
"""

import datetime
import os
import re
import sys
import textwrap
from xml.sax.saxutils import escape

HEADING = re.compile(r"^## (\d+(?:\.\d+)+) - (\d{4}-\d{2}-\d{2})\s*$")


def parse(path):
    """[(version, date, [(section, [item, ...]), ...]), ...], newest first."""
    releases = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            m = HEADING.match(line)
            if m:
                releases.append((m.group(1), datetime.date.fromisoformat(m.group(2)), []))
            elif not releases:
                continue
            elif line.startswith("### "):
                releases[-1][2].append((line[4:].strip(), []))
            elif line.startswith("- "):
                if not releases[-1][2]:
                    releases[-1][2].append(("", []))
                releases[-1][2][-1][1].append(line[2:].strip())
            elif line.startswith("  ") and releases[-1][2] and releases[-1][2][-1][1]:
                items = releases[-1][2][-1][1]
                items[-1] += " " + line.strip()
    return releases


def plain(text):
    return text.replace("`", "")


def debian_text(releases, maintainer):
    blocks = []
    for version, date, sections in releases:
        lines = ["zundra808 (%s) unstable; urgency=medium" % version, ""]
        for section, items in sections:
            if section:
                lines.append("  * %s:" % section)
            for item in items:
                lines.append(textwrap.fill(plain(item), width=78, initial_indent="    - ",
                                           subsequent_indent="      ", break_on_hyphens=False))
        stamp = datetime.datetime.combine(date, datetime.time(12, 0))
        lines += ["", " -- %s  %s +0000" % (maintainer, stamp.strftime("%a, %d %b %Y %H:%M:%S"))]
        blocks.append("\n".join(lines) + "\n")
    return "\n".join(blocks)


def appstream(releases):
    out = []
    for version, date, sections in releases:
        out.append('    <release version="%s" date="%s">' % (version, date.isoformat()))
        out.append("      <description>")
        out.append("        <ul>")
        for section, items in sections:
            for item in items:
                out.append("          <li>%s</li>" % escape(plain(item)))
        out.append("        </ul>")
        out.append("      </description>")
        out.append("    </release>")
    return "\n".join(out)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: changelog.py CHANGELOG.md VERSION 'NAME <EMAIL>' OUT_DIR")
    path, version, maintainer, out_dir = sys.argv[1:]
    releases = parse(path)
    if not releases:
        sys.exit("%s: no '## VERSION - YYYY-MM-DD' entry" % path)
    if releases[0][0] != version:
        sys.exit("%s: the newest entry is %s, but CMake's project() sets version %s; add an entry "
                 "for %s" % (path, releases[0][0], version, version))
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "changelog"), "w", encoding="utf-8") as f:
        f.write(debian_text(releases, maintainer))
    with open(os.path.join(out_dir, "releases.xml"), "w", encoding="utf-8") as f:
        f.write(appstream(releases) + "\n")


if __name__ == "__main__":
    main()
