#!/usr/bin/python3
"""qvkfix: test fixtures for qvk, qvkdefine and qvkdc.

Writes, for a molecule and an analytic model of its single points,
  coord            the Turbomole structure ($coord, (3F18.10,5X,A2) lines, $end)
  control          a minimal Turbomole control file ($title, $symmetry, $coord file=coord,
                   $scfinstab dynpol with the laser frequencies when there are any, $end)
  qvk_control      the run settings, in the layout of the control-file writer
  restart          a complete restart file (qvk/qvkdefine header family, or the one qvkdc writes)
  restart.journal  with --journal-*: the journal of the file (the changes of a qvkdc master
                   not yet in it, each record framed with the journal's identity and its number
                   as a master writes them, or the layouts of QVK before, --journal-version 2
                   and 1); the restart file then holds the state before them
  qvkfix_truth.txt the values a reader must find (with a journal: after its changes), and the
                   exact derivatives of the model

The model (all in atomic units, coordinates in bohr):
  energy        E = 1/2 dx^T K dx  (+ cubic and quartic terms along the pair stretches),
                so the gradient of a displaced structure is g = K dx (+ ...); K annihilates
                translations and rotations and respects the point group of the molecule.
  dipole        point charges: mu = sum_i q_i x_i, with q_i from electronegativity
                differences (the molecule is neutral).
  polarizability  a bond-polarizability model linearised at the reference structure:
                alpha(x0 + dx) = alpha(x0) + J dx; J exact (complex-step derivative).
  G' and A      tensors of the right kind (axial rank 2, polar rank 3) built from the
                geometry, linearised the same way (--oa-scale multiplies both by a factor;
                -1 gives the optical-activity data of the mirror image).
Every value that goes into the restart file is first rounded to what the (4d20.10) layout
holds, so a reader must return the generator's values exactly (to the last bit).

Written from the file layouts only.  Run with /usr/bin/python3 (numpy needed):
  /usr/bin/python3 qvkfix.py OUTDIR --molecule water
  /usr/bin/python3 qvkfix.py OUTDIR --molecule methane --numderiv 2 --ramanew 2 --dynfreq 0.0773 0.0856
Importable: make_fixture(outdir, **options) returns a Fixture with every array.
"""

import argparse
import copy
import math
import os
import sys

import numpy as np

# ---------------------------------------------------------------------------
# molecules (bohr); symmetry elements along the axes, so the point group is exact
# ---------------------------------------------------------------------------


def _water():
    return [("O", 0.0, 0.0, -0.1241349), ("H", 0.0, 1.4314220, 0.9850753), ("H", 0.0, -1.4314220, 0.9850753)]


def _h2():
    return [("H", 0.0, 0.0, 0.7), ("H", 0.0, 0.0, -0.7)]


def _co2():
    return [("C", 0.0, 0.0, 0.0), ("O", 0.0, 0.0, 2.1944), ("O", 0.0, 0.0, -2.1944)]


def _ammonia():
    r, z = 1.7720, 0.6840
    atoms = [("N", 0.0, 0.0, -0.1290)]
    for k in range(3):
        phi = 2.0 * math.pi * k / 3.0
        atoms.append(("H", r * math.cos(phi), r * math.sin(phi), z - 0.1290))
    return atoms


def _methane():
    a = 2.0598 / math.sqrt(3.0)
    return [("C", 0.0, 0.0, 0.0), ("H", a, a, a), ("H", -a, -a, a), ("H", -a, a, -a), ("H", a, -a, -a)]


def _formaldehyde():
    return [("C", 0.0, 0.0, -1.0), ("O", 0.0, 0.0, 1.2765), ("H", 0.0, 1.7720, -2.0950), ("H", 0.0, -1.7720, -2.0950)]


def _ethylene():
    return [("C", 0.0, 0.0, 1.2605), ("C", 0.0, 0.0, -1.2605),
            ("H", 0.0, 1.7450, 2.3265), ("H", 0.0, -1.7450, 2.3265),
            ("H", 0.0, 1.7450, -2.3265), ("H", 0.0, -1.7450, -2.3265)]


def _h2o2():
    # C2 axis along z; the dihedral angle makes the molecule chiral.
    ro, rh, tau = 1.3950, 1.8200, math.radians(115.0)
    a, b = rh * math.cos(tau / 2.0), rh * math.sin(tau / 2.0)
    return [("O", ro, 0.0, 0.0), ("O", -ro, 0.0, 0.0), ("H", ro + 0.5, a, b), ("H", -ro - 0.5, -a, b)]


def _benzene():
    rc, rh = 2.6400, 4.6900
    atoms = []
    for k in range(6):
        phi = math.pi * k / 3.0
        atoms.append(("C", rc * math.cos(phi), rc * math.sin(phi), 0.0))
    for k in range(6):
        phi = math.pi * k / 3.0
        atoms.append(("H", rh * math.cos(phi), rh * math.sin(phi), 0.0))
    return atoms


MOLECULES = {
    "water": (_water, "c2v"),
    "h2": (_h2, "d4h"),
    "co2": (_co2, "d4h"),
    "ammonia": (_ammonia, "c3v"),
    "methane": (_methane, "td "),
    "formaldehyde": (_formaldehyde, "c2v"),
    "ethylene": (_ethylene, "d2h"),
    "h2o2": (_h2o2, "c2 "),
    "benzene": (_benzene, "d6h"),
}

# Most abundant isotopes (AME1995, as in the element table of the programs), amu.
MASSES = {"H": 1.007825032, "D": 2.014101778, "C": 12.0, "N": 14.0030740052, "O": 15.9949146221,
          "CL": 34.96885271}
# Electronegativities for the model charges.
CHI = {"H": 2.20, "D": 2.20, "LI": 0.98, "B": 2.04, "C": 2.55, "N": 3.04, "O": 3.44, "F": 3.98,
       "S": 2.58, "CL": 3.16, "BR": 2.96, "Q": 0.0, "X": 0.0}
# Atomic polarizabilities of the model (a.u.).
ATPOL = {"H": 1.0, "D": 1.0, "C": 5.0, "N": 4.0, "O": 3.5, "F": 2.5, "CL": 9.0}
# Atomic reference energies of the model (hartree); their sum is the energy of the reference
# structure (-10 for an element not listed).  Only the sign and a plausible size matter.
ATOM_ENERGY = {"H": -0.5, "D": -0.5, "C": -37.8, "N": -54.5, "O": -75.0, "F": -99.5, "CL": -459.5}

# cm-1 per sqrt(hartree / (bohr^2 amu)) (CODATA 2018)
_EH, _A0, _AMU, _C = 4.3597447222071e-18, 5.29177210903e-11, 1.66053906660e-27, 29979245800.0
WAVENUMBER_FACTOR = math.sqrt(_EH / (_A0 ** 2 * _AMU)) / (2.0 * math.pi * _C)

