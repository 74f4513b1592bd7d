#!/usr/bin/python3
"""cluster_case: a large high-symmetry finished calculation for timing qvk.

Writes coord, control, qvk_control and a complete restart file for a cluster
of point group oh or ih: one atom at the centre and orbits of atoms in
general positions (48 atoms an orbit in oh, 120 in ih; 481 atoms are ten oh
orbits or four ih orbits) at roughly liquid density, in the orientation of qvk's operation codes (oh:
four-fold axes along x, y, z; ih: a five-fold axis along z and a two-fold
axis along y).  3-point differences (numderiv 1); only the steps of the
symmetry-unique atoms are computed, as qvkdefine asks for them.  The force
field is a sum of pair stretches (pairs closer than 6 bohr, the weights of
tests/tools/qvkfix.py) plus a small diagonal term, with translations and
rotations projected out, so it has the symmetry of the cluster; properties
are left zero.  reference.txt receives numpy's wavenumbers of the model.

  /usr/bin/python3 bench/cluster_case.py OUTDIR --group ih --atoms 481
"""

import argparse
import itertools
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
import qvkfix  # noqa: E402

CUTOFF = 6.0      # [bohr] longest pair that carries a stretch
CLOSEST = 2.2     # [bohr] least distance of two atoms
ELEMENTS = ["C", "N", "O"]
STEP = 0.01       # [bohr]


def rotation(axis, angle):
    """The rotation by angle about axis (Rodrigues)."""
    n = np.asarray(axis, dtype=float)
    n = n / np.linalg.norm(n)
    k = np.array([[0.0, -n[2], n[1]], [n[2], 0.0, -n[0]], [-n[1], n[0], 0.0]])
    return np.eye(3) + np.sin(angle) * k + (1.0 - np.cos(angle)) * (k @ k)


def closure(generators):
    """Every product of the generators (a finite group of 3 x 3 matrices)."""
    group = [np.eye(3)]
    frontier = [np.eye(3)]
    while frontier:
        new = []
        for g, h in itertools.product(frontier, generators):
            p = g @ h
            if not any(np.allclose(p, q, atol=1e-9) for q in group):
                group.append(p)
                new.append(p)
        frontier = new
    return group


def group_matrices(name):
    if name == "oh":
        gens = [rotation([0, 0, 1], np.pi / 2), rotation([1, 1, 1], 2 * np.pi / 3), -np.eye(3)]
        order = 48
    else:
        # five-fold axes: z and the one tilted by arctan 2 towards -x, two of
        # the axes of qvk's operation codes
        tilt = np.arctan(2.0)
        gens = [rotation([0, 0, 1], 2 * np.pi / 5), rotation([-np.sin(tilt), 0.0, np.cos(tilt)], 2 * np.pi / 5),
                -np.eye(3)]
        order = 120
    g = closure(gens)
    if len(g) != order:
        raise RuntimeError("group %s: %d operations" % (name, len(g)))
    return g


def place_atoms(group, natoms, seed):
    """The centre atom and (natoms - 1) / h orbits of random points in general
    position, at roughly liquid density (the ball of large_case.py), no two
    atoms closer than CLOSEST; elements by orbit in turn."""
    ops = np.array(group_matrices(group))
    h = len(ops)
    if (natoms - 1) % h:
        raise SystemExit("%s clusters have 1 + k x %d atoms" % (group, h))
    rng = np.random.RandomState(seed)
    radius = CLOSEST * (natoms ** (1.0 / 3.0)) * 1.15
    xs, symbols, unique = np.zeros((1, 3)), ["C"], [1]
    tries = 0
    while len(xs) < natoms:
        tries += 1
        if tries > 200000:
            raise RuntimeError("no room for another orbit of %d atoms" % h)
        v = rng.normal(size=3)
        p = rng.uniform(0.0, 1.0) ** (1.0 / 3.0) * radius * v / np.linalg.norm(v)
        pts = ops @ p
        d = np.linalg.norm(pts[:, None, :] - pts[None, :, :], axis=2)
        d[np.diag_indices(h)] = np.inf
        if d.min() < CLOSEST:
            continue
        if np.linalg.norm(xs[:, None, :] - pts[None, :, :], axis=2).min() < CLOSEST:
            continue
        unique.append(len(xs) + 1)
        symbols.extend([ELEMENTS[(len(unique) - 2) % len(ELEMENTS)]] * h)
        xs = np.vstack([xs, pts])
    return symbols, xs, unique


