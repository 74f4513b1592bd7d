#!/usr/bin/python3
"""restart_expect: checks a restart file that qvkdc rewrote, line by line, against the same
file written by the fixture generator's own layout writer (tests/tools/qvkfix.py).

The generator builds the model run (state "done", header family of qvkdc) with the options
given; the plan says, step by step, which flag and node name the file must hold and whether
the step's result was stored (a step without a stored result holds zeros).  Title, working
and scratch directory and date are taken from the file under test; everything else (header,
flag and name lines, every value in D20.10, every block header) must come out byte for byte.

usage: restart_expect.py FILE PLAN KEY=VALUE...
  PLAN       one line per step: flag, stored (0/1), the node name between bars (|node1   |)
  KEY=VALUE  options of qvkfix.build_fixture: molecule=water numderiv=2 vroaew=2
             dynfreq=0.0773,0.0856 progno=1 modes=all ...
Exit status 0 when the files agree; otherwise the first differences go to standard output.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import qvkfix  # noqa: E402


def options(pairs):
    kw = {}
    for p in pairs:
        key, value = p.split("=", 1)
        if key == "dynfreq":
            kw[key] = [float(v) for v in value.split(",")]
        elif key in ("numderiv", "progno", "calcno", "ramanew", "vroaew"):
            kw[key] = int(value)
        elif key == "cstep":
            kw[key] = float(value)
        else:
            kw[key] = value
    return kw


def main(argv):
    path, plan_path = argv[0], argv[1]
    fx = qvkfix.build_fixture(family="qvkdc", state="done", **options(argv[2:]))
    with open(path) as f:
        got = f.read().split("\n")
    if got and got[-1] == "":
        got.pop()
    fx.title = got[0].rstrip()
    fx.mydir = got[4]
    fx.tmpdir = got[5]
    fx.date = got[-1]

    flags, names, stored = [], [], []
    with open(plan_path) as f:
        for line in f:
            head, name, _ = line.split("|")
            flag, keep = head.split()
            flags.append(int(flag))
            stored.append(keep == "1")
            names.append(name)
    nd = fx.nd
    if len(flags) != len(fx.istepfl):
        print("plan has %d steps, the run %d" % (len(flags), len(fx.istepfl)))
        return 1
    fx.istepfl = np.array(flags)
    fx.nvmach = names
    for s, keep in enumerate(stored):
        if keep:
            continue
        c, p = s // nd, s % nd
        for arr in (fx.gradients, fx.dipols):
            arr[:, c, p] = 0.0
        for arr in (fx.pols, fx.gtenlao, fx.gtenao, fx.aten):
            arr[:, c, p, :] = 0.0

    want = qvkfix.restart_lines(fx)
    bad = 0
    if len(want) != len(got):
        print("%d lines, expected %d" % (len(got), len(want)))
        bad += 1
    for k, (a, b) in enumerate(zip(got, want)):
        if a != b:
            bad += 1
            if bad <= 8:
                print("line %d:\n  file     |%s|\n  expected |%s|" % (k + 1, a, b))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
