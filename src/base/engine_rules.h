// The engine's rules that a client must know to keep every call free of fatal
// errors and to read its results as the engine does: the optimizer's work
// sizes and the work-memory byte count, the surfaces' term limit, the unit a
// constraint is normalised in and the identification misfit. The engine and
// the solver both take them from here; there is no other copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace saopt::base {

// ---- work sizes --------------------------------------------------------------

// v rounded up to the next even number.
template <class T>
constexpr T even_up(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::fmod(v, T(2)) != T(0) ? v + 1 : v;
  } else {
    return v % 2 != 0 ? v + 1 : v;
  }
}

// The optimizer's dimension parameters and work-space sizes for ndv variables
// and ncon constraints plus the two bounds of every variable; a constraint
// count below 1 counts as 1.
template <class T>
struct ConminDimsOf {
  T n1, n2, n3, n4, n5;
  T lenwk;   // reals of the real work space "wk"
  T leniwk;  // integers of the integer work space "iwk"
};

template <class T>
constexpr ConminDimsOf<T> conmin_dims(T ndv, T ncon) {
  ConminDimsOf<T> d{};
  const T ncon1 = std::max(ncon, T(1));
  d.n1 = ndv + 2;
  d.n2 = ncon1 + 2 * ndv;
  d.n3 = d.n2 + 1;
  d.n4 = std::max(d.n3, ndv);
  d.n5 = 2 * d.n4;
  d.lenwk = d.n1 + 2 * ndv + d.n1 * d.n3 + 2 * d.n2 + d.n3 * d.n3 + d.n4;
  d.leniwk = 2 * even_up(d.n2) + even_up(d.n5);
  return d;
}

// Bytes added to every work-memory answer.
inline constexpr int kReserveBytes = 1228;

// The work-memory byte count, in arithmetic type T: 4 bytes per integer of
// the blocks "iwk", "ifail", "iapprx", "iactiv" and 8 per real of "dvar",
// "conval", "wk", "histry", "weight", "value", "dvarla", "dvarua", "h",
// "coeff", "rspapp", "dvmove", "dvscal", "fsphere" and one response vector.
template <class T>
constexpr T work_bytes_as(T n, T ncon, T nsys, T des) {
  const T ncon1 = std::max(ncon, T(1));
  const T nresp = ncon + nsys + 1;
  const T ncoeff = n + n * (n + 1) / 2 + 1;
  const ConminDimsOf<T> d = conmin_dims(n, ncon);
  const T ints = d.leniwk + ncoeff + nresp + 2 * n;
  const T reals = n * des + ncon1 + 2 * n + d.lenwk + 2 * des + des + nresp * des + n + n +
                  ncoeff * ncoeff + 2 * ncoeff * nresp + 2 * nresp + 2 * n + n +
                  (n + 1) * (n * n + 10) + nresp;
  return 4 * ints + 8 * reals + T(kReserveBytes);
}

// The engine answers the size query in a 32-bit signed integer.
inline constexpr std::int64_t kMaxWorkBytes = std::numeric_limits<std::int32_t>::max();

// The byte count for sizes ndv >= 1, ncon, nsys, maxdes >= 0, in 64 bits;
// INT64_MAX where it does not fit there. Computed in double first: its cubic
// and quartic terms overflow any integer type for large ndv, and a double is
// exact wherever the count is below 2^53.
inline std::int64_t work_bytes(int ndv, int ncon, int nsys, int maxdes) {
  const double estimate = work_bytes_as<double>(ndv, ncon, nsys, maxdes);
  if (!(estimate < 0x1p62)) return std::numeric_limits<std::int64_t>::max();
  return work_bytes_as<std::int64_t>(ndv, ncon, nsys, maxdes);
}

// Whether the engine can answer the size query for these sizes.
inline bool work_bytes_fit(int ndv, int ncon, int nsys, int maxdes) {
  return work_bytes(ndv, ncon, nsys, maxdes) <= kMaxWorkBytes;
}

// ---- surfaces ----------------------------------------------------------------

// A fit's normal matrix has as many rows as terms, and the term numbering
// reaches this many rows.
inline constexpr int kMaxFitTerms = 1001;

// Terms of a full quadratic in ndv variables, in 64 bits.
inline constexpr std::int64_t full_terms_wide(int ndv) {
  return 1 + std::int64_t(ndv) + std::int64_t(ndv) * (std::int64_t(ndv) + 1) / 2;
}

// A fit takes min(designs, terms) terms: a design limit beyond kMaxFitTerms is
// allowed only when the full quadratic has no more terms than that.
inline constexpr bool fit_terms_fit(int ndv, int maxdes) {
  return !(maxdes > kMaxFitTerms && full_terms_wide(ndv) > kMaxFitTerms);
}

// The largest design limit whose fits stay within the term limit.
inline constexpr int largest_maxdes(int ndv) {
  return full_terms_wide(ndv) > kMaxFitTerms ? kMaxFitTerms : std::numeric_limits<int>::max();
}

// ---- normalised values ---------------------------------------------------------

// Below this magnitude a bound is widened so that the quotient stays bounded.
inline constexpr double kSmallBound = 1e-4;
// Unit used when both the bound and design 1's response are zero.
inline constexpr double kZeroUnit = 1e-4;

// The unit a constraint with bound b is normalised in; r1 is its response in
// design 1 (used when b = 0).
inline double constraint_unit(double b, double r1) {
  const double ab = std::fabs(b);
  if (ab > kSmallBound) return ab;
  if (b != 0.0) return ab + kSmallBound;
  return r1 != 0.0 ? std::fabs(r1) : kZeroUnit;
}

// The scale an identification response with target t is measured in.
inline double target_scale(double t) {
  const double at = std::fabs(t);
  if (at > 1e-11) return t;
  if (t != 0.0) return at + 1e-10;
  return 1.0;
}

// One term of the identification misfit, ((y - t) / s(t))^2; the misfit is
// their sum in the order of the responses, without a square root.
inline double misfit_term(double y, double t) {
  const double q = (y - t) / target_scale(t);
  return q * q;
}

}  // namespace saopt::base
