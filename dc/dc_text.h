// dc_text: the text, number, time and table utilities of qvkdc.  Where
// qvkdc reads numbers its own way (program outputs, Turbomole values, time
// lines) or keeps its own tables (calculation names, expected ready codes;
// the program names come from the shared table), the routines are here; the
// shared ones of the foundations serve unchanged (qvk::intgr, string2real,
// split, llen, slen, upper, sec2hms, ptime, secs, rkeyint, rkeywd, rkeystr).
// Positions are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvk::dc {

int nbllen(std::string_view text);                     // last non-blank; 0 for a blank text
bool numric(std::string_view text, int len);           // first len characters up to a blank all digits
bool controlc(std::string_view text, int len);         // a control character among the first len
// An integer argument (DCINPUT values, operator commands): the unsigned
// number after leading blanks among the first 20 columns (qvk::intgr); 0 when none.
int intval(std::string_view text);
// prefix + the decimal digits of number ("dclog." 42 -> "dclog.42"; 64 bits,
// so that a start time past 2038 names a log whole); fatal "augnum: buffer
// length too small" when outlen < prefix + 5.
std::string augnum(std::string_view prefix, std::int64_t number, std::size_t outlen = 255);

// A number of a program output from column `start`: digits, one point, an
// exponent with D, d, E or e; end := its last column.  A field that is no
// number prints "[getreal] non-numeric field <...>" and gives 0.
double getreal(std::string_view text, int start, int& end);
// Every real among the first n columns (Turbomole values); count of them.
// The vector holds count + 1 values, the last one the 0 of the failed search.
std::vector<double> readl(int n, std::string_view text, int& count);
double readaa(int n, std::string_view text, int start, int& status, int& next);

// Seconds of a Turbomole time line split into 12 words (qvk::split).
double tosec(const std::vector<std::string>& words);

std::string prog_type(int progno);             // "TURBOMOLE" ... "MOLPRO"; plain stop outside 1..5
std::string calc_type(int progno, int calcno); // qvkdc's own table; see the .cpp for the stops
int ncalc(int progno);                         // calculation numbers 1 to this (0: no program)
// An input a slave fetches from MYDIR besides its program input and the
// structure: `original`, when each step starts from a copy of it (<name>.ori).
struct fetched_input {
  std::string name;
  bool original = false;
};
// Those of a run: Turbomole's basis, its orbitals (mos, or alpha and beta
// for an open shell, iuhf 1) and auxbasis for an RI calculation or iaux > 0;
// Dalton's molecule.dal and, for SOPPA, molecule.dal.B; none for the others.
std::vector<fetched_input> fetched_inputs(int progno, int calcno, int iuhf, int iaux);
int nfex(int progno, int calcno, int iuhf);    // ready code a slave must report
bool valdtype(int d);                          // displacement type 1, 2 or 3

// Fixed-length joins: concat gives lout characters (a then b, cut, blank
// filled); appba puts text behind the last non-blank of buffer, cut at its end.
std::string concat(std::string_view a, std::string_view b, std::size_t lout);
void appba(std::string& buffer, std::string_view text);

std::string fdate();  // "Www Mmm dd hh:mm:ss yyyy", local time

}  // namespace qvk::dc
