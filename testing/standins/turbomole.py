"""The Turbomole modules of the stand-ins: dscf, ridft, grad, rdgrad, egrad, escf, moloch,
mpgrad, rimp2 and ricc2 (bin/dscf, and the links to it under the other names, call main with the name).

Each module runs in the directory of a Turbomole job, reads "control" (and the coordinate
file it names, bohr), writes "$actual step <module>" into control while it works and removes
it at a normal end, prints its output on standard output and, by module:
  dscf, ridft         "convergence criteria satisfied after N iterations", the energy box,
                      the "cpu-time"/"wall-time" lines
  grad, rdgrad        a cycle "SCF energy" appended to the $grad file ("gradient")
  rimp2, mpgrad       the same with "MP2 energy", and the MP2 dipole table
  ricc2               the same with "CC2 energy", and the relaxed-properties dipole
  egrad               the same with "ex. state energy", and the excited-state dipole
  moloch              the "$dipole" group written into control (one spin of an open shell:
                      the model dipole plus or minus spin_split)
  escf                polarizabilities (and the rotatory tensors G') for every frequency
                      of "$scfinstab dynpol" or "polly"
"""

import math
import os
import re
import socket
import sys

import numpy as np

import standin
import qvkfix

HARTREE_EV = 27.211386245988
HARTREE_CM = 219474.6313632
HARTREE_NM = 45.56335252767  # nm * hartree

SPIN_SPLIT = (0.0625, -0.125, 0.25)  # default alpha - beta half difference of moloch [a.u.]


class Control:
    """The control file of the job as a list of lines; rewritten atomically on change."""

    def __init__(self, run, path="control"):
        self.run, self.path = run, path
        try:
            self.lines = standin.read_lines(path)
        except OSError:
            run.die("control file %s not found in %s" % (path, os.getcwd()))

    def find(self, key):
        kw = key.split()
        for i, line in enumerate(self.lines):
            if line.split()[:len(kw)] == kw:
                return i
        return None

    def body(self, i):
        out = []
        for line in self.lines[i + 1:]:
            if line.startswith("$"):
                break
            out.append(line)
        return out

    def file_of(self, key, default):
        i = self.find(key)
        if i is not None:
            for w in self.lines[i].split()[1:]:
                if w.startswith("file="):
                    return w[5:]
        return default

    def remove(self, key):
        i = self.find(key)
        while i is not None:
            n = 1 + len(self.body(i))
            del self.lines[i:i + n]
            i = self.find(key)

    def insert_before_end(self, new):
        for i, line in enumerate(self.lines):
            if line.startswith("$end"):
                self.lines[i:i] = new
                return
        self.lines.extend(new + ["$end"])

    def write(self):
        standin.write_atomic(self.path, "\n".join(self.lines) + "\n")

    def set_actual(self, module):
        self.lines = [l for l in self.lines if not l.startswith("$actual")]
        self.insert_before_end(["$actual step      %s" % module])
        self.write()

    def clear_actual(self):
        self.lines = [l for l in self.lines if not l.startswith("$actual")]
        self.write()


def read_coord(run, control):
    """Symbols (upper case) and coordinates (bohr) of the "$coord" group: in the file named by
    "$coord file=", inline in control, or in "coord" when control has no $coord line."""
    name = control.file_of("$coord", None)
    if name is None and control.find("$coord") is not None:
        lines = control.lines
    else:
        name = name or "coord"
        try:
            lines = standin.read_lines(name)
        except OSError:
            run.die("coordinate file %s not found" % name)
    syms, xyz, inside = [], [], False
    for line in lines:
        if line.startswith("$coord"):
            inside = True
            continue
        if inside:
            if line.startswith("$"):
                break
            w = line.split()
            if len(w) < 4:
                continue
            xyz.append([standin.number(v) for v in w[:3]])
            syms.append(w[3].upper())
    if not syms:
        run.die("no atoms in the $coord group")
    return syms, np.array(xyz)


