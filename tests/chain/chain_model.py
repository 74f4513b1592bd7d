#!/usr/bin/python3
"""The analytic model of tests/tools/qvkfix.py as independent truth for the tests of the whole
chain (qvkdefine, qvkdc with the step drivers and the stand-ins, qvk) and of the step drivers.
Nothing here comes from QVK's code.

  chain_model.py inputs DIR PROGRAM MOLECULE [--scale S] [--uhf] [--inline [--stale F]] [--calc N] [--vroa]
                 [--omega W ...]
      Writes the input of PROGRAM (tm, dalton, g98, g03, adf, molp) for the molecule as it stands
      in qvkfix (bohr; Angstrom with twelve decimals where the program reads Angstrom), scaled
      by S about the origin (default 1; S = 1.0001 puts every step off the model's stationary
      point, as a real structure's residual gradient does):
        tm      control (with $rundimensions and its natoms= line, as Turbomole's define writes
                it), coord, basis and auxbasis (STO-3G), mos; with --uhf a doublet: alpha and
                beta instead of mos, $uhf and the two shell groups; with --omega the escf
                frequencies ($scfinstab dynpol, hartree); with --inline the atoms stand in the $coord
                group of control itself (no "file="), and coord, written only with --stale, holds
                the structure F times larger: a file Turbomole does not read
        dalton  molecule.mol (fixed columns, bohr) and molecule.dal for calculation N (1 HF,
                2 MP2, 3 CC2, 4 CCS, 5 CCSD, 6 MCSCF, 7 SCF/TDHF, 8 MP2/SOPPA with molecule.dal.B,
                9 DFT; default 1) with the polarizabilities at the --omega frequencies, or with
                --vroa the optical-activity tensors
        g98/g03 gaussian.com ("#p HF/STO-3G Force")
        adf     adf.in (the job script, "$ADFBIN/adf << eor"; a RESPONSE block at the --omega
                frequencies, hartree)
        molp    molpro.in
  chain_model.py control DIR MOLECULE PROGNO CALCNO [--numderiv N] [OMEGA ...]
      DIR/qvk_control and DIR/restart of a fresh qvkdc run in C1 (qvkfix, three-point formula or
      the 5- or 7-point one of N = 2 or 3, step 0.01 bohr) with optical activity at the OMEGA
      laser frequencies [hartree]: what a user writes by hand where the preparation dialogue
      offers no optical activity (Turbomole); without OMEGA a plain run.
  chain_model.py kept BEFORE AFTER
      Every step flagged 1 in the restart file BEFORE (read by qvkfill.read_restart) is flagged 1
      in AFTER with the very same values (gradient, dipole, every polarizability set): what a
      run stored is never lost nor changed by a later run.  Prints "kept <steps> <open>" (open:
      the steps not flagged 1 in BEFORE) or the differences (exit status 1).
  chain_model.py step PROGRAM DIR MOLECULE ND CSTEP STEP [OMEGA ...]
      The model at step STEP of a Cartesian run (reference: the program input in DIR): lines
      "energy E", "grad" 3N values [hartree/bohr], "dipole" 3 values [a.u.], and per OMEGA
      [hartree] "pol" xx xy xz yy yz zz, "gtenlao" and "gtenao" nine values row by row, "aten"
      27 values (the model's tensors, without any program's scaling).
  chain_model.py check DIR MOLECULE
      Every step flagged 1 in DIR/restart (layout of qvkdc, read by qvkfill.read_restart; program
      from its header, reference from the program input in DIR) against the model at its
      displaced structure (in a normal-mode run along the mode vector of DIR/qvk_control):
      gradient (Cartesian runs), dipole and the polarizabilities (xx ... zz) of each laser
      frequency, to 1e-9 relative and 1e-10 absolute (the file keeps ten digits, Turbomole's
      coord ten decimals).  Prints "ok <steps>" or the
      differences (exit status 1).
  chain_model.py oracle DIR MOLECULE PROGNO [OMEGA ...]
      DIR/oracle.txt as the intensity tests of qvk read it: per vibrational mode "mode k
      wavenumber ir" [cm-1, km/mol] and per OMEGA the Raman activity [A^4/amu], the
      depolarization ratio and 0 (no cross section); DIR/roa.txt per OMEGA and mode "roa k
      wavenumber aG(l) aG(nl) beta(G,l)^2 beta(G,nl)^2 beta(A)^2" on the scale of qvk's ROA table
      (*E6, A^4/amu), from the tensors the program PROGNO provides: Turbomole's escf gives G'
      and no A tensor, and the qvkdc master writes its G' times the laser frequency into the
      restart file, which qvk analyses as it stands; Dalton gives the model's G' and A.

The step numbering: step s belongs to coordinate k = ceil(s / nd) (x, y, z of atom 1 first) and
point p = s - (k - 1) nd, which moves by qvkfix.steps_of(nd)[p - 1] times cstep.
"""
import glob
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import qvkfill  # noqa: E402
import qvkfix  # noqa: E402

