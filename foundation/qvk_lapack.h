// qvk_lapack: the only place that declares Fortran LAPACK/BLAS symbols.
// dsyev (small symmetric eigenproblems: inertia tensors), dsyevd (the
// Hessian blocks: divide and conquer), dpstrf (orthonormal bases of the
// projectors' ranges), dgeqp3 and dormqr (the reflectors that split the
// translations and rotations off a basis), dgesv (linear systems), dgemm
// (matrix products) and ilaenv (block size for workspace).  All matrices are
// column-major; every routine sizes its own workspace.  A threaded OpenBLAS
// behind the standard libraries is loaded with one thread; it gets one
// thread for problems below order 2000 and at most four above it, unless
// the environment sets its count (OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS,
// OMP_NUM_THREADS).  Under a limit of the address space, the data segment
// or the processes (ulimit -v, -d, -u) it keeps to one thread, and under a
// memory limit it takes its buffer at the first call (settle_threads): a
// limit too small for it ends the program with one line that names it.
#pragma once

namespace qvk::lapack {

// Applies the rule for small problems at once (OpenBLAS: one thread, its
// idle threads ended), so that they do not spin while a program reads its
// input, and under a memory limit takes OpenBLAS's buffer or ends the
// program naming the limit (exit status 1); a program calls it at its
// start, before it changes anything.
void settle_threads();

// Whether a problem of order `order` runs on a single BLAS thread: below
// order 2000 for OpenBLAS, never when the environment set the count; a
// provider without OpenBLAS's thread control is taken as one thread.  Two
// such problems may run side by side on two threads of the caller.
bool single_threaded(double order);

// Eigenvalues (ascending, into w) and, for jobz 'V', eigenvectors (columns of
// a).  Returns LAPACK's info.
int dsyev(char jobz, char uplo, int n, double* a, int lda, double* w);

// As dsyev, by divide and conquer: the same results to rounding, several
// times faster for the orders of Hessian blocks.
int dsyevd(char jobz, char uplo, int n, double* a, int lda, double* w);

// Cholesky factorisation with complete pivoting of a positive semidefinite
// matrix: P^T a P = L L^T (uplo 'L'), stopped at the first pivot below tol.
// piv (n entries) receives P (column j of P is unit vector piv(j), from 1),
// rank the number of columns of L.  Returns info (0, or 1 when the matrix
// was found rank deficient, which is what a projector is).
int dpstrf(char uplo, int n, double* a, int lda, int* piv, int& rank, double tol);

// QR factorisation with column pivoting, a P = Q R; jpvt (n entries, 0 on
// entry: every column free) receives P, tau (min(m, n) entries) the scalar
// factors of the reflectors stored below the diagonal of a.  Returns info.
int dgeqp3(int m, int n, double* a, int lda, int* jpvt, double* tau);

// c = op(Q) c (side 'L') or c op(Q) (side 'R'), Q the product of the first k
// reflectors of dgeqrf/dgeqp3 (a, lda, tau); trans 'N' or 'T'.  Returns info.
int dormqr(char side, char trans, int m, int n, int k, const double* a, int lda, const double* tau, double* c,
           int ldc);

// Solves a x = b; a is overwritten by its LU factors, b by x.  Returns info.
int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);

// c = alpha op(a) op(b) + beta c.
void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
           const double* b, int ldb, double beta, double* c, int ldc);

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4);

}  // namespace qvk::lapack
