#!/usr/bin/python3
"""numpy_pipeline: the plain way from a finished restart file to wavenumbers.

Reads the gradients of a Cartesian restart file (header, flags, dipoles and
gradient blocks in (4d20.10)), forms the Hessian by the central differences
of its nd points, symmetrises it, mass-weights it with the most abundant
isotopes of the coord file's elements, diagonalises it whole with numpy and
prints the wavenumbers above the six smallest.  It is the yardstick qvk is
timed against (bench/run_bench.sh); it knows no symmetry.

  /usr/bin/python3 bench/numpy_pipeline.py DIR > wavenumbers.txt
"""

import os
import sys

import numpy as np

MASSES = {"H": 1.007825032, "C": 12.0, "N": 14.0030740052, "O": 15.9949146221}
FACTOR = 5140.48714798366  # cm^-1 per sqrt(hartree / (bohr^2 amu))


def read_symbols(path):
    symbols, inside = [], False
    with open(path) as f:
        for line in f:
            if line.startswith("$coord"):
                inside = True
            elif line.startswith("$"):
                inside = False
            elif inside and line.strip():
                symbols.append(line.split()[3].upper())
    return symbols


def values(lines):
    """All D20.10 fields of the lines, as one float array."""
    text = "".join(l.rstrip("\n").ljust(80) for l in lines).replace("D", "E")
    return np.array([float(text[k:k + 20]) for k in range(0, len(text), 20) if text[k:k + 20].strip()])


def main(directory):
    with open(os.path.join(directory, "restart")) as f:
        lines = f.readlines()
    head = lines[2]
    nvar, nd = int(head[20:25]), int(head[25:30])
    cstep = float(lines[3].replace("D", "E"))
    per_block = (nvar * 3 * nd + 3) // 4  # value lines of one atom's gradient block
    start = next(i for i, l in enumerate(lines) if l.startswith(" gradients atom"))
    grads = np.empty((nvar, nvar, nd))
    pos = start
    for atom in range(nvar // 3):
        v = values(lines[pos + 1:pos + 1 + per_block]).reshape(3, nd, nvar)  # coordinate, step, component
        for c in range(3):
            grads[:, 3 * atom + c, :] = v[c].T
        pos += 1 + per_block
    g = [grads[:, :, s] for s in range(nd)]
    if nd == 2:
        h = (g[0] - g[1]) * 0.5 / cstep
    elif nd == 4:
        h = (16 * g[1] - 16 * g[2] - 2 * g[0] + 2 * g[3]) / (24 * cstep)
    else:
        h = (540 * g[2] - 540 * g[3] - 108 * g[1] + 108 * g[4] + 12 * g[0] - 12 * g[5]) / (720 * cstep)
    h = 0.5 * (h + h.T)
    m = np.repeat([MASSES[s] for s in read_symbols(os.path.join(directory, "coord"))], 3)
    lam = np.sort(np.linalg.eigvalsh(h / np.sqrt(np.outer(m, m))))[6:]
    for x in lam:
        print("%.6f" % (np.sign(x) * np.sqrt(abs(x)) * FACTOR))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
