// Fuzz target: the solver's C interface. The input becomes a problem (sizes,
// bounds up to the largest doubles, constraint kinds, bounds and scales,
// targets, sense and options, valid or not) and a response model (smooth
// values of any magnitude, with failures, NaN, infinities and values near the
// largest double at designs picked by their bits). The problem is solved by a
// serial host, by a host that tells its outstanding analyses in a random
// order, and by a host that resumes from the serial solve's first analyses;
// tests/support/solver_session.cpp checks every promise on every design and
// at the end, and compares the hosts. The engine is linked in statically, so
// that an engine exit is caught by the exit guard.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>

#include "fault.h"
#include "solver_session.h"

namespace {

using saopt::testing::SolveSpec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class T>
T pick(FuzzedDataProvider& in, std::initializer_list<T> values) {
  const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, values.size() - 1);
  return *(values.begin() + std::ptrdiff_t(k));
}

double magnitude(FuzzedDataProvider& in, int lo_exp, int hi_exp) {
  const int e = in.ConsumeIntegralInRange(lo_exp, hi_exp);
  return in.ConsumeProbability<double>() * std::pow(10.0, e);
}

void bounds(FuzzedDataProvider& in, double& lo, double& hi, double& x0) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1: {  // an ordinary range
      lo = magnitude(in, -6, 6) * (in.ConsumeBool() ? -1.0 : 1.0);
      hi = lo + magnitude(in, -6, 6) + 1e-9;
      break;
    }
    case 2: {  // around zero
      hi = magnitude(in, -6, 6) + 1e-9;
      lo = -hi;
      break;
    }
    case 3:  // both ends near the largest double: the range may overflow
      lo = -in.ConsumeProbability<double>() * DBL_MAX;
      hi = in.ConsumeProbability<double>() * DBL_MAX;
      break;
    case 4:  // a finite range at the top of the doubles
      lo = pick(in, {1e308, -DBL_MAX, 8e307, -1.7e308});
      hi = lo < 0 ? lo + pick(in, {1e308, 5e307, 1.0}) : DBL_MAX;
      break;
    case 5: {  // a few ulps wide
      lo = magnitude(in, -300, 300) * (in.ConsumeBool() ? -1.0 : 1.0);
      hi = lo;
      for (int k = in.ConsumeIntegralInRange(1, 4); k > 0; --k) hi = std::nextafter(hi, kInf);
      break;
    }
    case 6:  // denormal
      lo = pick(in, {0.0, -1e-310, 5e-324});
      hi = lo + pick(in, {1e-310, 1e-320, 1e-300});
      break;
    case 7:  // a large offset
      lo = pick(in, {1e300, -1e300, 1e200});
      hi = lo + std::fabs(lo) * pick(in, {1e-10, 1e-15, 1.0});
      break;
    case 8:  // fixed, reversed, one-sided or not numbers
      lo = pick(in, {1.0, 0.0, kNaN, -kInf, kInf});
      hi = pick(in, {1.0, -1.0, kInf, kNaN, -kInf});
      break;
    default:
      lo = 0.0;
      hi = 1.0;
      break;
  }
  const int at = in.ConsumeIntegralInRange(0, 7);
  const double range = hi - lo;
  x0 = at == 0 ? lo : at == 1 ? hi : at == 2 ? 0.5 * lo + 0.5 * hi
       : std::isfinite(range) ? lo + in.ConsumeProbability<double>() * range : 0.0;
  if (at == 7 && in.ConsumeIntegralInRange(0, 7) == 0) x0 = hi + 1.0;  // outside: moved onto its bound
  else if (x0 < lo) x0 = lo;
  else if (x0 > hi) x0 = hi;
}

