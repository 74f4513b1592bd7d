// The intensity part of qvk.out byte for byte: for water with Raman data at
// a static and a dynamic laser frequency, cross sections, the sums over
// degenerate modes, the general quantities and the thermochemistry, a
// gfortran program writes the whole stretch from the IR table to the end of
// the thermochemistry with the edit descriptors of the layouts, fed with
// the numbers qvk printed (their values are checked against numpy in
// test_qvk_intensities.cpp; here only the layout counts).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/fortran_oracle.h"
#include "test_qvk_oracle.h"

namespace qvk::runtest {
namespace {

// Rebuilds the stretch from its standard input alone. Its list-directed reads take, in this order,
// the mode and laser counts, the laser frequencies and the angle. Then come the IR rows, and per
// laser the Raman rows and the cross-section rows. The summed-mode count and its tables follow in
// the same pattern, then ZPE and mass, the moments and three axis lines, and the thermochemistry.
// The test must feed the records in exactly this order. The summed section tests the laser
// frequency against 1e-10 instead of 1e-6, and its heading lacks ' nm', as in the report it must
// match.
const char* report_fortran = R"F(
program report
  implicit none
  integer :: n, nf, ns, f, i
  real(8) :: omega(10), theta
  real(8) :: zpe, mass, p(3), ax(3,3)
  integer :: symnum
  real(8) :: temp, press, spin, qb, qv, lqb, lqv, s, h, cv, g, ee, et
  real(8) :: st(4), ht(3), cvt(3), qbt(3), qvt(3), lqbt(3), lqvt(3)
  character(len=*), parameter :: head = ' Following Raman results obtained for laser wavelength: '

  read(5,*) n, nf
  read(5,*) (omega(f), f = 1, nf)
  read(5,*) theta
  call ir_table(n)
  do f = 1, nf
    if (abs(omega(f)) > 1.0d-6) then
      write(6,'(3(/),a,f16.5,a)') head, 45.563352556287789d0 / omega(f), ' nm'
    else
      write(6,'(3(/),a)') head // ' infinity'
    end if
    write(6,'(80a)') ('=', i = 1, 80)
    write(6,*)
    call raman_table(n)
    call rcs_table(n, abs(omega(f)) <= 1.0d-6)
  end do

  write(6,'((/),152(''#''))')
  write(6,'(3(/),a)') ' Intensities summed over degenerate modes'
  write(6,'(a,2(/))') ' ----------------------------------------'
  read(5,*) ns
  call ir_table(ns)
  do f = 1, nf
    if (abs(omega(f)) > 1.0d-10) then
      write(6,'(3(/),a,f16.5)') head, 45.563352556287789d0 / omega(f)
    else
      write(6,'(3(/),a)') head // ' infinity'
    end if
    write(6,*)
    call raman_table(ns)
    call rcs_table(ns, abs(omega(f)) <= 1.0d-10)
  end do
  write(6,'(2(/),152(''#''),2(/))')

  read(5,*) zpe, mass
  read(5,*) p
  read(5,*) ax
  write(6,*)
  write(6,'(a)') ' General molecular quantities'
  write(6,'(a)') ' ----------------------------'
  write(6,'(''   Zero point energy (ZPE) [kJ/mol]   :'',F10.1)') zpe
  write(6,'(''   Molecular mass [amu]               :'',F10.1)') mass
  write(6,'(a)') '   Principal momenta and eigenvectors :'
  write(6,*)
  write(6,'(3F15.5)') p
  write(6,*)
  do i = 1, 3
    write(6,'(3F15.5)') ax(:, i)
  end do

