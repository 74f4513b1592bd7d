#!/usr/bin/python3
"""qvkfill: plays the distributed run for tests of qvkdefine.

Reads a restart file in the form qvk and qvkdefine write (title, "(4d20.10)", the header of
seven I5 fields, the step length, two directory lines, per unit the flags (24I3) and node names
(12A8), then per unit the data blocks, each behind one header line), and fills exactly the steps
flagged 0 with the values of the analytic model of qvkfix (gradient, dipole and, in a Raman file,
the polarizabilities at each block's laser frequency).  A filled step gets the flag 1 and a node
name; every other line of the file stays as it is, byte for byte.  In a normal-mode run (the
intensities-only mode) step s of mode k is the structure displaced by its multiple of the step
length along the vector of mode k as the $nummodes block of qvk_control gives it (--control).

  /usr/bin/python3 qvkfill.py RESTART [--molecule water | --coord FILE | --adf FILE] [--node NAME]
                              [--control QVK_CONTROL]

The structure must be the one the analysis reads: a molecule of qvkfix as it stands, a Turbomole
coord file, or the atoms block of an ADF input (Angstrom unless a "length Bohr" line says bohr).

Importable: read_restart(path) is an independent reader of the file for tests (flags, node names
and the data blocks as numpy arrays; with journal=True the changes of its journal applied),
fill_open(path, symbols, coords, modes=...) the filler, read_nummodes(path) the mode vectors of a
qvk_control, read_journal(path) the journal of a restart file (records
"@ <n> <id> <k> <h>" followed by n bytes: the journal's identity, the record's number and the FNV-1a
hash of 64 bits, in 16 hex digits, of the frame line up to h and the n bytes; in the layouts of QVK
before, "@ <n> <h>"; the first record "qvk restart journal 3" (or 2, 1), "restart <size> <hash>",
"values <n>"; then "H <step> <name8>", "O <step>", "S <step>" and its values in (4d20.10) lines; in
version 2 the hash of each record after the first continues the hash of the record before it).
Written from the file layout; the model and the field writers are qvkfix's.
"""

import argparse
import math
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvkfix  # noqa: E402


def _real(text):
    return float(text.replace("D", "E").replace("d", "e"))


def _reals(lines):
    """The values of (4d20.10) lines: 20-column fields, as many as a line holds."""
    out = []
    for line in lines:
        for k in range(0, len(line.rstrip("\n")), 20):
            field = line[k:k + 20]
            if field.strip():
                out.append(_real(field))
    return out


class Restart:
    """The parsed file: header values, flags and names, and where each data block lies."""


