// qvk_array: the one column-major array with 1-based indices used for every
// array that the analysis indexes Fortran-fashion (gradients(nvar, nvar, nd),
// pols(8, nvar, nd, nf), matrices handed to LAPACK).  Storage is contiguous,
// first index fastest, so data() goes straight to dsyev, dgesv and dgemm.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace qvk {

template <class T>
class farray {
 public:
  farray() = default;
  explicit farray(int n1, int n2 = 1, int n3 = 1, int n4 = 1, T init = T{}) { resize(n1, n2, n3, n4, init); }

  void resize(int n1, int n2 = 1, int n3 = 1, int n4 = 1, T init = T{}) {
    if (n1 < 0 || n2 < 0 || n3 < 0 || n4 < 0) throw std::length_error("farray: negative extent");
    n_ = {n1, n2, n3, n4};
    v_.assign(static_cast<std::size_t>(n1) * n2 * n3 * n4, init);
  }
  void clear() { v_.clear(); n_ = {0, 0, 0, 0}; }
  void fill(T x) { std::fill(v_.begin(), v_.end(), x); }

  int extent(int dim) const { return n_[dim - 1]; }  // dim 1..4
  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::vector<T>& vec() { return v_; }
  const std::vector<T>& vec() const { return v_; }

  T& operator()(int i) { return v_[off(i, 1, 1, 1)]; }
  T& operator()(int i, int j) { return v_[off(i, j, 1, 1)]; }
  T& operator()(int i, int j, int k) { return v_[off(i, j, k, 1)]; }
  T& operator()(int i, int j, int k, int l) { return v_[off(i, j, k, l)]; }
  const T& operator()(int i) const { return v_[off(i, 1, 1, 1)]; }
  const T& operator()(int i, int j) const { return v_[off(i, j, 1, 1)]; }
  const T& operator()(int i, int j, int k) const { return v_[off(i, j, k, 1)]; }
  const T& operator()(int i, int j, int k, int l) const { return v_[off(i, j, k, l)]; }

  // Pointer to element (1, j, k, l): the start of one column.
  T* col(int j, int k = 1, int l = 1) { return v_.data() + off(1, j, k, l); }
  const T* col(int j, int k = 1, int l = 1) const { return v_.data() + off(1, j, k, l); }

  bool operator==(const farray&) const = default;

 private:
  std::size_t off(int i, int j, int k, int l) const {
    assert(i >= 1 && i <= n_[0] && j >= 1 && j <= n_[1] && k >= 1 && k <= n_[2] && l >= 1 && l <= n_[3]);
    return (static_cast<std::size_t>(i - 1)) +
           static_cast<std::size_t>(n_[0]) *
               (static_cast<std::size_t>(j - 1) +
                static_cast<std::size_t>(n_[1]) *
                    (static_cast<std::size_t>(k - 1) + static_cast<std::size_t>(n_[2]) * static_cast<std::size_t>(l - 1)));
  }

  std::vector<T> v_;
  std::array<int, 4> n_{0, 0, 0, 0};
};

using dmatrix = farray<double>;
using imatrix = farray<int>;

}  // namespace qvk