def hessian(x):
    """Pair stretches closer than CUTOFF plus 0.02 on the diagonal, translations and rotations projected out."""
    n = len(x)
    a = 0.02 * np.eye(3 * n)
    d = x[:, None, :] - x[None, :, :]
    r = np.linalg.norm(d, axis=2)
    for i, j in zip(*np.nonzero(np.triu(r < CUTOFF, 1))):
        u = d[j, i] / r[i, j]
        k = 0.4 * qvkfix._weight(r[i, j]) * np.outer(u, u)
        bi, bj = slice(3 * i, 3 * i + 3), slice(3 * j, 3 * j + 3)
        a[bi, bi] += k
        a[bj, bj] += k
        a[bi, bj] -= k
        a[bj, bi] -= k
    # P A P with P = 1 - Q Q^T, Q the orthonormal rigid motions
    vecs = []
    for c in range(3):
        t = np.zeros((n, 3))
        t[:, c] = 1.0
        vecs.append(t.ravel())
    for c in range(3):
        e = np.zeros(3)
        e[c] = 1.0
        vecs.append(np.cross(e, x).ravel())
    q, _ = np.linalg.qr(np.array(vecs).T)
    aq = a @ q
    k = a - aq @ q.T - q @ aq.T + q @ (q.T @ aq) @ q.T
    return 0.5 * (k + k.T)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--group", choices=["oh", "ih"], default="ih")
    ap.add_argument("--atoms", type=int, default=481)
    ap.add_argument("--seed", type=int, default=11)
    a = ap.parse_args(argv)

    symbols, x, unique = place_atoms(a.group, a.atoms, a.seed)
    hess = hessian(x)
    n, nvar, nd = len(x), 3 * len(x), 2

    fx = qvkfix.Fixture()
    fx.family, fx.title, fx.restart_name = "qvk", "%s cluster of %d atoms" % (a.group, n), "restart"
    fx.symbols, fx.coords = symbols, x
    fx.natoms, fx.nvar, fx.symmetry = n, nvar, a.group.ljust(3)
    fx.numderiv, fx.nd, fx.cstep, fx.dtype = 1, nd, STEP, "centr"
    fx.progno, fx.calcno, fx.ramanew, fx.vroaew, fx.inputpol = 1, 1, 0, 0, 0
    fx.dynfreq, fx.omegas, fx.nf = None, [0.0], 1
    fx.energy, fx.spin, fx.nummodes, fx.maxsym = 0.0, 0.0, 0, False
    fx.mydir, fx.tmpdir, fx.date = None, "/scratch/qvkdc", ""
    # steps of the unique atoms computed, every other one not needed
    fx.istepfl = np.ones(nvar * nd, dtype=int)
    computed = np.zeros(nvar, dtype=bool)
    for u in unique:
        computed[3 * (u - 1):3 * u] = True
    fx.nvmach = [("node%02d" % (1 + s % 4)) if computed[s // nd] else "  ------" for s in range(nvar * nd)]
    fx.gradients = np.zeros((nvar, nvar, nd), order="F")
    mult = qvkfix.steps_of(nd)
    for k in np.nonzero(computed)[0]:
        for s in range(nd):
            fx.gradients[:, k, s] = [qvkfix.dround(v) for v in mult[s] * STEP * hess[:, k]]
    fx.dipols = np.zeros((3, nvar, nd), order="F")

    os.makedirs(a.outdir, exist_ok=True)
    for name, lines in (("coord", qvkfix.coord_lines(fx)), ("control", qvkfix.tm_control_lines(fx)),
                        ("qvk_control", qvkfix.qvk_control_lines(fx)), ("restart", qvkfix.restart_lines(fx))):
        qvkfix._write(os.path.join(a.outdir, name), lines)

    m = np.repeat([qvkfix.MASSES[s] for s in symbols], 3)
    lam = np.sort(np.linalg.eigvalsh(hess / np.sqrt(np.outer(m, m))))[6:]
    with open(os.path.join(a.outdir, "reference.txt"), "w") as f:
        f.write("\n".join("%.6f" % (np.sign(v) * np.sqrt(abs(v)) * 5140.48714798366) for v in lam) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