# Component c (1..27) of a stored A tensor is element (i, j, k): the 3 x 9 matrix of rows i and
# columns p = 3(k-1)+j, delivered in column blocks of 4, 4 and 1 columns, row after row.
ATEN_INDEX = []
for _c in range(27):
    _b = 0 if _c < 12 else (1 if _c < 24 else 2)
    _w = 4 if _b < 2 else 1
    _r = _c - 12 * _b
    _i, _q = divmod(_r, _w)
    _p = 4 * _b + _q  # 0-based column p - 1
    ATEN_INDEX.append((_i, _p % 3, _p // 3))  # 0-based (i, j, k)
del _c, _b, _w, _r, _i, _q, _p

# ---------------------------------------------------------------------------
# Fortran-style fields
# ---------------------------------------------------------------------------


def dfield(v, w=20, d=10):
    """One real in Dw.d as gfortran writes it (0.1234567890D+00, exponent >99 without D)."""
    v = float(v) + 0.0
    if v == 0.0:
        body = "0." + "0" * d + "D+00"
    else:
        s = "%.*e" % (d - 1, abs(v))
        mant, ex = s.split("e")
        digits = mant.replace(".", "")
        e = int(ex) + 1
        if abs(e) <= 99:
            body = "0.%sD%s%02d" % (digits, "+" if e >= 0 else "-", abs(e))
        elif abs(e) <= 999:
            body = "0.%s%s%03d" % (digits, "+" if e >= 0 else "-", abs(e))
        else:
            return "*" * w
        if v < 0:
            body = "-" + body
    if len(body) > w:
        return "*" * w
    return body.rjust(w)


def dround(v):
    """The value a (D20.10) field holds for v."""
    v = float(v) + 0.0
    if v == 0.0:
        return 0.0
    return float("%.9e" % v) + 0.0


def ifield(n, w):
    s = "%d" % n
    return "*" * w if len(s) > w else s.rjust(w)


def afield(text, w):
    """Aw output: a shorter text is right-aligned, a longer one cut to its first w characters."""
    return text[:w] if len(text) >= w else text.rjust(w)


def fixed(v, w, d):
    s = "%.*f" % (d, v)
    if s.startswith("0.") and len(s) > w:
        s = s[1:]
    elif s.startswith("-0.") and len(s) > w:
        s = "-" + s[2:]
    return "*" * w if len(s) > w else s.rjust(w)


def dlines(values):
    """(4d20.10): four values per line, a block's last line may hold fewer."""
    out = []
    vals = list(values)
    for k in range(0, len(vals), 4):
        out.append("".join(dfield(v) for v in vals[k:k + 4]))
    return out


def ilines(values, per_line, w):
    out = []
    vals = list(values)
    for k in range(0, len(vals), per_line):
        out.append("".join(ifield(v, w) for v in vals[k:k + per_line]))
    return out


def listdir_header(text, n):
    """A free-format header line: write(*,*) text, n."""
    return " " + text + ifield(n, 12)


# ---------------------------------------------------------------------------
# the analytic model
# ---------------------------------------------------------------------------


def _pairs(n):
    return [(i, j) for i in range(n) for j in range(i + 1, n)]


def _weight(r):
    return np.exp(-(r - 2.0) / 1.0)


def _rigid_projector(x):
    """Projector onto the complement of the translations and rotations (Cartesian, unweighted)."""
    n = x.shape[0]
    vecs = []
    for a in range(3):
        t = np.zeros((n, 3))
        t[:, a] = 1.0
        vecs.append(t.ravel())
    c = x.mean(axis=0)
    for a in range(3):
        e = np.zeros(3)
        e[a] = 1.0
        vecs.append(np.cross(e, x - c).ravel())
    b = np.array(vecs).T
    u, s, _ = np.linalg.svd(b, full_matrices=False)
    q = u[:, s > 1e-8 * s.max()]
    return np.eye(3 * n) - q @ q.T


def _stretch_vectors(x):
    """Linearised stretch of every atom pair as a 3N vector (u at j, -u at i), with u and the pair."""
    n = x.shape[0]
    out = []
    for i, j in _pairs(n):
        d = x[j] - x[i]
        r = np.linalg.norm(d)
        u = d / r
        v = np.zeros((n, 3))
        v[j] = u
        v[i] = -u
        out.append((v.ravel(), u, r, i, j))
    return out


def _levi():
    e = np.zeros((3, 3, 3))
    e[0, 1, 2] = e[1, 2, 0] = e[2, 0, 1] = 1.0
    e[0, 2, 1] = e[2, 1, 0] = e[1, 0, 2] = -1.0
    return e


LEVI = _levi()


def _pol_model(x, syms):
    """Bond polarizability (3x3) of the structure x (may be complex)."""
    n = x.shape[0]
    alpha = np.zeros((3, 3), dtype=x.dtype)
    for i in range(n):
        alpha = alpha + ATPOL.get(syms[i], 4.0) * np.eye(3)
    for i, j in _pairs(n):
        d = x[j] - x[i]
        r = np.sqrt(d @ d)
        w = _weight(r)
        p = np.outer(d, d) / (r * r)
        apar = 3.0 + 2.0 * (r - 2.0)
        aperp = 1.0 + 0.5 * (r - 2.0)
        alpha = alpha + w * (apar * p + aperp * (np.eye(3) - p))
    return alpha


def _gten_model(x, syms, g, h):
    """An axial rank-2 tensor of the structure: sum_i g_i eps.x_i + sum_pairs h w (x_i x x_j) (x) d_ij."""
    n = x.shape[0]
    t = np.zeros((3, 3), dtype=x.dtype)
    for i in range(n):
        t = t + g * CHI.get(syms[i], 2.5) * np.einsum("abc,c->ab", LEVI, x[i])
    for i, j in _pairs(n):
        d = x[j] - x[i]
        r = np.sqrt(d @ d)
        t = t + h * _weight(r) * np.outer(np.cross(x[i], x[j]), d)
    return t


def _aten_model(x, syms):
    """A polar rank-3 tensor: sum_i a_i x_i(a) delta(b,c) + sum_pairs h w (x_i + x_j)(a) d(b) d(c)."""
    n = x.shape[0]
    t = np.zeros((3, 3, 3), dtype=x.dtype)
    for i in range(n):
        t = t + 0.05 * CHI.get(syms[i], 2.5) * np.einsum("a,bc->abc", x[i], np.eye(3))
    for i, j in _pairs(n):
        d = x[j] - x[i]
        r = np.sqrt(d @ d)
        t = t + 0.01 * _weight(r) * np.einsum("a,b,c->abc", x[i] + x[j], d, d)
    return t


def _jacobian(fun, x0):
    """Exact first derivatives by the complex step: d f / d x_k for every Cartesian k."""
    f0 = np.real(fun(x0.astype(complex)))
    n3 = x0.size
    jac = np.zeros(f0.shape + (n3,))
    hstep = 1e-30
    for k in range(n3):
        xc = x0.astype(complex).ravel()
        xc[k] += 1j * hstep
        jac[..., k] = np.imag(fun(xc.reshape(x0.shape))) / hstep
    return f0, jac


class Model:
    """Analytic single points of one molecule.  Displacements dx are 3N vectors (bohr)."""

    def __init__(self, syms, x0, cubic=0.0, quartic=0.0, prop_cubic=0.0, force_scale=0.4, eps=0.02, oa_scale=1.0):
        self.syms = [s.upper() for s in syms]
        self.oa_scale = oa_scale  # factor of every G' and A value (-1: the mirror-image data)
        self.x0 = np.array(x0, dtype=float)
        n = self.x0.shape[0]
        self.natoms = n
        self.ncart = 3 * n
        self.cubic, self.quartic, self.prop_cubic = cubic, quartic, prop_cubic
        self.stretches = _stretch_vectors(self.x0)
        # force field: A = sum k_ij v v^T + eps I, K = P A P (zero on translations and rotations)
        a = eps * np.eye(self.ncart)
        for v, _u, r, _i, _j in self.stretches:
            a += force_scale * _weight(r) * np.outer(v, v)
        p = _rigid_projector(self.x0)
        self.hessian = p @ a @ p
        self.hessian = 0.5 * (self.hessian + self.hessian.T)
        # charges from electronegativity differences (sum zero)
        q = np.zeros(n)
        for i, j in _pairs(n):
            r = np.linalg.norm(self.x0[j] - self.x0[i])
            t = 0.3 * (CHI.get(self.syms[i], 2.5) - CHI.get(self.syms[j], 2.5)) * _weight(r)
            q[i] -= t
            q[j] += t
        self.charges = q
        self.dipole0 = (q[:, None] * self.x0).sum(axis=0)
        self.dipole_deriv = np.zeros((3, self.ncart))
        for i in range(n):
            for c in range(3):
                self.dipole_deriv[c, 3 * i + c] = q[i]
        self.pol0, self.pol_jac = _jacobian(lambda x: _pol_model(x, self.syms), self.x0)
        self.glao0, self.glao_jac = _jacobian(lambda x: _gten_model(x, self.syms, 0.02, 0.010), self.x0)
        self.gao0, self.gao_jac = _jacobian(lambda x: _gten_model(x, self.syms, 0.016, 0.013), self.x0)
        self.aten0, self.aten_jac = _jacobian(lambda x: _aten_model(x, self.syms), self.x0)

    # --- values of one displaced structure -------------------------------
    def _svals(self, dx):
        return [(v @ dx, v, u, i, j) for v, u, _r, i, j in self.stretches]

    def gradient(self, dx):
        g = self.hessian @ dx
        if self.cubic or self.quartic:
            for s, v, _u, _i, _j in self._svals(dx):
                g = g + (0.5 * self.cubic * s * s + self.quartic * s ** 3 / 6.0) * v
        return g

    def energy(self, dx, e0=None):
        """Total energy (hartree) of the displaced structure, the integral of gradient():
        e0 + 1/2 dx.K.dx (+ cubic s^3/6 + quartic s^4/24 per pair stretch s); e0 defaults to the
        sum of ATOM_ENERGY over the atoms."""
        if e0 is None:
            e0 = sum(ATOM_ENERGY.get(s, -10.0) for s in self.syms)
        dx = np.asarray(dx, dtype=float)
        e = e0 + 0.5 * float(dx @ self.hessian @ dx)
        if self.cubic or self.quartic:
            for s, _v, _u, _i, _j in self._svals(dx):
                e += self.cubic * s ** 3 / 6.0 + self.quartic * s ** 4 / 24.0
        return e

    def dipole(self, dx):
        mu = self.dipole0 + self.dipole_deriv @ dx
        if self.prop_cubic:
            for s, _v, u, _i, _j in self._svals(dx):
                mu = mu + self.prop_cubic * s ** 3 * u
        return mu

    def _centre(self, i, j):
        return 0.5 * (self.x0[i] + self.x0[j])

    def polarizability(self, dx, omega):
        alpha = self.pol0 + self.pol_jac @ dx
        if self.prop_cubic:
            for s, _v, u, i, j in self._svals(dx):
                c = self._centre(i, j)
                alpha = alpha + self.prop_cubic * s ** 3 * (np.outer(u, c) + np.outer(c, u))
        return alpha * self.pol_factor(omega)

    def gtensor(self, dx, omega, kind):
        t0, jac = (self.glao0, self.glao_jac) if kind == "lao" else (self.gao0, self.gao_jac)
        t = t0 + jac @ dx
        if self.prop_cubic:
            for s, _v, u, _i, _j in self._svals(dx):
                t = t + self.prop_cubic * s ** 3 * np.einsum("abc,c->ab", LEVI, u)
        return t * self.g_factor(omega) * self.oa_scale

    def atensor(self, dx, omega):
        t = self.aten0 + self.aten_jac @ dx
        if self.prop_cubic:
            for s, _v, u, _i, _j in self._svals(dx):
                t = t + self.prop_cubic * s ** 3 * np.einsum("a,bc->abc", u, np.eye(3))
        return t * self.a_factor(omega) * self.oa_scale

    @staticmethod
    def pol_factor(omega):
        return 1.0 + 0.5 * omega * omega

    @staticmethod
    def g_factor(omega):
        return 1.0 + 0.3 * omega * omega

    @staticmethod
    def a_factor(omega):
        return 1.0 + 0.2 * omega * omega

    # --- exact derivatives at the reference structure (per bohr along a 3N direction) ---
    def derivatives(self, direction, omega, g_scale):
        pol = np.einsum("abk,k->ab", self.pol_jac, direction) * self.pol_factor(omega)
        glao = np.einsum("abk,k->ab", self.glao_jac, direction) * self.g_factor(omega) * g_scale * self.oa_scale
        gao = np.einsum("abk,k->ab", self.gao_jac, direction) * self.g_factor(omega) * g_scale * self.oa_scale
        aten = np.einsum("abck,k->abc", self.aten_jac, direction) * self.a_factor(omega) * self.oa_scale
        return pol, glao, gao, aten


def pack_pol(alpha):
    """Components 1..8 of a stored polarizability: xx xy xz yy yz zz, the mean, the anisotropy^2."""
    a = alpha
    mean = (a[0, 0] + a[1, 1] + a[2, 2]) / 3.0
    aniso = 0.5 * ((a[0, 0] - a[1, 1]) ** 2 + (a[1, 1] - a[2, 2]) ** 2 + (a[2, 2] - a[0, 0]) ** 2) \
        + 3.0 * (a[0, 1] ** 2 + a[0, 2] ** 2 + a[1, 2] ** 2)
    return [a[0, 0], a[0, 1], a[0, 2], a[1, 1], a[1, 2], a[2, 2], mean, aniso]


def pack_g(t):
    """Nine components, row by row."""
    return [t[i, j] for i in range(3) for j in range(3)]


def pack_a(t):
    return [t[i, j, k] for (i, j, k) in ATEN_INDEX]


def harmonic_modes(hessian, masses):
    """Wavenumbers (cm-1, negative for imaginary) and Cartesian mode vectors (columns, unit length)."""
    m = np.repeat(np.asarray(masses, dtype=float), 3)
    hm = hessian / np.sqrt(np.outer(m, m))
    lam, vec = np.linalg.eigh(hm)
    cart = vec / np.sqrt(m)[:, None]
    cart = cart / np.linalg.norm(cart, axis=0)
    wn = np.sign(lam) * np.sqrt(np.abs(lam)) * WAVENUMBER_FACTOR
    return wn, cart


# ---------------------------------------------------------------------------
# the fixture
# ---------------------------------------------------------------------------


def parse_list(text):
    """"1,3-5,8" -> [1, 3, 4, 5, 8]."""
    out = []
    if text is None:
        return out
    if isinstance(text, (list, tuple)):
        return [int(v) for v in text]
    for part in str(text).split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part[1:]:
            a, b = part.split("-", 1)
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


class Fixture:
    """Everything a fixture holds.  Arrays are numpy arrays in Fortran order with the extents of
    the restart data: gradients (nvar, nvar, nd), dipols (3, nvar, nd), pols (8, nvar, nd, nf),
    gtenlao/gtenao (9, nvar, nd, nf), aten (27, nvar, nd, nf); istepfl and nvmach have nd x ncoord
    entries (ncoord = nummodes, or nvar in a Cartesian run)."""


def steps_of(nd):
    """Multiples of cstep of the nd steps of one coordinate: +nd/2 ... +1, -1 ... -nd/2."""
    h = nd // 2
    return [h - s for s in range(h)] + [-(s + 1) for s in range(h)]


def build_fixture(molecule="water", atoms=None, symmetry=None, numderiv=1, cstep=0.01, progno=1, calcno=1,
                  ramanew=0, vroaew=0, dynfreq=None, modes=None, family="qvk", state="done",
                  open_steps=None, running=None, unique_atoms=None, unique_steps=None, fill="zero",
                  dtype="centr", cubic=0.0, quartic=0.0, prop_cubic=0.0, title="qvk calculation",
                  restart_name="restart", masses=None, node_names=None, mydir=None, tmpdir="/scratch/qvkdc",
                  date="Mon Jan  1 12:00:00 2024", energy=0.0, spin=0.0, maxsym=None, oa_scale=1.0,
                  exact_modes=False):
    """Builds the fixture in memory (no files).  See the command line help for the options."""
    if ramanew > 0 and vroaew > 0:
        raise ValueError("ramanew and vroaew are never both positive")
    if numderiv not in (1, 2, 3):
        raise ValueError("numderiv must be 1, 2 or 3")
    if dynfreq and len(dynfreq) > 10:
        raise ValueError("at most 10 laser frequencies")
    if family not in ("qvk", "qvkdc"):
        raise ValueError("family must be qvk or qvkdc")
    fx = Fixture()
    if atoms is None:
        make, sym0 = MOLECULES[molecule]
        atoms = make()
        if symmetry is None:
            symmetry = sym0
    syms = [a[0].upper() for a in atoms]
    x0 = np.array([[a[1], a[2], a[3]] for a in atoms], dtype=float)
    fx.symbols, fx.coords = syms, x0
    fx.natoms = len(atoms)
    fx.nvar = nvar = 3 * fx.natoms
    fx.symmetry = (symmetry or "c1").ljust(3)[:3]
    fx.numderiv, fx.nd = numderiv, 2 * numderiv
    nd = fx.nd
    fx.cstep = cstep
    fx.progno, fx.calcno, fx.ramanew, fx.vroaew = progno, calcno, ramanew, vroaew
    fx.dynfreq = list(dynfreq) if dynfreq else None
    fx.family, fx.title, fx.restart_name, fx.dtype = family, title, restart_name, dtype
    fx.energy, fx.spin = energy, spin
    fx.inputpol = ramanew if ramanew > 0 else (1000 + vroaew if vroaew > 0 else 0)
    fx.model = model = Model(syms, x0, cubic=cubic, quartic=quartic, prop_cubic=prop_cubic, oa_scale=oa_scale)
    fx.hessian = model.hessian
    fx.charges = model.charges
    fx.date, fx.tmpdir = date, tmpdir
    fx.mydir = mydir

    # laser frequencies of the file's blocks
    if family == "qvk":
        omegas = list(fx.dynfreq) if fx.dynfreq else [0.0]
    else:
        count = ramanew if ramanew > 0 else (max(vroaew, 1) if vroaew > 0 else 0)
        omegas = list(fx.dynfreq or [])
        omegas = (omegas + [0.0] * max(count, 1))[:max(count, 1)]
    fx.omegas = omegas
    fx.nf = nf = len(omegas)
    # Turbomole optical activity: the file holds G' times the laser frequency (once)
    fx.g_scales = [om if (progno == 1 and om > 0.0) else 1.0 for om in omegas]

    # coordinates of the run: Cartesian, or normal modes (intensities-only mode)
    fx.masses = None
    fx.mode_vectors = None
    fx.mode_wavenumbers = None
    if modes:
        mass = masses if masses is not None else [MASSES[s] for s in syms]
        fx.masses = list(mass)
        wn, vec = harmonic_modes(model.hessian, mass)
        nrigid = 5 if np.linalg.matrix_rank(x0 - x0.mean(axis=0), tol=1e-8) <= 1 else 6
        vib = list(range(nrigid, nvar))
        if modes == "all":
            pick = list(range(1, len(vib) + 1))
        else:
            pick = parse_list(modes)
        cols = [vib[k - 1] for k in pick]
        # the control file carries five decimals (fourteen with exact_modes); the
        # single points use what it carries
        digits = 14 if exact_modes else 5
        fx.mode_digits = digits
        fx.mode_wavenumbers = [round(wn[c], digits) for c in cols]
        fx.mode_vectors = np.array([[round(float(v), digits) + 0.0 for v in vec[:, c]] for c in cols])
        fx.nummodes = len(cols)
    else:
        fx.nummodes = 0
    nm = fx.nummodes
    ncoord = nm if nm > 0 else nvar
    fx.ncoord = ncoord
    nsteps = ncoord * nd

    def direction(k):  # 1-based coordinate or mode
        if nm > 0:
            return fx.mode_vectors[k - 1]
        e = np.zeros(nvar)
        e[k - 1] = 1.0
        return e

    # which steps are needed, which are computed
    needed = np.ones(nsteps, dtype=bool)
    if unique_atoms and nm > 0:
        raise ValueError("unique atoms belong to Cartesian runs; use unique_steps in a normal-mode run")
    if unique_atoms:
        needed[:] = False
        for a in parse_list(unique_atoms):
            needed[(a - 1) * 3 * nd:a * 3 * nd] = True
    if unique_steps:
        needed[:] = False
        for s in parse_list(unique_steps):
            needed[s - 1] = True
    if dtype in ("fward", "bward"):
        for k in range(ncoord):
            for s in range(nd):
                negative = s >= numderiv
                if (dtype == "fward" and negative) or (dtype == "bward" and not negative):
                    needed[k * nd + s] = False
    fx.needed = needed
    fx.maxsym = bool(unique_atoms or unique_steps) if maxsym is None else maxsym

    flags = np.zeros(nsteps, dtype=int)
    if state == "done":
        flags[:] = 1
    elif state != "fresh":
        raise ValueError("state must be done or fresh")
    flags[~needed] = 1
    computed = needed & (flags == 1)
    for s in parse_list(open_steps):
        flags[s - 1] = 0
        computed[s - 1] = False
    for s in parse_list(running):
        flags[s - 1] = -1
        computed[s - 1] = False
    fx.istepfl = flags
    fx.computed = computed

    placeholder = "  ------" if family == "qvk" else "--------"
    names = []
    for s in range(nsteps):
        if computed[s] or flags[s] == -1:
            if node_names:
                nm_ = node_names[s % len(node_names)]
            else:
                nm_ = "node%02d" % (1 + s % 4)
            names.append(nm_.ljust(8)[:8])
        else:
            names.append(placeholder)
    fx.nvmach = names

    # per-step values
    garbage = 987.654321
    fx.gradients = np.zeros((nvar, nvar, nd), order="F")
    fx.dipols = np.zeros((3, nvar, nd), order="F")
    fx.pols = np.zeros((8, nvar, nd, nf), order="F")
    fx.gtenlao = np.zeros((9, nvar, nd, nf), order="F")
    fx.gtenao = np.zeros((9, nvar, nd, nf), order="F")
    fx.aten = np.zeros((27, nvar, nd, nf), order="F")
    mult = steps_of(nd)
    raman, vroa = ramanew > 0, vroaew > 0
    for k in range(1, ncoord + 1):
        for s in range(1, nd + 1):
            step = (k - 1) * nd + s - 1
            if computed[step]:
                dx = mult[s - 1] * cstep * direction(k)
                if nm == 0:
                    fx.gradients[:, k - 1, s - 1] = [dround(v) for v in model.gradient(dx)]
                fx.dipols[:, k - 1, s - 1] = [dround(v) for v in model.dipole(dx)]
                for f, om in enumerate(omegas):
                    if raman or vroa:
                        fx.pols[:, k - 1, s - 1, f] = [dround(v) for v in pack_pol(model.polarizability(dx, om))]
                    if vroa:
                        gs = fx.g_scales[f]
                        fx.gtenlao[:, k - 1, s - 1, f] = [dround(v * gs) for v in pack_g(model.gtensor(dx, om, "lao"))]
                        fx.gtenao[:, k - 1, s - 1, f] = [dround(v * gs) for v in pack_g(model.gtensor(dx, om, "ao"))]
                        fx.aten[:, k - 1, s - 1, f] = [dround(v) for v in pack_a(model.atensor(dx, om))]
            elif fill != "zero" and flags[step] == 1:
                # a step that is not needed (symmetry, one-sided difference): garbage or the truth
                dx = mult[s - 1] * cstep * direction(k)
                if fill == "garbage":
                    if nm == 0:
                        fx.gradients[:, k - 1, s - 1] = garbage
                    fx.dipols[:, k - 1, s - 1] = garbage
                    fx.pols[:, k - 1, s - 1, :] = garbage if (raman or vroa) else 0.0
                    if vroa:
                        fx.gtenlao[:, k - 1, s - 1, :] = garbage
                        fx.gtenao[:, k - 1, s - 1, :] = garbage
                        fx.aten[:, k - 1, s - 1, :] = garbage
                elif fill == "true":
                    if nm == 0:
                        fx.gradients[:, k - 1, s - 1] = [dround(v) for v in model.gradient(dx)]
                    fx.dipols[:, k - 1, s - 1] = [dround(v) for v in model.dipole(dx)]
                    for f, om in enumerate(omegas):
                        if raman or vroa:
                            fx.pols[:, k - 1, s - 1, f] = [dround(v) for v in pack_pol(model.polarizability(dx, om))]
                        if vroa:
                            gs = fx.g_scales[f]
                            fx.gtenlao[:, k - 1, s - 1, f] = [dround(v * gs) for v in pack_g(model.gtensor(dx, om, "lao"))]
                            fx.gtenao[:, k - 1, s - 1, f] = [dround(v * gs) for v in pack_g(model.gtensor(dx, om, "ao"))]
                            fx.aten[:, k - 1, s - 1, f] = [dround(v) for v in pack_a(model.atensor(dx, om))]
                else:
                    raise ValueError("fill must be zero, garbage or true")

    # exact derivatives along the run's coordinates (per bohr; per unit of the mode vector)
    fx.hessian_run = model.hessian if nm == 0 else fx.mode_vectors @ model.hessian @ fx.mode_vectors.T
    fx.dipol_deriv = np.zeros((3, ncoord), order="F")
    fx.pol_deriv = np.zeros((8, ncoord, nf), order="F")
    fx.gtenlao_deriv = np.zeros((9, ncoord, nf), order="F")
    fx.gtenao_deriv = np.zeros((9, ncoord, nf), order="F")
    fx.aten_deriv = np.zeros((27, ncoord, nf), order="F")
    for k in range(1, ncoord + 1):
        d = direction(k)
        fx.dipol_deriv[:, k - 1] = model.dipole_deriv @ d
        for f, om in enumerate(omegas):
            pol, glao, gao, aten = model.derivatives(d, om, fx.g_scales[f])
            fx.pol_deriv[:6, k - 1, f] = pack_pol(pol)[:6]
            fx.gtenlao_deriv[:, k - 1, f] = pack_g(glao)
            fx.gtenao_deriv[:, k - 1, f] = pack_g(gao)
            fx.aten_deriv[:, k - 1, f] = pack_a(aten)
    return fx


# ---------------------------------------------------------------------------
# files
# ---------------------------------------------------------------------------


def restart_lines(fx):
    """The restart file as a list of lines (without newlines); fx.sections records where each
    section starts (0-based line index)."""
    qvk = fx.family == "qvk"
    nd, nvar, nm, nf = fx.nd, fx.nvar, fx.nummodes, fx.nf
    label = "mode" if nm > 0 else "atom"
    ncoord_u = 1 if nm > 0 else 3
    nunits = nm if nm > 0 else nvar // 3
    S = ncoord_u * nd
    lines = []
    sections = {}
    if qvk:
        lines.append(fx.title.ljust(132)[:132])
        lines.append("(4d20.10)")
    else:
        lines.append(fx.title.ljust(255)[:255])
        lines.append("(4D20.10)".ljust(255))
    lines.append("".join(ifield(v, 5) for v in (400, fx.progno, fx.calcno, fx.inputpol, nvar, nd, nm)))
    lines.append(dfield(fx.cstep))
    lines.append("mydir" if qvk else (fx.mydir or os.getcwd()))
    lines.append("tempdir" if qvk else fx.tmpdir)
    sections["flags"] = len(lines)
    for u in range(1, nunits + 1):
        first = (u - 1) * S
        lines.extend(ilines([u] + list(fx.istepfl[first:first + S]), 24, 3))
        names = fx.nvmach[first:first + S]
        for k in range(0, S, 12):
            lines.append("".join(afield(n, 8) for n in names[k:k + 12]))

    def unit_values(arr, u, ncomp, f=None):
        vals = []
        for c in range((u - 1) * ncoord_u, u * ncoord_u):
            for s in range(nd):
                if f is None:
                    vals.extend(arr[:ncomp, c, s])
                else:
                    vals.extend(arr[:ncomp, c, s, f])
        return vals

    sections["dipoles"] = len(lines)
    for u in range(1, nunits + 1):
        lines.append(listdir_header("dipoles " + label, u))
        lines.extend(dlines(unit_values(fx.dipols, u, 3)))
    if nm == 0:
        sections["gradients"] = len(lines)
        for u in range(1, nunits + 1):
            lines.append(listdir_header("gradients atom", u))
            lines.extend(dlines(unit_values(fx.gradients, u, nvar)))

    def freq_header(text, width, u, om, iw, aw):
        return afield(text, width) + ifield(u, iw) + afield(" frequency = ", aw) + dfield(om)

    with_list = fx.dynfreq is not None or not qvk
    if fx.ramanew > 0:
        sections["pols"] = len(lines)
        for f in range(nf):
            for u in range(1, nunits + 1):
                if with_list:
                    lines.append(freq_header(" polarizabilities " + label, 22, u, fx.omegas[f], 8, 13))
                else:
                    lines.append(listdir_header("polarizabilities " + label, u))
                lines.extend(dlines(unit_values(fx.pols, u, 8, f)))
    if fx.vroaew > 0:
        tm = fx.progno == 1
        if qvk:
            blocks = [
                ("pols", fx.pols, 8, (" polarizabilities " + label, 22, 4, 18), "polarizabilities " + label),
                ("gtenlao", fx.gtenlao, 9,
                 (" G tensors (length repr.) ", 26, 4, 18) if tm else (" G tensors (LAO) " + label, 22, 4, 18),
                 ("G tensors (length repr.) " if tm else "G tensors (LAO) ") + label),
                ("gtenao", fx.gtenao, 9,
                 (" G tensors (veloc. repr.) " + label, 26, 4, 18) if tm else (" G tensors (AO)  " + label, 22, 4, 18),
                 ("G tensors (veloc. repr.)  " if tm else "G tensors (AO)  ") + label),
                ("aten", fx.aten, 27, (" A tensors " + label, 16, 4, 18), "A tensors " + label),
            ]
        else:
            blocks = [
                ("pols", fx.pols, 8, (" polarizabilities " + label, 22, 8, 13), None),
                ("gtenlao", fx.gtenlao, 9,
                 (" G tensors (length) " + label, 26, 8, 13) if tm else (" G tensors (LAO) " + label, 22, 8, 13), None),
                ("gtenao", fx.gtenao, 9,
                 (" G tensors (veloc.) " + label, 26, 8, 13) if tm else (" G tensors (AO) " + label, 22, 8, 13), None),
                ("aten", fx.aten, 27, (" A tensors " + label, 22, 8, 13), None),
            ]
        for name, arr, ncomp, (text, width, iw, aw), free in blocks:
            sections[name] = len(lines)
            for f in range(nf):
                for u in range(1, nunits + 1):
                    if with_list:
                        head = afield(text, width) if len(text) < width else text[:width]
                        lines.append(head + ifield(u, iw) + afield(" frequency = ", aw) + dfield(fx.omegas[f]))
                    else:
                        lines.append(listdir_header(free, u))
                    lines.extend(dlines(unit_values(arr, u, ncomp, f)))
    sections["end"] = len(lines)
    if not qvk:
        lines.append(fx.date[:24].ljust(24))
    fx.sections = sections
    return lines


def qvk_control_lines(fx, restart_name=None):
    """qvk_control in the layout of the control-file writer."""
    L = []
    L.append("$qvk_control")
    L.append("$title")
    L.append(fx.title.rstrip())
    L.append("$progno " + ifield(fx.progno, 10))
    L.append("$calcno " + ifield(fx.calcno, 10))
    L.append("$cstep    " + fixed(fx.cstep, 12, 8))
    L.append("$numderiv    " + ifield(fx.numderiv, 7))
    L.append("$symmetry " + fx.symmetry)
    if fx.dtype != "centr":
        L.append("$dtype " + fx.dtype)
    L.append("$rptype (ractivi)")
    L.append("$vroaptype (default)")
    L.append("$peaktype gauss  ")
    L.append("$restart =" + (restart_name or fx.restart_name))
    L.append("$minfreq " + fixed(200.0, 10, 2))
    L.append("$maxfreq " + fixed(3500.0, 10, 2))
    L.append("$width   " + fixed(20.0, 10, 2))
    L.append("$freqscale " + fixed(1.0, 24, 12))
    L.append("$npoint  " + ifield(2000, 7))
    L.append("$temp    " + fixed(298.15, 10, 2))
    L.append("$theta   " + fixed(90.0, 10, 3))
    L.append("$press   " + fixed(101325.0, 10, 2))
    flags = [("$print_gaussian", True), ("$print_mopac", False), ("$print_mopxmol", False),
             ("$print_xmol", False), ("$print_symmetry", False), ("$print_irred_at", False),
             ("$print_irred_dist", False), ("$print_cioslowski", True), ("$print_force", False),
             ("$print_hessian", False), ("$print_dip", False), ("$maxsym", fx.maxsym), ("$sumdeg", True),
             ("$print_pol", False), ("$print_gaten", False), ("$print_rcs", False), ("$print_vroa", False),
             ("$Atensor_0", False), ("$print_transrot", True), ("$print_zpe", True), ("$print_thermo", True)]
    for key, on in flags:
        L.append(key + (" on" if on else " off"))
    freqline = None
    if fx.dynfreq:
        freqline = "   " + "".join(fixed(v, 16, 8) for v in fx.dynfreq)
    if fx.vroaew == 0:
        L.append("$ramanew " + ifield(fx.ramanew, 10))
        if freqline and fx.ramanew > 0:
            L.append(freqline)
    if fx.ramanew == 0:
        L.append("$vroaew " + ifield(fx.vroaew, 10))
        if freqline and fx.vroaew > 0:
            L.append(freqline)
        elif fx.vroaew == 1:
            L.append("     0.0D0")
    if (fx.ramanew > 0 or fx.vroaew > 0) and fx.dynfreq:
        L.append("$dynfreq " + "".join(fixed(v, 16, 8) for v in fx.dynfreq))
    L.append("$total electronic energy " + fixed(fx.energy, 20, 10))
    L.append("$total spin " + fixed(fx.spin, 20, 10))
    L.append("$nummodes" + ifield(fx.nummodes, 4))
    if fx.nummodes > 0:
        # qvkdefine's layout holds five decimals (F11.5); exact_modes widens the
        # fields to F22.14 / F20.14, which the free-format reader takes as well
        exact = getattr(fx, "mode_digits", 5) > 5
        wh, wv, d = (22, 20, 14) if exact else (11, 11, 5)
        for k in range(fx.nummodes):
            v = fx.mode_vectors[k]
            L.append(fixed(fx.mode_wavenumbers[k], wh, d) + "".join(fixed(c, wv, d) for c in v[0:3]))
            for a in range(1, fx.natoms):
                L.append(" " * wh + "".join(fixed(c, wv, d) for c in v[3 * a:3 * a + 3]))
        L.append("$disptype " + ifield(1, 4))
    L.append("$lastqmatom " + ifield(0, 3))
    L.append("$end")
    return L


def coord_lines(fx):
    L = ["$coord"]
    for s, x in zip(fx.symbols, fx.coords):
        L.append("".join(fixed(c, 18, 10) for c in x) + " " * 5 + s.lower().ljust(2))
    L.append("$end")
    return L


def tm_control_lines(fx):
    L = ["$title", fx.title.rstrip(), "$symmetry c1", "$coord    file=coord"]
    if fx.dynfreq and (fx.ramanew > 0 or fx.vroaew > 0):
        L.append("$scfinstab dynpol")
        L.append("  " + "  ".join("%.8f" % v for v in fx.dynfreq))
    L.append("$end")
    return L


def truth_lines(fx):
    """Plain text for C++ tests: a header 'name kind n1 n2 n3 n4' and the values, first index
    fastest, one per line (reals with 17 digits; texts between bars)."""
    L = ["# qvkfix truth: name kind n1 n2 n3 n4, then n1*n2*n3*n4 values, first index fastest"]

    def put(name, arr, kind="real"):
        a = np.asarray(arr)
        shape = list(a.shape) + [1] * (4 - a.ndim)
        L.append("%s %s %d %d %d %d" % (name, kind, *shape))
        flat = a.ravel(order="F")
        if kind == "real":
            L.extend("%.17e" % v for v in flat)
        else:
            L.extend("%d" % v for v in flat)

    put("nvar", [fx.nvar], "int")
    put("nd", [fx.nd], "int")
    put("nummodes", [fx.nummodes], "int")
    put("inputpol", [fx.inputpol], "int")
    put("progno", [fx.progno], "int")
    put("calcno", [fx.calcno], "int")
    put("nf", [fx.nf], "int")
    put("cstep", [fx.cstep])
    put("omegas", fx.omegas)
    put("coords", fx.coords.T)
    put("charges", fx.charges)
    put("istepfl", fx.istepfl, "int")
    L.append("nvmach text %d 1 1 1" % len(fx.nvmach))
    L.extend("|%s|" % n for n in fx.nvmach)
    put("gradients", fx.gradients)
    put("dipols", fx.dipols)
    put("pols", fx.pols)
    put("gtenlao", fx.gtenlao)
    put("gtenao", fx.gtenao)
    put("aten", fx.aten)
    put("hessian", fx.hessian)
    put("hessian_run", fx.hessian_run)
    put("dipol_deriv", fx.dipol_deriv)
    put("pol_deriv", fx.pol_deriv)
    put("gtenlao_deriv", fx.gtenlao_deriv)
    put("gtenao_deriv", fx.gtenao_deriv)
    put("aten_deriv", fx.aten_deriv)
    if fx.nummodes > 0:
        put("mode_vectors", fx.mode_vectors.T)
        put("mode_wavenumbers", fx.mode_wavenumbers)
    return L


def fnv64(data, h=14695981039346656037):
    """FNV-1a of 64 bits (continued from h): the hash of the journal's records and of the restart
    file it names."""
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def journal_record(payload, after=None):
    """A record of a restart file's journal of version 1 or 2: "@ <n> <h>" (n bytes, h their
    fnv64 in 16 hex digits) and the n bytes.  In a journal of version 2 the hash of every record
    but the first continues the hash of the record before it (`after`): (record, its hash)."""
    payload = payload.encode() if isinstance(payload, str) else payload
    h = fnv64(payload) if after is None else fnv64(payload, after)
    return b"@ %d %016x\n" % (len(payload), h) + payload, h


def journal_record3(jid, number, payload):
    """A record of a journal of version 3: "@ <n> <id> <k> <h>" and the n bytes; id the journal's
    identity (16 hex digits), k the record's number (the first is 1), h the fnv64 of the frame line
    up to h and the payload."""
    payload = payload.encode() if isinstance(payload, str) else payload
    frame = b"@ %d %016x %d " % (len(payload), jid, number)
    return frame + b"%016x\n" % fnv64(payload, fnv64(frame)) + payload


def change_payload(c, nvalues):
    """The bytes of one change: ("H", step, name) handed out, ("O", step) reopened, ("S", step,
    values) stored (values in (4d20.10) lines)."""
    if c[0] == "H":
        return "H %d %s\n" % (c[1], afield(c[2], 8))
    if c[0] == "O":
        return "O %d\n" % c[1]
    assert len(c[2]) == nvalues
    return "S %d\n" % c[1] + "".join(line + "\n" for line in dlines(c[2]))


def journal_id_of(restart_bytes, salt=""):
    """A journal identity for the fixtures: fixed by the restart file (and `salt`), so a fixture is
    the same at every run; another salt gives another journal of the same file."""
    return fnv64(restart_bytes + b"journal" + salt.encode()) or 1


def journal_bytes(restart_bytes, nvalues, changes, version=3, jid=None):
    """The journal of a restart file of these bytes: its first record ("qvk restart journal
    <version>", "restart <size> <hash>", "values <n>"), then one record per change (see
    change_payload).  Version 3 (what qvkdc writes): every record framed with the journal's
    identity `jid` (journal_id_of when None) and its number.  Version 1 (the journal of QVK before
    its records were chained): every record's hash is that of its own bytes; version 2: each
    later record's continues the one before."""
    head = "qvk restart journal %d\nrestart %d %016x\nvalues %d\n" % (version, len(restart_bytes),
                                                                    fnv64(restart_bytes), nvalues)
    if version >= 3:
        jid = journal_id_of(restart_bytes) if jid is None else jid
        out = journal_record3(jid, 1, head)
        for k, c in enumerate(changes):
            out += journal_record3(jid, k + 2, change_payload(c, nvalues))
        return out
    out, h = journal_record(head)
    for c in changes:
        rec, h = journal_record(change_payload(c, nvalues), h if version >= 2 else None)
        out += rec
    return out


def step_values(fx, step):
    """The values of a step (1-based) in the order of a journal's stored record: dipole, gradient
    (Cartesian runs), the polarizabilities of each laser frequency, then G' (LAO), G' (AO) and A of
    each frequency, as the restart file holds them."""
    k, p = (step - 1) // fx.nd, (step - 1) % fx.nd
    v = list(fx.dipols[:, k, p])
    if fx.nummodes == 0:
        v += list(fx.gradients[:, k, p])
    sets = fx.ramanew if fx.ramanew > 0 else (max(fx.vroaew, 1) if fx.vroaew > 0 else 0)
    for f in range(sets):
        v += list(fx.pols[:, k, p, f])
    if fx.vroaew > 0:
        for arr in (fx.gtenlao, fx.gtenao, fx.aten):
            for f in range(sets):
                v += list(arr[:, k, p, f])
    return v


def journal_split(fx, stored=None, running=None, reopened=None, extra=None):
    """Splits the fixture's state into a restart file and its journal: the steps `stored` (done in
    fx) are open in the file, the journal hands them out and stores them; `running` (handed out in
    fx) are open in the file and handed out by the journal; `reopened` (open in fx) are handed out
    and reopened by the journal, so they keep the node's name.  `extra` (parse_extra) adds records
    that a master never writes, each after the k-th change: a change of a step that is done (in
    the file or by a record before it); a sound reader leaves them out, so fx stays the truth.
    Returns (the fixture of the file, the changes)."""
    before = copy.deepcopy(fx)
    placeholder = "  ------" if fx.family == "qvk" else "--------"
    changes = []
    for s in parse_list(stored):
        assert fx.istepfl[s - 1] == 1
        changes += [("H", s, fx.nvmach[s - 1]), ("S", s, step_values(fx, s))]
    for s in parse_list(running):
        assert fx.istepfl[s - 1] == -1
        changes.append(("H", s, fx.nvmach[s - 1]))
    for s in parse_list(reopened):
        assert fx.istepfl[s - 1] == 0
        fx.nvmach[s - 1] = ("node%02d" % (1 + s % 4)).ljust(8)
        changes += [("H", s, fx.nvmach[s - 1]), ("O", s)]
    touched = list(changes)
    extras = parse_extra(extra)
    changes = []
    for k in range(len(touched) + 1):
        for at, kind, step, source in extras:
            if at != k:
                continue
            if kind == "H":
                changes.append(("H", step, "node99"))
            elif kind == "O":
                changes.append(("O", step))
            else:
                changes.append(("S", step, step_values(fx, source)))
        if k < len(touched):
            changes.append(touched[k])
    for c in touched:
        s = c[1]
        k, p = (s - 1) // fx.nd, (s - 1) % fx.nd
        before.istepfl[s - 1] = 0
        before.nvmach[s - 1] = placeholder
        for arr in (before.gradients, before.dipols, before.pols, before.gtenlao, before.gtenao, before.aten):
            arr[:, k, p, ...] = 0.0
    return before, changes


def parse_extra(text):
    """"2:H2,4:S2=5,0:O1" -> [(2, "H", 2, None), (4, "S", 2, 5), (0, "O", 1, None)]: after the k-th
    change a hand-out (node "node99"), a reopening, or a result of the step with the values of
    step `from` (its own when none is given)."""
    out = []
    for part in (text or "").split(","):
        part = part.strip()
        if not part:
            continue
        at, rec = part.split(":")
        kind, rest = rec[0], rec[1:]
        step, _, source = rest.partition("=")
        out.append((int(at), kind, int(step), int(source) if source else (int(step) if kind == "S" else None)))
    return out


def _write(path, lines):
    with open(path, "w") as f:
        for line in lines:
            f.write(line + "\n")


def write_fixture(outdir, fx, restart=True, truncate=None, truncate_lines=0, gradient_file=False, journal=None):
    """Writes the files of fx into outdir.  truncate: a section name (dipoles, gradients, pols,
    gtenlao, gtenao, aten) whose first block is cut after its first value line, or "flags" (the
    file ends inside the flag section); truncate_lines drops that many lines from the end.
    journal: (stored, running, reopened[, extra[, version[, id]]]) of journal_split and
    journal_bytes: the restart file holds the state before them, restart.journal their changes."""
    os.makedirs(outdir, exist_ok=True)
    if fx.family == "qvkdc" and fx.mydir is None:
        fx.mydir = os.path.abspath(outdir)
    _write(os.path.join(outdir, "coord"), coord_lines(fx))
    _write(os.path.join(outdir, "control"), tm_control_lines(fx))
    _write(os.path.join(outdir, "qvk_control"), qvk_control_lines(fx))
    changes = None
    if journal:
        in_file, changes = journal_split(fx, *journal[:4])
        version = journal[4] if len(journal) > 4 else 3
        jid = journal[5] if len(journal) > 5 else None
        lines = restart_lines(in_file)
        fx.sections = in_file.sections
    else:
        lines = restart_lines(fx)
    if truncate:
        if truncate not in fx.sections:
            raise ValueError("the file has no section " + truncate)
        start = fx.sections[truncate]
        lines = lines[:start + 2]
    if truncate_lines:
        lines = lines[:len(lines) - truncate_lines]
    fx.restart_text = lines
    if restart:
        _write(os.path.join(outdir, fx.restart_name), lines)
        if changes is not None:
            data = ("\n".join(lines) + "\n").encode()
            with open(os.path.join(outdir, fx.restart_name + ".journal"), "wb") as f:
                f.write(journal_bytes(data, len(step_values(fx, 1)), changes, version, jid))
    _write(os.path.join(outdir, "qvkfix_truth.txt"), truth_lines(fx))
    if gradient_file:
        g = [("cycle =      1    SCF energy =   %.10f   |dE/dxyz| =  0.000000" % fx.energy)]
        for s, x in zip(fx.symbols, fx.coords):
            g.append("".join("%22.14E" % c for c in x).replace("E", "D") + "      " + s.lower())
        for _ in fx.symbols:
            g.append("  0.00000000000000D+00  0.00000000000000D+00  0.00000000000000D+00")
        _write(os.path.join(outdir, "gradient"), ["$grad          cartesian gradients"] + g + ["$end"])
    return fx


def make_fixture(outdir, restart=True, truncate=None, truncate_lines=0, gradient_file=False, journal=None,
                 **options):
    """build_fixture(**options) and write_fixture(outdir, ...): the importable entry."""
    fx = build_fixture(**options)
    return write_fixture(outdir, fx, restart=restart, truncate=truncate, truncate_lines=truncate_lines,
                         gradient_file=gradient_file, journal=journal)


def read_coord(path):
    """The atoms of the "$coord" group of a Turbomole coord file: (symbol, x, y, z) in bohr."""
    atoms = []
    with open(path) as f:
        inside = False
        for line in f:
            if line.startswith("$coord"):
                inside = True
                continue
            if line.startswith("$"):
                inside = False
                continue
            if inside and line.strip():
                w = line.split()
                atoms.append((w[3], float(w[0].replace("D", "E").replace("d", "e")),
                              float(w[1].replace("D", "E").replace("d", "e")),
                              float(w[2].replace("D", "E").replace("d", "e"))))
    return atoms


def main(argv=None):
    p = argparse.ArgumentParser(description="Writes coord, control, qvk_control and a restart file for an "
                                "analytic model molecule (see the module text).")
    p.add_argument("outdir")
    p.add_argument("--molecule", default="water", choices=sorted(MOLECULES))
    p.add_argument("--coord", help="take the structure from a Turbomole coord file instead")
    p.add_argument("--symmetry", help="point group written to qvk_control (default: the molecule's)")
    p.add_argument("--numderiv", type=int, default=1)
    p.add_argument("--cstep", type=float, default=0.01)
    p.add_argument("--progno", type=int, default=1)
    p.add_argument("--calcno", type=int, default=1)
    p.add_argument("--ramanew", type=int, default=0)
    p.add_argument("--vroaew", type=int, default=0)
    p.add_argument("--dynfreq", type=float, nargs="+", help="laser frequencies, hartree")
    p.add_argument("--modes", help="intensities-only run over normal modes: 'all' or a list such as 1,3-5 "
                   "(vibrational modes counted from the lowest)")
    p.add_argument("--family", default="qvk", choices=["qvk", "qvkdc"], help="header family of the restart file")
    p.add_argument("--state", default="done", choices=["done", "fresh"])
    p.add_argument("--open", dest="open_steps", help="steps flagged 0 (to compute), no values")
    p.add_argument("--running", help="steps flagged -1 (handed out), with a node name, no values")
    p.add_argument("--unique-atoms", help="only these atoms are computed ($maxsym); the others are flagged 1")
    p.add_argument("--unique-steps", help="only these step numbers are computed; the others are flagged 1")
    p.add_argument("--fill", default="zero", choices=["zero", "garbage", "true"],
                   help="values of steps flagged 1 that were not computed")
    p.add_argument("--dtype", default="centr", choices=["centr", "fward", "bward"])
    p.add_argument("--cubic", type=float, default=0.0, help="cubic force constant along every pair stretch")
    p.add_argument("--quartic", type=float, default=0.0)
    p.add_argument("--prop-cubic", type=float, default=0.0, help="cubic terms in the property models")
    p.add_argument("--title", default="qvk calculation")
    p.add_argument("--restart-name", default="restart")
    p.add_argument("--masses", type=float, nargs="+", help="atom masses (amu) for the normal modes")
    p.add_argument("--energy", type=float, default=0.0)
    p.add_argument("--oa-scale", type=float, default=1.0, help="factor of every G' and A value (-1 gives the "
                   "optical-activity data of the mirror image; the other data stay)")
    p.add_argument("--exact-modes", action="store_true", help="write the $nummodes vectors with 14 decimals "
                   "instead of the five of qvkdefine's layout")
    p.add_argument("--no-restart", action="store_true", help="write no restart file")
    p.add_argument("--truncate", help="cut the file inside the first block of this section "
                   "(flags, dipoles, gradients, pols, gtenlao, gtenao, aten)")
    p.add_argument("--truncate-lines", type=int, default=0, help="drop this many lines from the end")
    p.add_argument("--gradient-file", action="store_true", help="also write a Turbomole 'gradient' file "
                   "of the reference structure (zero gradient)")
    p.add_argument("--journal-stored", help="steps done whose results stand only in restart.journal (the "
                   "restart file has them open)")
    p.add_argument("--journal-running", help="steps handed out (--running) whose hand-out stands only in "
                   "restart.journal")
    p.add_argument("--journal-reopened", help="open steps (--open) that restart.journal hands out and opens "
                   "again (they keep the node's name)")
    p.add_argument("--journal-extra", help="records no master writes, after the k-th change: k:H<step> "
                   "(handed out), k:O<step> (reopened), k:S<step>[=<from>] (stored with the values of step "
                   "<from>); for steps that are done: a sound reader leaves them out")
    p.add_argument("--journal-version", type=int, default=3, choices=[1, 2, 3],
                   help="3: what qvkdc writes (each record framed with the journal's identity and its "
                   "number); 2: records chained; 1: the journal of QVK before that")
    p.add_argument("--journal-id", help="version 3: the journal's identity (16 hex digits); default: one "
                   "fixed by the restart file")
    a = p.parse_args(argv)
    atoms = read_coord(a.coord) if a.coord else None
    journal = None
    if a.journal_stored or a.journal_running or a.journal_reopened:
        journal = (a.journal_stored, a.journal_running, a.journal_reopened, a.journal_extra, a.journal_version,
                   int(a.journal_id, 16) if a.journal_id else None)
    make_fixture(a.outdir, restart=not a.no_restart, truncate=a.truncate, truncate_lines=a.truncate_lines,
                 gradient_file=a.gradient_file, journal=journal, molecule=a.molecule, atoms=atoms, symmetry=a.symmetry,
                 numderiv=a.numderiv, cstep=a.cstep, progno=a.progno, calcno=a.calcno, ramanew=a.ramanew,
                 vroaew=a.vroaew, dynfreq=a.dynfreq, modes=a.modes, family=a.family, state=a.state,
                 open_steps=a.open_steps, running=a.running, unique_atoms=a.unique_atoms,
                 unique_steps=a.unique_steps, fill=a.fill, dtype=a.dtype, cubic=a.cubic, quartic=a.quartic,
                 prop_cubic=a.prop_cubic, title=a.title, restart_name=a.restart_name, masses=a.masses,
                 energy=a.energy, oa_scale=a.oa_scale, exact_modes=a.exact_modes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
