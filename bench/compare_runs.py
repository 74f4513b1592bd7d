#!/usr/bin/python3
"""compare_runs: do two qvk runs of one case give the same results?

Compares the files two runs of qvk left in two directories (say one of a
new build and one of an older build, on copies of one case):
  qvk.out   every line outside the normal-mode table must be equal, save the
            closing time frame; rows of the mode tables (IR, Raman, sums)
            of one printed wavenumber may stand in another order (modes
            degenerate to the printed digits, of different species, sort
            by their unprinted digits); in the table the wavenumbers must be equal,
            and each set of modes of one printed wavenumber must span the
            same space: every mode of one run lies in the span of the
            other run's set to within what the printed five decimals allow.
            So modes may differ in sign and, inside a degenerate set, by any
            rotation.  The rows of the type-identification tables for modes
            below 1 cm-1 (translations and rotations, a numerically
            degenerate set whose mixing depends on the rounding of the
            eigensolver) are only noted when they differ.
  g98.out   every line outside the mode blocks equal; in the blocks the
            modes' labels and values, taken as a sorted list (the
            component rows, two decimals, are left to qvk.out, which holds
            the same modes with five).
  others    the other text files both runs wrote (the .eps pictures carry a
            date and are left out) must be equal.
A printed negative zero ("-0.0000") counts as zero everywhere.  Prints one
line per difference and a summary; exit status 1 on a difference.

  /usr/bin/python3 bench/compare_runs.py DIR_A DIR_B
"""

import os
import re
import sys

import numpy as np

MODE_ROW = re.compile(r"^ [xyz]  \S{1,2}\s+\d+ ")
HEADER = re.compile(r"^    root no\.")
G98_ROW = re.compile(r"^\s*\d+\s+\d+\s+-?\d+\.\d\d\s")
TIME_LINE = re.compile(r"^\*\* time used in qvk:")
FRAME = re.compile(r"^\*+$")
RIGID_ROW = re.compile(r"^    \S[^|]*\|\s+\d+ \|\s+(-?\d+\.\d\d) \|")
TABLE_ROW = re.compile(r"^\s+\d+ \| \S+\s+\|\s+\d+ \|\s+(-?[\d.]+) \|")
PRINTED = 5e-6  # half the last printed digit of a mode component


NEGATIVE_ZERO = re.compile(r"-(0\.0+)(?![0-9])")


def read(path):
    """The lines of a file, a printed negative zero ("-0.000") taken as zero."""
    with open(path, encoding="latin-1") as f:
        return [NEGATIVE_ZERO.sub(r" \1", line) for line in f.read().splitlines()]


def split_modes(lines):
    """The lines outside the mode table, and the table as (wavenumbers, rows) blocks."""
    rest, blocks, i = [], [], 0
    while i < len(lines):
        if HEADER.match(lines[i]):
            j = i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            wn = [float(x) for x in lines[j].split()]
            rows = []
            j += 1
            while j < len(lines) and (MODE_ROW.match(lines[j]) or not lines[j].strip() or lines[j].strip() == "1"):
                if MODE_ROW.match(lines[j]):
                    rows.append([float(x) for x in lines[j][11:].split()])
                j += 1
            blocks.append((wn, np.array(rows)))
            rest.append("<mode block>")
            i = j
        else:
            rest.append(lines[i])
            i += 1
    return rest, blocks


def without_time(lines):
    """The lines without the closing time line and its frame."""
    out = []
    for k, line in enumerate(lines):
        if TIME_LINE.match(line):
            continue
        if FRAME.match(line) and any(TIME_LINE.match(lines[j]) for j in (k - 1, k + 1) if 0 <= j < len(lines)):
            continue
        out.append(line)
    return out


def ties_sorted(lines):
    """Runs of table rows of one printed wavenumber, without their running
    number and sorted."""
    out, k = [], 0
    while k < len(lines):
        m = TABLE_ROW.match(lines[k])
        if not m:
            out.append(lines[k])
            k += 1
            continue
        e = k
        while e < len(lines) and TABLE_ROW.match(lines[e]) and TABLE_ROW.match(lines[e]).group(1) == m.group(1):
            e += 1
        out.extend(sorted(l.split("|", 1)[1] for l in lines[k:e]))
        k = e
    return out