BOHR2ANG = 0.5291772086073878  # the factor qvkdc writes Angstrom inputs with
CHARGE = {"H": 1, "C": 6, "N": 7, "O": 8}

# STO-3G (s and sp shells of H and O), in the layout of Turbomole's basis file.
STO3G = {
    "H": [("s", [(3.42525091, 0.15432897), (0.62391373, 0.53532814), (0.16885540, 0.44463454)])],
    "O": [("s", [(130.7093200, 0.15432897), (23.8088610, 0.53532814), (6.4436083, 0.44463454)]),
          ("s", [(5.0331513, -0.09996723), (1.1695961, 0.39951283), (0.3803890, 0.70011547)]),
          ("p", [(5.0331513, 0.15591627), (1.1695961, 0.60768372), (0.3803890, 0.39195739)])],
}
NBF = {"s": 1, "p": 3}


def model_atoms(molecule):
    return [(a[0].upper(), a[1], a[2], a[3]) for a in qvkfix.MOLECULES[molecule][0]()]


def model_of(molecule):
    atoms = model_atoms(molecule)
    return qvkfix.Model([a[0] for a in atoms], np.array([a[1:] for a in atoms], dtype=float))


# ---------------------------------------------------------------------------
# program inputs
# ---------------------------------------------------------------------------


