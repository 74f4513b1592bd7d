#!/usr/bin/python3
"""Writes foundation/qvk_isotopes.inc, the isotope table of qvk_molecule.cpp.

For every element Z = 1..111 the mass numbers QVK offers are listed below
(rising, at most 10), with the one isotope whose mass is the element's mass.
The exact atomic masses come from the NIST compilation that Debian's
python3-periodictable ships (periodictable/mass.py: the 1995 update of the
atomic mass evaluation, Audi and Wapstra).  The masses are copied as the
decimal texts of that file, so no digit is lost through binary floating point.

This is a build-time tool: the generated file is kept in the repository and
the build does not run this script.  Run it again after changing the lists:
    /usr/bin/python3 tools/gen_isotopes.py            (rewrites the table)
    /usr/bin/python3 tools/gen_isotopes.py --check    (compares only)
Needs: apt-get install python3-periodictable
"""

import decimal
import os
import sys

# (Z, symbol, mass numbers, the isotope that gives the element mass)
ISOTOPES = [
    (1, 'H', [1, 2, 3], 1),
    (2, 'He', [3, 4], 4),
    (3, 'Li', [6, 7], 7),
    (4, 'Be', [9], 9),
    (5, 'B', [10, 11], 11),
    (6, 'C', [12, 13], 12),
    (7, 'N', [14, 15], 14),
    (8, 'O', [16, 17, 18], 16),
    (9, 'F', [19], 19),
    (10, 'Ne', [20, 21, 22], 20),
    (11, 'Na', [23], 23),
    (12, 'Mg', [24, 25, 26], 24),
    (13, 'Al', [27], 27),
    (14, 'Si', [28, 29, 30], 28),
    (15, 'P', [31], 31),
    (16, 'S', [32, 33, 34, 36], 32),
    (17, 'Cl', [35, 37], 35),
    (18, 'Ar', [36, 38, 40], 40),
    (19, 'K', [39, 40, 41], 39),
    (20, 'Ca', [40, 42, 43, 44, 46, 48], 40),
    (21, 'Sc', [45], 45),
    (22, 'Ti', [46, 47, 48, 49, 50], 48),
    (23, 'V', [50, 51], 51),
    (24, 'Cr', [50, 52, 53, 54], 52),
    (25, 'Mn', [55], 55),
    (26, 'Fe', [54, 56, 57, 58], 56),
    (27, 'Co', [59], 59),
    (28, 'Ni', [58, 60, 61, 62, 64], 58),
    (29, 'Cu', [63, 65], 63),
    (30, 'Zn', [64, 66, 67, 68, 70], 64),
    (31, 'Ga', [69, 71], 69),
    (32, 'Ge', [70, 72, 73, 74, 76], 74),
    (33, 'As', [75], 75),
    (34, 'Se', [74, 76, 77, 78, 80, 82], 80),
    (35, 'Br', [79, 81], 79),
    (36, 'Kr', [78, 80, 82, 83, 84, 86], 84),
    (37, 'Rb', [85, 87], 85),
    (38, 'Sr', [84, 86, 87, 88], 88),
    (39, 'Y', [89], 89),
    (40, 'Zr', [90, 91, 92, 94, 96], 90),
    (41, 'Nb', [93], 93),
    (42, 'Mo', [92, 94, 95, 96, 97, 98, 100], 98),
    (43, 'Tc', [97, 98, 99], 98),
    (44, 'Ru', [96, 98, 99, 100, 101, 102, 104], 102),
    (45, 'Rh', [103], 103),
    (46, 'Pd', [102, 104, 105, 106, 108, 110], 106),
    (47, 'Ag', [107, 109], 107),
    (48, 'Cd', [106, 108, 110, 111, 112, 113, 114, 116], 114),
    (49, 'In', [113, 115], 115),
    (50, 'Sn', [112, 114, 115, 116, 117, 118, 119, 120, 122, 124], 120),
    (51, 'Sb', [121, 123], 121),
    (52, 'Te', [120, 122, 123, 124, 125, 126, 128, 130], 130),
    (53, 'I', [127], 127),
    (54, 'Xe', [124, 126, 128, 129, 130, 131, 132, 134, 136], 132),
    (55, 'Cs', [133], 133),
    (56, 'Ba', [130, 132, 134, 135, 136, 137, 138], 138),
    (57, 'La', [138, 139], 139),
    (58, 'Ce', [136, 138, 140, 142], 140),
    (59, 'Pr', [141], 141),
    (60, 'Nd', [142, 143, 144, 145, 146, 148, 150], 142),
    (61, 'Pm', [145, 147], 145),
    (62, 'Sm', [144, 147, 148, 149, 150, 152, 154], 152),
    (63, 'Eu', [151, 153], 153),
    (64, 'Gd', [152, 154, 155, 156, 157, 158, 160], 158),
    (65, 'Tb', [159], 159),
    (66, 'Dy', [156, 158, 160, 161, 162, 163, 164], 164),
    (67, 'Ho', [165], 165),
    (68, 'Er', [162, 164, 166, 167, 168, 170], 166),
    (69, 'Tm', [169], 169),
    (70, 'Yb', [168, 170, 171, 172, 173, 174, 176], 174),
    (71, 'Lu', [175, 176], 175),
    (72, 'Hf', [174, 176, 177, 178, 179, 180], 180),
    (73, 'Ta', [180, 181], 181),
    (74, 'W', [180, 182, 183, 184, 186], 184),
    (75, 'Re', [185, 187], 187),
    (76, 'Os', [184, 186, 187, 188, 189, 190, 192], 192),
    (77, 'Ir', [191, 193], 193),
    (78, 'Pt', [190, 192, 194, 195, 196, 198], 195),
    (79, 'Au', [197], 197),
    (80, 'Hg', [196, 198, 199, 200, 201, 202, 204], 202),
    (81, 'Tl', [203, 205], 205),
    (82, 'Pb', [204, 206, 207, 208], 208),
    (83, 'Bi', [209], 209),
    (84, 'Po', [209, 210], 209),
    (85, 'At', [210, 211], 210),
    (86, 'Rn', [211, 220, 222], 222),
    (87, 'Fr', [223], 223),
    (88, 'Ra', [223, 224, 226, 228], 226),
    (89, 'Ac', [227], 227),
    (90, 'Th', [230, 232], 232),
    (91, 'Pa', [231], 231),
    (92, 'U', [233, 234, 235, 236, 238], 238),
    (93, 'Np', [237, 239], 237),
    (94, 'Pu', [238, 239, 240, 241, 242, 244], 244),
    (95, 'Am', [241, 243], 243),
    (96, 'Cm', [243, 244, 245, 246, 247, 248], 247),
    (97, 'Bk', [247, 249], 247),
    (98, 'Cf', [249, 250, 251, 252], 251),
    (99, 'Es', [252], 252),
    (100, 'Fm', [257], 257),
    (101, 'Md', [256, 258], 258),
    (102, 'No', [259], 259),
    (103, 'Lr', [262], 262),
    (104, 'Rf', [261], 261),
    (105, 'Db', [262], 262),
    (106, 'Sg', [266], 266),
    (107, 'Bh', [264], 264),
    (108, 'Hs', [269], 269),
    (109, 'Mt', [268], 268),
    (110, '', [271], 271),
    (111, '', [272], 272),
]

