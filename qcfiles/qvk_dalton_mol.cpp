// The Dalton molecule input "molecule.mol" in the INTGRL form, generated
// from the reference structure, the Turbomole basis sets and the molecular
// charge of the Turbomole "control" file.  wdalton checks every limit and
// builds the whole file in memory; only then is the old one moved to
// molecule.mol.bak (rmfile) and replaced.  fort.43 gets one diagnostic line
// per atom type and one from molchar.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_molecule.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

namespace {

constexpr int max_lam = 10;   // shell types per basis set (the room on the type line)
constexpr int max_exp = 200;  // distinct exponents per shell type
constexpr int max_con = 40;   // contracted functions per shell type

// The last basis set for nuclear charge z (index from 0), or -1.
int basis_of(const std::vector<basis_set_rec>& basis, int z) {
  int found = -1;
  for (std::size_t k = 0; k < basis.size(); ++k)
    if (basis[k].charge == z) found = static_cast<int>(k);
  return found;
}

// Is atom i (from 1) the first of its nuclear charge?
bool first_of_type(const std::vector<int>& ic, int i) {
  for (int j = 1; j < i; ++j)
    if (ic[j - 1] == ic[i - 1]) return false;
  return true;
}

[[noreturn]] void limit(std::string_view text) {
  serror("wdalton", 2, text);
  qvk_stop(1);
}

}  // namespace

int molchar(int natoms, const std::vector<int>& ic) {
  if (natoms < 0 || static_cast<std::size_t>(natoms) > ic.size()) {
    serror("molchar", 2,
           "Number of atoms " + std::to_string(natoms) + " does not fit " + std::to_string(ic.size()) + " charges");
    qvk_stop(1);
  }
  int charge = 0;
  for (int i = 0; i < natoms; ++i) charge += ic[static_cast<std::size_t>(i)];
  const int electrons = control_electrons();

  fort43(fwrite("(3(A,I4,2X))", {" molchar | nuclear charge = ", charge, ", no. el. = ", electrons,
                                 " molecular charge = ", charge - electrons}));
  return charge - electrons;
}

void wrexbdal(std::ostream& out, int nexp, int ncon, const dmatrix& table, const std::vector<double>& expo) {
  out << fwrite("(A1,I4,I5)", {"H", nexp, ncon});
  std::vector<fitem> row;
  for (int k = 1; k <= nexp; ++k) {
    row.clear();
    row.emplace_back(expo[static_cast<std::size_t>(k - 1)]);
    for (int c = 1; c <= ncon; ++c) row.emplace_back(table(k, c));
    out << fwrite(ncon <= 3 ? "(4F20.10)" : "(4f20.10/,(20x,3f20.10))", row);
  }
}

void wrgcdal(std::ostream& out, int lam, const basis_set_rec& set) {
  for (int b = 1; b <= lam; ++b) {
    const std::vector<contraction_rec>& con = set.basset[static_cast<std::size_t>(b - 1)].con;
    const int ncon = static_cast<int>(con.size());
    if (ncon == 0) continue;  // no block: the type line counts 0 blocks for this shell type
    if (ncon > max_con)
      limit("More than " + std::to_string(max_con) + " contracted functions of one shell type in basis set " +
            std::string(trim(set.setname)));
    std::vector<double> expo;
    std::vector<std::vector<std::pair<int, double>>> entries(static_cast<std::size_t>(ncon));  // (exponent, coefficient)
    for (int c = 1; c <= ncon; ++c) {
      const contraction_rec& f = con[static_cast<std::size_t>(c - 1)];
      for (std::size_t p = 0; p < f.expo.size(); ++p) {
        int j = 0;
        while (j < static_cast<int>(expo.size()) && !(std::fabs(f.expo[p] - expo[static_cast<std::size_t>(j)]) < 1e-8))
          ++j;
        if (j == static_cast<int>(expo.size())) {
          if (j == max_exp)
            limit("More than " + std::to_string(max_exp) + " exponents of one shell type in basis set " +
                  std::string(trim(set.setname)));
          expo.push_back(f.expo[p]);
        }
        entries[static_cast<std::size_t>(c - 1)].emplace_back(j + 1, f.coef[p]);
      }
    }
    dmatrix table(static_cast<int>(expo.size()), ncon, 1, 1, 0.0);
    for (int c = 1; c <= ncon; ++c)
      for (const auto& [j, coef] : entries[static_cast<std::size_t>(c - 1)]) table(j, c) = coef;
    wrexbdal(out, static_cast<int>(expo.size()), ncon, table, expo);
  }
}

