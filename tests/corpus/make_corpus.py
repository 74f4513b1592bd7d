#!/usr/bin/python3
"""Writes the corpus of malformed inputs in tests/data/corpus (run it again after a change here;
the test uses the written files, it never runs this script).

  base/NAME/      valid cases the corpus starts from: qvkfix fixtures of water for qvk (Turbomole,
                  Gaussian, ADF, Molpro, Dalton, Raman, optical activity, one-sided differences), the
                  water inputs of tests/define for qvkdefine, and a Gaussian run directory of qvkdc
  files/R/NAME    one malformed file each, derived from a valid one, for runner R
  cases.txt       one case a line: name|runner|base|target|file|expected text
Runners: qvk and define (the program run in a copy of the base with the file in place of target),
qvkdc (the master on a private PVM daemon; %D in DCINPUT and USE_NODES is the run's directory, %H
the host name), slave (tests/corpus/slave_reader calls one reader of the slave on the file).
tests/data/corpus/hand.txt lists the hand-made files (hand/) in the same form.
Run with /usr/bin/python3 (numpy needed).
"""

import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "tools"))
import qvkfix  # noqa: E402

out = os.path.join(root, "tests", "data", "corpus")
dcout = os.path.join(root, "tests", "data", "dc", "outputs")
cases = []


def text(path):
    with open(path) as f:
        return f.read()


def put(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content.encode("latin-1") if isinstance(content, str) else content)


def case(runner, base, target, name, content, expect):
    rel = os.path.join("files", runner, name)
    put(os.path.join(out, rel), content)
    cases.append("|".join([name, runner, base, target, rel, expect]))


def lines(t):
    return t.split("\n")


def joined(ls):
    return "\n".join(ls)


def replace_line(t, start, new):
    """The first line that begins with `start` replaced by `new` (None: removed)."""
    ls = lines(t)
    for i, l in enumerate(ls):
        if l.startswith(start):
            if new is None:
                del ls[i]
            else:
                ls[i] = new
            return joined(ls)
    raise ValueError("no line " + start)


def field20(t, head, value, offset=1):
    """The first 20-column field of the line `offset` lines below the first line holding `head`."""
    ls = lines(t)
    for i, l in enumerate(ls):
        if head in l and i > 5:
            ls[i + offset] = value.rjust(20) + ls[i + offset][20:]
            return joined(ls)
    raise ValueError("no block " + head)


# ----------------------------------------------------------------------------------------------
# base cases
# ----------------------------------------------------------------------------------------------

def inputs(d, program):
    subprocess.check_call([sys.executable, os.path.join(root, "tests", "define", "water_inputs.py"), d, program])
    os.remove(os.path.join(d, "model.coord"))


def make_bases():
    b = os.path.join(out, "base")
    shutil.rmtree(b, ignore_errors=True)
    keep = ("qvk_control", "restart", "coord", "control", "gradient")
    specs = {
        "tm": dict(molecule="water"),
        "tm_raman": dict(molecule="water", ramanew=1, dynfreq=[0.0856]),
        "tm_vroa": dict(molecule="water", symmetry="c1", vroaew=1, dynfreq=[0.0856]),
    }
    for name, opts in specs.items():
        d = os.path.join(b, name)
        qvkfix.make_fixture(d, **opts)
        for f in os.listdir(d):
            if f not in keep:
                os.remove(os.path.join(d, f))
    for name, progno, program in (("g", 3, "g03"), ("adf", 4, "adf"), ("molp", 5, "molp"), ("dal", 2, "dalton")):
        d = os.path.join(b, name)
        qvkfix.make_fixture(d, molecule="water", progno=progno)
        for f in os.listdir(d):
            if f not in ("qvk_control", "restart"):
                os.remove(os.path.join(d, f))
        inputs(d, program)
    for program in ("tm", "g03", "dalton", "adf", "molp"):
        d = os.path.join(b, "define_" + program)
        inputs(d, program)
        put(os.path.join(d, "defaults"), "$qvk_control\n$symmetry c2v\n$maxsym on\n$end\n")
    d = os.path.join(b, "dc")
    qvkfix.make_fixture(d, molecule="water", progno=3, family="qvkdc", state="fresh", mydir="%D",
                        tmpdir="%D/scratch")
    for f in os.listdir(d):
        if f not in ("qvk_control", "restart"):
            os.remove(os.path.join(d, f))
    inputs(d, "g03")
    put(os.path.join(d, "DCINPUT"), "MYDIR %D\nTMPDIR %D/scratch\nLOGDIR %D/log\n")
    put(os.path.join(d, "USE_NODES"), "# chosen with 1 procs on 1 node(s)\nnode %H 1 100\n")
    return b


