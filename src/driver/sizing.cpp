#include "driver/sizing.h"

#include <algorithm>
#include <array>
#include <limits>

#include "report/fatal.h"

namespace saopt::driver {

namespace {

constexpr int kReserveBytes = 1228;
constexpr int kErrByteCountOverflow = 940;
constexpr int kReportUnit = 6;

// The byte count in arithmetic type T: double to see whether it fits at all
// (its quartic and cubic terms overflow any integer type for large ndv), then
// long long for the exact value.
template <class T>
T byte_count(T n, T ncon, T nsys, T des) {
  const T ncon1 = std::max(ncon, T(1));
  const T nresp = ncon + nsys + 1;
  const T ncoeff = n + n * (n + 1) / 2 + 1;
  const T n1 = n + 2, n2 = ncon1 + 2 * n, n3 = n2 + 1, n4 = std::max(n3, n), n5 = 2 * n4;
  const T lenwk = n1 + 2 * n + n1 * n3 + 2 * n2 + n3 * n3 + n4;
  const auto even = [](T v) { return v + T((long long)(v) % 2); };
  const T leniwk = 2 * even(n2) + even(n5);

  const T ints = leniwk + ncoeff + nresp + 2 * n;
  const T reals = n * des + ncon1 + 2 * n + lenwk + 2 * des + des + nresp * des + n + n +
                  ncoeff * ncoeff + 2 * ncoeff * nresp + 2 * nresp + 2 * n + n +
                  (n + 1) * (n * n + 10) + nresp;
  return 4 * ints + 8 * reals + kReserveBytes;
}

}  // namespace

int bytes_to_allocate(int ndv, int ncon, int nsys, int maxdes) {
  // A count beyond 2^31 - 1 would wrap and make the host allocate too little.
  if (byte_count<double>(ndv, ncon, nsys, maxdes) > std::numeric_limits<int>::max()) {
    const std::array<int, 2> ivals{ndv, maxdes};
    report::fatalerr(kErrByteCountOverflow, ivals, "askmem", " ", kReportUnit);
  }
  return int(byte_count<long long>(ndv, ncon, nsys, maxdes));
}

}  // namespace saopt::driver
