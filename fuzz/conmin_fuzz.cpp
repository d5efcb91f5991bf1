// Fuzz target: the embedded optimizer on its own, through its
// reverse-communication interface. The input chooses a random smooth problem
// (a quadratic objective, or a linear one, and quadratic or linear
// constraints, some marked linear) and every option: bounds or none, gradients
// from the caller or by differences, scaling, report levels 0 to 5, and the
// tolerances and limits, default or not. Checks: the run ends within a bound
// on its calls, every request is one the interface lists, and with bounds and
// finite answers the final design is finite and inside them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fault.h"
#include "conmin_harness.h"
#include "run_checks.h"

namespace {

using saopt::conmin::testing::Harness;

using saopt::fuzzing::fault;

// Uniform in [-1, 1).
double coefficient(std::uint64_t& s) {
  return double(saopt::reliability::splitmix(s) >> 11) * 0x1p-52 - 1.0;
}

// f(x) = c0 + sum b_i x_i + sum d_i x_i^2 + sum e_i x_i x_{i+1}, one per
// function; d = e = 0 for a linear function.
struct Function {
  double c0 = 0.0;
  std::vector<double> b, d, e;

  double value(const std::vector<double>& x) const {
    const std::size_t n = x.size();
    double v = c0;
    for (std::size_t i = 0; i < n; ++i)
      v += b[i] * x[i] + d[i] * x[i] * x[i] + e[i] * x[i] * x[(i + 1) % n];
    return v;
  }
  void gradient(const std::vector<double>& x, std::vector<double>& g) const {
    const std::size_t n = x.size();
    g.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      g[i] += b[i] + 2.0 * d[i] * x[i];
      g[i] += e[i] * x[(i + 1) % n];
      g[(i + 1) % n] += e[i] * x[i];
    }
  }
};

struct RandomProblem : saopt::conmin::testing::Problem {
  int n = 1;
  Function objective;
  std::vector<Function> constraints;
  int ndv() const override { return n; }
  int ncon() const override { return int(constraints.size()); }
  double f(const std::vector<double>& x) const override { return objective.value(x); }
  void df(const std::vector<double>& x, std::vector<double>& g) const override {
    objective.gradient(x, g);
  }
  double g(int j, const std::vector<double>& x) const override {
    return constraints[std::size_t(j - 1)].value(x);
  }
  void dg(int j, const std::vector<double>& x, std::vector<double>& g) const override {
    constraints[std::size_t(j - 1)].gradient(x, g);
  }
};

Function random_function(std::uint64_t& seed, int n, bool linear, double curvature,
                         double scale) {
  Function f;
  f.c0 = scale * coefficient(seed);
  for (int i = 0; i < n; ++i) {
    f.b.push_back(scale * coefficient(seed));
    f.d.push_back(linear ? 0.0 : scale * curvature * (1.1 + coefficient(seed)));
    f.e.push_back(linear ? 0.0 : scale * curvature * 0.1 * coefficient(seed));
  }
  return f;
}

// A real parameter: 0 (the default) or a value from a list.
double parameter(FuzzedDataProvider& in, std::initializer_list<double> values) {
  const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, values.size());
  return k == 0 ? 0.0 : *(values.begin() + std::ptrdiff_t(k - 1));
}

}  // namespace

