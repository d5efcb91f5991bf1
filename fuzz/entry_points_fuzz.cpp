// Fuzz target: the input becomes one run (or two runs, one per instance, whose
// steps interleave), with problem sizes, bounds, response kinds, run
// parameters, an optional restart, and a sequence of responses with failed
// analyses, non-finite and extreme values. Every call is checked by HostRun.
// Inputs whose run would end the process by design are not generated: a
// failed first design, a restart count not below maxdes, maxdes = 0, or too
// small a work array.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "fault.h"
#include "run_checks.h"

namespace {

using saopt::reliability::EntryPoints;
using saopt::reliability::HostRun;
using saopt::reliability::Problem;
using saopt::reliability::splitmix;

using saopt::fuzzing::fault;

// Uniform in [-1, 1).
double coefficient(std::uint64_t& s) { return double(splitmix(s) >> 11) * 0x1p-52 - 1.0; }

double pick(FuzzedDataProvider& in, std::initializer_list<double> values) {
  const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, values.size() - 1);
  return *(values.begin() + std::ptrdiff_t(k));
}

double magnitude(FuzzedDataProvider& in, int lo_exp, int hi_exp) {
  const int e = in.ConsumeIntegralInRange(lo_exp, hi_exp);
  return in.ConsumeProbability<double>() * std::pow(10.0, e);
}

// Smooth responses: a quadratic in the variables mapped to [-1, 1], or a
// reciprocal-like bump, each with its own scale.
struct Model {
  int ndv = 0, nresp = 0;
  std::vector<double> mid, half, scale, coeff;
  std::vector<int> kind;

  std::vector<double> eval(const std::vector<double>& x) const {
    std::vector<double> u(static_cast<std::size_t>(ndv)), r(static_cast<std::size_t>(nresp));
    for (int i = 0; i < ndv; ++i)
      u[std::size_t(i)] = half[std::size_t(i)] > 0.0
                              ? (x[std::size_t(i)] - mid[std::size_t(i)]) / half[std::size_t(i)]
                              : 0.0;
    const std::size_t per = 1 + 3 * std::size_t(ndv);
    for (int j = 0; j < nresp; ++j) {
      const double* c = coeff.data() + per * std::size_t(j);
      double v = c[0];
      for (int i = 0; i < ndv; ++i) {
        const double ui = u[std::size_t(i)], un = u[std::size_t((i + 1) % ndv)];
        v += c[1 + 3 * i] * ui + c[2 + 3 * i] * ui * ui + c[3 + 3 * i] * ui * un;
      }
      if (kind[std::size_t(j)] == 1) v = 1.0 / (1.0 + v * v);
      r[std::size_t(j)] = scale[std::size_t(j)] * v;
    }
    return r;
  }
};

struct RunPlan {
  const EntryPoints* ep;
  Problem p;
  Model model;
  int extra_words = 0;
  int restart_steps = 0;  // analyses of an earlier run that become restart designs
};

RunPlan plan_run(FuzzedDataProvider& in, const EntryPoints& ep) {
  RunPlan r{&ep, {}, {}, 0, 0};
  Problem& p = r.p;
  p.ndv = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 3) : in.ConsumeIntegralInRange(1, 12);
  p.ncon = in.ConsumeIntegralInRange(0, 6);
  p.nsys = in.ConsumeIntegralInRange(0, 5) >= 4 ? in.ConsumeIntegralInRange(1, 3) : 0;
  p.maxdes = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(1, p.ndv + 2)
                                                  : p.ndv + 2 + in.ConsumeIntegralInRange(0, 40);
  p.maxviol = pick(in, {0.01, 0.0, 0.001, 0.1, 0.5, 1e-12});
  p.relconv = pick(in, {1e-3, 0.0, 1e-6, 0.1, 1.0});
  p.absconv = pick(in, {1e-3, 0.0, 1e-8, 0.1, 10.0});
  p.initstep = pick(in, {0.0, 0.1, -1.0, 0.5, 1.0, 2.0, 1e-9});
  p.isense = int(pick(in, {0.0, 1.0, -1.0, 2.0}));
  p.iprint = in.ConsumeIntegralInRange(0, 15) == 0 ? 1 : 0;

  for (int i = 0; i < p.ndv; ++i) {
    double lo = magnitude(in, -6, 6);
    if (in.ConsumeBool()) lo = -lo;
    const int shape = in.ConsumeIntegralInRange(0, 7);
    const double width =
        shape == 0 ? 0.0 : magnitude(in, -6, 6) + (shape == 1 ? 0.0 : std::abs(lo));
    double hi = lo + width;
    if (shape == 2) {  // a range around zero
      lo = -width;
      hi = width;
    }
    const int at = in.ConsumeIntegralInRange(0, 5);
    double x = at == 0 ? lo : at == 1 ? hi : lo + in.ConsumeProbability<double>() * (hi - lo);
    if (shape == 3 && lo <= 0.0 && hi >= 0.0) x = 0.0;
    x = std::min(std::max(x, lo), hi);
    p.xlow.push_back(lo);
    p.xupp.push_back(hi);
    p.x0.push_back(x);
  }
  for (int j = 0; j < p.nresp(); ++j) p.ctype.push_back(int(pick(in, {1.0, -1.0, 0.0, 2.0})));
  for (int j = 0; j < p.ncon; ++j) p.bound.push_back(pick(in, {1.0, 0.0, 5e-5, -2.0, 1e6, -1e-3}));
  for (int j = 0; j < p.nsys; ++j) p.target.push_back(pick(in, {1.0, 0.0, 1e-12, -3.0, 1e5}));

  Model& m = r.model;
  m.ndv = p.ndv;
  m.nresp = p.nresp();
  for (int i = 0; i < p.ndv; ++i) {
    m.mid.push_back(0.5 * (p.xlow[std::size_t(i)] + p.xupp[std::size_t(i)]));
    m.half.push_back(0.5 * (p.xupp[std::size_t(i)] - p.xlow[std::size_t(i)]));
  }
  std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
  for (int j = 0; j < m.nresp; ++j) {
    m.scale.push_back(std::pow(10.0, in.ConsumeIntegralInRange(-8, 8)));
    m.kind.push_back(in.ConsumeIntegralInRange(0, 4) == 0 ? 1 : 0);
    for (int k = 0; k < 1 + 3 * p.ndv; ++k) m.coeff.push_back(coefficient(seed));
  }
  r.extra_words = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(1, 64);
  // A restart from the analyses of an earlier run on the same problem; its
  // designs determine the fit the restart makes (a restart whose designs do
  // not is rejected by design, and so is one with nrst >= maxdes).
  bool ranges = true;
  for (int i = 0; i < p.ndv; ++i)
    ranges = ranges && p.xupp[std::size_t(i)] > p.xlow[std::size_t(i)];
  if (ranges && p.maxdes >= 2 && in.ConsumeIntegralInRange(0, 3) == 0)
    r.restart_steps = in.ConsumeIntegralInRange(1, p.maxdes - 1);
  return r;
}

