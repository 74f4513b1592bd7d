#!/usr/bin/python3
"""The analytic model of tests/tools/qvkfix.py at the displaced structures of a Gaussian run of
qvkdc, for tests; nothing here comes from qvkdc.

  step_model.py step MOLECULE GAUSSIAN_COM ND CSTEP STEP [OMEGA ...]
      The model's values at step STEP: lines "energy E", "grad" + 3N values [hartree/bohr],
      "dipole" + 3 values [a.u.], and per OMEGA [hartree] "pol" + xx xy xz yy yz zz [a.u.].
  step_model.py check DIR MOLECULE [BEFORE [OPEN]] [--journal]
      Every step flagged 1 in DIR/restart (with --journal: the changes of DIR/restart.journal
      applied, read by qvkfill; with BEFORE, a copy of the restart file before the
      run: every step flagged 0 there, and every flag must be 1 but those of the steps OPEN,
      such as "3" or "3,5", which must be 0) against the model at its
      displaced structure (the
      reference of DIR/gaussian.com moved by m x cstep along its coordinate): gradient, dipole and
      the polarizabilities of each laser frequency block, to 1e-9 relative (the restart file keeps
      ten digits); every force.log.<s> below DIR against the model's energy at the atoms of its
      force.com.<s>.  Prints "ok <steps> <energies>" or the differences (exit status 1).
  step_model.py inputs DIR MOLECULE SCALE [OPEN [NUMDERIV]] [--route TEXT]
      Writes DIR/gaussian.com (the molecule scaled by SCALE about the origin, Angstrom with twelve
      decimals, route TEXT, default "#p HF/STO-3G Force", its lines separated by newlines) and, with OPEN (steps such as "3-8"), a qvk_control
      and a restart file of qvkdc's form from qvkfix (Gaussian 98, the 3-, 5- or 7-point formula
      of NUMDERIV 1, 2 or 3 (default 1), every other step done with the model's values at the
      unscaled molecule).
  step_model.py oracle DIR MOLECULE [OMEGA ...]
      Writes DIR/oracle.txt as the intensity tests of qvk read it: per vibrational mode the
      wavenumber [cm-1], the IR intensity [km/mol] and per OMEGA the Raman activity, the
      depolarization ratio and 0 (no cross section), from the model's exact Hessian, point charges
      and polarizability (numpy).

The step numbering: step s belongs to coordinate k = ceil(s / nd) (x, y, z of atom 1 first) and
point p = s - (k - 1) nd, which moves by qvkfix.steps_of(nd)[p - 1] times cstep.
"""
import glob
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import qvkfill  # noqa: E402
import qvkfix  # noqa: E402

ANG2BOHR = 1.0 / 0.5291772086073878


def gaussian_atoms(path):
    """Symbols and coordinates [bohr] of a Gaussian job: after two blank lines the charge line,
    then one atom per line (Angstrom) up to a blank line."""
    with open(path) as f:
        lines = f.read().split("\n")
    i, blanks = 0, 0
    while i < len(lines) and blanks < 2:
        if not lines[i].strip():
            blanks += 1
        i += 1
    i += 1
    syms, xyz = [], []
    while i < len(lines) and lines[i].strip():
        w = lines[i].replace(",", " ").split()
        lab = w[0][:2]
        if len(lab) == 2 and lab[1].isdigit():
            lab = lab[0]
        syms.append(lab.upper())
        xyz.append([float(v) * ANG2BOHR for v in w[1:4]])
        i += 1
    return syms, np.array(xyz)


def model_of(molecule):
    atoms = qvkfix.MOLECULES[molecule][0]()
    syms = [a[0].upper() for a in atoms]
    x0 = np.array([[a[1], a[2], a[3]] for a in atoms], dtype=float)
    return qvkfix.Model(syms, x0), x0