# The masses QVK prints with every digit (element masses and isotope masses).
# The generated table must reproduce each of them to the last printed digit.
# Where the compilation gives a different value for one of these, the value
# here wins: it is the one the program has always used.
PRINTED = {
    # (Z, A): mass [amu]
    (1, 2): "2.014101778",
    (1, 3): "3.0160492675",
    (2, 3): "3.0160293097",
    (6, 12): "12.0",
    (6, 13): "13.0033548378",
    (7, 14): "14.0030740052",
    (7, 15): "15.0001088984",
    (8, 16): "15.9949146221",
    (8, 18): "17.9991604",
    (17, 35): "34.96885271",
    (26, 56): "55.9349421",
    (92, 235): "235.0439231",
    (92, 238): "238.0507826",
    (109, 268): "268.13882",
    (110, 271): "271.14608",
    (111, 272): "272.15348",
    (1, 1): "1.0078250321",
}

# Hydrogen's element mass is held with one digit fewer than its isotope 1
# (1.007825032 against 1.0078250321); every other element mass is exactly
# the mass of its marked isotope.
ELEMENT_MASS_OVERRIDE = {1: "1.007825032"}

MAX_ISOTOPES = 10
N_ELEMENTS = 111


def compilation_masses():
    """{(Z, A): (symbol, mass text)} from periodictable's mass.py."""
    try:
        from periodictable import mass as massmod
    except ImportError:
        sys.exit("gen_isotopes: python3-periodictable is not installed (apt-get install python3-periodictable)")
    table = {}
    for line in massmod.massdata.split("\n"):
        if not line.strip():
            continue
        isotope, m, _abundance, _weight = line.split(",")
        z, sym, a = isotope.split("-")
        # "12.0000000(0)", "268.13882(34)#" (# marks a value from systematics)
        text = m.split("(")[0].strip().rstrip("#")
        table[(int(z), int(a))] = (sym, text)
    return table