  read(5,*) symnum, temp, press, spin
  read(5,*) qb, qv, lqb, lqv, s, h, cv, g, ee, et
  read(5,*) st, ht, cvt, qbt, qvt, lqbt, lqvt
  write(6,*)
  write(6,'('' Thermochemical data'')')
  write(6,'('' -------------------'')')
  write(6,'(''   Symmetry number              :'',i15)') symnum
  write(6,'(''   Temperature  [K]             :'',F15.2)') temp
  write(6,'(''   Pressure  [Pa]               :'',F15.2)') press
  write(6,'(''   Total spin quantum number    :'',F15.2)') spin
  write(6,'(''   Partition function (bottom)  :'',E15.6)') qb
  write(6,'(''   Partition function (v=0)     :'',E15.6)') qv
  write(6,'(''   ln(Q(bottom))                :'',E15.6)') lqb
  write(6,'(''   ln(Q(v=0))                   :'',E15.6)') lqv
  write(6,'(''   Entropy  S [J/(Mol K)]       :'',F15.2)') s
  write(6,'(''   Enthalpy H [kJ/mol]          :'',F15.2)') h
  write(6,'(''   Cv [J/(mol*K)]               :'',F15.2)') cv
  write(6,'(''   Gibbs Enthalpy G [kJ/mol]    :'',F15.2)') g
  write(6,'(''   Electronic Energy  [Hartree] :'',F20.10)') ee
  write(6,'(''   Total Energy  [Hartree]      :'',F20.10)') et
  write(6,*)
  write(6,*) '   NOTE: * H and G do NOT contain <E_elec> !'
  write(6,*) '             (only the Total Energy contains everything) '
  write(6,*) '         * H contains the ZPE!'
  write(6,*) '         * the electronic contribution to S is the spin-only value!'
  write(6,*)
  write(6,'(''  Contributions                 :    translation       rotation      vibration     electronic'')')
  write(6,'(''   Entropy  [J/(Mol K)]         :'',4F15.2)') st
  write(6,'(''   Enthalpy  [kJ/mol]           :'',3F15.2)') ht
  write(6,'(''   Cv [J/(mol*K)]               :'',3F15.2)') cvt
  write(6,'(''   Partition function (bottom)  :'',3E15.6)') qbt
  write(6,'(''   Partition function (v=0)     :'',3E15.6)') qvt
  write(6,'(''   ln(Q(bottom))                :'',3F15.6)') lqbt
  write(6,'(''   ln(Q(v=0))                   :'',3F15.6)') lqvt
  write(6,*)

contains

  subroutine ir_table(m)
    integer, intent(in) :: m
    integer :: k, j, no
    character(len=5) :: lab
    real(8) :: wn, a, r
    write(6,*)
    write(6,'(a)') ' Infrared intensities:'
    write(6,'(a)') ' ---------------------'
    write(6,*)
    write(6,'(3X, 5(A, '' | ''), A)') 'mode', 'irrep', 'mode no. in', 'wavenumber', 'ir intensity', 'rel. int.'
    write(6,'(3X, 5(A, '' | ''), A)') 'no. ', '     ', 'this irrep ', '  [1/cm]  ', '  [km/mol]  ', '         '
    write(6,'(3X, 5(''-''), ''|'', 7(''-''), ''|'', 13(''-''), ''|'', 12(''-''), ''|'', 14(''-''), ''|'', 11(''-''))')
    do k = 1, m
      read(5,*) j, lab, no, wn, a, r
      write(6,'(2X, I5, '' | '', A5, '' | '', I11, '' | '', F10.2, '' | '', F12.6, '' | '', F9.4)') j, lab, no, wn, a, r
    end do
  end subroutine ir_table

  subroutine raman_table(m)
    integer, intent(in) :: m
    integer :: k, j, no
    character(len=5) :: lab
    real(8) :: wn, a, r, d
    write(6,*)
    write(6,'(a)') ' Raman activities, and depolarization ratios:'
    write(6,'(a)') ' --------------------------------------------'
    write(6,*)
    write(6,'(3X, 6(A, '' | ''), A)') 'mode', 'irrep', 'mode no. in', 'wavenumber', 'raman activity', 'rel. act.', &
      'depol. ratio'
    write(6,'(3X, 6(A, '' | ''), A)') 'no. ', '     ', 'this irrep ', '  [1/cm]  ', '  [A' // achar(176) // '^4/amu]  ', &
      '         ', ' '
    write(6,'(3X, 5(''-''), ''|'', 7(''-''), ''|'', 13(''-''), ''|'', 12(''-''), ''|'', 16(''-''), ''|'', 11(''-''), &
      & ''|'', 14(''-''))')
    do k = 1, m
      read(5,*) j, lab, no, wn, a, r, d
      write(6,'(2X, I5, '' | '', A5, '' | '', I11, '' | '', F10.2, '' | '', F14.6, '' | '', F9.4, '' | '', F12.6)') &
        j, lab, no, wn, a, r, d
    end do
  end subroutine raman_table