def g98_modes(lines):
    """The lines outside the mode blocks of g98.out, and per mode its label
    and values as a sorted list."""
    rest, modes, k = [], [], 0
    while k < len(lines):
        if k + 1 < len(lines) and lines[k + 1].startswith(" Frequencies --"):
            labels = lines[k].split()
            values = []
            j = k + 1
            while j < len(lines) and "--" in lines[j]:
                values.append(lines[j].split("--")[1].split())
                j += 1
            for c, label in enumerate(labels):
                modes.append((label,) + tuple(v[c] for v in values))
            k = j
            continue
        if not G98_ROW.match(lines[k]) and not re.match(r"^\s+\d+(\s+\d+)*$", lines[k]) and \
                not lines[k].startswith(" Atom AN"):
            rest.append(lines[k])
        k += 1
    return rest, sorted(modes)


def modes_of(blocks):
    wn = [w for b in blocks for w in b[0]]
    vec = np.hstack([b[1] for b in blocks]) if blocks else np.zeros((0, 0))
    return np.array(wn), vec


def compare_modes(a, b, report):
    wa, va = modes_of(a)
    wb, vb = modes_of(b)
    if len(wa) != len(wb) or va.shape != vb.shape:
        report("mode tables of different sizes: %d and %d modes" % (len(wa), len(wb)))
        return
    if np.any(wa != wb):
        k = int(np.argmax(wa != wb))
        report("wavenumber of mode %d: %r and %r" % (k + 1, wa[k], wb[k]))
        return
    n = va.shape[0]
    # A mode of B inside the span of A's set: the residual of its least-squares
    # fit may come from the rounding of the printed components only.
    tol = 4.0 * PRINTED * np.sqrt(n) * 2.0
    k = 0
    while k < len(wa):
        e = k
        while e < len(wa) and wa[e] == wa[k]:
            e += 1
        sa, sb = va[:, k:e], vb[:, k:e]
        for x, y, name in ((sa, sb, "B in A"), (sb, sa, "A in B")):
            coef, *_ = np.linalg.lstsq(x, y, rcond=None)
            res = np.linalg.norm(y - x @ coef, axis=0)
            if res.max() > tol:
                report("modes %d-%d (%.5f cm-1): %s off by %.2e" % (k + 1, e, wa[k], name, res.max()))
        k = e
    return len(wa)


def main(argv):
    da, db = argv[1], argv[2]
    problems = []
    report = problems.append

    ra, ba = split_modes(read(os.path.join(da, "qvk.out")))
    rb, bb = split_modes(read(os.path.join(db, "qvk.out")))
    ra, rb = ties_sorted(without_time(ra)), ties_sorted(without_time(rb))
    if len(ra) != len(rb):
        report("qvk.out: %d and %d lines outside the mode table" % (len(ra), len(rb)))
    notes = []
    for k, (x, y) in enumerate(zip(ra, rb)):
        mx, my = RIGID_ROW.match(x), RIGID_ROW.match(y)
        if x != y and mx and my and abs(float(mx.group(1))) < 1.0 and abs(float(my.group(1))) < 1.0:
            notes.append("note: rigid-body row of a type table:\n  %s\n  %s" % (x, y))
        elif x != y:
            report("qvk.out line %d outside the mode table:\n  %s\n  %s" % (k + 1, x, y))
            if len(problems) > 20:
                break
    nmodes = compare_modes(ba, bb, report)

    names = sorted(set(os.listdir(da)) & set(os.listdir(db)))
    for name in names:
        pa, pb = os.path.join(da, name), os.path.join(db, name)
        if name in ("qvk.out",) or name.endswith(".eps") or not os.path.isfile(pa):
            continue
        la, lb = read(pa), read(pb)
        if name == "g98.out":
            la, lb = g98_modes(la), g98_modes(lb)
        if la != lb:
            k = next((i for i, (x, y) in enumerate(zip(la, lb)) if x != y), min(len(la), len(lb)))
            report("%s differs at line %d" % (name, k + 1))
    for p in notes + problems:
        print(p)
    print("%s: %d modes compared, %d files; %s%s" % (
        os.path.basename(os.path.normpath(db)), nmodes or 0, len(names),
        "same results" if not problems else "%d differences" % len(problems),
        " (%d notes)" % len(notes) if notes else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