SolveSpec plan(FuzzedDataProvider& in) {
  SolveSpec s;
  s.ndv = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 2) : in.ConsumeIntegralInRange(1, 6);
  s.ncon = in.ConsumeIntegralInRange(0, 4);
  s.nsys = in.ConsumeIntegralInRange(0, 5) >= 4 ? in.ConsumeIntegralInRange(1, 3) : 0;
  for (int i = 0; i < s.ndv; ++i) {
    double lo, hi, x0;
    bounds(in, lo, hi, x0);
    s.xlow.push_back(lo);
    s.xupp.push_back(hi);
    s.x0.push_back(x0);
  }
  for (int i = 0; i < s.ncon; ++i) {
    saopt::testing::ConstraintSpec c;
    c.kind = pick(in, {1, -1, 0, 1, -1, 1, 2, 3});
    c.bound = in.ConsumeIntegralInRange(0, 3) == 0
                  ? magnitude(in, -12, 12) * (in.ConsumeBool() ? -1.0 : 1.0)
                  : pick(in, {0.0, 0.0, 1e-5, -1e-5, 1.0, -2.0, 0.5, 1e300, -1e300, 1e-300});
    c.scale = pick(in, {0.0, 0.0, 0.0, -1.0, 0.5, 1e-300, 1e300, 1.0, 1e-3, 7.0});
    if (in.ConsumeIntegralInRange(0, 63) == 0) c.bound = kNaN;
    if (in.ConsumeIntegralInRange(0, 63) == 0) c.scale = kInf;
    s.cons.push_back(c);
  }
  for (int j = 0; j < s.nsys; ++j)
    s.target.push_back(pick(in, {1.0, 0.0, 1e-12, -3.0, 1e300, 2e-5}));
  if (s.nsys > 0 && in.ConsumeIntegralInRange(0, 63) == 0) s.target[0] = kNaN;
  s.maximize = in.ConsumeIntegralInRange(0, 3) == 0;

  for (int k = in.ConsumeIntegralInRange(0, 5); k > 0; --k) {
    switch (in.ConsumeIntegralInRange(0, 13)) {
      case 0: s.options.emplace_back("maxviol", pick(in, {1e-4, 0.0, 0.01, 0.5, -1.0, kNaN, 1e300})); break;
      case 1: s.options.emplace_back("relconv", pick(in, {1e-4, 0.0, 1e-8, 0.1, -1.0, kInf})); break;
      case 2: s.options.emplace_back("absconv", pick(in, {1e-4, 0.0, 1e-8, 10.0, -1e-3})); break;
      case 3: s.options.emplace_back("initstep", pick(in, {0.0, 0.1, -1.0, 1.0, 2.0, 1e-9, kNaN})); break;
      case 4:
        s.options.emplace_back("maxdes", pick(in, {double(s.ndv + 2), double(s.ndv + 1), double(s.ndv + 3),
                                                   10.0, 50.0, 1001.0, 1e9, 2.5, 0.0}));
        break;
      case 5: s.options.emplace_back("max_failures", pick(in, {1.0, 2.0, 3.0, 10.0, 0.0, -1.0})); break;
      case 6: s.options.emplace_back("continuation", pick(in, {0.0, 1.0, 2.0})); break;
      case 7: s.options.emplace_back("iprint", pick(in, {0.0, 1.0})); break;
      case 8: s.options.emplace_back("instance", pick(in, {-1.0, 0.0, 1.0, 2.0})); break;
      case 9: s.options.emplace_back("restart", pick(in, {0.0, 1.0})); break;
      case 10: s.options.emplace_back("instance_wait", pick(in, {0.0, 0.5, -1.0, kInf, kNaN})); break;
      case 11: s.options.emplace_back("max_analyses", pick(in, {1.0, 2.0, 5.0, 0.0, 1e12})); break;
      case 12: s.options.emplace_back("parallel", pick(in, {2.0, 3.0, 4.0, 8.0, 1.0, 0.0, 1025.0})); break;
      default: s.options.emplace_back("maxiter", 5.0); break;
    }
  }
  // A bounded budget keeps every input short.
  s.options.emplace_back("max_analyses", double(pick(in, {s.ndv + 2, 12, 25, 45, 70})));

  s.model.seed = in.ConsumeIntegral<std::uint64_t>();
  s.model.fault_permille = pick(in, {0, 0, 0, 20, 100, 300, 900});
  const int nresp = s.ncon + (s.nsys > 0 ? s.nsys : 1);
  for (int j = 0; j < nresp; ++j)
    s.model.scale.push_back(in.ConsumeIntegralInRange(0, 3) == 0
                                ? pick(in, {1e-8, 1e8, 1e300, 1e307, 5e307, 1e-300})
                                : 1.0);
  return s;
}

// The problem, for SAOPT_FUZZ_TRACE.
void trace(const SolveSpec& s) {
  std::fprintf(stderr, "ndv %d ncon %d nsys %d maximize %d seed %llu faults %d/1000\n", s.ndv, s.ncon,
               s.nsys, int(s.maximize), static_cast<unsigned long long>(s.model.seed),
               s.model.fault_permille);
  for (int i = 0; i < s.ndv; ++i)
    std::fprintf(stderr, "  x%d %.17g in [%.17g, %.17g]\n", i, s.x0[i], s.xlow[i], s.xupp[i]);
  for (const auto& c : s.cons) std::fprintf(stderr, "  constraint kind %d bound %.17g scale %.17g\n", c.kind, c.bound, c.scale);
  for (double t : s.target) std::fprintf(stderr, "  target %.17g\n", t);
  for (double m : s.model.scale) std::fprintf(stderr, "  response scale %.17g\n", m);
  for (const auto& [name, value] : s.options) std::fprintf(stderr, "  option %s %.17g\n", name.c_str(), value);
}

}  // namespace

const char* const saopt::fuzzing::kTargetName = "saopt_solver_fuzz";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  saopt::fuzzing::in_target = true;
  saopt::testing::Session session([](const std::string& what) { saopt::fuzzing::fault(what); });

  if (in.ConsumeIntegralInRange(0, 15) == 0) {
    const int extreme[] = {INT_MAX, INT_MIN, 0, -1, 1, 178, 179, 8190, 16380, 1000000};
    for (int k = 0; k < 3; ++k)
      session.sizes(extreme[in.ConsumeIntegralInRange(0, 9)], extreme[in.ConsumeIntegralInRange(0, 9)],
                    extreme[in.ConsumeIntegralInRange(0, 9)]);
  }
  const SolveSpec s = plan(in);
  const std::uint64_t order = in.ConsumeIntegral<std::uint64_t>();
  const std::uint32_t cut = in.ConsumeIntegral<std::uint32_t>();
  if (std::getenv("SAOPT_FUZZ_TRACE") != nullptr) trace(s);

  const saopt::testing::SolveRecord serial = session.serial(s);
  if (serial.accepted) {
    session.random_order(s, order, serial);
    bool restart = false;
    for (const auto& [name, value] : s.options)
      if (name == "restart" && (value == 0.0 || value == 1.0)) restart = value == 1.0;
    // A resume gives back analyses in their order; option restart instead
    // starts a new solve from them.
    if (!restart && serial.told.size() >= 2)
      session.resumed(s, 1 + int(cut % std::uint32_t(serial.told.size() - 1)), serial);
  }
  saopt::fuzzing::in_target = false;
  return 0;
}