# ----------------------------------------------------------------------------------------------
# malformed files
# ----------------------------------------------------------------------------------------------

def restart_cases(b):
    r = text(os.path.join(b, "tm", "restart"))
    n = len(r)
    for k, frac in enumerate((0.02, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 0.97)):
        case("qvk", "tm", "restart", "restart.cut%02d" % int(frac * 100), r[:int(n * frac)], "restart")
    for block, label in (("dipoles atom", "dipole"), ("gradients atom", "gradient")):
        for value, tag in (("NaN", "nan"), ("-Infinity", "inf"), ("0.1000000000D+310", "overflow"),
                           ("abc", "text"), ("********************", "stars")):
            case("qvk", "tm", "restart", "restart.%s.%s" % (label, tag), field20(r, block, value), "restart")
    rr = text(os.path.join(b, "tm_raman", "restart"))
    case("qvk", "tm_raman", "restart", "restart.pol.nan", field20(rr, "polarizabilities", "NaN"), "restart")
    case("qvk", "tm_raman", "restart", "restart.pol.cut", rr[:len(rr) - 30], "restart")
    rv = text(os.path.join(b, "tm_vroa", "restart"))
    case("qvk", "tm_vroa", "restart", "restart.gtensor.inf", field20(rv, "G tensors (length", "Inf"), "restart")
    case("qvk", "tm_vroa", "restart", "restart.atensor.text", field20(rv, "A tensors", "1.0x"), "restart")
    ls = lines(r)
    heads = {"counts.huge": "  400    1    1    0 2997    6    0", "counts.negative": "  400    1    1    0   -9    2    0",
             "counts.text": "  400    1    1    0  abc    2    0", "counts.short": "  400    1",
             "counts.nd3": "  400    1    1    0    9    3    0", "counts.nvar10": "  400    1    1    0   10    2    0",
             "counts.modes": "  400    1    1    0    9    2   99999"}
    for tag, line in heads.items():
        ls2 = list(ls)
        ls2[2] = line
        case("qvk", "tm", "restart", "restart." + tag, joined(ls2), "restart")
    for tag, line in (("step.nan", "                 NaN"), ("step.zero", "    0.0000000000D+00"),
                      ("step.text", "step")):
        ls2 = list(ls)
        ls2[3] = line
        case("qvk", "tm", "restart", "restart." + tag, joined(ls2), "restart")
    ls2 = list(ls)
    ls2[6] = ls2[6][:3] + "  x" + ls2[6][6:]
    case("qvk", "tm", "restart", "restart.flag.text", joined(ls2), "restart")
    ls2 = list(ls)
    ls2[6] = ls2[6][:3] + "  7" + ls2[6][6:]
    case("qvk", "tm", "restart", "restart.flag.seven", joined(ls2), "restart")
    case("qvk", "tm", "restart", "restart.empty", "", "restart")
    case("qvk", "tm", "restart", "restart.binary", bytes(range(256)) * 4, "restart")
    case("qvk", "tm", "restart", "restart.header.only", joined(ls[:4]) + "\n", "restart")


def control_cases(b):
    c = text(os.path.join(b, "tm", "qvk_control"))
    sets = [
        ("cstep.nan", "$cstep", "$cstep      NaN"), ("cstep.zero", "$cstep", "$cstep      0.0"),
        ("cstep.negative", "$cstep", "$cstep     -0.01"), ("cstep.text", "$cstep", "$cstep  small"),
        ("cstep.digits", "$cstep", "$cstep " + "1" + "7" * 5000 + ".5"),
        ("numderiv.zero", "$numderiv", "$numderiv 0"), ("numderiv.huge", "$numderiv", "$numderiv 1073741824"),
        ("numderiv.text", "$numderiv", "$numderiv two"), ("npoint.zero", "$npoint", "$npoint 0"),
        ("npoint.huge", "$npoint", "$npoint 2147483647"), ("temp.zero", "$temp", "$temp          0.0"),
        ("temp.nan", "$temp", "$temp          nan"), ("press.negative", "$press", "$press   -1.0"),
        ("progno.nine", "$progno", "$progno          9"), ("progno.text", "$progno", "$progno    gaussian"),
        ("restart.missing", "$restart", "$restart =nosuchfile"), ("spin.negative", "$total spin", "$total spin  -1.0"),
        ("ramanew.big", "$ramanew", "$ramanew         11"), ("freqscale.inf", "$freqscale", "$freqscale  Inf"),
        ("freqscale.zero", "$freqscale", "$freqscale  0.0"),
        ("symmetry.bad", "$symmetry", "$symmetry xyz"),  # stops naming the group: "Unknown point-group: xyz"
    ]
    for tag, key, line in sets:
        expect = "Unknown point-group: xyz" if tag == "symmetry.bad" else "qvk_control"
        case("qvk", "tm", "qvk_control", "qvk_control." + tag, replace_line(c, key, line), expect)
    case("qvk", "tm", "qvk_control", "qvk_control.changemass.zero",
         replace_line(c, "$end", "$changemass  2 0.0\n$end"), "qvk_control")
    case("qvk", "tm", "qvk_control", "qvk_control.changemass.atom",
         replace_line(c, "$end", "$changemass  0 2.0\n$end"), "qvk_control")
    cr = text(os.path.join(b, "tm_raman", "qvk_control"))
    case("qvk", "tm_raman", "qvk_control", "qvk_control.dynfreq.inf", replace_line(cr, "$dynfreq", "$dynfreq       Inf"),
         "qvk_control")
    case("qvk", "tm", "qvk_control", "qvk_control.empty", "", "qvk_control")


