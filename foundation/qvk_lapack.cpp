#include "foundation/qvk_lapack.h"

#include <cstddef>
#include <cstring>
#include <vector>

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t, std::size_t);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2, const int* n3,
            const int* n4, std::size_t, std::size_t);
}

namespace qvk::lapack {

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