def frequencies(run, control):
    """Laser frequencies [hartree] of "$scfinstab dynpol" (a.u., nm, ev or cm-1), or [0.0] for
    "$scfinstab polly"."""
    for i, line in enumerate(control.lines):
        w = line.split()
        if w[:1] != ["$scfinstab"]:
            continue
        if "polly" in w:
            return [0.0]
        if "dynpol" in w:
            unit = w[2].lower() if len(w) > 2 else "a.u."
            vals = []
            for b in control.body(i):
                vals.extend(standin.number(v) for v in b.replace(",", " ").split())
            if unit == "nm":
                vals = [HARTREE_NM / v for v in vals]
            elif unit == "ev":
                vals = [v / HARTREE_EV for v in vals]
            elif unit in ("cm-1", "1/cm"):
                vals = [v / HARTREE_CM for v in vals]
            if not vals:
                run.die("$scfinstab dynpol without frequencies")
            return vals
    run.die("escf: no $scfinstab dynpol or polly in control")


def banner(module, version):
    host = socket.gethostname().split(".")[0] or "localhost"
    print(" %s (%s) TURBOMOLE %s   (QVK stand-in of the Turbomole module)" % (module, host, version))
    print("                          Copyright (C) the QVK developers")
    print()
    print(" " + "  ".join(module.upper()).center(70))
    print()


def times_lines(run):
    cpu, wall = run.times()
    print("    total  cpu-time : %6.2f seconds" % cpu)
    print("    total wall-time : %6.2f seconds" % wall)


# ---------------------------------------------------------------------------
# modules
# ---------------------------------------------------------------------------


def scf(run, module, energy, dx):
    n = run.settings.options.get("iterations", 10)
    print(" ITERATION  ENERGY          1e-ENERGY        1e-OPERATOR     NORM[dD(SAO)]")
    for it in range(1, n + 1):
        de = 10.0 ** (-it)
        print(" %4d  %20.12f  %16.10f  %16.10f   %.3e" % (it, energy + de, -1.5 * energy, 0.5 * energy, de))
    if not run.omit("satisfied"):
        print("   convergence criteria satisfied after %5d iterations" % n)
    print()
    if not run.omit("energy"):
        print("                  ------------------------------------------")
        print(" " * 10 + "|  total energy      =" + standin.ffield(energy, 27, 14) + "  |")
        print("                  ------------------------------------------")
        print(" " * 10 + ":  kinetic energy    =" + standin.ffield(-energy, 27, 14) + "  :")
        print(" " * 10 + ":  potential energy  =" + standin.ffield(2 * energy, 27, 14) + "  :")
    print()
    # the start vectors are rewritten after the run
    for name in ("mos", "alpha", "beta"):
        if os.path.exists(name):
            lines = standin.read_lines(name)
            if lines and lines[0].startswith("$"):
                lines = [lines[0]] + [l for l in lines[1:] if not l.startswith("#  written by")]
                lines.insert(1, "#  written by %s step %s energy %.12f" % (module, run.step, energy))
                standin.write_atomic(name, "\n".join(lines) + "\n")


def write_gradient(run, control, label, energy, syms, coords, grad):
    """Appends one cycle to the $grad file (created when missing)."""
    name = control.file_of("$grad", "gradient")
    old = standin.read_lines(name) if os.path.exists(name) else []
    if old and old[0].startswith("$grad"):
        body = [l for l in old if not l.startswith("$end")]
        cycle = 1 + sum(1 for l in old if l.split()[:1] == ["cycle"])
    else:
        body = ["$grad          cartesian gradients"]
        cycle = 1
    gnorm = math.sqrt(float(np.sum(grad * grad)))
    body.append("  cycle = %6d    %s energy =%22.14f   |dE/dxyz| =%10.6f" % (cycle, label, energy, gnorm))
    for s, x in zip(syms, coords):
        body.append("%22.14f%22.14f%22.14f      %s" % (x[0], x[1], x[2], s.lower()))
    for g in grad.reshape(-1, 3):
        body.append("".join(standin.dfield(v, 22, 14) for v in g))
    body.append("$end")
    standin.write_atomic(name, "\n".join(body) + "\n")


def print_gradient(syms, grad):
    print("          ------------------------------------------------")
    print("           cartesian gradient of the energy (hartree/bohr)")
    print("          ------------------------------------------------")
    for s, g in zip(syms, grad.reshape(-1, 3)):
        print("   %-2s %s" % (s.lower(), "".join(standin.dfield(v, 22, 14) for v in g)))
    print()