// The optimizer has no fatal path of its own: any engine exit is a fault.
const char* const saopt::fuzzing::kTargetName = "saopt conmin fuzz";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  saopt::fuzzing::in_target = true;
  RandomProblem p;
  p.n = in.ConsumeIntegralInRange(1, 8);
  const int ncon = in.ConsumeIntegralInRange(0, 6);
  const bool linear_objective = in.ConsumeIntegralInRange(0, 5) == 0;
  std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
  const double scale = std::pow(10.0, in.ConsumeIntegralInRange(-4, 4));
  p.objective = random_function(seed, p.n, linear_objective, 1.0, scale);
  std::vector<int> linear_marks;
  for (int j = 0; j < ncon; ++j) {
    const bool linear = in.ConsumeBool();
    p.constraints.push_back(random_function(seed, p.n, linear, 1.0, 1.0));
    linear_marks.push_back(linear && in.ConsumeBool() ? 1 : 0);
  }

  Harness h(p.n, ncon);
  auto& cb = h.st.cb;
  cb.NSIDE = in.ConsumeIntegralInRange(0, 3) == 0 ? 0 : 1;
  cb.NFDG = in.ConsumeIntegralInRange(0, 2);
  cb.NSCAL = in.ConsumeIntegralInRange(0, 4) == 0 ? in.ConsumeIntegralInRange(-1, 3) : 0;
  cb.LINOBJ = linear_objective && in.ConsumeBool() ? 1 : 0;
  cb.IPRINT = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(1, 5) : 0;
  cb.ITMAX = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(1, 60) : 0;
  cb.ITRM = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(1, 5) : 0;
  cb.ICNDIR = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(1, 10) : 0;
  cb.DELFUN = parameter(in, {1e-3, 1e-6, 0.1});
  cb.DABFUN = parameter(in, {1e-3, 1e-8, 1.0});
  cb.FDCH = parameter(in, {1e-2, 1e-5});
  cb.FDCHM = parameter(in, {1e-3, 1e-8});
  cb.CT = parameter(in, {-0.1, -0.01, -0.5});
  cb.CTMIN = parameter(in, {0.004, 0.01});
  cb.CTL = parameter(in, {-0.01, -0.1});
  cb.CTLMIN = parameter(in, {0.001, 0.01});
  cb.ALPHAX = parameter(in, {0.1, 0.5, 0.01});
  cb.ABOBJ1 = parameter(in, {0.1, 0.5});
  cb.THETA = parameter(in, {1.0, 0.1, 5.0});
  cb.IENTRY = 0;
  for (int i = 0; i < p.n; ++i) {
    const double lo = -std::pow(10.0, in.ConsumeIntegralInRange(-2, 2));
    const double hi = std::pow(10.0, in.ConsumeIntegralInRange(-2, 2));
    h.vlb[std::size_t(i)] = lo;
    h.vub[std::size_t(i)] = hi;
    h.x[std::size_t(i)] = lo + in.ConsumeProbability<double>() * (hi - lo);
    h.scal[std::size_t(i)] = std::pow(10.0, in.ConsumeIntegralInRange(-2, 2));
  }
  for (int j = 0; j < ncon; ++j) h.isc[std::size_t(j)] = linear_marks[std::size_t(j)];

  // Iterations are bounded by ITMAX (default 10); each needs at most a few
  // hundred calls even with differences in 8 variables.
  constexpr int kMaxCalls = 100000;
  h.run(p, kMaxCalls);
  if (h.calls >= kMaxCalls) fault("no end after " + std::to_string(kMaxCalls) + " calls");
  for (const int e : h.entries)
    if (e < 1 || e > 5) fault("unknown re-entry point " + std::to_string(e));
  if (cb.NSIDE != 0) {
    for (int i = 0; i < p.n; ++i) {
      const double v = h.x[std::size_t(i)];
      if (!std::isfinite(v)) fault("variable " + std::to_string(i + 1) + " is not a number");
      const double lo = h.vlb[std::size_t(i)], hi = h.vub[std::size_t(i)];
      // The searches stop at a bound up to rounding of the move.
      const double slack = 1e-9 * (hi - lo);
      if (v < lo - slack || v > hi + slack)
        fault("variable " + std::to_string(i + 1) + " = " + saopt::reliability::exact(v) +
              " outside [" + saopt::reliability::exact(lo) + ", " +
              saopt::reliability::exact(hi) + "]");
    }
  }
  saopt::fuzzing::in_target = false;
  return 0;
}