def displaced(ref, nd, cstep, step):
    k, p = (step - 1) // nd, (step - 1) % nd
    x = ref.copy()
    x[k // 3, k % 3] += qvkfix.steps_of(nd)[p] * cstep
    return x


def close(a, b, rel=1e-9, absolute=1e-11):
    return abs(a - b) <= rel * max(abs(a), abs(b)) + absolute


def cmd_step(argv):
    molecule, com, nd, cstep, step = argv[0], argv[1], int(argv[2]), float(argv[3]), int(argv[4])
    omegas = [float(w) for w in argv[5:]]
    model, x0 = model_of(molecule)
    _syms, ref = gaussian_atoms(com)
    dx = (displaced(ref, nd, cstep, step) - x0).ravel()
    print("energy %.17e" % model.energy(dx))
    print("grad " + " ".join("%.17e" % v for v in model.gradient(dx)))
    print("dipole " + " ".join("%.17e" % v for v in model.dipole(dx)))
    for om in omegas:
        print("pol " + " ".join("%.17e" % v for v in qvkfix.pack_pol(model.polarizability(dx, om))[:6]))
    return 0


def cmd_check(argv):
    journal = "--journal" in argv
    argv = [a for a in argv if a != "--journal"]
    d, molecule = argv[0], argv[1]
    model, x0 = model_of(molecule)
    _syms, ref = gaussian_atoms(os.path.join(d, "gaussian.com"))
    r = qvkfill.read_restart(os.path.join(d, "restart"), journal)
    before = qvkfill.read_restart(argv[2]).flags if len(argv) > 2 else None
    left_open = set(qvkfix.parse_list(argv[3])) if len(argv) > 3 else set()
    bad, steps = [], 0
    for s, flag in enumerate(r.flags, 1):
        if before is not None and flag != (0 if s in left_open else 1):
            bad.append("step %d: flag %d" % (s, flag))
        if flag != 1 or (before is not None and before[s - 1] != 0):
            continue
        steps += 1
        k, p = (s - 1) // r.nd, (s - 1) % r.nd
        dx = (displaced(ref, r.nd, r.cstep, s) - x0).ravel()
        want = [("gradient", r.gradients[:, k, p], model.gradient(dx)), ("dipole", r.dipols[:, k, p], model.dipole(dx))]
        for f, om in enumerate(r.omegas):
            want.append(("pol %g" % om, r.pols[f][:6, k, p], qvkfix.pack_pol(model.polarizability(dx, om))[:6]))
        for what, have, model_values in want:
            for c, (a, b) in enumerate(zip(have, model_values)):
                if not close(a, b):
                    bad.append("step %d %s %d: stored %.12e model %.12e" % (s, what, c + 1, a, b))
    energies = 0
    for log in glob.glob(os.path.join(d, "**", "force.log.*"), recursive=True):
        s = int(log.rsplit(".", 1)[1])
        com = os.path.join(os.path.dirname(log), "force.com.%d" % s)
        _syms, x = gaussian_atoms(com)
        with open(log) as f:
            m = re.search(r"SCF Done:\s+\S+\s+=\s+(\S+)", f.read())
        if m is None:
            continue
        energies += 1
        e = model.energy((x - x0).ravel())
        if not close(float(m.group(1)), e, 1e-12, 1e-9):
            bad.append("%s: energy %s model %.12f" % (log, m.group(1), e))
    if bad:
        print("\n".join(bad))
        return 1
    print("ok %d %d" % (steps, energies))
    return 0


def cmd_inputs(argv):
    route = "#p HF/STO-3G Force"
    if "--route" in argv:
        k = argv.index("--route")
        route, argv = argv[k + 1], argv[:k] + argv[k + 2:]
    d, molecule, scale = argv[0], argv[1], float(argv[2])
    os.makedirs(d, exist_ok=True)
    atoms = qvkfix.MOLECULES[molecule][0]()
    lines = (["%chk=model.chk"] + route.split("\n")
             + ["", "%s of the model, scaled by %s" % (molecule, argv[2]), "", "0 1"])
    lines += ["%-4s%20.12f%20.12f%20.12f" % (a[0], a[1] * scale / ANG2BOHR, a[2] * scale / ANG2BOHR,
                                             a[3] * scale / ANG2BOHR) for a in atoms]
    with open(os.path.join(d, "gaussian.com"), "w") as f:
        f.write("\n".join(lines) + "\n\n")
    if len(argv) > 3:
        numderiv = int(argv[4]) if len(argv) > 4 else 1
        qvkfix.make_fixture(d, molecule=molecule, symmetry="c1", progno=3, calcno=1, family="qvkdc",
                            state="done", open_steps=argv[3], numderiv=numderiv, title="qvkdc test run")
    return 0


def cmd_oracle(argv):
    d, molecule = argv[0], argv[1]
    omegas = [float(w) for w in argv[2:]]
    model, x0 = model_of(molecule)
    masses = np.repeat([qvkfix.MASSES[s] for s in model.syms], 3)
    lam, vec = np.linalg.eigh(model.hessian / np.sqrt(np.outer(masses, masses)))
    x = x0 - x0.mean(axis=0)
    nrigid = 5 if np.linalg.matrix_rank(x, tol=1e-8) <= 1 else 6
    lam, vec = lam[nrigid:], vec[:, nrigid:]
    wn = np.sign(lam) * np.sqrt(np.abs(lam)) * 5140.48714798366
    X = vec / np.sqrt(masses)[:, None]
    ir = 974.880299884132 * np.sum((model.dipole_deriv @ X) ** 2, axis=0)
    rows = []
    bohr2_ang2 = 0.529177210903 ** 2
    for m in range(len(wn)):
        row = ["mode", str(m + 1), repr(wn[m]), repr(ir[m])]
        for om in omegas:
            p = np.einsum("abk,k->ab", model.pol_jac, X[:, m]) * model.pol_factor(om) * bohr2_ang2
            a = (p[0, 0] + p[1, 1] + p[2, 2]) / 3.0
            g2 = 0.5 * ((p[0, 0] - p[1, 1]) ** 2 + (p[1, 1] - p[2, 2]) ** 2 + (p[2, 2] - p[0, 0]) ** 2) \
                + 3.0 * (p[0, 1] ** 2 + p[0, 2] ** 2 + p[1, 2] ** 2)
            den = 45.0 * a * a + 4.0 * g2
            row += [repr(45.0 * a * a + 7.0 * g2), repr(3.0 * g2 / den if den >= 5e-7 else -1.0), "0"]
        rows.append(" ".join(row))
    with open(os.path.join(d, "oracle.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")
    return 0


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "step":
        return cmd_step(sys.argv[2:])
    if cmd == "check":
        return cmd_check(sys.argv[2:])
    if cmd == "inputs":
        return cmd_inputs(argv=sys.argv[2:])
    if cmd == "oracle":
        return cmd_oracle(sys.argv[2:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
