#include "driver/arguments.h"

#include <array>
#include <cmath>
#include <string_view>

#include "report/fatal.h"

namespace saopt::driver {

namespace {

constexpr int kReportUnit = 6;
constexpr int kErrNdv = 941;
constexpr int kErrNcon = 942;
constexpr int kErrNsys = 943;
constexpr int kErrMaxdes = 944;
constexpr int kErrLenwork = 945;
constexpr int kErrBounds = 946;
constexpr int kErrNotFinite = 947;
constexpr int kErrNrst = 948;
constexpr int kErrNotInitialised = 949;

[[noreturn]] void fail(int ierr, int value, std::string_view argument = " ") {
  const std::array<int, 2> ivals{value, 0};
  report::fatalerr(ierr, ivals, "argchk", argument, kReportUnit);
}

void check_finite(std::string_view argument, const double* v, long long n) {
  for (long long i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) fail(kErrNotFinite, int(i + 1), argument);
}

}  // namespace

void check_sizes(int ndv, int ncon, int nsys, int maxdes) {
  if (ndv < 1) fail(kErrNdv, ndv);
  if (ncon < 0) fail(kErrNcon, ncon);
  if (nsys < 0) fail(kErrNsys, nsys);
  if (maxdes < 0) fail(kErrMaxdes, maxdes);
}

void check_initialisation(int lenwork, const double* x, const double* xlow, const double* xupp,
                          const double* bound, const double* target, const double* xrst,
                          const double* rrst, int ndv, int ncon, int nsys, int nrst) {
  if (lenwork < 1) fail(kErrLenwork, lenwork);
  if (nrst < 0) fail(kErrNrst, nrst);
  const long long nresp = (long long)ncon + nsys + 1;
  check_finite("x", x, ndv);
  check_finite("xlow", xlow, ndv);
  check_finite("xupp", xupp, ndv);
  check_finite("bound", bound, ncon);
  check_finite("target", target, nsys);
  check_finite("xrst", xrst, (long long)ndv * nrst);
  check_finite("rrst", rrst, nresp * nrst);
  for (int i = 0; i < ndv; ++i)
    if (xlow[i] > xupp[i]) fail(kErrBounds, i + 1);
}

void check_initialised(bool initialised) {
  if (!initialised) fail(kErrNotInitialised, 0);
}

}  // namespace saopt::driver