def structure_cases(b):
    co = text(os.path.join(b, "tm", "coord"))
    ls = lines(co)

    def coord(tag, i, new):
        l2 = list(ls)
        if new is None:
            del l2[i]
        else:
            l2[i] = new
        case("qvk", "tm", "coord", "coord." + tag, joined(l2), "coord")

    coord("nan", 2, "               NaN    1.4314220000      0.9850753000      h")
    coord("overflow", 2, "    1.0000000000D+999  1.4314220000      0.9850753000      h")
    coord("element", 2, "    0.0000000000      1.4314220000      0.9850753000      zz")
    coord("nosymbol", 2, "    0.0000000000      1.4314220000      0.9850753000")
    coord("short", 2, "    0.0000000000      1.4314220000")
    coord("text", 2, "    0.0000000000      one               0.9850753000      h")
    coord("noend", len(ls) - 2, None)
    case("qvk", "tm", "coord", "coord.noatoms", "$coord\n$end\n", "coord")
    tc = text(os.path.join(b, "tm", "control"))
    case("qvk", "tm", "control", "control.noend", tc.replace("$end\n", ""), "control")
    case("qvk", "tm", "control", "control.coordfile", tc.replace("file=coord", "file=nosuchcoord"), "nosuchcoord")
    case("qvk", "tm", "control", "control.dynpol.empty", tc.replace("$end", "$scfinstab dynpol\n$end"), "control")
    case("qvk", "tm", "control", "control.dynpol.eleven",
         tc.replace("$end", "$scfinstab dynpol\n  " + " ".join(["0.0856"] * 11) + "\n$end"), "control")
    case("qvk", "tm", "control", "control.scftol.text", tc.replace("$end", "$scftol  tight\n$end"), "control")
    case("qvk", "tm", "control", "control.soes.empty", tc.replace("$end", "$soes\n$end"), "control")
    g = text(os.path.join(b, "g", "gaussian.com"))
    case("qvk", "g", "gaussian.com", "gaussian.com.nan", g.replace("0.7574758983", "NaN", 1), "gaussian.com")
    case("qvk", "g", "gaussian.com", "gaussian.com.element", g.replace("\nH ", "\nZz ", 1), "gaussian.com")
    case("qvk", "g", "gaussian.com", "gaussian.com.short", g.replace("0.7574758983      0.5212793975", "0.75", 1),
         "gaussian.com")
    case("qvk", "g", "gaussian.com", "gaussian.com.noatoms", joined(lines(g)[:5]) + "\n", "gaussian.com")
    a = text(os.path.join(b, "adf", "adf.in"))
    case("qvk", "adf", "adf.in", "adf.in.nan", a.replace("0.7574758983", "nan", 1), "adf.in")
    case("qvk", "adf", "adf.in", "adf.in.element", a.replace("  H ", "  Qq ", 1), "adf.in")
    case("qvk", "adf", "adf.in", "adf.in.short", a.replace("0.7574758983      0.5212793975", "", 1), "adf.in")
    case("qvk", "adf", "adf.in", "adf.in.noatoms", a.replace("Atoms\n", "Atomz\n"), "adf.in")
    m = text(os.path.join(b, "molp", "molpro.in"))
    case("qvk", "molp", "molpro.in", "molpro.in.nan", m.replace("0.7574758983", "Infinity", 1), "molpro.in")
    case("qvk", "molp", "molpro.in", "molpro.in.element", m.replace("H2,", "Jq2,", 1), "molpro.in")
    case("qvk", "molp", "molpro.in", "molpro.in.count", m.replace("\n3\n", "\n5\n", 1), "molpro.in")
    case("qvk", "molp", "molpro.in", "molpro.in.short", m.replace(", -0.7574758983, 0.5212793975", "", 1),
         "molpro.in")
    dm = text(os.path.join(b, "dal", "molecule.mol"))
    case("qvk", "dal", "molecule.mol", "molecule.mol.nan", dm.replace("1.431422000000", "NaN", 1), "molecule.mol")
    case("qvk", "dal", "molecule.mol", "molecule.mol.types", dm.replace("    2  0 0", "    9  0 0", 1), "molecule.mol")
    case("qvk", "dal", "molecule.mol", "molecule.mol.count", dm.replace("        1.    2", "        1.    7", 1),
         "molecule.mol")
    case("qvk", "dal", "molecule.mol", "molecule.mol.cut", joined(lines(dm)[:6]) + "\n", "molecule.mol")
    # the same damage met by qvkdefine
    for prog, target, damaged in (("tm", "coord", "coord.element"), ("g03", "gaussian.com", "gaussian.com.element"),
                                  ("adf", "adf.in", "adf.in.element"), ("molp", "molpro.in", "molpro.in.element"),
                                  ("dalton", "molecule.mol", "molecule.mol.nan")):
        case("define", "define_" + prog, target, target + ".define",
             text(os.path.join(out, "files", "qvk", damaged)), target)
    dt = text(os.path.join(b, "define_tm", "coord"))
    case("define", "define_tm", "coord", "coord.define.nan", dt.replace("0.9850753000", "NaN", 1), "coord")
    dtc = text(os.path.join(b, "define_tm", "control"))
    case("define", "define_tm", "control", "control.define.noend", dtc.replace("$end", ""), "control")