void wdalgeo(std::ostream& out, int iat, int lam, const std::vector<int>& nco, const std::vector<int>& ic, int natoms,
             const dmatrix& co) {
  const int z = ic[static_cast<std::size_t>(iat - 1)];
  int count = 0;
  for (int i = 1; i <= natoms; ++i)
    if (ic[static_cast<std::size_t>(i - 1)] == z) ++count;
  std::vector<fitem> type{" ", static_cast<double>(z), count, lam};
  for (int l = 1; l <= lam; ++l) type.emplace_back(nco[static_cast<std::size_t>(l - 1)]);
  out << fwrite("(A1,F9.0,12I5)", type);
  const std::string label = fixed_width(find_element(z), 2);
  for (int i = iat; i <= natoms; ++i)
    if (ic[static_cast<std::size_t>(i - 1)] == z) out << fwrite("(A2,2X,3F20.15)", {label, co(1, i), co(2, i), co(3, i)});
}

void wdalton(int natoms, const dmatrix& co, const std::vector<int>& ic, const std::vector<basis_set_rec>& basis) {
  if (natoms < 0 || static_cast<std::size_t>(natoms) > ic.size() || co.extent(1) != 3 || co.extent(2) < natoms) {
    serror("wdalton", 2, "Number of atoms " + std::to_string(natoms) + " does not fit the coordinates and charges");
    qvk_stop(1);
  }
  std::ostringstream out;
  out << "INTGRL\n" << "DALTON input converted from TURBOMOLE\n" << std::string(37, '=') << '\n';
  const int charge = molchar(natoms, ic);
  int ntypes = 0;
  for (int i = 1; i <= natoms; ++i)
    if (first_of_type(ic, i)) ++ntypes;
  out << fwrite("(A1,I4,I3,A2)", {" ", ntypes, charge, " 0"});

  for (int i = 1; i <= natoms; ++i) {
    if (!first_of_type(ic, i)) continue;
    const int z = ic[static_cast<std::size_t>(i - 1)];
    const int k = basis_of(basis, z);
    if (k < 0)
      limit("No basis set for atom " + std::to_string(i) + " (nuclear charge " + std::to_string(z) +
            ") in file basis");
    const basis_set_rec& set = basis[static_cast<std::size_t>(k)];
    const int lam = static_cast<int>(set.basset.size());
    if (lam > max_lam)
      limit("More than " + std::to_string(max_lam) + " shell types in basis set " + std::string(trim(set.setname)));
    std::vector<int> nco(static_cast<std::size_t>(lam), 1);
    for (int l = 1; l <= lam; ++l)
      if (set.basset[static_cast<std::size_t>(l - 1)].con.empty()) nco[static_cast<std::size_t>(l - 1)] = 0;
    fort43(lwrite({"IAT: ", i, " ntyp: ", k + 1, " LAM: ", lam}));
    wdalgeo(out, i, lam, nco, ic, natoms, co);
    wrgcdal(out, lam, set);
  }
  // Every check has passed: the user's molecule.mol is kept as molecule.mol.bak
  // (one there already stays) before it is replaced.
  rmfile("molecule.mol", 1);
  write_file_replace("molecule.mol", out.str(), "wdalton");
}

}  // namespace qvk