// The responses the host reports for design x: the model, changed as the
// input says.
struct Answer {
  std::vector<double> resp;
  bool failed = false;
};

Answer answer(FuzzedDataProvider& in, const RunPlan& plan, const HostRun& run) {
  Answer a{plan.model.eval(run.x()), false};
  if (in.remaining_bytes() == 0) return a;
  const int op = in.ConsumeIntegralInRange(0, 15);
  const std::size_t j = in.ConsumeIntegralInRange<std::size_t>(0, a.resp.size() - 1);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (op) {
    case 10:
      a.failed = run.may_fail();
      break;
    case 11:
      if (run.may_fail()) a.resp[j] = std::numeric_limits<double>::quiet_NaN();
      break;
    case 12:
      if (run.may_fail()) a.resp[j] = in.ConsumeBool() ? kInf : -kInf;
      break;
    case 13:
      a.resp[j] =
          pick(in, {1e300, -1e300, 1e-300, -1e-300, 0.0, -0.0, 4.9e-324,
                    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()});
      break;
    case 14: {
      const double v = in.ConsumeFloatingPoint<double>();
      if (std::isfinite(v) || run.may_fail()) a.resp[j] = v;
      break;
    }
    case 15:
      for (double& v : a.resp) v *= 1e150;
      if (!saopt::reliability::finite_all(a.resp) && !run.may_fail())
        a.resp = plan.model.eval(run.x());
      break;
    default:
      break;
  }
  return a;
}

// SAOPT_FUZZ_TRACE=1 writes the problem and every step to standard error, to
// turn a crashing input into a reproducer.
bool tracing() {
  static const bool on = std::getenv("SAOPT_FUZZ_TRACE") != nullptr;
  return on;
}

void trace_vector(const char* what, const std::vector<double>& v) {
  std::fprintf(stderr, "  %s", what);
  for (const double d : v) std::fprintf(stderr, " %.17g", d);
  std::fprintf(stderr, "\n");
}

void trace_problem(const RunPlan& plan) {
  const Problem& p = plan.p;
  std::fprintf(stderr,
               "run on %s: ndv %d ncon %d nsys %d maxdes %d maxviol %.17g relconv %.17g "
               "absconv %.17g initstep %.17g isense %d iprint %d extra %d restart %d\n",
               plan.ep->name, p.ndv, p.ncon, p.nsys, p.maxdes, p.maxviol, p.relconv, p.absconv,
               p.initstep, p.isense, p.iprint, plan.extra_words, plan.restart_steps);
  trace_vector("x0", p.x0);
  trace_vector("xlow", p.xlow);
  trace_vector("xupp", p.xupp);
  trace_vector("bound", p.bound);
  trace_vector("target", p.target);
  std::fprintf(stderr, "  ctype");
  for (const int c : p.ctype) std::fprintf(stderr, " %d", c);
  std::fprintf(stderr, "\n");
}

void check(const std::string& e) {
  if (!e.empty()) fault(e);
}

