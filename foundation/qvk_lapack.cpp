#include "foundation/qvk_lapack.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_limits.h"

// The Fortran routines, as their types: they are looked up in the
// libraries loaded at run time (load_library), never linked.
using dsyev_f = void(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t, std::size_t);
using dsyevd_f = void(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
using dpstrf_f = void(const char* uplo, const int* n, double* a, const int* lda, int* piv, int* rank, const double* tol,
             double* work, int* info, std::size_t);
using dgeqp3_f = void(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
using dormqr_f = void(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             std::size_t, std::size_t);
using dgesv_f = void(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
using dgemm_f = void(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
using ilaenv_f = int(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2, const int* n3,
            const int* n4, std::size_t, std::size_t);

namespace qvk::lapack {

namespace {

// The length a workspace query returned (rounded up; at least `least`).
int work_length(double query, int least) { return std::max(static_cast<int>(query + 0.5), least); }

// Threads of a threaded BLAS.  OpenBLAS starts its threads when it is
// loaded, as many as the environment asks for or one per core, and lets
// them wait busily for work; for the orders of most Hessian blocks they
// gain little (order 900: 0.27 s on one thread, 0.17 s on four, on an idle
// machine), two blocks diagonalised side by side on one thread each gain
// more, on a machine busy with other work the threads make a
// diagonalisation several times slower, and while they spin they slow
// every other thread of the process.  Under a limit of the address space
// or of the processes they are worse: each thread retries for ever an
// allocation that the limit refuses (128 MB of buffer, an arena of the C
// library), or OpenBLAS ends the program when it cannot start one.  So the
// libraries are loaded at the first call (load_library), with one thread
// asked for through the environment, which OpenBLAS reads as it loads; a
// provider that offers openblas_set_num_threads (any provider may stand
// behind libblas.so.3) is given one thread for problems below order
// `threaded_order`, its idle threads ended (blas_thread_shutdown_, the
// call OpenBLAS makes before a fork; it starts them again when a call
// wants them), and at most `max_threads` (and no more than the cores)
// above that order, unless the user chose a number through the
// environment; under a limit it stays on one thread, whatever the
// environment says.  Other providers are left alone.
constexpr int threaded_order = 2000;
constexpr int max_threads = 4;

constexpr const char* thread_variables[] = {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"};

bool user_count() {
  for (const char* v : thread_variables)
    if (const char* e = std::getenv(v); e && *e) return true;
  return false;
}

bool limited() { return memory_limited() || process_limited(); }

// LAPACK and BLAS as the system provides them (liblapack.so.3 and
// libblas.so.3, whichever provider stands behind them), loaded once.  A
// library that cannot be loaded (a limit too small to map it) ends the
// program with one line that names it, the reason and the limits in force.
struct library {
  dsyev_f* dsyev = nullptr;
  dsyevd_f* dsyevd = nullptr;
  dpstrf_f* dpstrf = nullptr;
  dgeqp3_f* dgeqp3 = nullptr;
  dormqr_f* dormqr = nullptr;
  dgesv_f* dgesv = nullptr;
  dgemm_f* dgemm = nullptr;
  ilaenv_f* ilaenv = nullptr;
  void* blas = nullptr;
};

library load_library() {
  // One thread while OpenBLAS loads, unless the user chose a count and no
  // limit holds; the environment as it was afterwards, so the programs QVK
  // starts (gnuplot, based, the site scripts) get it unchanged.
  const bool one = !user_count() || limited();
  const char* old = std::getenv("OPENBLAS_NUM_THREADS");
  const std::string before = old != nullptr ? old : "";
  if (one) ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  library l;
  l.blas = ::dlopen("libblas.so.3", RTLD_NOW | RTLD_GLOBAL);
  const char* blas_error = l.blas == nullptr ? ::dlerror() : nullptr;
  const std::string why_blas = blas_error != nullptr ? blas_error : "";
  void* lapack = l.blas != nullptr ? ::dlopen("liblapack.so.3", RTLD_NOW | RTLD_GLOBAL) : nullptr;
  const char* lapack_error = l.blas != nullptr && lapack == nullptr ? ::dlerror() : nullptr;
  const std::string why_lapack = lapack_error != nullptr ? lapack_error : "";
  if (one) {
    if (old != nullptr)
      ::setenv("OPENBLAS_NUM_THREADS", before.c_str(), 1);
    else
      ::unsetenv("OPENBLAS_NUM_THREADS");
  }
  if (l.blas == nullptr || lapack == nullptr) {
    const std::string limits = limits_in_force();
    fatal_stop("cannot load the linear algebra (" + std::string(l.blas == nullptr ? "libblas.so.3" : "liblapack.so.3") +
               ")" + (limits.empty() ? "" : " under " + limits) + ": " + (l.blas == nullptr ? why_blas : why_lapack));
  }
  auto find = [lapack](const char* name) {
    void* f = ::dlsym(lapack, name);
    if (f == nullptr) fatal_stop(std::string("the linear algebra (liblapack.so.3) lacks ") + name);
    return f;
  };
  l.dsyev = reinterpret_cast<dsyev_f*>(find("dsyev_"));
  l.dsyevd = reinterpret_cast<dsyevd_f*>(find("dsyevd_"));
  l.dpstrf = reinterpret_cast<dpstrf_f*>(find("dpstrf_"));
  l.dgeqp3 = reinterpret_cast<dgeqp3_f*>(find("dgeqp3_"));
  l.dormqr = reinterpret_cast<dormqr_f*>(find("dormqr_"));
  l.dgesv = reinterpret_cast<dgesv_f*>(find("dgesv_"));
  l.dgemm = reinterpret_cast<dgemm_f*>(find("dgemm_"));
  l.ilaenv = reinterpret_cast<ilaenv_f*>(find("ilaenv_"));
  return l;
}

const library& lib() {
  static const library l = load_library();
  return l;
}

// Under a limit of the memory, OpenBLAS takes a buffer of `blas_buffer`
// bytes (Debian's builds) at its first product of order 128 or more, and
// retries for ever where the limit refuses it.  So the buffer is taken at
// once, on one thread, after a look at the room for it (and `room_beside`
// for the work arrays of the first problems): a limit that leaves too
// little ends the program with one line that names it and the size that
// would do, never a wait.
constexpr std::size_t blas_buffer = std::size_t{128} << 20;
constexpr std::size_t room_beside = std::size_t{16} << 20;

void take_buffer_now() {
  const std::size_t want = blas_buffer + room_beside;
  void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    const std::size_t used = address_space_in_use();
    fatal_stop(memory_limit_text() + " is too small for the linear algebra: OpenBLAS needs " + megabytes(want) +
               " beside the " + megabytes(used) + " in use; allow at least " + megabytes(used + want));
  }
  ::munmap(p, want);
  const int n = 256;
  const double one = 1.0, zero = 0.0;
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0), c(a.size(), 0.0);
  lib().dgemm("N", "N", &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, c.data(), &n, 1, 1);
}

struct blas_threads {
  void (*set)(int) = nullptr;
  int (*shutdown)() = nullptr;  // ends the idle threads; may be absent
  bool user = false;  // the environment chose the count
  int most = 1;       // threads allowed for large problems
  int current = 0;    // threads last set; 0: none set yet
  std::mutex lock;    // calls may come from two threads

  blas_threads() {
    void* const blas = lib().blas;
    const bool held = limited();
    user = user_count() && !held;
    if (user) return;
    set = reinterpret_cast<void (*)(int)>(dlsym(blas, "openblas_set_num_threads"));
    auto get = reinterpret_cast<int (*)()>(dlsym(blas, "openblas_get_num_threads"));
    auto procs = reinterpret_cast<int (*)()>(dlsym(blas, "openblas_get_num_procs"));
    if (!set || !get) {
      set = nullptr;
      return;
    }
    most = held ? 1 : std::clamp(procs != nullptr ? procs() : get(), 1, max_threads);
    shutdown = reinterpret_cast<int (*)()>(dlsym(blas, "blas_thread_shutdown_"));
    if (memory_limited()) {
      set(1);
      current = 1;
      take_buffer_now();
    }
  }
};

blas_threads& threads() {
  static blas_threads t;
  return t;
}

// Sets the threads for a problem of order `order` (the cube root of its
// multiplications for a product).
void threads_for(double order) {
  blas_threads& t = threads();
  if (!t.set) return;
  const int want = order < threaded_order ? 1 : t.most;
  std::lock_guard<std::mutex> hold(t.lock);
  if (want == t.current) return;
  t.set(want);
  if (want == 1 && t.shutdown) t.shutdown();
  t.current = want;
}

double product_order(int m, int n, int k) {
  return std::cbrt(static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k));
}

}  // namespace

void settle_threads() { threads_for(0); }

bool single_threaded(double order) {
  const blas_threads& t = threads();
  if (t.user) return false;
  if (!t.set) return true;
  if (order >= threaded_order) return false;
  threads_for(order);  // set now, before problems of this order run side by side
  return true;
}

int dsyev(char jobz, char uplo, int n, double* a, int lda, double* w) {
  int info = 0;
  if (n == 0) return 0;
  // Workspace of (block size + 2) * n, at least 3n - 1, as dsyev asks.
  const char opts[2] = {uplo, 0};
  int nb = ilaenv(1, "DSYTRD", opts, n, -1, -1, -1);
  int lwork = (nb + 2) * n;
  if (lwork < 3 * n - 1) lwork = 3 * n - 1;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  threads_for(n);
  lib().dsyev(&jobz, &uplo, &n, a, &lda, w, work.data(), &lwork, &info, 1, 1);
  return info;
}

int dsyevd(char jobz, char uplo, int n, double* a, int lda, double* w) {
  int info = 0;
  if (n == 0) return 0;
  double wq = 0.0;
  int iq = 0, query = -1;
  lib().dsyevd(&jobz, &uplo, &n, a, &lda, w, &wq, &query, &iq, &query, &info, 1, 1);
  if (info != 0) return info;
  int lwork = work_length(wq, 1), liwork = std::max(iq, 1);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<int> iwork(static_cast<std::size_t>(liwork));
  threads_for(n);
  lib().dsyevd(&jobz, &uplo, &n, a, &lda, w, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  return info;
}

int dpstrf(char uplo, int n, double* a, int lda, int* piv, int& rank, double tol) {
  int info = 0;
  rank = 0;
  if (n == 0) return 0;
  std::vector<double> work(2 * static_cast<std::size_t>(n));
  threads_for(n);
  lib().dpstrf(&uplo, &n, a, &lda, piv, &rank, &tol, work.data(), &info, 1);
  return info;
}

int dgeqp3(int m, int n, double* a, int lda, int* jpvt, double* tau) {
  int info = 0;
  if (m == 0 || n == 0) return 0;
  double wq = 0.0;
  int query = -1;
  lib().dgeqp3(&m, &n, a, &lda, jpvt, tau, &wq, &query, &info);
  if (info != 0) return info;
  int lwork = work_length(wq, 3 * n + 1);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  threads_for(product_order(m, n, n));
  lib().dgeqp3(&m, &n, a, &lda, jpvt, tau, work.data(), &lwork, &info);
  return info;
}

int dormqr(char side, char trans, int m, int n, int k, const double* a, int lda, const double* tau, double* c,
           int ldc) {
  int info = 0;
  if (m == 0 || n == 0 || k == 0) return 0;
  double wq = 0.0;
  int query = -1;
  lib().dormqr(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, &wq, &query, &info, 1, 1);
  if (info != 0) return info;
  int lwork = work_length(wq, std::max(1, side == 'L' ? n : m));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  threads_for(product_order(m, n, k));
  lib().dormqr(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work.data(), &lwork, &info, 1, 1);
  return info;
}

int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb) {
  int info = 0;
  threads_for(n);
  lib().dgesv(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
  return info;
}

void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
           int ldb, double beta, double* c, int ldc) {
  if (m == 0 || n == 0) return;
  threads_for(product_order(m, n, k));
  lib().dgemm(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4) {
  return lib().ilaenv(&ispec, name, opts, &n1, &n2, &n3, &n4, std::strlen(name), std::strlen(opts));
}

}  // namespace qvk::lapack
