"""A program's manual page lists in OPTIONS exactly the options its --help lists, so the
two cannot drift apart. Only the option names are compared, not the prose.

    man_pages.py PROGRAM PAGE.1 [PROGRAM PAGE.1 ...]
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from e2e import fail  # noqa: E402

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9-]*)")


def help_options(program):
    """Options in the option column of --help: lines that start, indented, with a dash,
    up to the gap before the explanation."""
    p = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, errors="replace", timeout=60)
    if p.returncode != 0:
        fail("%s --help ended with status %d:\n%s" % (program, p.returncode, p.stdout))
    found = set()
    for line in p.stdout.splitlines():
        m = re.match(r"^\s+(-\S.*)$", line)
        if m:
            column = re.split(r"\s{2,}", m.group(1))[0]
            found.update(OPTION.findall(column))
    if not found:
        fail("%s --help lists no options" % program)
    return found


def page_options(page):
    """Options named on the tag line of each .TP in the page's OPTIONS section."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, in_options, tag_next = set(), False, False
    for line in lines:
        if line.startswith(".SH "):
            in_options = line[4:].strip().strip('"').upper() == "OPTIONS"
            continue
        if not in_options:
            continue
        if line.startswith(".TP"):
            tag_next = True
            continue
        if tag_next:
            tag_next = False
            plain = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
            found.update(OPTION.findall(plain))
    if not found:
        fail("%s has no options under .SH OPTIONS" % page)
    return found


def main():
    args = sys.argv[1:]
    if not args or len(args) % 2:
        fail("usage: man_pages.py PROGRAM PAGE.1 [PROGRAM PAGE.1 ...]")
    problems = []
    for program, page in zip(args[0::2], args[1::2]):
        name, page_name = os.path.basename(program), os.path.basename(page)
        in_help, in_page = help_options(program), page_options(page)
        for option in sorted(in_help - in_page):
            problems.append("%s is missing from %s (%s --help lists it)" % (option, page_name, name))
        for option in sorted(in_page - in_help):
            problems.append("%s is in %s but %s --help does not list it" % (option, page_name, name))
        print("%s: %d options, the same in --help and %s" % (name, len(in_help), page_name)
              if in_help == in_page else "%s: options differ from %s" % (name, page_name))
    if problems:
        fail("the manual pages differ from --help:\n  " + "\n  ".join(problems))


if __name__ == "__main__":
    e2e.run_main(main)
