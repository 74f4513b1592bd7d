#!/usr/bin/python3
"""Writes the input of one quantum-chemistry program for a structure of qvkfix (tests of qvkdefine).

  water_inputs.py OUTDIR PROGRAM [--molecule water] [--symmetry c2v] [--turn DEG] [--energy E]
                 [--route TEXT] [--title TEXT] [--inline] [--stale S]
PROGRAM: tm (control, coord; with --inline the atoms stand in the $coord group of control itself and
coord is written only with --stale, holding the structure scaled by S: a file Turbomole does not read),
dalton (molecule.mol, molecule.dal), g03 (gaussian.com with the route
TEXT, default "#p hf/sto-3g Force", its lines separated by newlines, and the title TEXT), adf (adf.in),
molp (molpro.in).  --turn rotates the structure about x by DEG degrees first.  --energy writes a
job.last with the Turbomole energy line.  model.coord holds the structure as written (bohr).  Lengths: bohr for Turbomole and Dalton, Angstrom
(bohr x 0.5291772086073878, ten decimals) for the others.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import qvkfix  # noqa: E402

BOHR2ANG = 0.5291772086073878


def main():
    p = argparse.ArgumentParser()
    p.add_argument("outdir")
    p.add_argument("program", choices=["tm", "dalton", "g03", "adf", "molp"])
    p.add_argument("--molecule", default="water")
    p.add_argument("--symmetry", default="c2v")
    p.add_argument("--turn", type=float, default=0.0)
    p.add_argument("--energy", type=float)
    p.add_argument("--route", default="#p hf/sto-3g Force")
    p.add_argument("--title", default="structure for qvkdefine")
    p.add_argument("--inline", action="store_true")
    p.add_argument("--stale", type=float)
    a = p.parse_args()
    atoms = qvkfix.MOLECULES[a.molecule][0]()
    t = math.radians(a.turn)
    atoms = [(s, x, y * math.cos(t) - z * math.sin(t), y * math.sin(t) + z * math.cos(t)) for s, x, y, z in atoms]
    os.makedirs(a.outdir, exist_ok=True)

    def put(name, lines):
        with open(os.path.join(a.outdir, name), "w") as f:
            f.write("\n".join(lines) + "\n")

    # The structure as given, for the model of the single points.
    put("model.coord", ["$coord"] + ["%24.16f%24.16f%24.16f      %s" % (x, y, z, s.lower()) for s, x, y, z in atoms]
        + ["$end"])
    ang = [(s, x * BOHR2ANG, y * BOHR2ANG, z * BOHR2ANG) for s, x, y, z in atoms]
    if a.program == "tm":
        def group(f):
            return ["$coord"] + ["%20.14f%20.14f%20.14f      %s" % (f * x, f * y, f * z, s.lower())
                                 for s, x, y, z in atoms]
        if not a.inline or a.stale is not None:
            put("coord", group(a.stale if a.inline else 1.0) + ["$end"])
        put("control", ["$title", "water for qvkdefine", "$symmetry " + a.symmetry]
            + (group(1.0) if a.inline else ["$coord    file=coord"]) + ["$end"])
    elif a.program == "dalton":
        lines = ["BASIS", "cc-pVDZ", "structure for qvkdefine", "written by the test"]
        kinds = []
        for s, *_ in atoms:
            if s not in kinds:
                kinds.append(s)
        lines.append("%5d  0 0" % len(kinds))
        z = {"H": 1, "C": 6, "N": 7, "O": 8}
        for k in kinds:
            group = [t for t in atoms if t[0] == k]
            lines.append("%9d.%5d" % (z[k], len(group)))
            for i, (s, x, y, zz) in enumerate(group):
                lines.append("%-4s%20.12f%20.12f%20.12f" % (s + str(i + 1), x, y, zz))
        put("molecule.mol", lines)
        put("molecule.dal", ["**DALTON INPUT", ".RUN WAVE FUNCTIONS", "**WAVE FUNCTIONS", ".HF", "*END OF INPUT"])
    elif a.program == "g03":
        put("gaussian.com", ["%chk=water.chk"] + a.route.split("\n") + ["", a.title, "", "0 1"]
            + ["%-4s%18.10f%18.10f%18.10f" % t for t in ang] + [""])
    elif a.program == "adf":
        put("adf.in", ["#!/bin/sh", "$ADFBIN/adf << eor", "Title structure for qvkdefine", "Units",
                       "  length Angstrom", "End", "Atoms"]
            + ["  %-3s%18.10f%18.10f%18.10f" % t for t in ang]
            + ["End", "Basis", " Type DZP", "End", "Integration 6.0", "SCF", " converge 1.0e-6 1.0e-6", "End",
               "End Input", "eor"])
    elif a.program == "molp":
        put("molpro.in", ["***,structure for qvkdefine", "memory,8,m", "geomtyp=xyz", "geometry={", str(len(ang)),
                          "water"]
            + ["%s%d, %.10f, %.10f, %.10f" % (s, i + 1, x, y, z) for i, (s, x, y, z) in enumerate(ang)]
            + ["}", "basis=sto-3g", "hf", "forces"])
    if a.energy is not None:
        put("job.last", ["                 |  total energy      = %18.10f  |" % a.energy])
    return 0


if __name__ == "__main__":
    sys.exit(main())
