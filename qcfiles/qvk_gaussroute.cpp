// The route section of a Gaussian input and the keywords in it.
#include "qcfiles/qvk_gaussroute.h"

#include <algorithm>
#include <cctype>

namespace qvk {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool gap(char c) { return c == ' ' || c == '\t'; }

bool blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string upper_text(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upper_text(a) == upper_text(b);
}

// True when `word` (upper case) is `full` shortened to at least `least` characters.
bool shortened(std::string_view word, std::string_view full, std::size_t least) {
  return word.size() >= least && word.size() <= full.size() && full.substr(0, word.size()) == word;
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

// The route as Gaussian reads it: its lines, each up to a "!" comment,
// joined by a blank (the first without its "#" marker); every character
// keeps the line and column where it stands in the file.
struct route_text {
  std::string text;
  std::vector<std::size_t> line, col;
};

route_text join_route(const std::vector<std::string>& lines, const gauss_route_rec& route) {
  route_text t;
  for (std::size_t li = route.first; li < route.end; ++li) {
    const std::string_view s = read_part(lines[li]);
    if (li > route.first) {
      t.text += ' ';
      t.line.push_back(li);
      t.col.push_back(0);
    }
    for (std::size_t c = li == route.first ? gauss_marker_end(s) : 0; c < s.size(); ++c) {
      t.text += s[c];
      t.line.push_back(li);
      t.col.push_back(c);
    }
  }
  return t;
}

// One keyword of the route: text[begin, options) is its name, text[options,
// end) its options with their "=" or brackets (empty when it has none).
struct route_word {
  std::size_t begin, options, end;
};

std::vector<route_word> route_words(std::string_view s) {
  std::vector<route_word> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    if (separator(c) || c == ')' || c == '=') {
      ++pos;
      continue;
    }
    if (c == '(') {  // options standing apart
      int depth = 1;
      pos = past_brackets(s, pos + 1, depth);
      continue;
    }
    const std::size_t begin = pos;
    while (pos < s.size() && !separator(s[pos]) && s[pos] != '=' && s[pos] != '(' && s[pos] != ')') ++pos;
    std::size_t end = pos;
    std::size_t q = pos;
    while (q < s.size() && gap(s[q])) ++q;
    int depth = 1;
    if (q < s.size() && s[q] == '=') {
      ++q;
      while (q < s.size() && gap(s[q])) ++q;
      if (q < s.size() && s[q] == '(') {
        end = past_brackets(s, q + 1, depth);
      } else {
        end = q;
        while (end < s.size() && !separator(s[end]) && s[end] != ')') ++end;
      }
    } else if (q < s.size() && s[q] == '(') {
      end = past_brackets(s, q + 1, depth);
    }
    while (end > pos && gap(s[end - 1])) --end;  // "Units=" with nothing behind it
    words.push_back({begin, pos, end});
    pos = end;
  }
  return words;
}

gauss_keyword_rec place(const route_text& t, const route_word& w) {
  return {t.line[w.begin], t.col[w.begin], t.line[w.end - 1], t.col[w.end - 1] + 1};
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
  const route_text t = join_route(lines, route);
  for (const route_word& w : route_words(t.text))
    if (same_word(std::string_view(t.text).substr(w.begin, w.options - w.begin), keyword)) return place(t, w);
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

unit_refusal_rec gauss_units_refusal(const std::vector<std::string>& lines) {
  const gauss_route_rec route = gauss_route(lines);
  if (route.first == no_line) return {};
  // A "#" (with its print-level letter) that opens a continuation line is
  // no part of a keyword: a comma takes its place.
  std::vector<std::string> work(lines.begin() + static_cast<std::ptrdiff_t>(route.first),
                                lines.begin() + static_cast<std::ptrdiff_t>(route.end));
  for (std::size_t li = 1; li < work.size(); ++li)
    for (std::size_t c = 0; c < gauss_marker_end(work[li]); ++c) work[li][c] = ',';
  const gauss_route_rec all{0, work.size()};
  const route_text t = join_route(work, all);
  for (const route_word& w : route_words(t.text)) {
    const std::string name = upper_text(std::string_view(t.text).substr(w.begin, w.options - w.begin));
    if (!shortened(name, "UNITS", 1)) continue;
    // The options, word by word.
    std::vector<std::string> options;
    const std::string_view text = std::string_view(t.text).substr(w.options, w.end - w.options);
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t b = text.find_first_not_of(" \t,/=()", pos);
      if (b == std::string_view::npos) break;
      pos = std::min(text.find_first_of(" \t,/=()", b), text.size());
      options.push_back(upper_text(text.substr(b, pos - b)));
    }
    if (name.size() < 3 && options.empty()) continue;  // "U" or "Un" alone sets no unit
    bool followed = name.size() >= 3 && !options.empty();
    for (const std::string& o : options)
      followed = followed && (shortened(o, "ANGSTROM", 2) || o == "ANGSTROMS" || shortened(o, "DEGREES", 1) ||
                              shortened(o, "RADIANS", 1));
    if (followed) continue;
    std::string word = gauss_keyword_text(work, place(t, w));
    if (word.size() > 60) word = word.substr(0, 57) + "...";
    return {route.first + t.line[w.begin] + 1, "QVK reads the atoms in Angstrom and does not follow \"" + word +
                                                   "\": write them in Angstrom and remove \"" + word +
                                                   "\" from the route"};
  }
  return {};
}

}  // namespace qvk