def canonical(text):
    """Shortest decimal text of a mass, as a C++ literal ("12.0", "2.014101778")."""
    d = decimal.Decimal(text).normalize()
    s = format(d, "f")
    if "." not in s:
        s += ".0"
    return s


def build():
    comp = compilation_masses()
    notes = []
    rows = []     # per Z: (symbol, [A...], [mass text...], marked A)
    for z, sym, alist, mark in ISOTOPES:
        assert alist == sorted(alist) and len(set(alist)) == len(alist), z
        assert len(alist) <= MAX_ISOTOPES and mark in alist, z
        masses = []
        for a in alist:
            entry = comp.get((z, a))
            value = entry[1] if entry and entry[1] else None
            if entry and sym and entry[0] != sym:
                sys.exit(f"gen_isotopes: symbol {entry[0]} of Z={z} in the compilation, expected {sym}")
            printed = PRINTED.get((z, a))
            if printed is not None:
                if value is None:
                    notes.append(f"{z}-{a}: not in the compilation, printed value {printed} used")
                    value = printed
                elif decimal.Decimal(value) != decimal.Decimal(printed):
                    notes.append(f"{z}-{a}: compilation {value}, printed value {printed} used")
                    value = printed
            if value is None:
                sys.exit(f"gen_isotopes: no mass for Z={z} A={a} in the compilation")
            masses.append(canonical(value))
        rows.append((sym, alist, masses, mark))
    assert [r[0] for r in ISOTOPES] == list(range(1, N_ELEMENTS + 1))
    return rows, notes


def render(rows):
    out = []
    out.append("// Generated by tools/gen_isotopes.py from the NIST compilation of exact")
    out.append("// atomic masses (1995 atomic mass evaluation).  Do not edit: change the")
    out.append("// script and run it again.")
    out.append("//")
    out.append("// iso_a[Z-1][row]: mass numbers of element Z, rising, 0 after the last;")
    out.append("// iso_m[Z-1][row]: their exact masses [amu], 0.0 after the last;")
    out.append("// elem_mass[Z]: element mass [amu] (the marked isotope), elem_mass[0] = 0.0.")
    out.append(f"constexpr int n_listed_isotopes = {sum(len(r[1]) for r in rows)};")
    out.append("")
    out.append(f"constexpr int iso_a[{N_ELEMENTS}][{MAX_ISOTOPES}] = {{")
    for z, (sym, alist, _m, _mark) in enumerate(rows, 1):
        cells = alist + [0] * (MAX_ISOTOPES - len(alist))
        out.append("    {" + ", ".join(str(c) for c in cells) + f"}},  // {z} {sym or 'element ' + str(z)}")
    out.append("};")
    out.append("")
    out.append(f"constexpr double iso_m[{N_ELEMENTS}][{MAX_ISOTOPES}] = {{")
    for z, (sym, _a, masses, _mark) in enumerate(rows, 1):
        cells = masses + ["0.0"] * (MAX_ISOTOPES - len(masses))
        out.append(f"    // {z} {sym or 'element ' + str(z)}")
        out.append("    {" + ", ".join(cells) + "},")
    out.append("};")
    out.append("")
    out.append(f"constexpr double elem_mass[{N_ELEMENTS + 1}] = {{")
    out.append("    0.0,")
    for z, (sym, alist, masses, mark) in enumerate(rows, 1):
        value = ELEMENT_MASS_OVERRIDE.get(z, masses[alist.index(mark)])
        out.append(f"    {value},  // {z} {sym or 'element ' + str(z)}, A = {mark}")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "foundation", "qvk_isotopes.inc")
    rows, notes = build()
    text = render(rows)
    for n in notes:
        print("gen_isotopes:", n)
    print(f"gen_isotopes: {sum(len(r[1]) for r in rows)} isotopes of {len(rows)} elements")
    if "--check" in sys.argv[1:]:
        with open(target) as f:
            if f.read() != text:
                sys.exit("gen_isotopes: foundation/qvk_isotopes.inc differs from the generated table")
        print("gen_isotopes: foundation/qvk_isotopes.inc is up to date")
        return
    with open(target, "w") as f:
        f.write(text)
    print("gen_isotopes: wrote", os.path.normpath(target))


if __name__ == "__main__":
    main()
