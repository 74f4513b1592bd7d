// dc_state: the run state of one qvkdc process, master or slave.  The main
// program fills these records at its start (joining PVM, the run
// parameters, the job); every routine of qvkdc reaches them directly.
// Texts carry no blank padding: a text's used length is its size().
// Locations are 1-based indices into the process's pool (dc_memmgr).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qvk::dc {

constexpr int no_parent = -23;  // PVM's PvmNoParent: the process was started by hand

// The quantum-chemistry programs, by their numbers (progno).
enum class program : int { turbomole = 1, dalton = 2, gaussian = 3, adf = 4, molpro = 5 };

struct ints_rec {
  int mytid = 0;       // own PVM task id
  int mastertid = 0;   // task id of the master; no_parent on the master
  int ninprec = 0;     // DCINPUT records held (chars.infi)
  int nsteps = 0;      // steps of the run (length of istepfl)
  int ngrad = 0;       // 3 * natoms
  int natoms = 0;
  int ifsys = 0;       // echo level of the master's message pump
  int progno = 0;      // 1 Turbomole, 2 Dalton, 3 Gaussian, 4 ADF, 5 Molpro
  int calcno = 0;
  int icrapok = 0;     // 1: a step length outside 0.01..0.05 bohr is accepted
  int nder = 0;        // points per coordinate (2, 4, 6)
  int taskhead = 0;    // first task record, 0 when none
  int iupdate = 0;     // virtual-machine update options
  int nodehead = 0;    // first node record, 0 when none
  int iuhf = 0;        // 1: Turbomole open shell (alpha and beta instead of mos)
  int nexc = 0;        // excited states ($soes)
  int ispin = 0;       // their spin: 1 singlet, 3 triplet
  int exstate = 0;     // excited state to compute
  int iaux = 0;        // 1: the calculation fetches an auxiliary basis
  int okok = 0;        // ready code a slave must report
  int ipol = 0;        // polarizability frequencies; 1000 + n in optical-activity mode
  int lastqmatom = 0, restadf = 0;
  int para = 0;        // 1: $para (parallel Dalton runs)
  int stepnow = 0;     // slave: the step under way (0 between steps), named in its stop reason
  // Locations of the master's blocks (real view, istepfl in the integer view)
  // and of the coordinate and label blocks of the job description.
  int locdipol = 0, locpolar = 0, locgrad = 0, locgtenlao = 0, locgtenao = 0, locaten = 0, locnvmach = 0;
  int locistepfl = 0, coloc = 0, ilabloc = 0;
};

struct chars_rec {
  std::string tmpdir;       // master: scratch root of the nodes; slave: its own scratch directory
  std::string mydir;        // the master's working directory
  std::string logdir;       // prefix of the slave logs
  std::string restartfile;  // mydir + "/restart"
  std::string statfile;     // mydir + "/TMPdcstat"
  std::string masterid;     // the master's host, the source of remote copies
  std::string masternode;   // the master's node name (at most 40 characters)
  std::string arpath;       // archive directory, empty for none
  std::string choosenopt;   // options of choose_nodes
  std::vector<std::string> infi;  // the DCINPUT records (infi[0] is record 1)
  std::string runtitle;     // value of TITLE, mydir when absent
  std::string progdir;      // program directory, empty or ending in "/"
  std::string dcpath;       // program PVM starts on the nodes
  std::string restadfname;  // ADF restart file name ($restadf)
};

struct flags_rec {
  int logunit = 0;  // process log: 41 master, 43 slave
};

struct rname_rec {
  double cstep = 0.0;              // step length [bohr]
  std::array<double, 10> omeg{};   // polarizability frequencies [hartree]
};

extern ints_rec ints;
extern chars_rec chars;
extern flags_rec flags;
extern rname_rec rname;

// The run's program as a typed value (ints.progno, 1-5, checked where it is read).
inline program run_program() { return static_cast<program>(ints.progno); }

// All four records back to their start values (tests).
void reset_state();

// iniparam: the ten frequencies omeg := 0 (start of every process).
void iniparam();

}  // namespace qvk::dc
