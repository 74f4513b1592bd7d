#include "foundation/qvk_lapack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

}  // namespace

int dsyev(char jobz, char uplo, int n, double* a, int lda, double* w) {
  int info = 0;
  if (n == 0) return 0;
  // Workspace of (block size + 2) * n, at least 3n - 1, as dsyev asks.
  const char opts[2] = {uplo, 0};
  int nb = ilaenv(1, "DSYTRD", opts, n, -1, -1, -1);
  int lwork = (nb + 2) * n;
  if (lwork < 3 * n - 1) lwork = 3 * n - 1;
  std::vector<double> work(static_cast<std::size_t>(lwork));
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
  dsyevd_(&jobz, &uplo, &n, a, &lda, w, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  return info;
}

int dpstrf(char uplo, int n, double* a, int lda, int* piv, int& rank, double tol) {
  int info = 0;
  rank = 0;
  if (n == 0) return 0;
  std::vector<double> work(2 * static_cast<std::size_t>(n));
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
  dormqr_(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work.data(), &lwork, &info, 1, 1);
  return info;
}

int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb) {
  int info = 0;
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
  return info;
}

void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
           int ldb, double beta, double* c, int ldc) {
  if (m == 0 || n == 0) return;
  dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4) {
  return ilaenv_(&ispec, name, opts, &n1, &n2, &n3, &n4, std::strlen(name), std::strlen(opts));
}

}  // namespace qvk::lapack
