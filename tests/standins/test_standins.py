#!/usr/bin/python3
"""The stand-ins of testing/standins against the texts the slave's readers search.

Each case writes a displaced program input the way the slave writes it (layouts hand-written
from the input writers' descriptions), runs the stand-in through "/bin/sh -c 'cd T;nice P...'"
as the slave does, and reads the output with small readers written from the readers' quoted
texts (words, column windows, D exponents, signs, units).  The truth is the analytic model of
tests/tools/qvkfix.py evaluated at the structure the input holds.

Run: /usr/bin/python3 test_standins.py [TestClass ...]
"""

import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.join(SRC, "testing", "standins", "bin") + "/"
sys.path.insert(0, os.path.join(SRC, "tests", "tools"))
import qvkfix  # noqa: E402

BOHR2ANG = 0.5291772086073878  # the slave's writers
ANG2BOHR = 1.88972613282355  # the slave's readers
DEBYE = 0.3934274057575625
CSTEP = 0.01


# ---------------------------------------------------------------------------
# the readers' primitives
# ---------------------------------------------------------------------------

_NUM = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([DdEe][+-]?\d+)?")


def getreal(word):
    """The number at the start of a word (D, d, E or e exponents); 0.0 when there is none."""
    m = _NUM.match(word.strip())
    return float(m.group(0).replace("D", "E").replace("d", "e")) if m else 0.0


def w(line, k):
    """Word k (1-based) of a line, '' when the line has fewer words."""
    words = line.split()
    return words[k - 1] if len(words) >= k else ""


def free(text):
    """A free-format read of one number from the start of a column range."""
    return getreal(text.strip().split(",")[0].split()[0]) if text.strip() else 0.0


def slot(line, k):
    return getreal(w(line, k))


# ---------------------------------------------------------------------------
# displaced structures as the slave writes them
# ---------------------------------------------------------------------------


def water():
    atoms = qvkfix.MOLECULES["water"][0]()
    return [a[0] for a in atoms], np.array([a[1:] for a in atoms])


def displaced(x0, atom, coord, mult):
    x = x0.copy()
    x[atom - 1, coord - 1] += mult * CSTEP
    return x


def wcoord(x, syms):
    """The "$coord" file of the slave: 3F18.10, 5 blanks, the 2-character symbol."""
    lines = ["$coord"] + ["%18.10f%18.10f%18.10f     %-2s" % (a[0], a[1], a[2], s) for a, s in zip(x, syms)]
    return "\n".join(lines + ["$end"]) + "\n"


def f18_12(v):
    return "%18.12f" % v


def ang_line(sym, x):
    """(A4, 2X, 3F18.12) with the symbol right-aligned in four columns, Angstrom."""
    return "%4s  %s" % (sym.ljust(2), "".join(f18_12(v * BOHR2ANG) for v in x))


