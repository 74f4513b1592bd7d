// qvk_constants: the physical constants and unit factors of QVK, each held
// once, with its unit and the value the program has always used.  Readers of
// program inputs in Angstrom multiply by ang2bohr; writers of Angstrom
// layouts multiply by bohr2ang.
#pragma once

namespace qvk {

// Angstrom -> bohr [bohr/Angstrom]: every length read in Angstrom is multiplied by it.
inline constexpr double ang2bohr = 1.88972613282355;

// bohr -> Angstrom [Angstrom/bohr]: every length written in Angstrom is multiplied by it.
inline constexpr double bohr2ang = 0.5291772086073878;

// bohr^2 -> Angstrom^2 [Angstrom^2/bohr^2], the square of bohr2ang as the program
// has always held it: polarizability derivatives (bohr^3 per bohr) become Angstrom^2.
inline constexpr double bohr2ang_sq = 0.28002851810950685;

}  // namespace qvk
