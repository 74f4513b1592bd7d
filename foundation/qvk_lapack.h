// qvk_lapack: the only place that declares Fortran LAPACK/BLAS symbols.
// dsyev (symmetric eigenproblems: Hessian blocks, projectors, inertia
// tensor), dgesv (linear systems), dgemm (matrix products) and ilaenv
// (block size for workspace).  All matrices are column-major.
#pragma once

namespace qvk::lapack {

// Eigenvalues (ascending, into w) and, for jobz 'V', eigenvectors (columns of
// a).  Sizes the workspace itself.  Returns LAPACK's info.
int dsyev(char jobz, char uplo, int n, double* a, int lda, double* w);

// Solves a x = b; a is overwritten by its LU factors, b by x.  Returns info.
int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);

// c = alpha op(a) op(b) + beta c.
void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
           const double* b, int ldb, double beta, double* c, int ldc);

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4);

}  // namespace qvk::lapack