def put(d, name, lines):
    with open(os.path.join(d, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def dnum(v):
    """A D20.14 field of Turbomole's orbital files."""
    return qvkfix.dfield(v, 20, 14)


def orbital_file(key, nbf, title):
    lines = ["$%s    expanded   format(4d20.14)" % key, "# " + title]
    for k in range(nbf):
        lines.append("%6d  a      eigenvalue=%s   nsaos=%d" % (k + 1, dnum(0.0), nbf))
        coef = [1.0 if j == k else 0.0 for j in range(nbf)]
        for j in range(0, nbf, 4):
            lines.append("".join(dnum(c) for c in coef[j:j + 4]))
    lines.append("$end")
    return lines


def turbomole_inputs(d, molecule, atoms, uhf, omegas, inline=False, stale=None):
    n = len(atoms)
    elements = []
    for s, *_ in atoms:
        if s not in elements:
            elements.append(s)
    nbf = sum(NBF[kind] for s, *_ in atoms for kind, _p in STO3G[s])
    nshell = sum(len(STO3G[s]) for s, *_ in atoms)
    nel = sum(CHARGE[s] for s, *_ in atoms)
    def group(f):
        return ["$coord"] + ["%20.14f%20.14f%20.14f      %s" % (f * x, f * y, f * z, s.lower()) for s, x, y, z in atoms]
    if not inline or stale is not None:
        put(d, "coord", group(stale if inline else 1.0) + ["$user-defined bonds", "$end"])
    atom_lines = []
    for e in elements:
        idx = [str(k + 1) for k, a in enumerate(atoms) if a[0] == e]
        atom_lines.append(("%-2s %s" % (e.lower(), ",".join(idx))).ljust(79) + "\\")
        atom_lines.append("   basis =%s sto-3g hondo" % e.lower())
    basis = ["$basis"]
    for e in elements:
        basis += ["*", "%s sto-3g hondo" % e.lower(), "*"]
        for kind, prims in STO3G[e]:
            basis.append("   %d  %s" % (len(prims), kind))
            basis += ["%20.10f%20.10f" % p for p in prims]
    basis += ["*", "$end"]
    put(d, "basis", basis)
    put(d, "auxbasis", ["$jbas"] + basis[1:])
    if uhf:
        nalpha, nbeta = (nel + 1) // 2, (nel - 1) // 2
        occupation = ["$uhfmo_alpha   file=alpha", "$uhfmo_beta   file=beta", "$uhf",
                      "$alpha shells", " a       1-%-36d ( 1 )" % nalpha,
                      "$beta shells", " a       1-%-36d ( 1 )" % nbeta]
        shells = "   uhfshells=2"
        put(d, "alpha", orbital_file("uhfmo_alpha", nbf, "start orbitals (alpha) of the test"))
        put(d, "beta", orbital_file("uhfmo_beta", nbf, "start orbitals (beta) of the test"))
    else:
        occupation = ["$scfmo   file=mos", "$closed shells", " a       1-%-36d ( 2 )" % (nel // 2)]
        shells = "   rhfshells=1"
        put(d, "mos", orbital_file("scfmo", nbf, "start orbitals of the test"))
    atoms_group = group(1.0) if inline else ["$coord    file=coord"]
    control = ["$title", "%s of the analytic model" % molecule, "$operating system unix", "$symmetry c1"]
    control += atoms_group + ["$user-defined bonds    file=coord", "$atoms"] + atom_lines + [
        "$basis    file=basis", "$rundimensions", "   dim(fock,dens)=%d" % (nbf * (nbf + 1) // 2),
        "   natoms=%d" % n, "   nshell=%d" % nshell, "   nbf(CAO)=%d" % nbf, "   nbf(AO)=%d" % nbf,
        "   dim(trafo[SAO<-->AO/CAO])=%d" % nbf, shells] + occupation + [
        "$scfiterlimit       30", "$scfconv        8", "$thize     0.10000000E-04", "$thime        5",
        "$scfdamp   start=0.300  step=0.050  min=0.100", "$scfdump", "$scfintunit",
        " unit=30       size=0        file=twoint", "$scfdiis", "$scforbitalshift  automatic=.1",
        "$drvopt", "   cartesian  on", "   basis      off", "   global     off", "   hessian    on",
        "   dipole     on", "   nuclear polarizability", "$interconversion  off", "   qconv=1.d-7",
        "   maxiter=25", "$energy    file=energy", "$grad    file=gradient",
        "$forceapprox    file=forceapprox", "$lock off"]
    if omegas:
        control += ["$scftol   0.1000000000D-09", "$scfinstab dynpol"] + ["%18.10f" % w for w in omegas]
    put(d, "control", control + ["$end"])


def dalton_job(calc, omegas, vroa):
    """molecule.dal (and molecule.dal.B for MP2/SOPPA) with the keywords of calculation calc."""
    freq = [".FREQUE", " %d" % len(omegas), " " + " ".join("%.10f" % w for w in omegas)] if omegas else []
    job = ["**DALTON INPUT"]
    if calc in (1, 6, 9):
        if vroa:
            job += [".WALK", ".MAX IT", " 0", "*WALK", ".NUMERI", "**START", ".VROA", ".MOLGRA"]
            job += ["*ABALNR"] + freq if omegas else [".POLARI"]
        else:
            job += [".RUN WAVE FUNCTION", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA"]
            job += (["*ABALNR", ".ALFA"] + freq) if omegas else []
        job += ["**WAVE FUNCTIONS"] + {1: [".HF"], 6: [".HF", ".MCSCF"], 9: [".DFT", "B3LYP"]}[calc]
    elif calc in (2, 3, 4, 5, 8):
        method = {2: "MP2", 3: "CC2", 4: "CCS", 5: "CCSD", 8: "MP2"}[calc]
        job += [".RUN WAVE FUNCTION", "**INTEGRALS", ".DIPLEN", ".DEROVL", ".DERHAM", "**WAVE FUNCTIONS", ".CC",
                "*CC INPUT", "." + method, "*CCFOP", ".DIPMOM"]
        if omegas and calc != 8:
            job += ["*CCLR", ".DIPOLE"] + freq
        job += ["*DERIVATIVES"]
    elif calc == 7:
        job += [".RUN WAVE FUNCTION", ".RUN RESPONSE" if omegas else "", ".RUN PROPERTIES", "**PROPERTIES", ".MOLGRA"]
        if omegas:
            job += ["**RESPONSE", "*LINEAR", ".DIPLEN"] + freq
        job += ["**WAVE FUNCTIONS", ".HF"]
    job = [line for line in job if line] + ["*END OF INPUT"]
    second = None
    if calc == 8:
        second = ["**DALTON INPUT", ".RUN WAVE FUNCTION", ".RUN RESPONSE"]
        if omegas:
            second += ["**RESPONSE", ".SOPPA", "*LINEAR", ".DIPLEN"] + freq
        second += ["**WAVE FUNCTIONS", ".HF", ".MP2", "*END OF INPUT"]
    return job, second


def write_inputs(d, program, molecule, scale=1.0, uhf=False, omegas=(), calc=1, vroa=False, inline=False,
                 stale=None):
    os.makedirs(d, exist_ok=True)
    atoms = [(s, x * scale, y * scale, z * scale) for s, x, y, z in model_atoms(molecule)]
    ang = [(s, x * BOHR2ANG, y * BOHR2ANG, z * BOHR2ANG) for s, x, y, z in atoms]
    title = "%s of the analytic model" % molecule
    if program == "tm":
        turbomole_inputs(d, molecule, atoms, uhf, omegas, inline, stale)
    elif program == "dalton":
        kinds = []
        for s, *_ in atoms:
            if s not in kinds:
                kinds.append(s)
        lines = ["BASIS", "STO-3G", title, "written by the test", "%5d  0 0" % len(kinds)]
        for k in kinds:
            group = [a for a in atoms if a[0] == k]
            lines.append("%9d.%5d" % (CHARGE[k], len(group)))
            lines += ["%-4s%22.14f%22.14f%22.14f" % (s + str(i + 1), x, y, z) for i, (s, x, y, z) in enumerate(group)]
        put(d, "molecule.mol", lines)
        job, second = dalton_job(calc, list(omegas), vroa)
        put(d, "molecule.dal", job)
        if second:
            put(d, "molecule.dal.B", second)
    elif program in ("g98", "g03"):
        put(d, "gaussian.com", ["%chk=model.chk", "#p HF/STO-3G Force", "", title, "", "0 1"]
            + ["%-4s%20.12f%20.12f%20.12f" % a for a in ang] + [""])
    elif program == "adf":
        response = []
        if omegas:
            response = ["RESPONSE", " ALLCOMPONENTS", " NFREQ %d" % len(omegas), " FRQBEG %.10f" % min(omegas),
                        " FRQEND %.10f" % max(omegas), " HARTREE", "END"]
        put(d, "adf.in", ["#!/bin/sh", "$ADFBIN/adf << eor", "Title " + title, "Units", "  length Angstrom", "End",
                          "Atoms"] + ["  %-3s%20.12f%20.12f%20.12f" % a for a in ang]
            + ["End", "Basis", " Type DZP", "End", "Integration 6.0", "SCF", " converge 1.0e-6 1.0e-6", "End"]
            + response + ["End Input", "eor"])
    elif program == "molp":
        put(d, "molpro.in", ["***," + title, "memory,8,m", "geomtyp=xyz", "geometry={", str(len(ang)), title]
            + ["%s%d, %.12f, %.12f, %.12f" % (s, i + 1, x, y, z) for i, (s, x, y, z) in enumerate(ang)]
            + ["}", "basis=sto-3g", "hf", "forces"])
    else:
        raise SystemExit("unknown program " + program)


# ---------------------------------------------------------------------------
# reference structures read back from the inputs (after qvkdefine)
# ---------------------------------------------------------------------------


def element(label):
    lab = re.sub(r"[^A-Za-z]", "", label)[:2]
    if len(lab) == 2 and lab.upper() not in ("CL", "NA", "MG", "AL", "SI", "BR", "HE", "LI", "BE", "NE", "AR"):
        lab = lab[0]
    return lab.upper()


def number(text):
    return float(text.replace("D", "E").replace("d", "e"))


def reference(progno, d):
    """Symbols and coordinates [bohr] of the program input in d."""
    if progno == 1:
        atoms = qvkfix.read_coord(os.path.join(d, "coord"))
        return [a[0].upper() for a in atoms], np.array([a[1:] for a in atoms])
    lines = open(os.path.join(d, {2: "molecule.mol", 3: "gaussian.com", 4: "adf.in", 5: "molpro.in"}[progno])).read()
    lines = lines.split("\n")
    syms, xyz = [], []
    if progno == 2:
        i = 4 if lines[0].startswith("BASIS") else 3
        bohr = "angstrom" not in lines[i].lower()
        ntypes = int(lines[i][1:5])
        i += 1
        for _t in range(ntypes):
            nat = int(lines[i][10:15])
            i += 1
            for _a in range(nat):
                w = lines[i][4:].split()
                syms.append(element(lines[i][:4]))
                xyz.append([number(v) * (1.0 if bohr else 1.0 / BOHR2ANG) for v in w[:3]])
                i += 1
    elif progno == 3:
        i, blanks = 0, 0
        while blanks < 2:
            blanks += not lines[i].strip()
            i += 1
        i += 1
        while lines[i].strip():
            w = lines[i].replace(",", " ").split()
            syms.append(element(w[0]))
            xyz.append([number(v) / BOHR2ANG for v in w[1:4]])
            i += 1
    elif progno == 4:
        i = next(k for k, l in enumerate(lines) if l.split()[:1] in (["Atoms"], ["ATOMS"]))
        for line in lines[i + 1:]:
            w = line.split()
            if w[:1] in (["End"], ["END"]):
                break
            if w:
                syms.append(element(w[0]))
                xyz.append([number(v) / BOHR2ANG for v in w[1:4]])
    else:
        i = next(k for k, l in enumerate(lines) if l.startswith("geometry={"))
        n = int(lines[i + 1])
        for line in lines[i + 3:i + 3 + n]:
            w = line.replace(",", " ").split()
            syms.append(element(w[0]))
            xyz.append([number(v) / BOHR2ANG for v in w[1:4]])
    return syms, np.array(xyz)


def displaced(ref, nd, cstep, step):
    k, p = (step - 1) // nd, (step - 1) % nd
    x = ref.copy()
    x[k // 3, k % 3] += qvkfix.steps_of(nd)[p] * cstep
    return x


PROGNO = {"tm": 1, "dalton": 2, "g98": 3, "g03": 3, "adf": 4, "molp": 5}


def cmd_control(argv):
    d, molecule, progno, calcno = argv[0], argv[1], int(argv[2]), int(argv[3])
    rest, numderiv = argv[4:], 1
    if rest[:1] == ["--numderiv"]:
        numderiv, rest = int(rest[1]), rest[2:]
    omegas = [float(w) for w in rest]
    title = "%s, optical activity" % molecule if omegas else molecule
    fx = qvkfix.build_fixture(molecule=molecule, symmetry="c1", progno=progno, calcno=calcno, vroaew=len(omegas),
                              dynfreq=omegas, family="qvkdc", state="fresh", title=title, numderiv=numderiv,
                              mydir=os.path.abspath(d))
    qvkfix._write(os.path.join(d, "qvk_control"), qvkfix.qvk_control_lines(fx))
    qvkfix._write(os.path.join(d, "restart"), qvkfix.restart_lines(fx))
    return 0


def cmd_kept(argv):
    before, after = qvkfill.read_restart(argv[0]), qvkfill.read_restart(argv[1])
    bad, kept = [], 0
    if (before.nvar, before.nd, len(before.pols)) != (after.nvar, after.nd, len(after.pols)):
        print("the files describe different runs")
        return 1
    for s, flag in enumerate(before.flags, 1):
        if flag != 1:
            continue
        k, p = (s - 1) // before.nd, (s - 1) % before.nd
        if after.flags[s - 1] != 1:
            bad.append("step %d: flag %d after, 1 before" % (s, after.flags[s - 1]))
            continue
        blocks = [("dipole", before.dipols, after.dipols)]
        if before.gradients is not None:
            blocks.append(("gradient", before.gradients, after.gradients))
        blocks += [("pol %d" % (f + 1), a, b) for f, (a, b) in enumerate(zip(before.pols, after.pols))]
        for what, a, b in blocks:
            if not np.array_equal(a[:, k, p], b[:, k, p]):
                bad.append("step %d %s changed: %s -> %s" % (s, what, a[:, k, p], b[:, k, p]))
        kept += 1
    if bad:
        print("\n".join(bad))
        return 1
    print("kept %d %d" % (kept, len(before.flags) - kept))
    return 0


def cmd_step(argv):
    program, d, molecule, nd, cstep, step = argv[0], argv[1], argv[2], int(argv[3]), float(argv[4]), int(argv[5])
    model = model_of(molecule)
    _syms, ref = reference(PROGNO[program], d)
    dx = (displaced(ref, nd, cstep, step) - model.x0).ravel()
    out = ["energy %.17e" % model.energy(dx), "grad " + " ".join("%.17e" % v for v in model.gradient(dx)),
           "dipole " + " ".join("%.17e" % v for v in model.dipole(dx))]
    for w in argv[6:]:
        om = float(w)
        out.append("pol " + " ".join("%.17e" % v for v in qvkfix.pack_pol(model.polarizability(dx, om))[:6]))
        out.append("gtenlao " + " ".join("%.17e" % v for v in qvkfix.pack_g(model.gtensor(dx, om, "lao"))))
        out.append("gtenao " + " ".join("%.17e" % v for v in qvkfix.pack_g(model.gtensor(dx, om, "ao"))))
        out.append("aten " + " ".join("%.17e" % v for v in qvkfix.pack_a(model.atensor(dx, om))))
    print("\n".join(out))
    return 0


def close(a, b, rel=1e-9, absolute=1e-10):
    """Ten digits of the restart file; Turbomole's coord carries ten decimals (bohr)."""
    return abs(a - b) <= rel * max(abs(a), abs(b)) + absolute


def cmd_check(argv):
    d, molecule = argv[0], argv[1]
    model = model_of(molecule)
    r = qvkfill.read_restart(os.path.join(d, "restart"))
    _syms, ref = reference(r.progno, d)
    modes = qvkfill.read_nummodes(os.path.join(d, "qvk_control"), len(ref)) if r.nummodes > 0 else None
    mult = qvkfix.steps_of(r.nd)
    bad, steps = [], 0
    for s, flag in enumerate(r.flags, 1):
        if flag != 1:
            continue
        k, p = (s - 1) // r.nd, (s - 1) % r.nd
        if modes is not None:
            # a normal-mode run: the reference moved along the mode vector as qvk_control holds it
            x = ref + mult[p] * r.cstep * modes[k].reshape(-1, 3)
            want = []
        else:
            x = displaced(ref, r.nd, r.cstep, s)
            if all(abs(v) < 1e-300 for v in r.gradients[:, k, p]):
                continue  # a symmetry-equivalent step the analysis completes: not computed
            want = [("gradient", r.gradients[:, k, p], model.gradient((x - model.x0).ravel()))]
        dx = (x - model.x0).ravel()
        want.append(("dipole", r.dipols[:, k, p], model.dipole(dx)))
        for f, om in enumerate(r.omegas):
            want.append(("pol %g" % om, r.pols[f][:6, k, p], qvkfix.pack_pol(model.polarizability(dx, om))[:6]))
        steps += 1
        for what, have, model_values in want:
            for c, (a, b) in enumerate(zip(have, model_values)):
                if not close(a, b):
                    bad.append("step %d %s %d: stored %.12e model %.12e" % (s, what, c + 1, a, b))
    if bad:
        print("\n".join(bad))
        return 1
    print("ok %d" % steps)
    return 0


# ---------------------------------------------------------------------------
# what qvk must print
# ---------------------------------------------------------------------------

WAVENUMBER = 5140.48714798366  # sqrt(hartree / (bohr^2 amu)) / (2 pi c) [cm-1]
IR_KM_MOL = 974.880299884132  # (e^2 / amu) per (a.u. of dipole / (bohr sqrt(amu)))^2 in km/mol
BOHR2_ANG2 = 0.529177210903 ** 2
SQRT_AMU_ME = 42.69529809043858  # sqrt(amu / electron mass)
A4AMU = 142.9435272216797  # a.u. of the Raman invariants -> A^4/amu (the report's factor)
E6 = 1043109.4375  # a.u. of the ROA invariants -> the report's "*E6, in A**4amu**-1"


def cmd_oracle(argv):
    d, molecule, progno = argv[0], argv[1], int(argv[2])
    omegas = [float(w) for w in argv[3:]]
    model = model_of(molecule)
    masses = np.repeat([qvkfix.MASSES[s] for s in model.syms], 3)
    lam, vec = np.linalg.eigh(model.hessian / np.sqrt(np.outer(masses, masses)))
    x = model.x0 - model.x0.mean(axis=0)
    nrigid = 5 if np.linalg.matrix_rank(x, tol=1e-8) <= 1 else 6
    lam, vec = lam[nrigid:], vec[:, nrigid:]
    wn = np.sign(lam) * np.sqrt(np.abs(lam)) * WAVENUMBER
    X = vec / np.sqrt(masses)[:, None]  # Cartesian displacement per unit of the mass-weighted mode [1/sqrt(amu)]
    ir = IR_KM_MOL * np.sum((model.dipole_deriv @ X) ** 2, axis=0)
    rows, roa = [], []
    for m in range(len(wn)):
        row = ["mode", str(m + 1), repr(wn[m]), repr(ir[m])]
        for om in omegas:
            p = np.einsum("abk,k->ab", model.pol_jac, X[:, m]) * model.pol_factor(om) * BOHR2_ANG2
            a = np.trace(p) / 3.0
            g2 = 0.5 * (3.0 * np.sum(p * p) - np.trace(p) ** 2)  # anisotropy of the symmetric derivative
            den = 45.0 * a * a + 4.0 * g2
            row += [repr(45.0 * a * a + 7.0 * g2), repr(3.0 * g2 / den if den >= 5e-7 else -1.0), "0"]
        rows.append(" ".join(row))
    # ROA: derivatives along the normal mode per sqrt(electron mass), atomic units.
    eps = np.zeros((3, 3, 3))
    eps[0, 1, 2] = eps[1, 2, 0] = eps[2, 0, 1] = 1.0
    eps[0, 2, 1] = eps[2, 1, 0] = eps[1, 0, 2] = -1.0
    for om in omegas:
        g_scale = om if progno == 1 and om > 0.0 else 1.0  # a Turbomole restart file holds G' times omega
        for m in range(len(wn)):
            q = X[:, m] / SQRT_AMU_ME
            al = np.einsum("abk,k->ab", model.pol_jac, q) * model.pol_factor(om)
            gl = np.einsum("abk,k->ab", model.glao_jac, q) * model.g_factor(om) * g_scale
            gn = np.einsum("abk,k->ab", model.gao_jac, q) * model.g_factor(om) * g_scale
            a_t = np.einsum("abck,k->abc", model.aten_jac, q) * model.a_factor(om)
            a = np.trace(al) / 3.0
            values = []
            for g in (gl, gn):
                values.append(a * np.trace(g) / 3.0 * E6)
            for g in (gl, gn):
                values.append(0.5 * (3.0 * np.sum(al * g) - np.trace(al) * np.trace(g)) * E6)
            beta_a = 0.0 if progno == 1 else 0.5 * om * np.einsum("ij,ikl,klj->", al, eps, a_t)  # escf: no A
            values.append(beta_a * E6)
            roa.append("roa %r %d %r " % (om, m + 1, wn[m]) + " ".join(repr(float(v)) for v in values))
    with open(os.path.join(d, "oracle.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")
    with open(os.path.join(d, "roa.txt"), "w") as f:
        f.write("\n".join(roa) + "\n")
    return 0


def main():
    cmd, argv = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ("", [])
    if cmd == "inputs":
        omegas = [float(w) for w in argv[argv.index("--omega") + 1:]] if "--omega" in argv else []
        calc = int(argv[argv.index("--calc") + 1]) if "--calc" in argv else 1
        scale = float(argv[argv.index("--scale") + 1]) if "--scale" in argv else 1.0
        stale = float(argv[argv.index("--stale") + 1]) if "--stale" in argv else None
        write_inputs(argv[0], argv[1], argv[2], scale=scale, uhf="--uhf" in argv, omegas=omegas, calc=calc,
                     vroa="--vroa" in argv, inline="--inline" in argv, stale=stale)
        return 0
    if cmd == "control":
        return cmd_control(argv)
    if cmd == "step":
        return cmd_step(argv)
    if cmd == "kept":
        return cmd_kept(argv)
    if cmd == "check":
        return cmd_check(argv)
    if cmd == "oracle":
        return cmd_oracle(argv)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
