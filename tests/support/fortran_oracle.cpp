// fortran_oracle: compile-and-run of a Fortran program for the layout tests.
#include "support/fortran_oracle.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvk::test {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreadable path give false instead of throwing;
// access then requires execute permission.
bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A file that can't be opened yields an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream state after the write is returned, so a failed open or write gives false.
bool spill(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// Runs argv in `dir` with stdin/stdout/stderr bound to the given files;
// returns the exit status (-1 when it could not be run).
int run_in(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& in, const fs::path& out,
           const fs::path& err) {
  // argv[0] must be a path, since execv does not search PATH. The child exits 126 when chdir or an
  // open fails and 127 when execv fails. The parent retries waitpid after EINTR and reports a
  // signal death as 128 plus the signal number.
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int fi = ::open(in.c_str(), O_RDONLY);
    int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fi < 0 || fo < 0 || fe < 0) ::_exit(126);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// An empty PATH entry is skipped, not taken as the current directory; the first directory with an
// executable gfortran wins.
std::string gfortran_path() {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) {
        fs::path p = fs::path(std::string(dir)) / "gfortran";
        if (executable(p)) return p.string();
      }
      // The last entry has no colon after it.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (executable("/usr/bin/gfortran")) return "/usr/bin/gfortran";
  return {};
}

fortran_result run_fortran(std::string_view source, std::string_view input,
                           const std::vector<std::pair<std::string, std::string>>& files) {
  fortran_result r;
  std::string fc = gfortran_path();
  if (fc.empty()) {
    r.diagnostics = "gfortran not found";
    return r;
  }
  std::string templ = (fs::temp_directory_path() / "qvk_fortran_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so templ then names the new directory.
  if (::mkdtemp(templ.data()) == nullptr) {
    r.diagnostics = "cannot make a temporary directory";
    return r;
  }
  fs::path dir(templ);
  fs::path src = dir / "oracle.f90", exe = dir / "oracle", in = dir / "stdin.txt", out = dir / "stdout.txt",
           err = dir / "stderr.txt";
  bool written = spill(src, source) && spill(in, input);
  // The && chain stops writing further files after the first failure.
  for (const auto& [name, text] : files) written = written && spill(dir / name, text);
  if (!written) {
    r.diagnostics = "cannot write into " + dir.string();
  } else {
    // -ffree-line-length-none lets generated source with long lines compile. On failure, the
    // compiler's standard error and the source are put in diagnostics.
    int st = run_in(dir, {fc, "-O0", "-ffree-line-length-none", "-o", exe.string(), src.string()}, in, out, err);
    if (st != 0) {
      r.diagnostics = "gfortran failed (status " + std::to_string(st) + "):\n" + slurp(err) + "\n--- source:\n" +
                      std::string(source);
    } else {
      // The run reuses stdout.txt and stderr.txt; run_in truncates them, so compiler output does
      // not mix with the program's.
      st = run_in(dir, {exe.string()}, in, out, err);
      r.output = slurp(out);
      r.diagnostics = slurp(err);
      r.ok = st == 0;
      if (!r.ok) r.diagnostics = "the Fortran program ended with status " + std::to_string(st) + ":\n" + r.diagnostics;
    }
  }
  // This is reached on every path after the directory exists; the error_code keeps a failed
  // removal from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

// Example: "a'b\n" gives 'a''b' // achar(10). The quote is doubled inside the literal, the newline
// closes the literal and adds an achar part. Empty text gives ''.
std::string fortran_string(std::string_view text) {
  std::string out;
  bool open = false;
  auto add_part = [&](const std::string& p) {
    if (!out.empty()) out += " // ";
    out += p;
  };
  std::string lit;
  auto flush = [&] {
    if (open) {
      add_part("'" + lit + "'");
      lit.clear();
      open = false;
    }
  };
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Control characters below 32 and DEL (127) can't sit inside a literal.
    if (u < 32 || u == 127) {
      flush();
      add_part("achar(" + std::to_string(u) + ")");
      continue;
    }
    open = true;
    lit += c;
    if (c == '\'') lit += '\'';
  }
  flush();
  return out.empty() ? "''" : out;
}

std::string fortran_real(double x) {
  if (std::isnan(x)) return "ieee_value(1.0d0, ieee_quiet_nan)";
  if (std::isinf(x)) return x > 0 ? "ieee_value(1.0d0, ieee_positive_inf)" : "ieee_value(1.0d0, ieee_negative_inf)";
  if (x == 0.0) return std::signbit(x) ? "sign(0.0d0, -1.0d0)" : "0.0d0";
  char buf[64];
  // %.17e prints 18 significant digits, enough for any double to convert back exactly.
  std::snprintf(buf, sizeof buf, "%.17e", x);
  std::string s(buf);
  size_t e = s.find('e');
  // Switching e to d makes a double-precision literal: 1.5 becomes 1.50000000000000000d+00.
  s[e] = 'd';
  // The parentheses keep a negative value usable right after an operator.
  return x < 0 ? "(" + s + ")" : s;
}

// Lines are matched by prefix and keep their newline. Example: output "x\n#\na\nb\n#\nc" with
// marker "#" gives "a\nb\n" and "c".
std::vector<std::string> split_cases(std::string_view output, std::string_view marker) {
  std::vector<std::string> cases;
  bool in_case = false;
  size_t p = 0;
  while (p < output.size()) {
    size_t nl = output.find('\n', p);
    size_t end = nl == std::string_view::npos ? output.size() : nl + 1;
    std::string_view line = output.substr(p, end - p);
    if (line.substr(0, marker.size()) == marker) {
      cases.emplace_back();
      in_case = true;
    } else if (in_case) {
      cases.back() += line;
    }
    p = end;
  }
  return cases;
}

}  // namespace qvk::test
