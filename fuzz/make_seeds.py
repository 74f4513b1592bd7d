#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/.

Each seed is the parameter byte(s) of its target followed by a valid file:
the fixtures of tests/data and the files tests/tools/qvkfix.py generates.
The fuzzers grow their corpus elsewhere; only these seeds are kept.  The
inputs of faults the fuzzers found live beside them in fuzz/regressions/<target>/
(written by hand, untouched here), and every run of a target tries them too.
Run with /usr/bin/python3 (numpy needed): python3 fuzz/make_seeds.py
"""

import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "tools"))
import qvkfix  # noqa: E402

data = os.path.join(root, "tests", "data")
seeds = os.path.join(here, "seeds")


def read(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def seed(target, name, head, text):
    d = os.path.join(seeds, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(text, str):
        text = text.encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(head) + text)


def atoms3(calcno=1, sets=1):
    """The second byte of fuzz_outputs for water: 3 atoms, calcno, sets."""
    return 2 | ((calcno - 1) << 3) | ((sets - 1) << 6)


def main():
    for d, _, files in os.walk(seeds):
        for f in files:
            os.remove(os.path.join(d, f))
    qc = os.path.join(data, "qcfiles")
    out = os.path.join(data, "dc", "outputs")

    # generated cases: qvk_control and restart of plain, Raman, optical activity, qvkdc form, normal modes
    cases = {
        "plain": dict(molecule="water"),
        "raman": dict(molecule="water", ramanew=1, dynfreq=[0.0856]),
        "vroa": dict(molecule="water", symmetry="c1", vroaew=1, dynfreq=[0.0856]),
        "dc": dict(molecule="water", family="qvkdc", ramanew=2, dynfreq=[0.0773, 0.0856], mydir="/work/run"),
        "modes": dict(molecule="water", modes="all"),
    }
    heads = {"plain": 0, "raman": 1 | 0x10, "vroa": 2 | 0x10, "dc": 1 | (1 << 2) | 0x10, "modes": 0}
    with tempfile.TemporaryDirectory() as tmp:
        for name, opts in cases.items():
            d = os.path.join(tmp, name)
            qvkfix.make_fixture(d, **opts)
            seed("fuzz_restart", name, [heads[name]], read(d, "restart"))
            seed("fuzz_control", name, [2], read(d, "qvk_control"))
            seed("fuzz_dc_control", name, [2], read(d, "qvk_control"))
        d = os.path.join(tmp, "plain")
        seed("fuzz_structures", "coord.generated", [0], read(d, "coord"))

        # journals: the restart file, the parting line, the records behind the first (which the
        # target makes: for version 3 with the identity 0x5eed5eed5eed5eed)
        journals = {
            "dc": (dict(molecule="water", family="qvkdc", open_steps="7-8", running="3"), 0,
                   ("2,5", "3", "8")),
            "raman": (dict(molecule="water", ramanew=1, dynfreq=[0.0856], open_steps="7-9"), 4, ("2,5,6", None, "8")),
        }
        for name, (opts, bits, journal) in journals.items():
            for version in (3, 2, 1):
                d = os.path.join(tmp, "journal-%s-%d" % (name, version))
                qvkfix.make_fixture(d, journal=journal + (None, version, 0x5eed5eed5eed5eed), **opts)
                body = read(d, "restart.journal")
                first = body.index(b"\n", body.index(b"values ")) + 1  # the end of the first record
                seed("fuzz_journal", "%s.v%d" % (name, version), [bits | (version % 3)],
                     read(d, "restart") + b"\n%%journal%%\n" + body[first:])

    # structure and program-file readers
    for i, files in enumerate([["water.coord", "dal_water.coord"],
                               ["tm_control.ground", "tm_control.raman", "tm_control.excited"],
                               ["water.gaussian.com"], ["water.adf.in", "adf_check.in"], ["water.molpro.in"],
                               ["dal_water_turned.mol", "dal_water.mol.expected"], ["basis", "dal_water.basis"]]):
        for f in files:
            seed("fuzz_structures", f, [i], read(qc, f))
    seed("fuzz_structures", "gradient", [7 | (2 << 3)], read(out, "turbomole", "gradient"))
    seed("fuzz_structures", "gradient.truncated", [7 | (2 << 3)], read(qc, "gradient.truncated"))

    seed("fuzz_dc_structures", "control", [0], read(qc, "tm_control.ground"))
    seed("fuzz_dc_structures", "control.uhf", [0], read(data, "dc", "turbomole_uhf", "control"))
    seed("fuzz_dc_structures", "coord", [1 | (2 << 3)], read(qc, "water.coord"))
    seed("fuzz_dc_structures", "molecule.mol", [2], read(qc, "dal_water_turned.mol"))
    seed("fuzz_dc_structures", "gaussian.com", [3], read(qc, "water.gaussian.com"))
    seed("fuzz_dc_structures", "adf.in", [4], read(qc, "water.adf.in"))
    seed("fuzz_dc_structures", "molpro.in", [5], read(qc, "water.molpro.in"))

    # output readers: reader number, then the run byte
    outputs = [
        (0, "turbomole/gradient", 1, 1), (0, "turbomole/gradient.ex", 1, 1), (1, "dalton/cc.out", 2, 1),
        (2, "dalton/scf.out", 1, 1), (3, "adf/grad.out", 1, 1), (4, "adf/adf.out", 1, 1),
        (5, "gaussian/force.log", 1, 1), (6, "molpro/molpro.out", 1, 1), (7, "adf/grad.out", 1, 1),
        (8, "turbomole/control.dipole", 1, 1), (9, "turbomole/grad.out.mp2", 1, 1),
        (10, "turbomole/grad.out.cc2", 1, 1), (11, "turbomole/egrad.out", 1, 1), (12, "dalton/cc.out", 2, 1),
        (13, "dalton/scf.out", 1, 1), (14, "adf/dip.out", 1, 1), (15, "adf/adf.out", 1, 1),
        (16, "turbomole/pol.out.current", 1, 1), (16, "turbomole/pol.out.old", 1, 1),
        (17, "dalton/cc.out", 2, 1), (18, "dalton/scf_freq.out", 1, 2), (19, "dalton/tdhf.out", 1, 1),
        (20, "adf/adf.out", 1, 1), (21, "gaussian/polar.log.freq", 1, 1), (22, "turbomole/pol.out.vroa", 1, 1),
        (23, "dalton/vroa.out", 1, 1),
    ]
    for reader, f, calcno, sets in outputs:
        seed("fuzz_outputs", "%02d.%s" % (reader, f.replace("/", ".")), [reader, atoms3(calcno, sets)],
             read(out, *f.split("/")))

    seed("fuzz_run_inputs", "DCINPUT", [0],
         "MYDIR /tmp\nTITLE water\nTMPDIR /tmp\nLOGDIR /tmp\nPROGDIR /usr/bin\nARPATH node1:/archive\n"
         "CHOOSENOPT -n 4\nCRAP_OK no\nUPDATE 1\nPREFIX run7_\nFSYS 2\nCHANNELS 6\nTMPDIR(node1) /tmp\n")
    seed("fuzz_run_inputs", "USE_NODES", [1], "# chosen 4\nnode alpha07 2 3\nnode beta1 1\nnodes beta10 5\n")


if __name__ == "__main__":
    main()
