#include "driver/arguments.h"

#include <array>
#include <cmath>
#include <string_view>

#include "approx/indexing.h"
#include "base/engine_rules.h"
#include "driver/iterate.h"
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
constexpr int kErrRunEnded = 950;
constexpr int kErrStepNdv = 951;
constexpr int kErrStepNcon = 952;
constexpr int kErrStepNsys = 953;
constexpr int kErrMaxviol = 954;
constexpr int kErrRelconv = 955;
constexpr int kErrAbsconv = 956;
constexpr int kErrInitstep = 957;
constexpr int kErrFitTerms = 958;
static_assert(base::kMaxFitTerms == approx::kMaxPackedRows,
              "a fit's normal matrix has as many rows as terms, which the term numbering reaches");

[[noreturn]] void fail(int ierr, int value, std::string_view argument = " ", int second = 0) {
  const std::array<int, 2> ivals{value, second};
  report::fatalerr(ierr, ivals, "argchk", argument, kReportUnit);
}

void check_tolerance(int ierr, double v) {
  if (!std::isfinite(v) || v < 0.0) fail(ierr, 0);
}

// A step's size against the one initialisation laid the blocks out for.
void check_same(int ierr, int given, int initialised) {
  if (given != initialised) fail(ierr, given, " ", initialised);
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
  if (!base::fit_terms_fit(ndv, maxdes)) fail(kErrFitTerms, ndv, " ", maxdes);
}

void check_tolerances(double maxviol, double relconv, double absconv, double initstep) {
  check_tolerance(kErrMaxviol, maxviol);
  check_tolerance(kErrRelconv, relconv);
  check_tolerance(kErrAbsconv, absconv);
  if (!std::isfinite(initstep)) fail(kErrInitstep, 0);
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

void check_step(const ActiveRun& run, int ndv, int ncon, int nsys, int status) {
  if (run.phase == RunPhase::None) fail(kErrNotInitialised, 0);
  if (run.phase == RunPhase::Ended && status != kStatusStartUp) fail(kErrRunEnded, 0);
  check_same(kErrStepNdv, ndv, run.ndv);
  check_same(kErrStepNcon, ncon, run.ncon);
  check_same(kErrStepNsys, nsys, run.nsys);
}

}  // namespace saopt::driver
