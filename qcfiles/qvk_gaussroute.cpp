// The route section of a Gaussian input and the keywords in it.
#include "qcfiles/qvk_gaussroute.h"

#include <algorithm>
#include <cctype>

namespace qvk {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool gap(char c) { return c == ' ' || c == '\t'; }

bool blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The part of a route line Gaussian reads: up to a "!" comment.
std::string_view read_part(std::string_view line) { return line.substr(0, line.find('!')); }

// From `pos` inside brackets of depth `depth` (> 0): past the bracket that
// closes them, or the end of the text with the depth still open.
std::size_t past_brackets(std::string_view s, std::size_t pos, int& depth) {
  for (; pos < s.size() && depth > 0; ++pos) {
    if (s[pos] == '(') ++depth;
    if (s[pos] == ')') --depth;
  }
  return pos;
}

}  // namespace

std::size_t gauss_marker_end(std::string_view line) {
  const std::size_t h = line.find_first_not_of(" \t");
  if (h == std::string_view::npos || line[h] != '#') return 0;
  std::size_t p = h + 1;
  if (p < line.size() && std::string_view("pPnNtT").find(line[p]) != std::string_view::npos &&
      (p + 1 == line.size() || separator(line[p + 1]) || line[p + 1] == '!'))
    ++p;
  return p;
}

gauss_route_rec gauss_route(const std::vector<std::string>& lines) {
  gauss_route_rec r;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t h = lines[i].find_first_not_of(" \t");
    if (h != std::string::npos && h < 10 && lines[i][h] == '#') {
      r.first = i;
      break;
    }
  }
  if (r.first == no_line) return r;
  r.end = r.first + 1;
  while (r.end < lines.size() && !blank_line(lines[r.end])) ++r.end;
  return r;
}

gauss_keyword_rec find_gauss_keyword(const std::vector<std::string>& lines, std::string_view keyword) {
  const gauss_route_rec route = gauss_route(lines);
  if (route.first == no_line) return {};
  int depth = 0;  // brackets of options still open from an earlier line
  for (std::size_t li = route.first; li < route.end; ++li) {
    const std::string_view s = read_part(lines[li]);
    std::size_t pos = li == route.first ? gauss_marker_end(s) : 0;
    while (pos < s.size()) {
      if (depth > 0) {
        pos = past_brackets(s, pos, depth);
        continue;
      }
      const char c = s[pos];
      if (separator(c) || c == ')' || c == '=') {
        ++pos;
        continue;
      }
      if (c == '(') {  // options standing apart
        ++depth;
        pos = past_brackets(s, pos + 1, depth);
        continue;
      }
      const std::size_t begin = pos;
      while (pos < s.size() && !separator(s[pos]) && s[pos] != '=' && s[pos] != '(' && s[pos] != ')') ++pos;
      const std::string_view name = s.substr(begin, pos - begin);
      // Its options: "=word", "=(...)" or "(...)", blanks allowed around "=" and before "(".
      std::size_t end = pos;
      std::size_t q = pos;
      while (q < s.size() && gap(s[q])) ++q;
      if (q < s.size() && s[q] == '=') {
        ++q;
        while (q < s.size() && gap(s[q])) ++q;
        if (q < s.size() && s[q] == '(') {
          depth = 1;
          end = past_brackets(s, q + 1, depth);
        } else {
          end = q;
          while (end < s.size() && !separator(s[end]) && s[end] != ')') ++end;
        }
      } else if (q < s.size() && s[q] == '(') {
        depth = 1;
        end = past_brackets(s, q + 1, depth);
      }
      if (same_word(name, keyword)) {
        gauss_keyword_rec k{li, begin, li, end};
        // Options whose bracket closes on a later route line end there.
        for (std::size_t lj = li + 1; depth > 0 && lj < route.end; ++lj) {
          const std::string_view t = read_part(lines[lj]);
          k.end_line = lj;
          k.end = past_brackets(t, 0, depth);
        }
        return k;
      }
      pos = end;
    }
  }
  return {};
}

std::string gauss_keyword_text(const std::vector<std::string>& lines, const gauss_keyword_rec& k) {
  if (!k.found()) return {};
  std::string text;
  for (std::size_t li = k.line; li <= k.end_line && li < lines.size(); ++li) {
    const std::string_view s = read_part(lines[li]);
    const std::size_t b = std::min(li == k.line ? k.begin : 0, s.size());
    const std::size_t e = std::min(li == k.end_line ? k.end : s.size(), s.size());
    std::string_view part = s.substr(b, e > b ? e - b : 0);
    while (!part.empty() && gap(part.back())) part.remove_suffix(1);
    while (!part.empty() && gap(part.front())) part.remove_prefix(1);
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

gauss_keyword_rec find_gauss_bohr_units(const std::vector<std::string>& lines) {
  const gauss_route_rec route = gauss_route(lines);
  if (route.first == no_line) return {};
  // A "#" (with its print-level letter) that opens a continuation line is
  // no part of a keyword; a comma in its place keeps the line non-blank.
  std::vector<std::string> work = lines;
  for (std::size_t li = route.first + 1; li < route.end; ++li)
    for (std::size_t c = 0; c < gauss_marker_end(work[li]); ++c) work[li][c] = ',';
  for (gauss_keyword_rec k = find_gauss_keyword(work, "Units"); k.found(); k = find_gauss_keyword(work, "Units")) {
    // The options: the words after the keyword's name.
    const std::string text = gauss_keyword_text(work, k);
    std::size_t pos = 5;  // past "Units"
    while (pos < text.size()) {
      const std::size_t b = text.find_first_not_of(" \t,/=()", pos);
      if (b == std::string::npos) break;
      pos = text.find_first_of(" \t,/=()", b);
      if (pos == std::string::npos) pos = text.size();
      const std::string_view option = std::string_view(text).substr(b, pos - b);
      if (same_word(option, "Bohr") || same_word(option, "AU")) return k;
    }
    // Blanked, so that the next search finds a later Units keyword.
    for (std::size_t li = k.line; li <= k.end_line; ++li) {
      const std::size_t b = li == k.line ? k.begin : 0;
      const std::size_t e = std::min(li == k.end_line ? k.end : work[li].size(), work[li].size());
      for (std::size_t c = b; c < e; ++c) work[li][c] = ',';
    }
  }
  return {};
}

}  // namespace qvk