class StandinCase(unittest.TestCase):
    """A scratch directory T, a settings file and the slave's way of running a program."""

    settings = "molecule water\n"

    def setUp(self):
        self.t = tempfile.mkdtemp(prefix="standin-")
        self.addCleanup(lambda: subprocess.call(["rm", "-rf", self.t]))
        self.log = os.path.join(self.t, "standin.log")
        self.write("settings", self.settings + "log standin.log\n")
        self.env = dict(os.environ, QVK_STANDIN=os.path.join(self.t, "settings"), ADFBIN=BIN.rstrip("/"),
                        PATH=BIN.rstrip("/") + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        self.syms, self.x0 = water()
        self.model = qvkfix.Model(self.syms, self.x0)

    def write(self, name, text):
        with open(os.path.join(self.t, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.t, name)) as f:
            return f.read().splitlines()

    def add_settings(self, text):
        with open(os.path.join(self.t, "settings"), "a") as f:
            f.write(text)

    def xprog(self, command, output, expect=0):
        """cd T;command >output through /bin/sh, as the slave runs a program."""
        line = "cd %s;%s >%s" % (shlex.quote(self.t), command, output)
        p = subprocess.run(["/bin/sh", "-c", line], env=self.env, capture_output=True, text=True, timeout=60)
        if expect is not None:
            self.assertEqual(p.returncode, expect, "%s\n%s" % (line, p.stderr))
        return p

    def dx_of(self, x):
        return (np.asarray(x) - self.x0).ravel()

    def close(self, a, b, rtol=1e-11, atol=1e-12):
        np.testing.assert_allclose(np.asarray(a, dtype=float), np.asarray(b, dtype=float), rtol=rtol, atol=atol)

    def log_lines(self):
        return [l.split("\t") for l in self.read("standin.log")] if os.path.exists(self.log) else []


# ---------------------------------------------------------------------------
# Turbomole
# ---------------------------------------------------------------------------

CONTROL = """$title
water
$symmetry c1
$coord    file=coord
$scfinstab dynpol
      0.0773000000
      0.0856000000
$end
"""


def getgrad(lines, natoms):
    """energy and gradient of the last cycle of a Turbomole gradient file."""
    energy, grad = 0.0, np.zeros(3 * natoms)
    k = 0
    while k < len(lines):
        if w(lines[k], 1) == "cycle":
            energy = slot(lines[k], 8) if "ex" in w(lines[k], 4) else slot(lines[k], 7)
            for i in range(natoms):
                grad[3 * i:3 * i + 3] = [slot(lines[k + 1 + natoms + i], c) for c in (1, 2, 3)]
            k += 2 * natoms
        k += 1
    return energy, grad


def getdip(lines):
    for k, line in enumerate(lines):
        if w(line, 1)[:7] == "$dipole":
            return np.array([slot(lines[k + 1], c) for c in (2, 4, 6)])
    return np.zeros(3)


def dipole_after(lines, marker, word):
    """getdipmp2 / getdipcc2: after the marker the first line whose word 1 begins with x."""
    for k, line in enumerate(lines):
        if marker in line:
            for j in range(k + 1, len(lines)):
                if w(lines[j], 1).startswith("x"):
                    return np.array([slot(lines[j + d], word) for d in (0, 1, 2)])
    return np.zeros(3)


def getexdip(lines):
    text = "\n".join(lines)
    if "MODIFIED DAVIDSON will be used" in text.split("Block Davidson iteration")[0]:
        raise RuntimeError("modified davidson output not yet supported")
    dip = np.zeros(3)
    k = 0
    while k < len(lines):
        if "Excited state properties" in lines[k]:
            j = next(j for j in range(k, len(lines)) if "Electric dipole moment:" in lines[j])
            if w(lines[j + 4], 1) == "x":
                dip = np.array([free(w(lines[j + 4 + d], 4)) for d in (0, 1, 2)])
            k = j
        k += 1
    return dip


def rtm_it_time(lines):
    it, cpu, wall = 0, 0.0, 0.0
    for line in lines:
        if w(line, 3) == "satisfied":
            it = int(w(line, 5))
        if w(line, 2) in ("cpu-time", "wall-time") and w(line, 5) == "seconds":
            v = float(w(line, 4))
            cpu, wall = (v, wall) if w(line, 2) == "cpu-time" else (cpu, v)
    return it, cpu, wall


def getpol(lines):
    """The escf reader: header version, then old ("XX =") or current ("Electronic dipole") sets."""
    k = next((k for k, l in enumerate(lines) if w(l, 3) == "TURBOMOLE"), None)
    if k is None:
        return []
    version = w(lines[k], 4)
    old = "V5-" in version and int((version.split("V5-")[1][:1] or "0").replace(" ", "0")) < 6
    sets = []
    k += 1
    while k < len(lines):
        if old and w(lines[k], 1) == "XX" and w(lines[k], 2) == "=":
            sets.append([slot(lines[k + d], 3) for d in range(8)])
            k += 8
            continue
        if not old and "Electronic dipole" in lines[k]:
            if w(lines[k + 2], 1) == "xx":
                L = lines[k + 2:k + 8]
                sets.append([slot(L[0], 2), slot(L[3], 2), slot(L[4], 2), slot(L[1], 2), slot(L[5], 2),
                             slot(L[2], 2), slot(L[1], 4), slot(L[4], 4)])
                k += 8
                continue
        k += 1
    return sets


def gettm_gten(lines, rep):
    """The G' pass of gettmvroa: blocks "Electronic rotatory" + rep, nine lines by position."""
    order = (1, 5, 9, 2, 4, 3, 7, 6, 8)
    sets = []
    for k, line in enumerate(lines):
        if "Electronic rotatory" in line and rep in line and w(lines[k + 2], 1) == "xx":
            g = [0.0] * 9
            for d, comp in enumerate(order):
                g[comp - 1] = slot(lines[k + 2 + d], 2)
            sets.append(g)
    return sets


class TestTurbomole(StandinCase):

    def setup_job(self, x, control=CONTROL):
        self.write("control", control)
        self.write("coord", wcoord(x, self.syms))

    def test_scf_and_gradient_programs(self):
        """dscf/ridft: iterations, times, energy box; grad/rdgrad: the gradient file, last cycle wins."""
        for scf, grad in (("dscf", "grad"), ("ridft", "rdgrad")):
            with self.subTest(scf=scf):
                x = displaced(self.x0, 2, 2, +2)
                self.setup_job(x)
                if os.path.exists(os.path.join(self.t, "gradient")):
                    os.remove(os.path.join(self.t, "gradient"))
                dx = self.dx_of(x)
                self.xprog("nice " + BIN + scf, scf + ".out.5")
                out = self.read(scf + ".out.5")
                it, cpu, wall = rtm_it_time(out)
                self.assertEqual(it, 10)
                self.assertTrue(0.0 <= cpu < 60.0 and 0.0 <= wall < 60.0)
                box = [l for l in out if "|  total energy" in l]
                self.assertEqual(len(box), 1)
                self.close(free(box[0][39:59]), self.model.energy(dx))
                self.assertFalse(any("$actual" in l for l in self.read("control")))
                # two gradient runs on two structures: the second cycle is read
                self.xprog("nice " + BIN + grad, "grad.out.5")
                x2 = displaced(self.x0, 1, 3, -1)
                self.write("coord", wcoord(x2, self.syms))
                self.xprog("nice " + BIN + grad, "grad.out.6")
                g = self.read("gradient")
                self.assertEqual(g[0].split()[0], "$grad")
                self.assertEqual(g[-1], "$end")
                self.assertEqual(sum(1 for l in g if w(l, 1) == "cycle"), 2)
                energy, grad_ = getgrad(g, 3)
                self.close(energy, self.model.energy(self.dx_of(x2)))
                self.close(grad_, self.model.gradient(self.dx_of(x2)), atol=1e-15)
                self.assertTrue(any(re.search(r"\d\.\d{14}D[+-]\d\d", l) for l in g))
                log = [l for l in self.log_lines() if l[0] == "start" and l[1] == grad]
                self.assertEqual([l[2] for l in log], ["5", "6"])

    def test_correlated_gradients_and_their_dipoles(self):
        x = displaced(self.x0, 3, 1, -2)
        dx = self.dx_of(x)
        mu, e, g = self.model.dipole(dx), self.model.energy(dx), self.model.gradient(dx)
        for prog, out, reader, e_ref in (
                ("rimp2", "grad.out.7", lambda L: dipole_after(L, "calculation of the MP2 dipole moment", 6), e),
                ("mpgrad", "grad.out.7", lambda L: dipole_after(L, "calculation of the MP2 dipole moment", 6), e),
                ("ricc2", "grad.out.7", lambda L: dipole_after(L, "Analysis of relaxed properties", 2), e),
                ("egrad", "rdgrad.out.7", getexdip, e + 0.3)):
            with self.subTest(prog=prog):
                self.setup_job(x)
                if os.path.exists(os.path.join(self.t, "gradient")):
                    os.remove(os.path.join(self.t, "gradient"))
                self.xprog("nice " + BIN + prog, out)
                self.close(reader(self.read(out)), mu)
                energy, grad = getgrad(self.read("gradient"), 3)
                self.close(energy, e_ref)
                self.close(grad, g, atol=1e-15)
        # the modified Davidson text ends the egrad reader
        self.add_settings("omit egrad 7 davidson\n")
        self.xprog("nice " + BIN + "egrad", "rdgrad.out.7")
        with self.assertRaises(RuntimeError):
            getexdip(self.read("rdgrad.out.7"))

    def test_moloch_closed_shell_and_both_spins_of_an_open_shell(self):
        x = displaced(self.x0, 1, 3, +1)
        mu = self.model.dipole(self.dx_of(x))
        self.setup_job(x, CONTROL.replace("$end", "$dipole from moloch\n  x 9.0 y 9.0 z 9.0 a.u.\n$end"))
        self.xprog("nice " + BIN + "moloch", "dip.out.3")
        control = self.read("control")
        self.assertEqual(sum(1 for l in control if l.startswith("$dipole")), 1)
        self.close(getdip(control), mu)
        self.assertEqual(control[-1], "$end")
        # open shell: control and mos as the alpha and the beta rewrite leave them
        uhf = ("$title\nwater cation\n$symmetry c1\n$coord    file=coord\n$uhf\n"
               "$uhfmo_alpha   file=alpha\n$uhfmo_beta    file=beta\n"
               "$alpha shells\n a       1-5                                    ( 1 )\n"
               "$beta shells\n a       1-4                                    ( 1 )\n")
        dips = {}
        for spin, rng in (("alpha", "1-5"), ("beta", "1-4")):
            self.setup_job(x, uhf + "$scfmo    file=mos\n$closed shells\n a       %s"
                           "                                    ( 2 )\n$end\n" % rng)
            self.write("mos", "$scfmo       expanded   format(4d20.14)\n%s orbitals\n$end\n" % spin)
            self.xprog(BIN + "moloch", "dip.out.3")
            dips[spin] = getdip(self.read("control"))
        self.assertGreater(np.max(np.abs(dips["alpha"] - dips["beta"])), 0.1)
        self.close(0.5 * (dips["alpha"] + dips["beta"]), mu)
        # equal occupations: the orbital file decides
        for spin in ("alpha", "beta"):
            self.write(spin, "$uhfmo_%s      expanded   format(4d20.14)\n%s orbitals\n$end\n" % (spin, spin))
        for spin in ("alpha", "beta"):
            self.setup_job(x, uhf.replace("1-4", "1-5") + "$scfmo    file=mos\n$closed shells\n a       1-5"
                           "                                    ( 2 )\n$end\n")
            self.write("mos", "$scfmo       expanded   format(4d20.14)\n%s orbitals\n$end\n" % spin)
            self.xprog(BIN + "moloch", "dip.out.3")
            self.close(getdip(self.read("control")), dips[spin])

    def test_escf_polarizabilities_and_rotatory_tensors(self):
        x = displaced(self.x0, 2, 3, +1)
        dx = self.dx_of(x)
        omegas = [0.0773, 0.0856]
        self.setup_job(x)
        self.xprog("nice " + BIN + "escf", "pol.out.4")
        out = self.read("pol.out.4")
        pols = getpol(out)
        self.assertEqual(len(pols), 2)
        for f, om in enumerate(omegas):
            self.close(pols[f], qvkfix.pack_pol(self.model.polarizability(dx, om)))
            # unscaled: the master multiplies a Turbomole G' by its frequency when it writes the restart file
            self.close(gettm_gten(out, "length")[f], qvkfix.pack_g(self.model.gtensor(dx, om, "lao")))
            self.close(gettm_gten(out, "velocity")[f], qvkfix.pack_g(self.model.gtensor(dx, om, "ao")))
        # static: one set
        self.write("control", CONTROL.replace("$scfinstab dynpol\n      0.0773000000\n      0.0856000000\n",
                                              "$scfinstab polly\n"))
        self.xprog("nice " + BIN + "escf", "pol.out.4")
        out = self.read("pol.out.4")
        self.close(getpol(out), [qvkfix.pack_pol(self.model.polarizability(dx, 0.0))])
        self.close(gettm_gten(out, "length"), [qvkfix.pack_g(self.model.gtensor(dx, 0.0, "lao"))])
        # frequencies in nm
        self.write("control", CONTROL.replace("dynpol\n      0.0773000000\n      0.0856000000", "dynpol nm\n  589.4"))
        self.xprog("nice " + BIN + "escf", "pol.out.4")
        self.close(getpol(self.read("pol.out.4")), [qvkfix.pack_pol(self.model.polarizability(dx, 45.56335252767 / 589.4))])
        # an old escf version prints the old layout only
        self.write("control", CONTROL)
        self.add_settings("turbomole_version V5-4\n")
        self.xprog("nice " + BIN + "escf", "pol.out.4")
        out = self.read("pol.out.4")
        self.assertEqual(w(next(l for l in out if w(l, 3) == "TURBOMOLE"), 4), "V5-4")
        self.close(getpol(out)[1], qvkfix.pack_pol(self.model.polarizability(dx, 0.0856)))
        self.assertEqual(gettm_gten(out, "length"), [])

    def test_actual_flag_and_actual_r(self):
        x = displaced(self.x0, 1, 1, +1)
        self.setup_job(x)
        self.add_settings("actual dscf 2\n")
        self.xprog("nice " + BIN + "dscf", "dscf.out.2")
        self.assertIn("$actual step      dscf", self.read("control"))
        self.xprog("nice " + BIN + "dscf", "dscf.out.3")
        self.assertFalse(any(l.startswith("$actual") for l in self.read("control")))
        self.xprog("nice " + BIN + "dscf", "dscf.out.2")
        # actual -r as the slave runs it beside a program directory
        p = subprocess.run(["/bin/sh", "-c", "cd %s;%s../scripts/actual -r" % (self.t, BIN)], env=self.env,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        control = self.read("control")
        self.assertFalse(any(l.startswith("$actual") for l in control))
        self.assertEqual(control, CONTROL.splitlines())


# ---------------------------------------------------------------------------
# Gaussian
# ---------------------------------------------------------------------------

GAUSSIAN_HEAD = ["%chk=water", "# HF/6-31G Force", "", "water, displaced by qvkdc", "", "0 1"]


def wgauss(x, syms):
    head = [l.ljust(80)[:80] for l in GAUSSIAN_HEAD]
    tail = ["".ljust(80)]
    return "\n".join(head + [ang_line(s, a) for s, a in zip(syms, x)] + tail + [""]) + "\n"


def wgausspol(force_com, omegas):
    static = len(omegas) == 1 and omegas[0] == 0.0
    out = []
    for line in force_com.splitlines():
        line = line.rstrip() or " "
        if "Force" in line:
            h = line.find("#")
            f = line.find("Force")
            line = (line[h + 1:f] + (" #p Polar " if static else " #p Polar CPHF=RdFreq") + line[f + 5:]).rstrip()
        out.append(line)
    if not static:
        out.append("".join("%16.8f" % v for v in omegas))
    return "\n".join(out + [""]) + "\n"


def ggaussgrad(lines, natoms):
    energy, dip, grad, normal = 0.0, np.zeros(3), np.zeros(3 * natoms), False
    k = 0
    while k < len(lines):
        line = lines[k]
        if w(line, 1) == "Center" and w(line, 3) == "Forces":
            for i in range(natoms):
                grad[3 * i:3 * i + 3] = [-1.0 * slot(lines[k + 3 + i], c) for c in (3, 4, 5)]
            k += 2 + natoms
        elif w(line, 1) == "SCF" and w(line, 2) == "Done:":
            energy = slot(line, 5)
        elif w(line, 1) == "Dipole" and w(line, 2) == "moment":
            dip = DEBYE * np.array([slot(lines[k + 1], c) for c in (2, 4, 6)])
            k += 1
        elif w(line, 1) == "Normal" and w(line, 2) == "termination":
            normal = True
        k += 1
    return energy, dip, grad, normal


def ggausspol(lines, omegas):
    static = len(omegas) == 1 and omegas[0] == 0.0
    sets = []
    for k, line in enumerate(lines):
        if static and "Exact polarizability" in line:
            v = [slot(line, c) for c in range(3, 9)]
            sets = [[v[0], v[1], v[3], v[2], v[4], v[5], 0.0, 0.0]]
        if not static and "SCF Polarizability" in line:
            r1, r2, r3 = lines[k + 2:k + 5]
            sets.append([slot(r1, 2), slot(r2, 2), slot(r3, 2), slot(r2, 3), slot(r3, 3), slot(r3, 4), 0.0, 0.0])
    return sets


class TestGaussian(StandinCase):

    def test_force_job_energy_forces_dipole(self):
        for prog in ("g98", "g03"):
            with self.subTest(prog=prog):
                x = displaced(self.x0, 2, 2, -1)
                self.write("force.com.5", wgauss(x, self.syms))
                self.xprog("nice %s%s < %s/force.com.5" % (BIN, prog, self.t), "force.log.5")
                out = self.read("force.log.5")
                dx = (np.array([[float(v) for v in l[6:].split()] for l in self.read("force.com.5")[6:9]])
                      * ANG2BOHR - self.x0).ravel()
                energy, dip, grad, normal = ggaussgrad(out, 3)
                self.assertTrue(normal)
                self.assertTrue(any(("Gaussian " + prog[1:]) in l for l in out))
                self.close(energy, self.model.energy(dx), rtol=1e-12)
                self.close(dip, self.model.dipole(dx), rtol=1e-12, atol=1e-13)
                self.close(grad, self.model.gradient(dx), rtol=1e-9, atol=1e-14)
                # the printed forces are the negated gradient (atom 2, y)
                g = self.model.gradient(dx)
                printed = slot(out[[k for k, l in enumerate(out) if "Forces" in l][0] + 4], 4)
                self.assertGreater(abs(g[4]), 1e-4)
                self.assertAlmostEqual(printed, -g[4], places=14)

    def test_polarizability_job_dynamic_and_static(self):
        x = displaced(self.x0, 3, 3, +2)
        force = wgauss(x, self.syms)
        self.write("force.com.11", force)
        self.write("force.com.12", wgauss(displaced(self.x0, 3, 3, +1), self.syms))
        dx = (np.array([[float(v) for v in l[6:].split()] for l in force.splitlines()[6:9]]) * ANG2BOHR
              - self.x0).ravel()
        for omegas in ([0.0773, 0.0856], [0.0]):
            with self.subTest(omegas=omegas):
                self.write("polar.com", wgausspol(force, omegas))
                self.xprog("nice %sg98 %s/polar.com" % (BIN, self.t), "polar.log")
                sets = ggausspol(self.read("polar.log"), omegas)
                self.assertEqual(len(sets), len(omegas))
                for s, om in zip(sets, omegas):
                    self.close(s[:6], qvkfix.pack_pol(self.model.polarizability(dx, om))[:6], rtol=1e-10)
        # the polarizability job found its step by the geometry of force.com.11
        self.assertEqual({l[2] for l in self.log_lines() if l[0] == "start"}, {"11"})

    def test_route_read_as_gaussian_reads_it(self):
        # keywords in any letter case, with options, over several route lines, never in a
        # comment or inside another word; a lone print-level letter or a second "#" is no route
        x = displaced(self.x0, 1, 1, +1)
        atoms = [ang_line(s, a) for s, a in zip(self.syms, x)]
        cases = [
            (["#p hf/sto-3g force"], "forces"),
            (["#P HF/STO-3G", " FORCE=NoStep"], "forces"),
            (["#n hf/sto-3g Force(NoStep) SCF=(Tight,MaxCycle=64)"], "forces"),
            (["#p hf/sto-3g Forces ! Force"], "neither"),
            ([" hf/sto-3g  #p Polar CPHF=RdFreq"], "polar"),
            (["#p hf/sto-3g", "  Polar CPHF=RdFreq scf=tight"], "polar"),
            (["p hf/sto-3g  #p Polar CPHF=RdFreq"], "refused"),
            (["#p hf/sto-3g", "  #p Polar CPHF=RdFreq"], "refused"),
        ]
        for route, want in cases:
            with self.subTest(route=route):
                self.write("force.com.5", "\n".join(["%chk=water"] + route + ["", "water", "", "0 1"] + atoms
                                                    + ["", "      0.07730000", ""]) + "\n")
                p = self.xprog("nice %sg98 < %s/force.com.5" % (BIN, self.t), "force.log.5",
                               expect=2 if want == "refused" else 0)
                out = self.read("force.log.5")
                if want == "refused":
                    self.assertIn("in the route", p.stderr)
                    self.assertFalse(any("Normal termination" in l for l in out))
                    continue
                self.assertEqual(any("Forces (Hartrees/Bohr)" in l for l in out), want == "forces")
                self.assertEqual(any("SCF Polarizability for W=" in l for l in out), want == "polar")
                self.assertTrue(any("Normal termination" in l for l in out))


# ---------------------------------------------------------------------------
# Dalton
# ---------------------------------------------------------------------------


def wdalmol(x, labels, charges, intgrl=False):
    """molecule.mol as the slave writes it: (a4,3f20.12) atom lines, bohr."""
    if intgrl:
        lines = ["INTGRL", "water", "displaced by qvkdc", "    2    0"]
    else:
        lines = ["BASIS", "cc-pVDZ", "water", "displaced by qvkdc", "    2    0"]
    k = 0
    for z, n in ((8, 1), (1, 2)):
        if intgrl:
            lines.append(" %9s%5d%5d%5d%5d" % ("%d." % z, n, 2, 1, 1))
        else:
            lines.append(" %9s%5d" % ("%d." % z, n))
        for _ in range(n):
            lines.append("%-4s%20.12f%20.12f%20.12f" % (labels[k], *x[k]))
            k += 1
        if intgrl:
            lines += ["H   3    2", "  5.0  0.2  0.3", "  1.0  0.5  0.6", "  0.3  0.7  0.8",
                      "F   1    1", "  0.8  1.0"]
    return "\n".join(lines) + "\n"


def dal_input(body, freqs=None):
    lines = ["**DALTON INPUT"] + body
    out = []
    for l in lines:
        out.append(l)
        if l == ".FREQUE":
            if freqs:
                out.append("%2d" % len(freqs))
                out.append("".join("%18.10f" % v for v in freqs))
            else:
                out += ["1", "0.0d0"]
    return "\n".join(out + ["*ORBITAL INPUT", ".NOSUPSYM", "*END OF INPUT"]) + "\n"


def gdaldip(lines, marker):
    for k, l in enumerate(lines):
        if marker in l:
            return np.array([slot(lines[k + d], 2) for d in (5, 6, 7)])
    return np.zeros(3)


def gdalgrad(lines, calcno, natoms, scf):
    energy, grad = 0.0, np.zeros(3 * natoms)
    k = 0
    while k < len(lines):
        l = lines[k]
        if scf:
            if calcno == 6:
                hit = "Final MCSCF energy:" in l
                val = free(l[24:128]) if hit else 0.0
            else:
                hit = "Total energy" in l[3:19]
                val = free(l[22:40]) if hit else 0.0
        else:
            hit = (calcno == 4 and "Final    HF energy:" in l) or (
                w(l, 1) == "Total" and w(l, 3) == "energy:" and (
                    w(l, 2) in ("CC2", "CCSD") or (w(l, 2) == "MP2" and calcno in (2, 8))))
            val = slot(l, 4) if hit else 0.0
        if hit:
            energy = val
            j = next((j for j in range(k + 1, len(lines)) if "Molecular gradient" in lines[j]), None)
            if j is None:
                break
            for i in range(natoms):
                grad[3 * i:3 * i + 3] = [slot(lines[j + 3 + i], c) for c in (2, 3, 4)]
            k = j + 2 + natoms
        k += 1
    return energy, grad


def gdalpolscf(lines, ipol):
    if ipol == 1:
        for k, l in enumerate(lines):
            if "Static polarizabilities (au)" in l:
                r = lines[k + 6:k + 9]
                m = next(x for x in lines[k + 9:] if "Mean value:" in x)
                return [[slot(r[0], 2), slot(r[0], 3), slot(r[0], 4), slot(r[1], 3), slot(r[1], 4), slot(r[2], 4),
                         slot(m, 3), slot(m, 5)]]
    sets = []
    for k, l in enumerate(lines):
        if "Polarizability tensor for freq" in l and len(sets) < ipol:
            r = lines[k + 5:k + 8]
            sets.append([slot(r[0], 2), slot(r[0], 3), slot(r[0], 4), slot(r[1], 3), slot(r[1], 4), slot(r[2], 4),
                         0.0, 0.0])
    return sets


def gdalpol(lines, ipol):
    k = next(k for k, l in enumerate(lines) if "A operator" + " " * 18 + "B oper" in l) + 3
    sets = [[0.0] * 8 for _ in range(ipol)]
    for blk, s in enumerate((1, 2, 3, None, 4, 5, None, None, 6)):
        for j in range(ipol):
            if s is not None:
                sets[j][s - 1] = slot(lines[k + j], 7 if j == 0 else 3)
        k += ipol + 1
    return sets


def gdalpoltdhf(lines):
    sets = []
    k = 0
    while k < len(lines):
        if "@XDIPLEN" in lines[k]:
            sets.append([slot(lines[k + d], 3) for d in range(6)] + [0.0, 0.0])
            k += 7
            continue
        k += 1
    return sets


def gdalvroascf(lines, n):
    """The four passes of the Dalton optical-activity reader."""
    out = {}

    def rows(k):
        r = {}
        while True:
            lab = w(lines[k], 1)
            r_ = int(lab) if lab.isdigit() else 0
            if r_ in (1, 2):
                r[r_] = lines[k]
                k += 1
                continue
            if r_ == 3:
                r[3] = lines[k]
            return r, k

    for name, marker in (("pol", "Polarizability tensor at refer"), ("gao", "Non-London G tensor at refer"),
                         ("glao", " London G tensor at refer"), ("aten", "A tensor at reference")):
        k = next(k for k, l in enumerate(lines) if marker in l)
        sets = []
        for _j in range(n):
            k = next(j for j in range(k, len(lines)) if "frequency:" in lines[j])
            k = next(j for j in range(k, len(lines)) if "Column" in lines[j])
            if name == "pol":
                r = lines[k + 1:k + 4]
                sets.append([slot(r[0], 2), slot(r[0], 3), slot(r[0], 4), slot(r[1], 3), slot(r[1], 4),
                             slot(r[2], 4)])
            elif name in ("gao", "glao"):
                r, k = rows(k + 1)
                sets.append([slot(r[i], c) if i in r else 0.0 for i in (1, 2, 3) for c in (2, 3, 4)])
            else:
                a = [0.0] * 27
                while True:
                    head = lines[k]
                    if "Column   1" in head:
                        r, k = rows(k + 1)
                        for i in r:
                            a[4 * (i - 1):4 * i] = [slot(r[i], c) for c in (2, 3, 4, 5)]
                    elif "Column   5" in head:
                        r, k = rows(k + 1)
                        for i in r:
                            a[12 + 4 * (i - 1):12 + 4 * i] = [slot(r[i], c) for c in (2, 3, 4, 5)]
                    elif "Column   9" in head:
                        r, k = rows(k + 1)
                        for i in r:
                            a[24 + i - 1] = slot(r[i], 2)
                        break
                    else:
                        break
                    k = next(j for j in range(k + 1, len(lines)) if "Column" in lines[j])
                sets.append(a)
            k += 1
        out[name] = sets
    return out


HF_RAMAN = [".RUN WAVE FUNCTION", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA", "*ABALNR", ".ALFA  ", ".FREQUE",
            "**INTEGRALS", ".NOSUP", "**WAVE FUNCTIONS", ".HF"]
HF_STATIC = [".RUN WAVE FUNCTION", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA", ".POLARI", "**WAVE FUNCTIONS",
             ".HF"]
MCSCF = [".RUN WAVE FUNCTION", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA", "**WAVE FUNCTIONS", ".HF", ".MCSCF",
         "*OPTIMIZATION", ".MAX MACRO ITERATIONS", "40", "*HF INPUT", ".HF OCCUPATION", " 5"]
DFT_VROA = [".WALK", ".MAX IT", " 0     ", "*WALK", ".NUMERI", ".PRINT", " 1 ", ".DISPLA", " 0.001", "**START",
            ".VROA", ".MOLGRA", "*ABALNR", ".FREQUE", "**WAVE FUNCTIONS", ".DFT", "B3LYP  "]


def cc_input(method, response=True):
    body = [".RUN WAVE FUNCTION", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM", ".NOSUP", "**WAVE FUNCTIONS",
            ".CC", "*CC INPUT", "." + method, "*CCFOP", ".DIPMOM"]
    if response:
        body += ["*CCLR", ".DIPOLE", ".FREQUE"]
    return body + ["*DERIVATIVES"]


TDHF = [".RUN WAVE FUNCTION", ".RUN RESPONSE", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA", "**RESPONSE",
        "*LINEAR", ".DIPLEN", ".FREQUE", "**WAVE FUNCTIONS", ".HF"]
SOPPA_B = [".RUN WAVE FUNCTION", ".RUN RESPONSE", "**RESPONSE", ".SOPPA", "*LINEAR", ".DIPLEN", ".FREQUE",
           "**WAVE FUNCTIONS", ".HF", ".MP2"]


class TestDalton(StandinCase):
    labels = ["O", "H1", "H2"]
    charges = [8, 1, 1]
    freqs = [0.0773, 0.0856]

    def run_job(self, body, step=12, freqs=freqs, intgrl=False, x=None):
        x = displaced(self.x0, 2, 1, +1) if x is None else x
        job = "molecule%d" % step
        self.write(job + ".mol", wdalmol(x, self.labels, self.charges, intgrl))
        self.write(job + ".dal", dal_input(body, freqs))
        self.xprog("nice %sdalton %s %s" % (BIN, job, job), "dal.out.%d" % step)
        return self.read(job + ".out"), self.dx_of(x)

    def pols(self, dx, freqs):
        return [qvkfix.pack_pol(self.model.polarizability(dx, om)) for om in freqs]

    def test_scf_types(self):
        """HF with frequencies, HF static, DFT optical activity, MCSCF, TDHF: energies in their columns."""
        for name, body, calcno in (("hf", HF_RAMAN, 1), ("static", HF_STATIC, 1), ("mcscf", MCSCF, 6),
                                   ("tdhf", TDHF, 7), ("intgrl", HF_RAMAN, 9)):
            with self.subTest(name=name):
                out, dx = self.run_job(body, intgrl=name == "intgrl")
                self.close(gdaldip(out, "Dipole moment components"), self.model.dipole(dx))
                energy, grad = gdalgrad(out, calcno, 3, scf=True)
                self.close(energy, self.model.energy(dx), rtol=1e-11)
                self.close(grad, self.model.gradient(dx), rtol=1e-10, atol=1e-15)
                if name in ("hf", "intgrl"):
                    sets = gdalpolscf(out, 2)
                    self.close([s[:6] for s in sets], [p[:6] for p in self.pols(dx, self.freqs)])
                elif name == "static":
                    self.close(gdalpolscf(out, 1), self.pols(dx, [0.0]))
                elif name == "tdhf":
                    self.close([s[:6] for s in gdalpoltdhf(out)], [p[:6] for p in self.pols(dx, self.freqs)])

    def test_optical_activity_tensors(self):
        out, dx = self.run_job(DFT_VROA)
        t = gdalvroascf(out, 2)
        for f, om in enumerate(self.freqs):
            self.close(t["pol"][f], qvkfix.pack_pol(self.model.polarizability(dx, om))[:6])
            self.close(t["glao"][f], qvkfix.pack_g(self.model.gtensor(dx, om, "lao")))
            self.close(t["gao"][f], qvkfix.pack_g(self.model.gtensor(dx, om, "ao")))
            self.close(t["aten"][f], qvkfix.pack_a(self.model.atensor(dx, om)))
        self.assertNotEqual(t["glao"][0], t["gao"][0])
        energy, grad = gdalgrad(out, 9, 3, scf=True)
        self.close(grad, self.model.gradient(dx), rtol=1e-10, atol=1e-15)

    def test_correlated_methods(self):
        for method, calcno in (("MP2", 2), ("CC2", 3), ("CCS", 4), ("CCSD", 5)):
            with self.subTest(method=method):
                out, dx = self.run_job(cc_input(method))
                self.close(gdaldip(out, "Total Molecular Dipole Moment"), self.model.dipole(dx))
                energy, grad = gdalgrad(out, calcno, 3, scf=False)
                self.close(energy, self.model.energy(dx))
                self.close(grad, self.model.gradient(dx), rtol=1e-10, atol=1e-15)
                self.close([s[:6] for s in gdalpol(out, 2)], [p[:6] for p in self.pols(dx, self.freqs)])
        # MP2/SOPPA: the second run's linear response
        out, dx = self.run_job(SOPPA_B)
        self.close([s[:6] for s in gdalpoltdhf(out)], [p[:6] for p in self.pols(dx, self.freqs)])
        # a CC response without frequencies: one static set
        out, dx = self.run_job(cc_input("CC2"), freqs=None)
        self.close([s[:6] for s in gdalpol(out, 1)], [p[:6] for p in self.pols(dx, [0.0])])

    def test_parallel_start_through_mpiexec(self):
        x = displaced(self.x0, 3, 2, -1)
        for step in (3, 4):
            job = "molecule%d" % step
            xs = x if step == 4 else self.x0
            self.write(job + ".mol", wdalmol(xs, self.labels, self.charges))
            self.write(job + ".dal", dal_input(HF_RAMAN, self.freqs))
        for name in ("mol", "dal"):
            with open(os.path.join(self.t, "molecule4." + name)) as f:
                self.write("MOLECULE.INP" if name == "mol" else "DALTON.INP", f.read())
        self.xprog("nice %smpiexec -conf %s/dalpar.config " % (BIN, self.t), "dal.out.4")
        out = self.read("molecule4.out")
        self.assertEqual(out, self.read("DALTON.OUT"))
        self.close(gdaldip(out, "Dipole moment components"), self.model.dipole(self.dx_of(x)))
        # with a configuration file naming the program
        self.write("dalpar.config", "-n 2 %sdalton molecule3 molecule3\n" % BIN)
        self.xprog("nice %smpiexec -conf %s/dalpar.config " % (BIN, self.t), "dal.out.3")
        energy, _g = gdalgrad(self.read("molecule3.out"), 1, 3, scf=True)
        self.close(energy, self.model.energy(np.zeros(9)))


# ---------------------------------------------------------------------------
# ADF
# ---------------------------------------------------------------------------


def wadf(x, syms, response=True):
    head = ["#!/bin/sh", "$ADFBIN/adf << eor", "Title water", "ATOMS"]
    atoms = ["%4s  %s" % (s.ljust(2), "".join(f18_12(v * BOHR2ANG) for v in a)) for s, a in zip(syms, x)]
    tail = ["End", "", "SYMMETRY NOSYM", "", "Basis", " Type DZP", "End", "STOPAFTER GGRADS", ""]
    if response:
        tail += ["RESPONSE", "  ALLCOMPONENTS", "  NFREQ     2", "  FRQBEG       0.0773000000000000",
                 "  FRQEND       0.0856000000000000", "  HARTREE", "END"]
    return "\n".join(head + atoms + tail + ["END INPUT", "eor"]) + "\n"


def gadfgrad(lines, natoms):
    grad, order = np.zeros(3 * natoms), None
    for _pass in (1, 2):
        k = 0
        while k < len(lines):
            if order is not None and w(lines[k], 1) == "Gradients":
                for j in range(natoms):
                    i = order[j]
                    grad[3 * i - 3:3 * i] = [slot(lines[k + 2 + j], c) for c in (1, 2, 3)]
                k += 1 + natoms
            elif order is None and lines[k].split()[:3] == ["atom", "order", "index"]:
                nent = 2 * natoms
                nl = (nent + 7) // 8
                ent = []
                for j in range(nl):
                    line = lines[k + 2 + j]
                    ent += [int(line[10 * c:10 * c + 10]) for c in range(min(8, nent - 8 * j))]
                order = ent[natoms:]
                break
            k += 1
        if order is None:
            break
    return grad, order


def gadfdip2(lines):
    dip = np.zeros(3)
    for k, l in enumerate(lines):
        if w(l, 1) == "Dipole":
            dip = np.array([slot(lines[k + 2], c) for c in (1, 2, 3)])
    return dip


def gadfenergy(lines):
    for k, l in enumerate(lines):
        if w(l, 1) == "Total" and w(l, 2) == "Bonding":
            return free(l[29:128])
    return 0.0


def gadfdip(lines):
    """The reader without a caller: after "R U N   T Y P E", "Dipole Moment", two lines, Debye."""
    k = next(k for k, l in enumerate(lines) if "R U N   T Y P E" in l)
    k = next(j for j in range(k, len(lines)) if "Dipole Moment" in lines[j])
    return DEBYE * np.array([slot(lines[k + 3], c) for c in (3, 4, 5)])


def gadfpol(lines):
    sets, on = [], False
    for k, l in enumerate(lines):
        if " POLARIZABILITY CALCULATION" in l:
            on = True
        elif on and "FREQUENCY" in l:
            labels = [c[0] for c in lines[k + 1].replace(",", " ").split()[:3]]
            ix, iy, iz = (labels.index(c) for c in "XYZ")
            t = np.array([[getreal(v) for v in lines[k + 2 + r].split()[:3]] for r in range(3)])
            sets.append([t[ix, ix], t[ix, iy], t[ix, iz], t[iy, iy], t[iy, iz], t[iz, iz]])
    return sets


class TestADF(StandinCase):

    def run_step(self, step, x):
        self.write("adf.in", wadf(self.x0, self.syms))
        self.write("adfslave.in", wadf(x, self.syms))
        subprocess.call(["/bin/sh", "-c", "rm %s/TAPE21 t21*; chmod u+x %s/adfslave.in" % (self.t, self.t)],
                        cwd=self.t, stderr=subprocess.DEVNULL)
        self.xprog("nice %s/adfslave.in" % self.t, "adf.out.%d" % step)
        self.xprog("nice $ADFBIN/dmpkf %s/TAPE21 Geometry GeoOpt" % self.t, "grad.out.%d" % step)
        self.xprog("nice $ADFBIN/dmpkf %s/TAPE21 Properties" % self.t, "dip.out.%d" % step)
        dx = (np.round(x * BOHR2ANG, 12) * ANG2BOHR - self.x0).ravel()
        return dx

    def test_step_outputs_and_dumps(self):
        x = displaced(self.x0, 1, 3, -2)
        dx = self.run_step(7, x)
        grad, order = gadfgrad(self.read("grad.out.7"), 3)
        self.assertEqual(order, [2, 3, 1])  # ADF lists the hydrogens first
        self.close(grad, self.model.gradient(dx), rtol=1e-10, atol=1e-15)
        self.close(gadfdip2(self.read("dip.out.7")), self.model.dipole(dx), rtol=1e-10)
        out = self.read("adf.out.7")
        self.close(gadfenergy(out), self.model.energy(dx), rtol=1e-12)
        self.close(gadfdip(out), self.model.dipole(dx), rtol=1e-10)
        pols = gadfpol(out)
        self.close(pols, [qvkfix.pack_pol(self.model.polarizability(dx, om))[:6] for om in (0.0773, 0.0856)],
                   rtol=1e-10)
        # other axis orders and atom orders give the same values through the readers
        self.add_settings("adf_axes ZXY\nadf_order input\n")
        self.run_step(8, x)
        grad8, order8 = gadfgrad(self.read("grad.out.8"), 3)
        self.assertEqual(order8, [1, 2, 3])
        self.close(grad8, grad)
        self.close(gadfpol(self.read("adf.out.8")), pols)
        self.assertIn(["start", "adf", "8"], [l[:3] for l in self.log_lines()])

    def test_gradient_record_before_order_table(self):
        """A dump whose Gradients record stands first is read on the second pass."""
        x = displaced(self.x0, 2, 2, +1)
        dx = self.run_step(2, x)
        self.xprog("nice $ADFBIN/dmpkf %s/TAPE21 GeoOpt Geometry" % self.t, "grad.out.2")
        grad, _order = gadfgrad(self.read("grad.out.2"), 3)
        self.close(grad, self.model.gradient(dx), rtol=1e-10, atol=1e-15)


# ---------------------------------------------------------------------------
# Molpro
# ---------------------------------------------------------------------------


def wmolp(x, syms):
    head = ["***,water", "memory,8,m", "geometry={", "3", "water"]
    atoms = ["%-2s,%s,%s,%s" % (s, *(f18_12(v * BOHR2ANG) for v in a)) for s, a in zip(syms, x)]
    return "\n".join(head + atoms + ["}", "basis=vdz", "hf", "{mcscf;}", "forces", ""]) + "\n"


def gmolpgrad(lines, natoms):
    energy, dip, grad, normal = 0.0, np.zeros(3), np.zeros(3 * natoms), False
    k = 0
    while k < len(lines):
        l = lines[k]
        if "MC" in l and "GRADIENT" in l:
            j = next(j for j in range(k + 1, len(lines)) if "1" in lines[j])
            for i in range(natoms):
                grad[3 * i:3 * i + 3] = [slot(lines[j + i], c) for c in (2, 3, 4)]
            k = j + natoms - 1
        elif "MC" in l and "STATE" in l and "ENERGY" in l:
            energy = slot(l, 5)
        elif "MC" in l and "STATE" in l and "DIPOLE" in l:
            dip = np.array([slot(l, c) for c in (6, 7, 8)])
        elif "Variable" in l and "released" in l:
            normal = True
        k += 1
    return energy, dip, grad, normal


class TestMolpro(StandinCase):

    def test_energy_dipole_gradient(self):
        x = displaced(self.x0, 3, 1, +1)
        self.write("molpslave.in", wmolp(x, self.syms))
        self.xprog("nice %smolpro<%s/molpslave.in" % (BIN, self.t), "molpro.out.13")
        dx = (np.round(x * BOHR2ANG, 12) * ANG2BOHR - self.x0).ravel()
        energy, dip, grad, normal = gmolpgrad(self.read("molpro.out.13"), 3)
        self.assertTrue(normal)
        self.close(energy, self.model.energy(dx), rtol=1e-12)
        self.close(dip, self.model.dipole(dx), rtol=1e-10)
        self.close(grad, self.model.gradient(dx), rtol=1e-9, atol=1e-15)


# ---------------------------------------------------------------------------
# faults, dc_killtask, refusals
# ---------------------------------------------------------------------------


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


class TestFaults(StandinCase):

    def gaussian_step(self, step, expect=0):
        self.write("force.com.%d" % step, wgauss(displaced(self.x0, 1, 1, +1), self.syms))
        return self.xprog("nice %sg98 < %s/force.com.%d" % (BIN, self.t, step), "force.log.%d" % step, expect)

    def test_fail_times_omit_sets_crash(self):
        self.add_settings("fail g98 5 status=3 times=1\nomit g98 6 normal-end\ncrash g98 7 signal=SEGV\n"
                          "sets escf 2 1\n")
        self.gaussian_step(5, expect=3)
        self.assertFalse(any("Normal termination" in l for l in self.read("force.log.5")))
        self.gaussian_step(5)  # the retry succeeds
        self.gaussian_step(6)
        out = self.read("force.log.6")
        self.assertFalse(ggaussgrad(out, 3)[3])
        self.assertNotEqual(ggaussgrad(out, 3)[0], 0.0)
        self.gaussian_step(7, expect=128 + signal.SIGSEGV)
        self.assertFalse(os.path.exists(os.path.join(self.t, "core")))
        # fewer sets than frequencies
        self.write("control", CONTROL)
        self.write("coord", wcoord(self.x0, self.syms))
        self.xprog("nice " + BIN + "escf", "pol.out.2")
        self.assertEqual(len(getpol(self.read("pol.out.2"))), 1)
        kinds = [(l[1], l[2], l[5]) for l in self.log_lines() if l[0] == "fault"]
        self.assertEqual(kinds, [("g98", "5", "fail"), ("g98", "6", "omit"), ("g98", "7", "crash"),
                                 ("escf", "2", "sets")])

    def test_sleeping_program_killed_by_dc_killtask(self):
        self.add_settings("sleep dscf 4 seconds=60 times=1\n")
        self.write("control", CONTROL)
        self.write("coord", wcoord(self.x0, self.syms))
        shell = subprocess.Popen(["/bin/sh", "-c", "cd %s;nice %sdscf >dscf.out.4" % (self.t, BIN)], env=self.env)
        t0 = time.time()
        while not any(l[0] == "fault" for l in self.log_lines()) and time.time() - t0 < 20:
            time.sleep(0.05)
        p = subprocess.run([BIN + "dc_killtask", "node01".ljust(40), "%20d" % shell.pid, "TMP_dc_killtask"],
                           env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotEqual(shell.wait(timeout=10), 0)
        self.assertLess(time.time() - t0, 15)
        starts = [int(l[3]) for l in self.log_lines() if l[0] == "start" and l[1] == "dscf"]
        self.assertFalse(running(starts[0]))
        self.assertIn("$actual step      dscf", self.read("control"))
        # the step handed out again runs through (times=1)
        self.xprog("nice " + BIN + "dscf", "dscf.out.4")
        self.assertFalse(any(l.startswith("$actual") for l in self.read("control")))
        # no such process; the caller's own ancestors are refused
        self.assertEqual(subprocess.call([BIN + "dc_killtask", "node01", str(shell.pid), "TMP_dc_killtask"],
                                         env=self.env, stdout=subprocess.DEVNULL), 1)
        self.assertEqual(subprocess.call([BIN + "dc_killtask", "node01", str(os.getpid()), "x"],
                                         env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), 2)

    def test_hold_at_start_and_at_end_until_released(self):
        self.add_settings("hold dscf 4 times=1\nhold dscf 5 at=end release=go\n")
        self.write("control", CONTROL)
        self.write("coord", wcoord(self.x0, self.syms))

        def start(step):
            return subprocess.Popen(["/bin/sh", "-c", "cd %s;exec %sdscf >dscf.out.%d" % (self.t, BIN, step)],
                                    env=self.env)

        def held(step, at):
            t0 = time.time()
            while time.time() - t0 < 60:
                if any(l[0] == "hold" and l[2] == str(step) and l[5] == at for l in self.log_lines()):
                    return True
                time.sleep(0.02)
            return False

        # At its start: nothing done yet; its own release file lets it go on.
        p = start(4)
        self.assertTrue(held(4, "start"))
        self.assertIsNone(p.poll())
        self.assertEqual(self.read("dscf.out.4"), [])
        self.write("release.dscf.4", "")
        self.assertEqual(p.wait(timeout=60), 0)
        self.assertTrue(any("all done" in l for l in self.read("dscf.out.4")))
        events = [(l[0], l[5] if len(l) > 5 else "") for l in self.log_lines() if l[2] == "4"]
        self.assertEqual(events, [("start", self.t), ("hold", "start"), ("release", "start"), ("end", "0")])
        # The step's next run is not held (times=1).
        self.xprog("exec " + BIN + "dscf", "dscf.out.4")
        # At its end: the output is written; killed while held, it just dies.
        p = start(5)
        self.assertTrue(held(5, "end"))
        self.assertTrue(any("all done" in l for l in self.read("dscf.out.5")))
        p.terminate()
        self.assertEqual(p.wait(timeout=60), -signal.SIGTERM)
        self.assertFalse(any(l[0] in ("release", "end") and l[2] == "5" for l in self.log_lines()))
        # The common release file lets every hold go.
        self.write("go", "")
        self.xprog("exec " + BIN + "dscf", "dscf.out.5")

    def test_dc_killtask_finds_the_programs_group_after_its_leader_ended(self):
        # A program (the leader of a group of its own) that started another and ended.
        leader = subprocess.Popen(["/bin/sh", "-c", "sleep 60 >/dev/null 2>&1 & echo $!"], env=self.env,
                                  stdout=subprocess.PIPE, text=True, preexec_fn=lambda: os.setpgid(0, 0))
        sleeper = int(leader.communicate(timeout=10)[0].strip())
        self.assertEqual(leader.returncode, 0)
        self.assertTrue(running(sleeper))
        p = subprocess.run([BIN + "dc_killtask", "node01", str(leader.pid), "TMP_dc_killtask"], env=self.env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("signalled %d" % sleeper, p.stdout)
        t0 = time.time()
        while running(sleeper) and time.time() - t0 < 10:
            time.sleep(0.02)
        self.assertFalse(running(sleeper))
        # Nothing of it is left now.
        self.assertEqual(subprocess.call([BIN + "dc_killtask", "node01", str(leader.pid), "TMP_dc_killtask"],
                                         env=self.env, stdout=subprocess.DEVNULL), 1)

    def test_refusals(self):
        self.write("control", CONTROL)
        # no settings file named
        env = dict(self.env)
        del env["QVK_STANDIN"]
        p = subprocess.run(["/bin/sh", "-c", "cd %s;%sdscf" % (self.t, BIN)], env=env, capture_output=True,
                           text=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn("QVK_STANDIN", p.stderr)
        # a structure that is not the model's (atoms swapped, or another frame)
        for x, syms, text in ((self.x0[[1, 0, 2]], [self.syms[k] for k in (1, 0, 2)], "atom 1"),
                              (self.x0 + 2.0, self.syms, "from the model's reference")):
            self.write("coord", wcoord(x, syms))
            p = self.xprog("nice " + BIN + "dscf", "dscf.out.1", expect=2)
            self.assertIn(text, p.stderr)
        # an unknown settings key names its line
        self.add_settings("colour blue\n")
        p = self.xprog("nice " + BIN + "dscf", "dscf.out.1", expect=2)
        self.assertIn("colour blue", p.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