def read_journal(restart_path):
    """The changes of the journal of the restart file, up to its last whole record, when its first
    record names the file as it stands; [] when there is none or it names another file.  Version 3:
    records "@ <n> <id> <k> <h>" of the first record's identity, numbered 1, 2, ... (h the fnv64 of
    the frame line up to h and the payload); versions 1 and 2: "@ <n> <h>"."""
    try:
        with open(restart_path + ".journal", "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    with open(restart_path, "rb") as f:
        restart = f.read()
    pos, payloads, chained, before, jid = 0, [], False, None, None
    while pos < len(data):
        nl = data.find(b"\n", pos)
        w = data[pos:nl].split(b" ") if nl >= 0 else []
        if len(w) == 5 and w[0] == b"@":
            n, h = int(w[1]), int(w[4], 16)
            payload = data[nl + 1:nl + 1 + n]
            prefix = data[pos:nl - len(w[4])]
            if len(payload) != n or qvkfix.fnv64(payload, qvkfix.fnv64(prefix)) != h:
                break
            if int(w[3]) != len(payloads) + 1 or (jid is not None and int(w[2], 16) != jid):
                break
            jid = int(w[2], 16)
        elif len(w) == 3 and w[0] == b"@" and jid is None:
            n, h = int(w[1]), int(w[2], 16)
            payload = data[nl + 1:nl + 1 + n]
            if len(payload) != n or qvkfix.fnv64(payload, *([before] if chained else [])) != h:
                break
            # Version 2: every later record's hash continues the one before.
            chained = chained or payload.startswith(b"qvk restart journal 2\n")
            before = h
        else:
            break
        payloads.append(payload.decode())
        pos = nl + 1 + n
    if not payloads:
        return []
    head = payloads[0].split("\n")
    version = {"qvk restart journal 1": 1, "qvk restart journal 2": 2, "qvk restart journal 3": 3}.get(head[0])
    if version is None or (version == 3) != (jid is not None) or \
            head[1] != "restart %d %016x" % (len(restart), qvkfix.fnv64(restart)):
        return []
    changes = []
    for p in payloads[1:]:
        lines = p.split("\n")[:-1]
        kind, step = lines[0][0], int(lines[0][2:].split(" ")[0])
        if kind == "H":
            changes.append(("H", step, lines[0][2 + len(str(step)) + 1:].rstrip()))
        elif kind == "O":
            changes.append(("O", step))
        else:
            changes.append(("S", step, [_real(v) for v in _reals_of(lines[1:])]))
    return changes


def _reals_of(lines):
    return [line[k:k + 20] for line in lines for k in range(0, len(line), 20)]


def read_restart(path, journal=False):
    """journal: the changes of the file's journal applied (flags, names, dipoles, gradients,
    polarizabilities)."""
    r = _read_restart_file(path)
    if not journal:
        return r
    for c in read_journal(path):
        i = c[1] - 1
        r.flags[i] = {"H": -1, "O": 0, "S": 1}[c[0]]
        if c[0] == "H":
            r.names[i] = c[2]
        if c[0] != "S":
            continue
        k, p = i // r.nd, i % r.nd
        v = c[2]
        r.dipols[:, k, p] = v[0:3]
        at = 3
        if r.nummodes == 0:
            r.gradients[:, k, p] = v[at:at + r.nvar]
            at += r.nvar
        for f in range(len(r.pols)):
            r.pols[f][:, k, p] = v[at:at + 8]
            at += 8
    return r


def _read_restart_file(path):
    with open(path) as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    r = Restart()
    r.path, r.lines = path, lines
    head = lines[2]
    r.version, r.progno, r.calcno, r.inputpol, r.nvar, r.nd, r.nummodes = \
        [int(head[5 * k:5 * k + 5]) for k in range(7)]
    r.cstep = _real(lines[3][:20])
    nm = r.nummodes
    r.nunits = nm if nm > 0 else r.nvar // 3
    r.ncoord_u = 1 if nm > 0 else 3
    S = r.ncoord_u * r.nd
    r.steps_per_unit = S
    pos = 6
    r.flags, r.names = [], []
    r.flag_lines = []  # (first line index, number of flag lines, number of name lines) per unit
    nfl, nnl = math.ceil((S + 1) / 24), math.ceil(S / 12)
    for _u in range(r.nunits):
        ints = []
        for line in lines[pos:pos + nfl]:
            ints.extend(int(line[3 * k:3 * k + 3]) for k in range(len(line) // 3) if line[3 * k:3 * k + 3].strip())
        r.flags.extend(ints[1:1 + S])
        names = []
        for line in lines[pos + nfl:pos + nfl + nnl]:
            names.extend(line[8 * k:8 * k + 8] for k in range(math.ceil(len(line) / 8)))
        r.names.extend(n.rstrip() for n in names[:S])
        r.flag_lines.append((pos, nfl, nnl))
        pos += nfl + nnl

    def section(ncomp, count_units):
        nl = math.ceil(ncomp * S / 4)
        blocks = []
        nonlocal pos
        for _u in range(count_units):
            blocks.append((pos, nl))  # header at pos, values in the nl lines behind it
            pos += 1 + nl
        return blocks

    r.dipole_blocks = section(3, r.nunits)
    r.gradient_blocks = section(r.nvar, r.nunits) if nm == 0 else []
    r.pol_blocks = []  # per laser frequency, per unit
    r.omegas = []
    if 0 < r.inputpol < 1000:
        per_freq = r.nunits * (1 + math.ceil(8 * S / 4))
        nf = (len(lines) - pos) // per_freq
        for _f in range(nf):
            head_line = lines[pos]
            m = re.search(r"frequency =\s*(\S+)", head_line)
            r.omegas.append(_real(m.group(1)) if m else 0.0)
            r.pol_blocks.append(section(8, r.nunits))
    nd, nvar = r.nd, r.nvar
    ncoords = nm if nm > 0 else nvar

    def values(blocks, ncomp):
        arr = np.zeros((ncomp, ncoords, nd), order="F")
        for u, (at, nl) in enumerate(blocks):
            vals = _reals(lines[at + 1:at + 1 + nl])
            k = 0
            for c in range(u * r.ncoord_u, (u + 1) * r.ncoord_u):
                for s in range(nd):
                    arr[:, c, s] = vals[k:k + ncomp]
                    k += ncomp
        return arr

    r.dipols = values(r.dipole_blocks, 3)
    r.gradients = values(r.gradient_blocks, nvar) if nm == 0 else None
    r.pols = [values(b, 8) for b in r.pol_blocks]
    return r


def _block_lines(values):
    return qvkfix.dlines(values)


def read_nummodes(path, natoms):
    """The mode vectors of the $nummodes block of a qvk_control, in file order.  Layout per mode:
    (F11.5,3F11.5) with the wavenumber and atom 1, then (11X,3F11.5) for each further atom."""
    with open(path) as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("$nummodes"):
            count = int(line[9:13])
            modes = []
            for m in range(count):
                rows = lines[i + 1 + m * natoms:i + 1 + (m + 1) * natoms]
                modes.append(np.array([float(r[11 + 11 * c:22 + 11 * c]) for r in rows for c in range(3)]))
            return modes
    raise ValueError("no $nummodes block in " + path)


def fill_open(path, symbols, coords, node="model", modes=None):
    """Fills the steps flagged 0 of the restart file `path`; returns their count.  A normal-mode
    run needs `modes`, the vectors of its modes (3N each) in the order of the file."""
    r = read_restart(path)
    nm = r.nummodes
    if nm != 0 and (modes is None or len(modes) != nm):
        raise ValueError("a normal-mode run needs the vectors of its %d modes" % nm)
    model = qvkfix.Model(symbols, np.asarray(coords, dtype=float))
    if 3 * len(symbols) != r.nvar:
        raise ValueError("the structure has %d atoms, the restart file %d" % (len(symbols), r.nvar // 3))
    nd, nvar, S = r.nd, r.nvar, r.steps_per_unit
    mult = qvkfix.steps_of(nd)
    lines = list(r.lines)
    filled = 0
    for k in range(nm if nm > 0 else nvar):
        for s in range(nd):
            i = k * nd + s
            if r.flags[i] != 0:
                continue
            if nm > 0:
                dx = mult[s] * r.cstep * np.asarray(modes[k], dtype=float)
            else:
                dx = np.zeros(nvar)
                dx[k] = mult[s] * r.cstep
                r.gradients[:, k, s] = [qvkfix.dround(v) for v in model.gradient(dx)]
            r.dipols[:, k, s] = [qvkfix.dround(v) for v in model.dipole(dx)]
            for f, om in enumerate(r.omegas):
                r.pols[f][:, k, s] = [qvkfix.dround(v) for v in qvkfix.pack_pol(model.polarizability(dx, om))]
            r.flags[i] = 1
            r.names[i] = node
            filled += 1

    def put(blocks, arr, ncomp):
        for u, (at, nl) in enumerate(blocks):
            vals = []
            for c in range(u * r.ncoord_u, (u + 1) * r.ncoord_u):
                for s in range(nd):
                    vals.extend(arr[:, c, s])
            new = _block_lines(vals)
            assert len(new) == nl
            lines[at + 1:at + 1 + nl] = new

    for u, (at, nfl, nnl) in enumerate(r.flag_lines):
        first = u * S
        if not any(r.names[first + j] == node for j in range(S)):
            continue
        lines[at:at + nfl] = qvkfix.ilines([u + 1] + r.flags[first:first + S], 24, 3)
        names = [qvkfix.afield(n, 8) if n == node else n.ljust(8) for n in r.names[first:first + S]]
        lines[at + nfl:at + nfl + nnl] = ["".join(names[j:j + 12]) for j in range(0, S, 12)]
    put(r.dipole_blocks, r.dipols, 3)
    if nm == 0:
        put(r.gradient_blocks, r.gradients, nvar)
    for f, blocks in enumerate(r.pol_blocks):
        put(blocks, r.pols[f], 8)
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return filled


def read_coord(path):
    """The atoms of a Turbomole coord file: (symbols in upper case, coords in bohr)."""
    atoms = qvkfix.read_coord(path)
    return [t[0].upper() for t in atoms], [[t[1], t[2], t[3]] for t in atoms]


ANG2BOHR = 1.88972613282355


def read_adf_atoms(path):
    """The atoms of the first Atoms block of an ADF input: (symbols, coords in bohr)."""
    syms, xyz = [], []
    factor = ANG2BOHR
    inside = False
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            key = w[0].lower()
            if not inside and key == "length" and len(w) > 1 and w[1].lower() == "bohr":
                factor = 1.0
            if not inside and len(w) > 1 and w[1].lower() == "bohr" and key == "atoms":
                factor = 1.0
            if key == "atoms" and not syms and not inside:
                inside = True
                continue
            if inside:
                if key == "end":
                    break
                syms.append(w[0].upper())
                xyz.append([_real(v) * factor for v in w[1:4]])
    return syms, xyz


def main(argv=None):
    p = argparse.ArgumentParser(description="Fills the open steps of a restart file with the analytic model.")
    p.add_argument("restart")
    p.add_argument("--molecule", default="water", choices=sorted(qvkfix.MOLECULES))
    p.add_argument("--coord", help="take the structure from a Turbomole coord file")
    p.add_argument("--adf", help="take the structure from the atoms block of an ADF input")
    p.add_argument("--node", default="model", help="node name of the filled steps")
    p.add_argument("--control", help="qvk_control with the $nummodes block of a normal-mode run")
    a = p.parse_args(argv)
    if a.coord:
        syms, xyz = read_coord(a.coord)
    elif a.adf:
        syms, xyz = read_adf_atoms(a.adf)
    else:
        atoms = qvkfix.MOLECULES[a.molecule][0]()
        syms = [t[0].upper() for t in atoms]
        xyz = [[t[1], t[2], t[3]] for t in atoms]
    modes = read_nummodes(a.control, len(syms)) if a.control else None
    n = fill_open(a.restart, syms, xyz, a.node, modes)
    print("filled %d steps" % n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
