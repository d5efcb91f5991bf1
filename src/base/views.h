// Typed, 1-based views of memory that the engine does not own: the host's
// work array (4-byte words, reals in two words, no alignment promised) and the
// host's argument arrays. Every access copies through std::memcpy, so neither
// the host's alignment nor the type the memory was written as matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace saopt {

using Word = std::int32_t;
inline constexpr int kWordsPerReal = 2;

// An element reference: reads and writes go through memcpy.
template <class T>
class Ref {
 public:
  explicit Ref(std::byte* p) : p_(p) {}
  operator T() const {
    T v;
    std::memcpy(&v, p_, sizeof(T));
    return v;
  }
  Ref& operator=(T v) {
    std::memcpy(p_, &v, sizeof(T));
    return *this;
  }
  Ref& operator=(const Ref& other) { return *this = T(other); }
  Ref& operator+=(T v) { return *this = T(*this) + v; }
  Ref& operator-=(T v) { return *this = T(*this) - v; }
  Ref& operator*=(T v) { return *this = T(*this) * v; }
  Ref& operator/=(T v) { return *this = T(*this) / v; }

 private:
  std::byte* p_;
};

// Vector v(1..n) of T.
template <class T>
class Vec {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Vec() = default;
  Vec(void* base, int n) : p_(static_cast<std::byte*>(base)), n_(n) {}
  // Block that starts at 1-based word `start` of the work array `words`.
  static Vec in_words(Word* words, int start, int n) { return Vec(words + (start - 1), n); }

  Ref<T> operator()(int i) const { return Ref<T>(at(i)); }
  T get(int i) const { return T((*this)(i)); }
  void set(int i, T v) const { (*this)(i) = v; }
  int size() const { return n_; }
  std::byte* data() const { return p_; }
  // Sub-vector v(first .. first+n-1) as a vector of its own.
  Vec sub(int first, int n) const { return Vec(at(first), n); }
  void fill(T v) const {
    for (int i = 1; i <= n_; ++i) set(i, v);
  }

 private:
  std::byte* at(int i) const { return p_ + std::ptrdiff_t(i - 1) * std::ptrdiff_t(sizeof(T)); }
  std::byte* p_ = nullptr;
  int n_ = 0;
};

// Column-major matrix m(1..rows, 1..cols) of T.
template <class T>
class Mat {
 public:
  Mat() = default;
  Mat(void* base, int rows, int cols) : p_(static_cast<std::byte*>(base)), rows_(rows), cols_(cols) {}
  static Mat in_words(Word* words, int start, int rows, int cols) {
    return Mat(words + (start - 1), rows, cols);
  }

  Ref<T> operator()(int i, int j) const { return Ref<T>(at(i, j)); }
  T get(int i, int j) const { return T((*this)(i, j)); }
  void set(int i, int j, T v) const { (*this)(i, j) = v; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::byte* data() const { return p_; }
  Vec<T> col(int j) const { return Vec<T>(at(1, j), rows_); }

 private:
  std::byte* at(int i, int j) const {
    return p_ + (std::ptrdiff_t(j - 1) * rows_ + (i - 1)) * std::ptrdiff_t(sizeof(T));
  }
  std::byte* p_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
};

// Column-major array a(1..n1, 1..n2, 1..n3) of T.
template <class T>
class Arr3 {
 public:
  Arr3() = default;
  Arr3(void* base, int n1, int n2, int n3)
      : p_(static_cast<std::byte*>(base)), n1_(n1), n2_(n2), n3_(n3) {}
  static Arr3 in_words(Word* words, int start, int n1, int n2, int n3) {
    return Arr3(words + (start - 1), n1, n2, n3);
  }

  Ref<T> operator()(int i, int j, int k) const { return Ref<T>(at(i, j, k)); }
  T get(int i, int j, int k) const { return T((*this)(i, j, k)); }
  void set(int i, int j, int k, T v) const { (*this)(i, j, k) = v; }
  int extent(int d) const { return d == 1 ? n1_ : d == 2 ? n2_ : n3_; }
  // The n1 entries a(1..n1, j, k) as a vector.
  Vec<T> col(int j, int k) const { return Vec<T>(at(1, j, k), n1_); }

 private:
  std::byte* at(int i, int j, int k) const {
    return p_ + ((std::ptrdiff_t(k - 1) * n2_ + (j - 1)) * n1_ + (i - 1)) * std::ptrdiff_t(sizeof(T));
  }
  std::byte* p_ = nullptr;
  int n1_ = 0, n2_ = 0, n3_ = 0;
};

// to(1..n) := from(1..n).
template <class T>
void copy(const Vec<T>& from, const Vec<T>& to, int n) {
  for (int i = 1; i <= n; ++i) to.set(i, from.get(i));
}

using IntVec = Vec<Word>;
using RealVec = Vec<double>;
using IntMat = Mat<Word>;
using RealMat = Mat<double>;
using RealArr3 = Arr3<double>;

}  // namespace saopt
