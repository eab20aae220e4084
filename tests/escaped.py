#!/usr/bin/env python3
"""The characters that a report escapes in a name, derived from Unicode's own
files (Debian: unicode-data, in /usr/share/unicode; another directory as the
first argument).

A terminal may draw each of these as nothing, as a space or as something
else, or act on it: every control (Cc), every format character (Cf), every
space but U+0020 (Zs) and the line and paragraph separators (Zl, Zp), every
Default_Ignorable_Code_Point, and every noncharacter. Each group lists only
what no group above it holds.

  escaped.py [DIR]           print gen.cpp's table ODD, group by group
  escaped.py --ranges [DIR]  print every escaped range as "lo hi" in hex,
                             merged and in order, for the unit test

Exit 3, with one line on stderr, where a file is missing.
"""
import os
import re
import sys

GROUPS = [
    ("Cc", "a control: C0, DEL or C1"),
    ("space", "a space other than U+0020, or the line or paragraph separator"),
    ("Cf", "a format character: bidi controls, joiners, invisible operators, tags, ..."),
    ("ignorable", "any other default-ignorable code point: fillers, variation selectors, ..."),
    ("nonchar", "a noncharacter: U+FDD0 to U+FDEF, and the last two of each plane"),
]


def read(directory, name):
    path = os.path.join(directory, name)
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError as e:
        sys.stderr.write("escaped.py: cannot read %s: %s\n" % (path, e.strerror))
        sys.exit(3)


def by_category(lines, wanted):
    """Code points whose general category is in `wanted`; a First/Last pair
    of lines stands for the range between them."""
    got, first = set(), None
    for line in lines:
        f = line.split(";")
        cp, name, cat = int(f[0], 16), f[1], f[2]
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        if cat in wanted:
            got.update(range(lo, cp + 1))
    return got


def by_property(lines, prop):
    got = set()
    for line in lines:
        m = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+)", line)
        if m and m.group(3) == prop:
            lo = int(m.group(1), 16)
            got.update(range(lo, int(m.group(2) or m.group(1), 16) + 1))
    return got


def ranges(points):
    out = []
    for cp in sorted(points):
        if out and out[-1][1] == cp - 1:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def groups(directory):
    data = read(directory, "UnicodeData.txt")
    sets = {
        "Cc": by_category(data, {"Cc"}),
        "space": by_category(data, {"Zs", "Zl", "Zp"}) - {0x20},
        "Cf": by_category(data, {"Cf"}),
        "ignorable": by_property(read(directory, "DerivedCoreProperties.txt"),
                                 "Default_Ignorable_Code_Point"),
        "nonchar": by_property(read(directory, "PropList.txt"), "Noncharacter_Code_Point"),
    }
    seen, out = set(), []
    for key, what in GROUPS:
        own = sets[key] - seen
        seen |= own
        out.append((what, ranges(own)))
    return out, seen


def main():
    args = sys.argv[1:]
    merged = args[:1] == ["--ranges"]
    directory = (args[1:] if merged else args)[:1] or ["/usr/share/unicode"]
    out, every = groups(directory[0])
    if merged:
        for lo, hi in ranges(every):
            print("%X %X" % (lo, hi))
        return
    for what, rs in out:
        print("    // %s" % what)
        row = "   "
        for lo, hi in rs:
            cell = " {0x%04X, 0x%04X}," % (lo, hi)
            if len(row) + len(cell) > 80:
                print(row)
                row = "   "
            row += cell
        print(row)


main()
