"""Plumbing shared by the stand-ins of the quantum-chemistry programs (bin/ beside this file).

A stand-in reads the input that a qvkdc slave wrote, takes the displaced structure from it,
computes energy, gradient, dipole, polarizabilities and optical-activity tensors from the one
analytic model of tests/tools/qvkfix.py (class Model) and prints them inside the output texts
that the slave's readers search.  What a real program would not need - which molecule it is,
its reference structure, the model options and the faults to play - comes from the settings
file named by the environment variable QVK_STANDIN (see README.md).

Units: coordinates in bohr inside the stand-ins; the model works in atomic units throughout.
"""

import os
import re
import resource
import signal
import sys
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))

import numpy as np  # noqa: E402

import qvkfix  # noqa: E402

BOHR2ANG = 0.5291772086073878  # [Angstrom/bohr], the factor the slave writes Angstrom inputs with
DEBYE = 0.3934274057575625  # [a.u. of dipole per Debye], the factor the slave's readers use

# Element symbols 1..109, upper case, as the slave's element table holds them.
ELEMENTS = ("H HE LI BE B C N O F NE NA MG AL SI P S CL AR K CA SC TI V CR MN FE CO NI CU ZN GA "
            "GE AS SE BR KR RB SR Y ZR NB MO TC RU RH PD AG CD IN SN SB TE I XE CS BA LA CE PR ND "
            "PM SM EU GD TB DY HO ER TM YB LU HF TA W RE OS IR PT AU HG TL PB BI PO AT RN FR RA AC "
            "TH PA U NP PU AM CM BK CF ES FM MD NO LR RF DB SG BH HS MT").split()

SETTINGS_VARIABLE = "QVK_STANDIN"
FAULT_KINDS = ("fail", "sleep", "crash", "omit", "sets", "actual", "hold")
HOLD_POLL = 0.02  # [s] how often a held program looks for its release file


def element_of_label(label):
    """Upper-case element symbol of an atom label: its first two characters, a digit in the
    second place dropped (C1 -> C, cl -> CL)."""
    lab = label.strip()[:2]
    if len(lab) == 2 and lab[1].isdigit():
        lab = lab[:1]
    return lab.upper()


def charge_of(symbol):
    return ELEMENTS.index(symbol.upper()) + 1 if symbol.upper() in ELEMENTS else 0


def symbol_of(z):
    return ELEMENTS[z - 1] if 1 <= z <= len(ELEMENTS) else "Q"


def number(text):
    """A Fortran number word: D or d exponents allowed."""
    return float(text.replace("D", "E").replace("d", "e"))


# ---------------------------------------------------------------------------
# Fortran-like fields (qvkfix holds the D field and the fixed field)
# ---------------------------------------------------------------------------


def dfield(v, w, d, letter="D"):
    """Dw.d (or Ew.d with letter E) as gfortran writes it: 0.1234D+01."""
    s = qvkfix.dfield(v, w, d)
    return s.replace("D", letter) if letter != "D" else s


def ffield(v, w, d):
    """Fw.d, right-aligned, asterisks on overflow."""
    return qvkfix.fixed(v, w, d)


def ifield(n, w):
    return qvkfix.ifield(n, w)


def write_atomic(path, text):
    """Writes text to path through a temporary file in the same directory."""
    tmp = "%s.standin-tmp.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def read_lines(path):
    with open(path, errors="replace") as f:
        return f.read().splitlines()


# ---------------------------------------------------------------------------
# settings
# ---------------------------------------------------------------------------


class Fault:
    """One fault line: kind program steps [argument] [key=value ...]."""

    def __init__(self, index, kind, prog, steps, arg, opts):
        self.index, self.kind, self.prog, self.arg, self.opts = index, kind, prog, arg, opts
        self.steps = None if steps == "all" else set(qvkfix.parse_list(steps))
        self.times = int(opts["times"]) if "times" in opts else None

    def matches(self, prog, step):
        if self.prog != prog and self.prog != "*":
            return False
        return self.steps is None or (step is not None and step in self.steps)


