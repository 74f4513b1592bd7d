// Program tables, time and citation of qvk_tools: the names and capabilities
// of the five quantum-chemistry programs and their calculation types, the
// split of a run time into years ... seconds and its text, and the citation
// request at the top of the report.
#include <algorithm>
#include <ostream>
#include <string>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

constexpr int nprog = 5;   // programs: 1 TURBOMOLE ... 5 MOLPRO
constexpr int ncalc = 10;  // calculation numbers per program

const char* const progtype[nprog] = {"TURBOMOLE", "DALTON", "GAUSSIAN", "ADF", "MOLPRO"};

struct calc_entry {
  int progno, calcno;
  const char* name;
  bool raman;  // Raman intensities possible
  bool vroa;   // optical-activity tensors possible
};

// Every place not listed is blank and capable of nothing.
constexpr calc_entry calctype[] = {
    {1, 1, "DSCF", true, false},       {1, 2, "RIDFT", true, false},
    {1, 3, "RIMP2", false, false},     {1, 4, "MPGRAD", false, false},
    {1, 5, "EGRAD", false, false},     {1, 6, "EGRAD/RI", false, false},
    {1, 7, "RICC2", false, false},     {2, 1, "HF", true, true},
    {2, 2, "MP2", false, false},       {2, 3, "CC2", true, false},
    {2, 4, "CCS", true, false},        {2, 5, "CCSD", true, false},
    {2, 6, "MCSCF", true, true},       {2, 7, "SCF/TDHF", true, false},
    {2, 8, "MP2/SOPPA", true, false},  {2, 9, "DFT", true, true},
    {3, 1, "g98", true, false},        {3, 2, "g03", true, false},
    {4, 1, " SCF", true, false},       {4, 2, "QM/MM", false, false},
    {5, 1, " MCSCF", false, false},
};

const calc_entry* find_calc(int progno, int calcno) {
  for (const auto& c : calctype) {
    if (c.progno == progno && c.calcno == calcno) return &c;
  }
  return nullptr;
}

}  // namespace

std::string prog_type(int progno) {
  if (progno < 1 || progno > nprog) {
    serror("prog_type", 2, "unknown calculation type");
    return {};  // not reached: level 2 ends the program
  }
  return progtype[progno - 1];
}

std::string calc_type(int progno, int calcno) {
  const calc_entry* c = nullptr;
  if (progno >= 1 && progno <= nprog && calcno >= 1 && calcno <= ncalc) c = find_calc(progno, calcno);
  if (c == nullptr) {
    serror("calc_type", 2, "unknown calculation type");
    return {};  // not reached: level 2 ends the program
  }
  return c->name;
}

int ncalc_types(int progno) {
  int n = 0;
  for (const auto& c : calctype)
    if (c.progno == progno) n = std::max(n, c.calcno);
  return n;
}

bool ramanpos(int progno, int calcno) {
  const calc_entry* c = find_calc(progno, calcno);
  return c != nullptr && c->raman;
}

bool vroapos(int progno, int calcno) {
  const calc_entry* c = find_calc(progno, calcno);
  return c != nullptr && c->vroa;
}

void sec2hms(int sec, int& years, int& weeks, int& days, int& hours, int& minutes, int& seconds) {
  constexpr int year = 31556952;  // 365.2425 days
  constexpr int week = 604800, day = 86400, hour = 3600, minute = 60;
  years = sec / year;
  const int r1 = sec % year;
  weeks = r1 / week;
  const int r2 = r1 % week;
  days = r2 / day;
  hours = (r2 % day) / hour;
  const int r3 = (r2 % day) % hour;
  minutes = r3 / minute;
  seconds = r3 % minute;
}

// From the largest unit that is at least 1 down to the seconds.
std::string ptime(int sec) {
  int y, w, d, h, m, s;
  sec2hms(sec, y, w, d, h, m, s);
  std::string text;
  if (y >= 1) {
    text = fwrite("(I6,' years ',I2,' weeks ',I2,' days ',I2,' hours ',I2,' minutes ',I2,' seconds')",
                  {y, w, d, h, m, s});
  } else if (w >= 1) {
    text = fwrite("(I2,' weeks ',I2,' days ',I2,' hours ',I2,' minutes ',I2,' seconds')", {w, d, h, m, s});
  } else if (d >= 1) {
    text = fwrite("(I2,' days ',I2,' hours ',I2,' minutes ',I2,' seconds')", {d, h, m, s});
  } else if (h >= 1) {
    text = fwrite("(I2,' hours ',I2,' minutes ',I2,' seconds')", {h, m, s});
  } else if (m >= 1) {
    text = fwrite("(I2,' minutes ',I2,' seconds')", {m, s});
  } else {
    text = fwrite("(I2,' seconds')", {s});
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void qvk_cite_as(std::ostream& os) {
  os << "\n"
        " cite this work as: \n"
        "\n"
        "  QVK, a program package for numerical frequency analyses,\n"
        "  version 4.0, the QVK developers, 2026.\n"
        "\n";
}

}  // namespace qvk