def mp2_dipole(run, mu, syms, coords):
    if run.omit("dipole"):
        return
    nuc = sum(standin.charge_of(s) * c for s, c in zip(syms, coords))
    corr = -0.05 * mu
    hf = mu - corr
    print("    ------------------------------------------------------------------")
    print("               calculation of the MP2 dipole moment")
    print("    ------------------------------------------------------------------")
    print("                  nuc          elec(HF)        HF           MP2 corr.       total        debye")
    for k, lab in enumerate("xyz"):
        print("     %s %14.8f %14.8f %16.12f %16.12f %22.14f %12.6f"
              % (lab, nuc[k], hf[k] - nuc[k], hf[k], corr[k], mu[k], mu[k] / standin.DEBYE))
    print()


def cc2_dipole(run, mu):
    if run.omit("dipole"):
        return
    print("     Analysis of relaxed properties:")
    print("     ===============================")
    print()
    print("     dipole moment:")
    print("                     a.u.                 Debye")
    for k, lab in enumerate("xyz"):
        print("        %s  %22.14f  %16.8f" % (lab, mu[k], mu[k] / standin.DEBYE))
    print()


def excited_dipole(run, mu, syms, coords):
    if run.omit("davidson"):
        print(" MODIFIED DAVIDSON will be used")
    else:
        print("  Block Davidson iteration")
    print("  converged after 12 iterations")
    print()
    if run.omit("dipole"):
        return
    nuc = sum(standin.charge_of(s) * c for s, c in zip(syms, coords))
    print("                          Excited state properties")
    print("                          ========================")
    print()
    print("   Electric dipole moment:")
    print()
    print("                     nuc            elec            total")
    print("   ----------------------------------------------------------------")
    for k, lab in enumerate("xyz"):
        print("    %s  %16.10f  %16.10f  %22.14f" % (lab, nuc[k], mu[k] - nuc[k], mu[k]))
    print()


def open_shell_spin(control):
    """"alpha" or "beta" when control describes one spin of an open shell as a closed shell
    (the moloch runs of an open-shell dipole), else None."""
    if control.find("$uhf") is None or control.find("$closed shells") is None:
        return None

    def occ(key):
        i = control.find(key)
        if i is None:
            return None
        return [re.sub(r"\(\s*[0-9.]+\s*\)", "()", l).split() for l in control.body(i)]

    closed, alpha, beta = occ("$closed shells"), occ("$alpha shells"), occ("$beta shells")
    if closed == alpha and closed != beta:
        return "alpha"
    if closed == beta and closed != alpha:
        return "beta"
    # equal occupations: the orbital file tells
    try:
        mos = standin.read_lines("mos")[1:]
    except OSError:
        return None
    hits = []
    for spin in ("alpha", "beta"):
        name = control.file_of("$uhfmo_" + spin, spin)
        try:
            if standin.read_lines(name)[1:] == mos:
                hits.append(spin)
        except OSError:
            pass
    return hits[0] if len(hits) == 1 else None


def moloch(run, control, mu):
    spin = open_shell_spin(control)
    split = np.array(run.settings.options.get("spin_split", SPIN_SPLIT))
    if spin == "alpha":
        mu = mu + split
    elif spin == "beta":
        mu = mu - split
    print("  moloch: one-electron properties%s" % ("" if spin is None else " (%s spin as closed shell)" % spin))
    print()
    control.remove("$dipole")
    if run.omit("dipole"):
        print("  no dipole moment computed")
        return
    print("  dipole moment (a.u.):   x %22.14f   y %22.14f   z %22.14f" % tuple(mu))
    norm = math.sqrt(float(mu @ mu))
    control.insert_before_end([
        "$dipole from moloch",
        "  x %22.14f    y %22.14f    z %22.14f    a.u." % tuple(mu),
        "   | dipole | = %14.10f  debye" % (norm / standin.DEBYE)])
    print("   | dipole | = %14.10f  debye" % (norm / standin.DEBYE))


