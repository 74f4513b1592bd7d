#!/usr/bin/python3
"""large_case: a large finished calculation for timing qvk.

Writes coord, control, qvk_control and a complete restart file for a C1
molecule of 150 atoms (C, N, O, H placed without symmetry, no two closer than
2.2 bohr) with 5-point differences (numderiv 2, nd 4), from the harmonic
pair force field of tests/tools/qvkfix.py.  Only pairs closer than 6 bohr
carry a stretch (the others would add weights below 2e-2 and cost time), and
the property models are left out (zero derivatives): the timing is about the
gradients, the Hessian and its diagonalisation.  reference.txt receives
numpy's wavenumbers of the model for checking.

  /usr/bin/python3 bench/large_case.py OUTDIR [--atoms 150] [--seed 7]
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
import qvkfix  # noqa: E402

CUTOFF = 6.0  # [bohr] longest pair that carries a stretch


def place_atoms(natoms, seed):
    """Atoms in a sphere of roughly liquid density, no pair closer than 2.2 bohr."""
    rng = np.random.RandomState(seed)
    radius = 2.2 * (natoms ** (1.0 / 3.0)) * 1.05
    symbols = ["C", "N", "O", "H"]
    weights = [0.35, 0.1, 0.1, 0.45]
    atoms, xs = [], []
    while len(atoms) < natoms:
        p = rng.uniform(-radius, radius, 3)
        if p @ p > radius * radius:
            continue
        if xs and np.min(np.linalg.norm(np.array(xs) - p, axis=1)) < 2.2:
            continue
        s = symbols[rng.choice(4, p=weights)]
        xs.append(p)
        atoms.append((s, float(p[0]), float(p[1]), float(p[2])))
    return atoms


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--atoms", type=int, default=150)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args(argv)

    plain_stretches = qvkfix._stretch_vectors

    def near_stretches(x):
        return [s for s in plain_stretches(x) if s[2] < CUTOFF]

    def no_property(fun, x0):
        f0 = np.real(fun(x0.astype(complex)))
        return f0, np.zeros(f0.shape + (x0.size,))

    qvkfix._stretch_vectors = near_stretches
    qvkfix._jacobian = no_property

    atoms = place_atoms(a.atoms, a.seed)
    fx = qvkfix.make_fixture(a.outdir, atoms=atoms, symmetry="c1", numderiv=2, title="large C1 case")
    os.remove(os.path.join(a.outdir, "qvkfix_truth.txt"))

    m = np.repeat([qvkfix.MASSES[s] for s in fx.symbols], 3)
    lam = np.sort(np.linalg.eigvalsh(fx.hessian / np.sqrt(np.outer(m, m))))[6:]
    with open(os.path.join(a.outdir, "reference.txt"), "w") as f:
        f.write("\n".join("%.6f" % (np.sign(v) * np.sqrt(abs(v)) * 5140.48714798366) for v in lam) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
