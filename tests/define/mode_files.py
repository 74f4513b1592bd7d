#!/usr/bin/python3
"""Writes normal-mode files of a qvkfix molecule for the intensities-only menu of qvkdefine.

  mode_files.py OUTDIR [--molecule water]

The modes are numpy's: the eigenvectors of the model's mass-weighted Hessian (qvkfix.harmonic_modes),
as Cartesian displacements.  In the files each vector is multiplied by a factor of its own (a
reader must normalise it again); modes.txt holds the truth.
  freq3.log   Gaussian-format output, blocks of three modes, three rows between the "Frequencies"
              line and the "Atom" heading (reduced masses, force constants, IR intensities)
  freq5.log   the same with five rows (also Raman activities and depolarisation ratios)
  tm.control  a Turbomole control file with the groups "$vibrational reduced masses",
              "$vibrational spectrum" and "$vibrational normal modes" in this order (3N modes, the
              translations and rotations first with wavenumber 0)
  modes.txt   per vibration: the wavenumber [cm-1] and the 3N components of the unit vector
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import qvkfix  # noqa: E402

Z = {"H": 1, "C": 6, "N": 7, "O": 8}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("outdir")
    p.add_argument("--molecule", default="water")
    a = p.parse_args()
    atoms = qvkfix.MOLECULES[a.molecule][0]()
    syms = [t[0].upper() for t in atoms]
    x0 = np.array([[t[1], t[2], t[3]] for t in atoms])
    model = qvkfix.Model(syms, x0)
    wn, vec = qvkfix.harmonic_modes(model.hessian, [qvkfix.MASSES[s] for s in syms])
    n3 = 3 * len(syms)
    nrigid = 5 if np.linalg.matrix_rank(x0 - x0.mean(axis=0), tol=1e-8) <= 1 else 6
    vib = list(range(nrigid, n3))
    os.makedirs(a.outdir, exist_ok=True)

    def put(name, lines):
        with open(os.path.join(a.outdir, name), "w") as f:
            f.write("\n".join(lines) + "\n")

    put("modes.txt", [" ".join(repr(float(v)) for v in [wn[c]] + list(vec[:, c])) for c in vib])

    def factor(k):
        return 0.5 + 0.25 * k

    for rows in (3, 5):
        lines = [" Entering Gaussian System", " Harmonic frequencies (cm**-1), IR intensities (KM/Mole),",
                 " reduced masses (AMU), force constants (mDyne/A) and normal coordinates:"]
        for first in range(0, len(vib), 3):
            block = vib[first:first + 3]
            lines.append("".join("%23d" % (first + j + 1) for j in range(len(block))))
            lines.append("".join("%23s" % "A1" for _ in block))
            lines.append(" Frequencies --" + "".join("%11.4f%12s" % (wn[c], "") for c in block).rstrip())
            labels = [" Red. masses --", " Frc consts  --", " IR Inten    --", " Raman Activ --", " Depolar (P) --"]
            for lab in labels[:rows]:
                lines.append(lab + "".join("%11.4f%12s" % (1.0 + 0.5 * j, "") for j in range(len(block))).rstrip())
            lines.append(" Atom  AN      X      Y      Z        X      Y      Z        X      Y      Z")
            for i, s in enumerate(syms):
                row = "%6d%4d  " % (i + 1, Z[s])
                for j, c in enumerate(block):
                    row += "  " + "".join("%10.6f" % (factor(first + j) * vec[3 * i + d, c]) for d in range(3))
                lines.append(row)
        lines.append(" Normal termination of the test helper.")
        put("freq%d.log" % rows, lines)

    tm = ["$title", "modes for qvkdefine", "$symmetry c1", "$vibrational reduced masses"]
    red = [1.0 + 0.1 * k for k in range(n3)]
    for k in range(0, n3, 5):
        tm.append("".join("%15.10f" % v for v in red[k:k + 5]))
    tm += ["$vibrational spectrum", "#  mode     symmetry     wave number   IR intensity    selection rules",
           "#                         cm**(-1)        km/mol         IR     RAMAN"]
    for c in range(n3):
        if c < nrigid:
            tm.append("%6d%29.2f%16.5f%12s%8s" % (c + 1, 0.0, 0.0, "-", "-"))
        else:
            tm.append("%6d%10s%19.2f%16.5f%12s%8s" % (c + 1, "a1", wn[c], 10.0, "YES", "YES"))
    tm.append("$vibrational normal modes")
    cols = [factor(c) * vec[:, c] for c in range(n3)]
    for r in range(n3):
        for line, k in enumerate(range(0, n3, 5)):
            tm.append("%3d%2d" % (r + 1, line + 1) + "".join("%15.10f" % cols[c][r] for c in range(k, min(k + 5, n3))))
    tm += ["$end"]
    put("tm.control", tm)
    return 0


if __name__ == "__main__":
    sys.exit(main())