def escf(run, control, dx, version):
    omegas = frequencies(run, control)
    model = run.model
    old = False
    if "V5-" in version:
        d = version.split("V5-", 1)[1][:1]
        old = (int(d) if d.isdigit() else 0) < 6
    n = run.sets(len(omegas))
    print("  escf: dynamic polarizabilities for %d frequencies" % len(omegas))
    print()
    for f, om in enumerate(omegas[:n]):
        alpha = model.polarizability(dx, om)
        p = qvkfix.pack_pol(alpha)
        print(" " + "=" * 78)
        print("     frequency = %14.8f a.u.    (%s nm)" % (om, "infinite" if om == 0.0 else "%.2f" % (HARTREE_NM / om)))
        print(" " + "=" * 78)
        print()
        if not run.omit("polarizability"):
            if old:
                print("   dynamic polarizability tensor (a.u.):")
                for lab, v in zip(("XX", "XY", "XZ", "YY", "YZ", "ZZ", "ALPHA", "GAMMA**2"), p):
                    print("     %-8s = %22.14f" % (lab, v))
            else:
                print("   Electronic dipole polarizability, length representation:")
                print("   " + "-" * 60)
                rows = (("xx", p[0], ""), ("yy", p[3], "   isotropic   %22.14f" % p[6]), ("zz", p[5], ""),
                        ("xy", p[1], ""), ("xz", p[2], "   anisotropy^2 %22.14f" % p[7]), ("yz", p[4], ""))
                for lab, v, extra in rows:
                    print("     %s %22.14f%s" % (lab, v, extra))
            print()
        if old or run.omit("rotatory"):
            continue
        # The master writes a Turbomole G' multiplied by its laser frequency into the restart
        # file, which then holds G' times the frequency as qvkfix stores it: printed unscaled.
        for kind, rep in (("lao", "length"), ("ao", "velocity")):
            if rep == "velocity" and run.omit("velocity"):
                continue
            g = model.gtensor(dx, om, kind)
            print("   Electronic rotatory dispersion tensor, %s representation:" % rep)
            print("   " + "-" * 60)
            for lab, (a, b) in (("xx", (0, 0)), ("yy", (1, 1)), ("zz", (2, 2)), ("xy", (0, 1)), ("yx", (1, 0)),
                                ("xz", (0, 2)), ("zx", (2, 0)), ("yz", (1, 2)), ("zy", (2, 1))):
                print("     %s %22.14f" % (lab, g[a, b]))
            print()


# ---------------------------------------------------------------------------


MODULES = ("dscf", "ridft", "grad", "rdgrad", "egrad", "escf", "moloch", "mpgrad", "rimp2", "ricc2")


def main(module):
    if module not in MODULES:
        sys.stderr.write("%s (stand-in): not a Turbomole module of the stand-ins: %s\n" % (module, " ".join(MODULES)))
        sys.exit(2)
    run = standin.Run(module)
    version = run.settings.options.get("turbomole_version", "V5-8")
    control = Control(run)
    if module == "escf" and run.omit("banner"):
        print(" escf (stand-in of the Turbomole module)")
    else:
        banner(module, version)
    control.set_actual(module)
    run.checkpoint(" %s ended abnormally" % module)
    syms, coords = read_coord(run, control)
    dx = run.displacement(syms, coords)
    model = run.model
    energy = run.energy(dx)
    grad = model.gradient(dx)
    mu = model.dipole(dx)

    if module in ("dscf", "ridft"):
        scf(run, module, energy, dx)
    elif module in ("grad", "rdgrad", "rimp2", "mpgrad", "ricc2", "egrad"):
        label = {"grad": "SCF", "rdgrad": "SCF", "rimp2": "MP2", "mpgrad": "MP2", "ricc2": "CC2",
                 "egrad": "ex. state"}[module]
        if module == "egrad":
            energy = energy + 0.3
            excited_dipole(run, mu, syms, coords)
        print("  %s energy = %22.14f" % (label, energy))
        print()
        if not run.omit("gradient"):
            print_gradient(syms, grad)
            write_gradient(run, control, label, energy, syms, coords, grad)
        if module in ("rimp2", "mpgrad"):
            mp2_dipole(run, mu, syms, coords)
        elif module == "ricc2":
            cc2_dipole(run, mu)
    elif module == "moloch":
        moloch(run, control, mu)
        control.write()
    else:
        escf(run, control, dx, version)

    times_lines(run)
    print("       ****  %s : all done  ****" % module)
    if run.leave_actual():
        control.write()
    else:
        control.clear_actual()
    run.finish(0)
