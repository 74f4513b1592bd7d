// qvk_molecule_occ: the occupation groups of a Turbomole "control" file.
// gotm21 reads the items of one group ("$closed shells", "$open shells",
// "$alpha shells", "$beta shells"); molchar2 counts the electrons of every
// group and gives the molecular charge.  Both leave a trace in fort.43.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_molecule.h"
#include "foundation/qvk_tools.h"
#include "foundation/upper.h"

namespace qvk {

// Appends to the trace; a trace that cannot be written ends the program.
void fort43(std::string_view records) {
  const int fd = ::open("fort.43", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) write_failed("fort.43", errno);
  for (std::size_t done = 0; done < records.size();) {
    const ssize_t n = ::write(fd, records.data() + done, records.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) write_failed("fort.43", n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) write_failed("fort.43", errno);
}

void fort43_start() {
  // A regular file (or a link) only: a device or named pipe of that name stays.
  std::error_code ec;
  const auto type = std::filesystem::symlink_status("fort.43", ec).type();
  if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink)
    std::filesystem::remove("fort.43", ec);
}

void gotm21(std::istream& in, std::vector<std::string>& irrep, int& n, std::vector<int>& nocc, int capacity,
            std::string& line) {
  n = 0;
  std::string next;
  while (std::getline(in, next)) {
    line = next;
    const auto word = split(line, 4, 80);
    if (!word[0].empty() && word[0][0] == '$') break;

    if (n >= capacity) {
      serror("gotm21", 2,
             "More than " + std::to_string(capacity) + " items in one occupation group of the control file");
    }
    ++n;
    std::string label = word[0].substr(0, 4);
    label.resize(4, ' ');

    // "1-5" is orbitals 1 to 5, "7" one orbital; anything behind is ignored.
    const std::string& orb = word[1];
    int p = 0;
    const int m = intgr(orb, p, 30);
    int e = m;
    if (p >= 0 && p + 1 < 30 && static_cast<std::size_t>(p) < orb.size() && orb[p] == '-') {
      int q = 0;
      e = intgr(std::string_view(orb).substr(p + 1), q, 29 - p);
    }
    if (static_cast<int>(irrep.size()) < n) irrep.resize(n);
    if (static_cast<int>(nocc.size()) < n) nocc.resize(n);
    irrep[n - 1] = label;
    nocc[n - 1] = e - m + 1;

    fort43(lwrite({" gotm21 | irrep ", label, "nocc=", nocc[n - 1]}));
  }
  irrep.resize(n);
  nocc.resize(n);
}

namespace {

// Does the line begin with this key?  The line counts as blank-padded, so
// "$closed shells" at the end of a line matches "$closed shells ".
bool key_line(const std::string& line, std::string_view key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (c != key[i]) return false;
  }
  return true;
}

// Electrons per orbital of an item: 2 in "$closed shells", else 1; 0 for a
// line that starts no occupation group.
int shell_factor(const std::string& line) {
  if (key_line(line, "$closed shells ")) return 2;
  if (key_line(line, "$open shells ") || key_line(line, "$alpha shells ") || key_line(line, "$beta shells ")) {
    return 1;
  }
  return 0;
}

// Degeneracy of an irreducible representation from its label: the first of
// E A B T F H G that occurs anywhere in it.
int degeneracy(std::string label) {
  upper(label);
  constexpr std::pair<char, int> order[] = {{'E', 2}, {'A', 1}, {'B', 1}, {'T', 3}, {'F', 4}, {'H', 5}, {'G', 4}};
  for (const auto& [letter, deg] : order) {
    if (label.find(letter) != std::string::npos) return deg;
  }
  return 0;
}

}  // namespace

int control_electrons() {
  int electrons = 0;
  // Reading never creates the file, nor waits on anything but a regular file.
  std::istringstream in;
  if (read_input("control", in) != 0) return 0;
  std::vector<std::string> irrep;
  std::vector<int> nocc;
  int n = 0;
  std::string line;
  bool pending = false;  // `line` ended the last group and may start the next
  while (pending || std::getline(in, line)) {
    pending = false;
    const int factor = shell_factor(line);
    if (factor == 0) continue;
    gotm21(in, irrep, n, nocc, 1500, line);
    for (int k = 0; k < n; ++k) electrons += factor * nocc[k] * degeneracy(irrep[k]);
    if (in.fail()) break;  // the group ran to the end of the file
    pending = true;
  }
  return electrons;
}

int molchar2(int natoms, const molecule_t& molecule) {
  if (natoms < 0 || static_cast<std::size_t>(natoms) > molecule.size()) {
    serror("molchar2", 2,
           "Number of atoms " + std::to_string(natoms) + " does not fit the molecule of " +
               std::to_string(molecule.size()) + " atoms");
  }
  int charge = 0;
  for (int i = 0; i < natoms; ++i) charge += molecule[static_cast<std::size_t>(i)].nucl_charge;
  const int electrons = control_electrons();

  fort43(fwrite("(3(A,I4,2X))", {" molchar2 | nuclear charge = ", charge, ", no. el. = ", electrons,
                                 " molecular charge = ", charge - electrons}));
  return charge - electrons;
}

}  // namespace qvk
