// qvk_coord_line: the verdict on a Turbomole "$coord" line.

#include "foundation/qvk_coord_line.h"

#include "foundation/upper.h"

namespace qvk {

namespace {

// Compared exactly by coord_line_verdict, whereas is_coord_line lowers the line's first six
// characters before comparing.
constexpr std::string_view key = "$coord";

bool blank(char c) { return c == ' ' || c == '\t'; }

// The line from its "$coord" on (leading blanks dropped).
std::string_view from_key(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  // Only blanks and tabs are skipped; a line of nothing else gives an empty view.
  return line.substr(i);
}

std::string unknown_word(std::string_view word) {
  const std::string w(word);
  return "QVK reads the atoms of \"$coord\" in bohr and does not follow \"" + w +
         "\" on its line: write them in bohr and remove \"" + w + "\"";
}

}  // namespace

bool is_coord_line(std::string_view line) {
  const std::string_view s = from_key(line);
  if (s.size() < key.size()) return false;
  std::string head(s.substr(0, key.size()));
  lower(head);
  if (head != key) return false;
  // The character after the key must end the word, so "$coordinateupdate" fails here even though
  // its first six characters match.
  return s.size() == key.size() || blank(s[key.size()]) || s[key.size()] == '=';
}

coord_line_rec coord_line_verdict(std::string_view line) {
  coord_line_rec r;
  const std::string_view word = from_key(line).substr(0, key.size());
  // is_coord_line accepts "$COORD", so letter case is refused here, with its own message.
  if (word != key) {
    r.fault = "QVK follows the data group \"$coord\" in lower case only, not \"" + std::string(word) +
              "\": write \"$coord\"";
    return r;
  }
  const std::string_view rest = from_key(line).substr(key.size());
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < rest.size() && blank(rest[i])) ++i;
  };
  const auto word_end = [&](std::size_t from) {
    while (from < rest.size() && !blank(rest[from])) ++from;
    return from;
  };
  for (;;) {
    skip();
    if (i >= rest.size()) return r;
    const std::string_view w = rest.substr(i, word_end(i) - i);
    if (w.starts_with("file=")) {
      if (w.size() == 5) {
        r.fault =
            "\"file=\" names no file: write \"$coord    file=coord\" with the atoms in coord, or the atoms after "
            "\"$coord\"";
        return r;
      }
      // A later "file=" replaces an earlier one: "file=a file=b" gives "b".
      r.file = std::string(w.substr(5));
      i += w.size();
      continue;
    }
    if (w.starts_with("natoms=")) {
      const std::size_t start = i;
      // Blanks may follow "natoms=": "natoms= 12" is accepted. The count is only checked to be
      // digits ending at a blank or at the end of the line, and it is not stored.
      i += 7;
      skip();
      const std::size_t digits = i;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
      if (i == digits || (i < rest.size() && !blank(rest[i]))) {
        // not a count: the word as it stands
        const std::size_t end = word_end(i);
        // For "natoms=12x", end comes after the x and the fault quotes "natoms=12x"; trailing
        // blanks are trimmed, so "natoms=  " is quoted as "natoms=".
        std::string_view shown = rest.substr(start, end - start);
        while (!shown.empty() && blank(shown.back())) shown.remove_suffix(1);
        r.fault = unknown_word(shown);
        return r;
      }
      continue;
    }
    // Any other word is a fault, for example "angs".
    r.fault = unknown_word(w);
    return r;
  }
}

}  // namespace qvk