class Settings:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.dir = os.path.dirname(self.path)
        self.molecule = None
        self.atoms = []
        self.model_opts = {}
        self.options = {}
        self.faults = []
        for lineno, raw in enumerate(read_lines(self.path), 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            key, rest = words[0].lower(), words[1:]
            try:
                self._take(key, rest, lineno)
            except (ValueError, IndexError) as e:
                raise SettingsError("%s:%d: %s (%s)" % (self.path, lineno, raw.strip(), e))
        if self.molecule is None and not self.atoms:
            raise SettingsError("%s: neither 'molecule' nor 'atom' lines" % self.path)

    def _take(self, key, rest, lineno):
        if key == "molecule":
            if rest[0] not in qvkfix.MOLECULES:
                raise ValueError("unknown molecule; known: " + " ".join(sorted(qvkfix.MOLECULES)))
            self.molecule = rest[0]
        elif key == "atom":
            self.atoms.append((rest[0].upper(), float(rest[1]), float(rest[2]), float(rest[3])))
        elif key in ("cubic", "quartic", "prop_cubic", "oa_scale", "force_scale", "eps"):
            self.model_opts[key] = float(rest[0])
        elif key in ("energy0", "tolerance"):
            self.options[key] = float(rest[0])
        elif key in ("log", "state"):
            self.options[key] = self.resolve(rest[0])
        elif key in ("turbomole_version", "adf_order", "adf_axes"):
            self.options[key] = rest[0]
        elif key == "iterations":
            self.options[key] = int(rest[0])
        elif key == "spin_split":
            self.options[key] = [float(v) for v in rest[:3]]
        elif key in FAULT_KINDS:
            prog, steps = rest[0], rest[1]
            arg, opts = None, {}
            for w in rest[2:]:
                if "=" in w:
                    k, v = w.split("=", 1)
                    opts[k] = v
                elif arg is None:
                    arg = w
                else:
                    raise ValueError("more than one argument")
            if key in ("omit", "sets") and arg is None:
                raise ValueError(key + " needs an argument")
            if key == "hold" and opts.get("at", "start") not in ("start", "end"):
                raise ValueError("hold: at=start or at=end")
            self.faults.append(Fault(lineno, key, prog, steps, arg, opts))
        else:
            raise ValueError("unknown key")

    def resolve(self, name):
        return name if os.path.isabs(name) else os.path.join(self.dir, name)


class SettingsError(Exception):
    pass


# ---------------------------------------------------------------------------
# one run of a stand-in
# ---------------------------------------------------------------------------


def step_of_name(name):
    """The step number a per-step file name ends with: dscf.out.12, force.com.7."""
    if not name:
        return None
    m = re.search(r"\.(\d+)$", os.path.basename(name))
    return int(m.group(1)) if m else None


def fd_name(fd):
    try:
        target = os.readlink("/proc/self/fd/%d" % fd)
    except OSError:
        return None
    return None if target.startswith(("pipe:", "socket:", "anon_inode:", "/dev/")) else target


class Run:
    """The plumbing of one invocation: settings, step number, model, faults and the log."""

    def __init__(self, prog, step=None, names=()):
        self.prog = prog
        self.t0 = time.time()
        self.c0 = time.process_time()
        self._model = None
        self._fired = {}
        path = os.environ.get(SETTINGS_VARIABLE, "")
        if not path:
            self.die("%s is not set: it names the settings file of the stand-ins "
                     "(molecule, model options, faults)" % SETTINGS_VARIABLE, log=False)
        try:
            self.settings = Settings(path)
        except (OSError, SettingsError) as e:
            self.die("bad settings file: %s" % e, log=False)
        if step is None:
            for name in list(names) + [fd_name(1), fd_name(0)]:
                step = step_of_name(name)
                if step is not None:
                    break
        self.step = step
        self.log("start", os.getcwd(), *sys.argv[1:])
        # On a simulated host (see ../rsh): which one this process runs on.
        if os.environ.get("QVK_STANDIN_HOST"):
            self.log("host", os.environ["QVK_STANDIN_HOST"])
        self.hold("start")

    # --- log -----------------------------------------------------------
    def log(self, event, *fields):
        path = self.settings.options.get("log") if hasattr(self, "settings") else None
        if not path:
            return
        parts = [event, self.prog, "-" if self.step is None else str(self.step), str(os.getpid()),
                 str(os.getppid())] + [str(f) for f in fields]
        line = ("\t".join(p.replace("\t", " ").replace("\n", " ") for p in parts) + "\n").encode()
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, line)
        finally:
            os.close(fd)

    def die(self, text, status=2, log=True):
        sys.stdout.flush()
        sys.stderr.write("%s (stand-in): %s\n" % (self.prog, text))
        if log:
            self.log("end", status, text)
        sys.exit(status)

    def finish(self, status=0):
        sys.stdout.flush()
        self.hold("end")
        self.log("end", status)
        sys.exit(status)

    # --- model ---------------------------------------------------------
    @property
    def model(self):
        if self._model is None:
            s = self.settings
            if s.atoms:
                syms = [a[0] for a in s.atoms]
                x0 = [a[1:] for a in s.atoms]
            else:
                make, _sym = qvkfix.MOLECULES[s.molecule]
                atoms = make()
                syms = [a[0] for a in atoms]
                x0 = [a[1:] for a in atoms]
            self._model = qvkfix.Model(syms, x0, **s.model_opts)
        return self._model

    def displacement(self, symbols, coords):
        """dx (3N, bohr) of the structure read from the input: symbols and coordinates (bohr) in
        the atom order of the model's reference."""
        m = self.model
        coords = np.asarray(coords, dtype=float).reshape(-1, 3)
        if len(symbols) != m.natoms or coords.shape[0] != m.natoms:
            self.die("the input holds %d atoms, the model %d" % (coords.shape[0], m.natoms))
        for k, (a, b) in enumerate(zip(symbols, m.syms)):
            if a.upper() != b.upper() and not {a.upper(), b.upper()} <= {"H", "D"}:
                self.die("atom %d of the input is %s, of the model %s" % (k + 1, a, b))
        dx = coords - m.x0
        tol = self.settings.options.get("tolerance", 0.5)
        worst = float(np.max(np.abs(dx))) if dx.size else 0.0
        if worst > tol:
            self.die("the input structure lies %.6f bohr from the model's reference (limit %g): "
                     "not the model's molecule or frame" % (worst, tol))
        return dx.ravel()

    def energy(self, dx):
        return self.model.energy(dx, self.settings.options.get("energy0"))

    # --- faults --------------------------------------------------------
    def _fault(self, kind, arg=None):
        """The first fault of this kind (and argument) for this program and step that fires, or
        None; a fault with times=N fires for the first N runs of each step."""
        key = (kind, arg)
        if key in self._fired:
            return self._fired[key]
        hit = None
        for f in self.settings.faults:
            if f.kind != kind or not f.matches(self.prog, self.step):
                continue
            if arg is not None and f.arg != arg:
                continue
            if f.times is not None and not self._count(f):
                continue
            hit = f
            break
        self._fired[key] = hit
        if hit is not None:
            self.log("fault", kind, hit.arg or "", " ".join("%s=%s" % kv for kv in hit.opts.items()))
        return hit

    def _count(self, f):
        state = self.settings.options.get("state", self.settings.path + ".state")
        os.makedirs(state, exist_ok=True)
        stem = os.path.join(state, "fault%d-%s-step%s" % (f.index, self.prog, self.step))
        for n in range(f.times):
            try:
                os.close(os.open("%s.%d" % (stem, n), os.O_CREAT | os.O_EXCL | os.O_WRONLY))
                return True
            except FileExistsError:
                continue
        return False

    def hold(self, at):
        """Holds the program at its start or at its end (after its work and its output) while a
        `hold` fault for this program and step with at=AT (default start) says so: logs
        `hold ... AT`, waits until the release file exists (release=NAME, default `release`,
        beside the settings file; NAME.PROGRAM.STEP releases this program and step alone), then
        logs `release ... AT` and goes on.  A program killed meanwhile just dies."""
        for f in self.settings.faults:
            if f.kind != "hold" or f.opts.get("at", "start") != at or not f.matches(self.prog, self.step):
                continue
            if f.times is not None and not self._count(f):
                continue
            release = self.settings.resolve(f.opts.get("release", "release"))
            own = "%s.%s.%s" % (release, self.prog, "-" if self.step is None else self.step)
            sys.stdout.flush()
            self.log("hold", at)
            while not (os.path.exists(release) or os.path.exists(own)):
                time.sleep(HOLD_POLL)
            self.log("release", at)
            return

    def omit(self, marker):
        """True when the output of this run is to lack the named marker."""
        return self._fault("omit", marker) is not None

    def sets(self, n):
        """The number of frequency sets to print when n were asked for."""
        f = self._fault("sets")
        return min(n, int(f.arg)) if f is not None else n

    def leave_actual(self):
        return self._fault("actual") is not None

    def checkpoint(self, failure_text=None):
        """The point where the program does its work: sleeps, crashes or fails as asked."""
        f = self._fault("sleep")
        if f is not None:
            sys.stdout.flush()
            time.sleep(float(f.opts.get("seconds", f.arg or 30)))
        f = self._fault("crash")
        if f is not None:
            sys.stdout.flush()
            name = (f.opts.get("signal") or f.arg or "SEGV").upper()
            sig = getattr(signal, name if name.startswith("SIG") else "SIG" + name)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            self.log("end", -sig, "crash")
            signal.signal(sig, signal.SIG_DFL)
            os.kill(os.getpid(), sig)
            time.sleep(5)
            os._exit(128 + sig)
        f = self._fault("fail")
        if f is not None:
            if failure_text:
                print(failure_text)
            status = int(f.opts.get("status", f.arg or 1))
            self.die("failing as asked (step %s)" % self.step, status)

    # --- times ---------------------------------------------------------
    def times(self):
        """(cpu, wall) seconds since the start of this run."""
        return time.process_time() - self.c0, time.time() - self.t0