// Whether restart designs 1..nrst-1 determine the surfaces' linear term in
// the first variable, without which a restart of nrst >= ndv + 2 designs ends
// with 939: its pivot is about w (dz)^2 for a spread dz of the scaled first
// variable and weights w >= 0.01, far above the threshold 1e-8 once dz >= 0.01.
bool determines_a_fit(const std::vector<double>& xrst, int nrst, int ndv) {
  if (nrst < ndv + 2) return true;  // no fit is made
  const double x1 = xrst[0], scale = x1 != 0.0 ? std::fabs(x1) : 1.0;
  double spread = 0.0;
  for (int d = 1; d < nrst - 1; ++d)
    spread = std::max(spread, std::fabs(xrst[std::size_t(d) * std::size_t(ndv)] - x1) / scale);
  return spread >= 1e-2;
}

// The restart designs a run starts from (none: a fresh run).
void trace_start(const RunPlan& plan, const std::vector<double>& xrst,
                 const std::vector<double>& rrst, int nrst) {
  if (!tracing()) return;
  std::fprintf(stderr, "start on %s: nrst %d\n", plan.ep->name, nrst);
  const std::size_t n = std::size_t(plan.p.ndv), m = std::size_t(plan.p.nresp());
  for (std::size_t d = 0; d < std::size_t(nrst); ++d) {
    trace_vector("xrst", std::vector<double>(xrst.begin() + std::ptrdiff_t(d * n),
                                             xrst.begin() + std::ptrdiff_t((d + 1) * n)));
    trace_vector("rrst", std::vector<double>(rrst.begin() + std::ptrdiff_t(d * m),
                                             rrst.begin() + std::ptrdiff_t((d + 1) * m)));
  }
}

// Restart data from the first analyses of a fresh run on the same problem.
void start(RunPlan& plan, HostRun& run) {
  if (plan.restart_steps == 0) {
    trace_start(plan, {}, {}, 0);
    check(run.start(plan.extra_words));
    return;
  }
  HostRun earlier(*plan.ep, plan.p);
  check(earlier.start());
  std::vector<double> xrst, rrst;
  int nrst = 0;
  while (!earlier.ended() && nrst < plan.restart_steps) {
    const std::vector<double> r = plan.model.eval(earlier.x());
    if (!saopt::reliability::finite_all(r)) break;
    xrst.insert(xrst.end(), earlier.x().begin(), earlier.x().end());
    rrst.insert(rrst.end(), r.begin(), r.end());
    ++nrst;
    check(earlier.step(r, false));
  }
  if (!determines_a_fit(xrst, nrst, plan.p.ndv)) {
    trace_start(plan, {}, {}, 0);
    check(run.start(plan.extra_words));  // the restart would end with 939 by design
    return;
  }
  trace_start(plan, xrst, rrst, nrst);
  check(run.start(plan.extra_words, nrst, xrst, rrst));
}

}  // namespace

// An unscreened fatal error is a fault (fault.h).
const char* const saopt::fuzzing::kTargetName = "saopt fuzz";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  saopt::fuzzing::in_target = true;
  using saopt::reliability::kPrimary;
  using saopt::reliability::kSecondary;

  const bool two = in.ConsumeBool();
  std::vector<RunPlan> plans;
  plans.push_back(plan_run(in, two || in.ConsumeBool() ? kPrimary : kSecondary));
  if (two) plans.push_back(plan_run(in, kSecondary));
  std::vector<HostRun> runs;
  runs.reserve(plans.size());
  for (RunPlan& plan : plans) {
    if (tracing()) trace_problem(plan);
    runs.emplace_back(*plan.ep, plan.p);
    start(plan, runs.back());
  }
  for (;;) {
    std::size_t k = 0;
    if (runs.size() == 2) {
      if (runs[0].ended() && runs[1].ended()) break;
      k = runs[0].ended() ? 1 : runs[1].ended() ? 0 : std::size_t(in.ConsumeBool());
    } else if (runs[0].ended()) {
      break;
    }
    // Now and then a size query for another problem comes in between.
    if (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange(0, 31) == 0) {
      const RunPlan other = plan_run(in, *plans[k].ep);
      if (tracing()) {
        const Problem& q = other.p;
        std::fprintf(stderr,
                     "query on %s: ndv %d ncon %d nsys %d maxdes %d maxviol %.17g relconv %.17g "
                     "absconv %.17g initstep %.17g\n",
                     plans[k].ep->name, q.ndv, q.ncon, q.nsys, q.maxdes, q.maxviol, q.relconv,
                     q.absconv, q.initstep);
      }
      check(runs[k].query_sizes(other.p));
    }
    const Answer a = answer(in, plans[k], runs[k]);
    if (tracing()) {
      std::fprintf(stderr, "step on %s%s\n", plans[k].ep->name, a.failed ? ": failed" : "");
      trace_vector("x", runs[k].x());
      trace_vector("resp", a.resp);
    }
    check(runs[k].step(a.resp, a.failed));
  }
  saopt::fuzzing::in_target = false;
  return 0;
}