  subroutine rcs_table(m, static)
    integer, intent(in) :: m
    logical, intent(in) :: static
    integer :: k, j
    character(len=5) :: lab
    real(8) :: wn, c(6), nc, ri, rc
    write(6,'(3(/),a)') ' Raman intensities, and differential Raman scattering cross sections:'
    write(6,'(a,67(''-''))') ' '
    write(6,*)
    if (static) then
      write(6,*) '   For static polarizabilities, a wavelength of'
      write(6,*) '   the incident laser beam of 514.5 nm will be'
      write(6,*) '   used to calculate scattering cross sections'
      write(6,*)
    end if
    write(6,*)
    write(6,'(a,F5.1,a)') '  Scattering angle theta = ', theta, ' deg'
    write(6,*)
    write(6,*) '    quantity  | pol. incident beam   | analyzer'
    write(6,*) '   -----------|----------------------|---------------------'
    write(6,*) '    (per,u)   | perp. to scat. plane | none    '
    write(6,*) '    (per,per) | perp.                | perp. to scat. plane'
    write(6,*) '    (per,par) | perp.                | parallel'
    write(6,*) '    (par,par) | parallel             | parallel'
    write(6,*) '    (par,u)   | parallel             | none'
    write(6,*) '    (nat,u)   | none (''natural'')     | none'
    write(6,*)
    write(6,*) '    not calculated:'
    write(6,*) '    (par,per) | parallel             | perp.    | = (per,par)'
    write(6,*) '    (nat,per) | none                 | perp.    | = (per,u)/2'
    write(6,*) '    (nat,par) | none                 | parallel | = (par,u)/2'
    write(6,*)
    write(6,*) '    For theta = 90.0 deg : (par,par) = (per,par) = (par,per)'
    write(6,*) '                           (par,u)   = 2*(per,par) '
    write(6,*)
    write(6,'(a)') '   norm. cr. sect. : normalized differential cross section = (per,u) * ' // &
      '(wavenumber_0 - wavenumber_i)^(-4)'
    write(6,'(a)') '   relcross        : relative normalized differential cross section, compared to the ' // &
      'Q-branch of Dinitrogen (5.05d-60 m^6/sr)'
    write(6,'(a)') '                     (reference cross section of the dinitrogen Q-branch in the gas phase)'
    write(6,'(a)') '   rel. int        : relative intensity = (per,u)/max(per,u)'
    write(6,*)
    write(6,'(3X, 6(A, '' | ''), A)') 'mode', 'irrep', 'wavenumber', &
      '        absolute differential cross sections [10^-36 m^2/sr]         ', 'norm. cr. sect.', 'rel. int', 'relcross'
    write(6,'(3X, 11(A, '' | ''), A)') 'no. ', '     ', '  [1/cm]  ', ' (per,u) ', '(per,per)', '(per,par)', &
      '(par,par)', ' (par,u) ', ' (nat,u) ', '[10^-60 m^6/sr]', '        ', '          '
    write(6,'(3X, 5(''-''), ''|'', 7(''-''), ''|'', 12(''-''), ''|'', 6(11(''-''), ''|''), 17(''-''), ''|'', &
      & 10(''-''), ''|'', 12(''-''))')
    do k = 1, m
      read(5,*) j, lab, wn, c, nc, ri, rc
      write(6,'(2X, I5, '' | '', A5, '' | '', F10.2, '' | '', 6(F9.3, '' | ''), F15.4, '' | '', F8.4, '' | '', F10.4)') &
        j, lab, wn, c, nc, ri, rc
    end do
  end subroutine rcs_table

end program report
)F";

// The fields of a table row as list-directed input; the label quoted.
std::string row_input(const std::vector<std::string>& fields, std::size_t label_column) {
  // Each field is trimmed of its column padding. The label column is quoted so the character read
  // takes it whole. An empty label then becomes '' and does not vanish and shift the numbers after
  // it.
  std::string s;
  for (std::size_t i = 0; i < fields.size(); ++i)
    s += (i == label_column ? "'" + trimmed(fields[i]) + "'" : trimmed(fields[i])) + " ";
  return s + "\n";
}

// Every number after the colon of the report lines that begin with `label`.
std::string values_after(const std::string& report, const std::string& label, std::size_t occurrence = 0) {
  // occurrence is zero-based: seen is compared before it is incremented, so occurrence 1 returns
  // the second matching line. The text is returned with a newline to form one input record. A
  // missing line fails the test and yields an empty record.
  std::size_t seen = 0;
  for (const auto& l : lines_of(report))
    if (l.rfind(label, 0) == 0 && seen++ == occurrence) return l.substr(label.size()) + "\n";
  ADD_FAILURE() << "no line " << label;
  return "\n";
}

using QvkReportLayout = QvkDir;

// The report's own numbers are read back from its tables and labelled lines and fed to the Fortran
// writer. Any difference between its output and the stretch is therefore one of layout, not of
// values.
TEST_F(QvkReportLayout, IntensitiesSumsAndThermochemistryAsFortranWritesThem) {
  QVK_REQUIRE_NUMPY();
  QVK_REQUIRE_GFORTRAN();
  // Two laser frequencies, the first zero, so both the static branch (the 514.5 nm note and the
  // infinity heading) and a dynamic one appear.
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "water", "ramanew": 2, "dynfreq": [0.0, 0.0856], "energy": -76.4123456789})"));
  set_key(dir_ / "qvk_control", "$print_rcs", "$print_rcs on");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // from points at the newline before the blank line that precedes the title. The stretch starts
  // one character later, so it opens with that blank line, as the first write of ir_table does. It
  // ends just before the newline that leads into the normal-coordinate section.
  const std::size_t from = r.report.find("\n\n Infrared intensities:\n");
  const std::size_t to = r.report.find("\n Frequencies and mass-weighted normal coordinates\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string stretch = r.report.substr(from + 1, to - from - 1);

  // In report order: 0 is the IR table, 1 to 4 the Raman and cross-section tables of the two
  // lasers, 5 the summed IR table and 6 to 9 the summed Raman and cross-section tables.
  const auto t = intensity_tables(r.report);
  ASSERT_EQ(t.size(), 10u);
  std::ostringstream in;
  in << t[0].rows.size() << " 2\n0.0 0.0856\n90.0\n";
  // Column 1 holds the irrep label in all three table layouts.
  for (const auto& row : t[0].rows) in << row_input(row, 1);
  // Raman rows, then cross-section rows, per laser, the order in which the Fortran loop calls
  // raman_table and rcs_table.
  for (int f = 0; f < 2; ++f) {
    for (const auto& row : t[1 + 2 * f].rows) in << row_input(row, 1);
    for (const auto& row : t[2 + 2 * f].rows) in << row_input(row, 1);
  }
  in << t[5].rows.size() << "\n";
  // The summed tables get their own row count, read before them as ns.
  for (const auto& row : t[5].rows) in << row_input(row, 1);
  for (int f = 0; f < 2; ++f) {
    for (const auto& row : t[6 + 2 * f].rows) in << row_input(row, 1);
    for (const auto& row : t[7 + 2 * f].rows) in << row_input(row, 1);
  }
  in << values_after(r.report, "   Zero point energy (ZPE) [kJ/mol]   :")
     << values_after(r.report, "   Molecular mass [amu]               :");
  // The moments line lies two lines after the label, and the three axis lines follow a blank one.
  // ax(:, i) prints column i while read(5,*) ax fills columns first, so each axis line is written
  // back as it was read. ASSERT_LT keeps i + 6 in range.
  const auto lines = lines_of(stretch);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "   Principal momenta and eigenvectors :") {
      ASSERT_LT(i + 6, lines.size());
      in << lines[i + 2] << "\n" << lines[i + 4] << "\n" << lines[i + 5] << "\n" << lines[i + 6] << "\n";
    }
  // One list-directed read takes these four values across the four records.
  for (const char* label : {"   Symmetry number              :", "   Temperature  [K]             :",
                            "   Pressure  [Pa]               :", "   Total spin quantum number    :"})
    in << values_after(stretch, label);
  // Occurrence 0 picks the totals; the partition-function and ln(Q) labels come back later in the
  // contributions block.
  for (const char* label : {"   Partition function (bottom)  :", "   Partition function (v=0)     :",
                            "   ln(Q(bottom))                :", "   ln(Q(v=0))                   :",
                            "   Entropy  S [J/(Mol K)]       :", "   Enthalpy H [kJ/mol]          :",
                            "   Cv [J/(mol*K)]               :", "   Gibbs Enthalpy G [kJ/mol]    :",
                            "   Electronic Energy  [Hartree] :", "   Total Energy  [Hartree]      :"})
    in << values_after(stretch, label);
  // These contribution labels differ in spacing from the total Entropy and Enthalpy lines, so
  // their first occurrence is the contribution row. The Cv label is the same in both blocks, so
  // the next line asks for occurrence 1.
  for (const char* label : {"   Entropy  [J/(Mol K)]         :", "   Enthalpy  [kJ/mol]           :"})
    in << values_after(stretch, label);
  in << values_after(stretch, "   Cv [J/(mol*K)]               :", 1);
  // Second occurrences: the three-column contribution rows.
  for (const char* label : {"   Partition function (bottom)  :", "   Partition function (v=0)     :",
                            "   ln(Q(bottom))                :", "   ln(Q(v=0))                   :"})
    in << values_after(stretch, label, 1);

  // The assembled text is the program's standard input; the failure message prints it so a
  // misplaced record can be traced.
  const auto ref = test::run_fortran(report_fortran, in.str());
  ASSERT_TRUE(ref.ok) << ref.diagnostics << "\ninput:\n" << in.str();
  // Comparing line by line first names the first differing line, counted from 1 within the
  // stretch. The whole-string check then also catches a different line count or final newline.
  const auto want = lines_of(ref.output), got = lines_of(stretch);
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
    ASSERT_EQ(got[i], want[i]) << "line " << i + 1 << " of the stretch";
  EXPECT_EQ(stretch, ref.output);
}

}  // namespace
}  // namespace qvk::runtest