def dc_cases(b):
    d = text(os.path.join(b, "dc", "DCINPUT"))
    for tag, add in (("mydir.relative", "MYDIR run\n"), ("mydir.missing", "MYDIR %D/nosuchdir\n"),
                     ("tmpdir.relative", "TMPDIR scratch\n"), ("logdir.semicolon", "LOGDIR %D/log;touch\n"),
                     ("progdir.subst", "PROGDIR /usr/bin/$(id)\n"), ("dcpath.blank", "DCPATH '%D/qvkdc x'\n"),
                     ("arpath.option", "ARPATH -oProxyCommand=x:/a\n"), ("prefix.slash", "PREFIX run/../x\n"),
                     ("tmpdir.node", "TMPDIR(%H) relative\n"), ("mydir.long", "MYDIR /" + "a" * 300 + "\n")):
        case("qvkdc", "dc", "DCINPUT", "DCINPUT." + tag, d + add, "DCINPUT")
    case("qvkdc", "dc", "DCINPUT", "DCINPUT.records", d + "".join("TITLE line %d\n" % k for k in range(120)),
         "too many input records")
    case("qvkdc", "dc", "DCINPUT", "DCINPUT.empty", "", "DCINPUT")
    u = text(os.path.join(b, "dc", "USE_NODES"))
    for tag, body in (("empty", ""), ("nonode", "# chosen with 0 procs\nnodes %H 1\n"),
                      ("count.text", "node %H many\n"), ("count.huge", "node %H 9078\n"),
                      ("count.negative", "node %H -2\n"), ("name.semicolon", "node x;touch 1\n"),
                      ("name.option", "node -oProxyCommand=x 1\n"), ("factor.text", "node %H 1 fast\n"),
                      ("binary", "node \x01\x02\xff 1\n")):
        case("qvkdc", "dc", "USE_NODES", "USE_NODES." + tag, body, "USE_NODES")
    c = text(os.path.join(b, "dc", "qvk_control"))
    for tag, key, line in (("numderiv", "$numderiv", "$numderiv 5"), ("cstep", "$cstep", "$cstep   -0.01"),
                           ("cstep.text", "$cstep", "$cstep   tiny"), ("progno", "$progno", "$progno   8")):
        case("qvkdc", "dc", "qvk_control", "qvk_control.dc." + tag, replace_line(c, key, line), "qvk_control")
    r = text(os.path.join(b, "dc", "restart"))
    ls = lines(r)
    l2 = list(ls)
    l2[2] = "  400    3    1    0   12    2    0"
    case("qvkdc", "dc", "restart", "restart.dc.nvar", joined(l2), "restart")
    case("qvkdc", "dc", "restart", "restart.dc.cut", r[:len(r) // 2], "restart")
    case("qvkdc", "dc", "restart", "restart.dc.nan", field20(r, "dipoles atom", "NaN"), "restart")
    g = text(os.path.join(b, "dc", "gaussian.com"))
    case("qvkdc", "dc", "gaussian.com", "gaussian.com.dc.atoms",
         g.replace("H         0.0000000000     -0.7574758983      0.5212793975\n", ""), "incompatible restart file")


def slave_cases():
    def o(*p):
        return text(os.path.join(dcout, *p))

    tg = o("turbomole", "gradient")
    S = "slave"
    case(S, "-", "getgrad", "gradient.slave.text", tg.replace("0.31046534810135D-01", "0.3104653481013x", 1), "gradient")
    case(S, "-", "getgrad", "gradient.slave.nan", tg.replace("0.31046534810135D-01", "NaN", 1), "gradient")
    case(S, "-", "getgrad", "gradient.slave.overflow", tg.replace("-.17362941624391D-01", "-.17362941624391D+999", 1),
         "gradient")
    case(S, "-", "getgrad", "gradient.slave.cut", joined(lines(tg)[:4]), "gradient")
    case(S, "-", "getgrad", "gradient.slave.nocycle", tg.replace("cycle", "cicle"), "gradient")
    fl = o("gaussian", "force.log")
    case(S, "-", "ggaussgrad", "force.log.text", fl.replace("0.012345678\n", "0.0123x5678\n", 1), "force.log")
    case(S, "-", "ggaussgrad", "force.log.stars", fl.replace("0.250000000", "***********", 1), "force.log")
    case(S, "-", "ggaussgrad", "force.log.noforces", fl.replace("Forces (Hartrees/Bohr)", "Force constants"), "force.log")
    case(S, "-", "ggaussgrad", "force.log.dipole", fl.replace("-2.0847  Tot", "-2.08x7  Tot", 1), "force.log")
    mo = o("molpro", "molpro.out")
    case(S, "-", "gmolpgrad", "molpro.out.nogradient", mo.replace("GRADIENT", "GRAD"), "molpro.out")
    cd = o("turbomole", "control.dipole")
    case(S, "-", "getdip", "control.dipole.text", cd.replace("$dipole from moloch", "$dipole from moloch").replace(
        "x ", "x  abc ", 1), "control.dipole")
    case(S, "-", "getdip", "control.dipole.none", o("turbomole", "control.nodipole"), "control.dipole")
    ca = o("dalton", "cc.out")
    case(S, "-", "gdaldip", "dal.cc.nodipole", ca.replace("Molecular Dipole Moment", "Molecular Moment"), "dal.cc")
    ad = o("adf", "grad.out")
    case(S, "-", "gadfgrad", "adf.grad.order", ad.replace("         2         3         1\n", "         2         9         1\n"), "adf.grad")
    case(S, "-", "gadfgrad", "adf.grad.twice", ad.replace("         2         3         1\n", "         2         3         2\n"),
         "adf.grad")
    case(S, "-", "gadfgrad", "adf.grad.value", ad.replace("0.5000000000000000E-01", "0.50000000000000E-01x"), "adf.grad")
    po = o("turbomole", "pol.out.current")
    case(S, "-", "getpol3", "pol.out.sets", po, "pol.out")
    case(S, "-", "getpol", "pol.out.text", po.replace("xx", "xx").replace(".", ",", 3), "pol.out")
    dp = o("adf", "dip.out")
    case(S, "-", "gadfdip2", "adf.dip.none", dp.replace("Dipole", "Dipol"), "adf.dip")
    mp2 = o("turbomole", "grad.out.mp2")
    case(S, "-", "getdipmp2", "mp2.out.none", mp2.replace("MP2 dipole moment", "MP2 dipole"), "mp2.out")
    eg = o("turbomole", "egrad.out")
    case(S, "-", "getexdip", "egrad.out.none", eg.replace("Electric dipole moment", "Electric moment"), "egrad.out")
    case(S, "-", "rcontrol", "control.natoms.inf", "$title\nnatoms=1.0D+999\n$end\n", "control.natoms")


def main():
    shutil.rmtree(os.path.join(out, "files"), ignore_errors=True)
    b = make_bases()
    restart_cases(b)
    control_cases(b)
    structure_cases(b)
    dc_cases(b)
    slave_cases()
    put(os.path.join(out, "cases.txt"), "\n".join(cases) + "\n")
    print(len(cases), "cases")


if __name__ == "__main__":
    main()
