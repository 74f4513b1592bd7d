#include "foundation/qvk_lapack.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t, std::size_t);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
void dpstrf_(const char* uplo, const int* n, double* a, const int* lda, int* piv, int* rank, const double* tol,
             double* work, int* info, std::size_t);
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             std::size_t, std::size_t);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2, const int* n3,
            const int* n4, std::size_t, std::size_t);
}

namespace qvk::lapack {

namespace {

// The length a workspace query returned (rounded up; at least `least`).
int work_length(double query, int least) { return std::max(static_cast<int>(query + 0.5), least); }

// Threads of a threaded BLAS.  OpenBLAS starts one thread per core when it
// is loaded and lets them wait busily for work; for the orders of most
// Hessian blocks they gain little (order 900: 0.27 s on one thread, 0.17 s
// on four, on an idle machine), two blocks diagonalised side by side on one
// thread each gain more, on a machine busy with other work the threads
// make a diagonalisation several times slower, and while they spin they
// slow every other thread of the process.  So a provider that offers
// openblas_set_num_threads (looked up at run time: any provider may stand
// behind libblas.so.3) is given one thread for problems below order
// `threaded_order`, its idle threads ended (blas_thread_shutdown_, the call
// OpenBLAS makes before a fork; it starts them again when a call wants
// them), and at most `max_threads` above that order, unless the user chose
// a number through the environment.  Other providers are left alone.
constexpr int threaded_order = 2000;
constexpr int max_threads = 4;

struct blas_threads {
  void (*set)(int) = nullptr;
  int (*shutdown)() = nullptr;  // ends the idle threads; may be absent
  bool user = false;  // the environment chose the count
  int most = 1;       // threads allowed for large problems
  int current = 0;    // threads last set; 0: none set yet
  std::mutex lock;    // calls may come from two threads

  blas_threads() {
    for (const char* v : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
      if (const char* e = std::getenv(v); e && *e) user = true;
    if (user) return;
    set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    auto get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (!set || !get) {
      set = nullptr;
      return;
    }
    most = std::clamp(get(), 1, max_threads);
    shutdown = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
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
  dsyev_(&jobz, &uplo, &n, a, &lda, w, work.data(), &lwork, &info, 1, 1);
  return info;
}

int dsyevd(char jobz, char uplo, int n, double* a, int lda, double* w) {
  int info = 0;
  if (n == 0) return 0;
  double wq = 0.0;
  int iq = 0, query = -1;
  dsyevd_(&jobz, &uplo, &n, a, &lda, w, &wq, &query, &iq, &query, &info, 1, 1);
  if (info != 0) return info;
  int lwork = work_length(wq, 1), liwork = std::max(iq, 1);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<int> iwork(static_cast<std::size_t>(liwork));
  threads_for(n);
  dsyevd_(&jobz, &uplo, &n, a, &lda, w, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  return info;
}

int dpstrf(char uplo, int n, double* a, int lda, int* piv, int& rank, double tol) {
  int info = 0;
  rank = 0;
  if (n == 0) return 0;
  std::vector<double> work(2 * static_cast<std::size_t>(n));
  threads_for(n);
  dpstrf_(&uplo, &n, a, &lda, piv, &rank, &tol, work.data(), &info, 1);
  return info;
}

int dgeqp3(int m, int n, double* a, int lda, int* jpvt, double* tau) {
  int info = 0;
  if (m == 0 || n == 0) return 0;
  double wq = 0.0;
  int query = -1;
  dgeqp3_(&m, &n, a, &lda, jpvt, tau, &wq, &query, &info);
  if (info != 0) return info;
  int lwork = work_length(wq, 3 * n + 1);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  threads_for(product_order(m, n, n));
  dgeqp3_(&m, &n, a, &lda, jpvt, tau, work.data(), &lwork, &info);
  return info;
}

int dormqr(char side, char trans, int m, int n, int k, const double* a, int lda, const double* tau, double* c,
           int ldc) {
  int info = 0;
  if (m == 0 || n == 0 || k == 0) return 0;
  double wq = 0.0;
  int query = -1;
  dormqr_(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, &wq, &query, &info, 1, 1);
  if (info != 0) return info;
  int lwork = work_length(wq, std::max(1, side == 'L' ? n : m));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  threads_for(product_order(m, n, k));
  dormqr_(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work.data(), &lwork, &info, 1, 1);
  return info;
}

int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb) {
  int info = 0;
  threads_for(n);
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
  return info;
}

void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
           int ldb, double beta, double* c, int ldc) {
  if (m == 0 || n == 0) return;
  threads_for(product_order(m, n, k));
  dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4) {
  return ilaenv_(&ispec, name, opts, &n1, &n2, &n3, &n4, std::strlen(name), std::strlen(opts));
}

}  // namespace qvk::lapack
