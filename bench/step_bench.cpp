// The engine's own time per optimization step (the host's analysis excluded)
// for ndv = 2, 5, 10, 20 and 39, with ncon = ndv and maxdes = 10 ndv, and the
// shares of that time spent in the fitting cycle, in the approximate problem
// and elsewhere.
//
// Method. A host runs a Rosenbrock chain with ndv constraints through the
// instance operations behind the entry points. Before each step of the
// approximation phase the work array and the instance are copied. The step
// itself is timed as a host sees it (one do_optimization call). The copy then
// replays that step operation by operation, in the driver's order, with the
// fitting cycle (scaling, fit_cycle, scaling back) and apxopt timed on their
// own: both work on exactly the state the real step met. The replay must
// propose the same design as the real step, bit for bit; the count of steps
// where it does is reported (replayed = steps). Each benchmark iteration is
// one whole run; its manual time is the run's median step time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include "approx/fit_cycle.h"
#include "conmin/apxopt.h"
#include "design/move_limits.h"
#include "design/objective.h"
#include "driver/convtest.h"
#include "driver/design_ops.h"
#include "driver/entry_ops.h"
#include "driver/init.h"
#include "driver/run_state.h"

namespace {

using saopt::InstanceId;
using saopt::RealVec;
using saopt::driver::RunState;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Rosenbrock chain, sum 100(x(i+1) - x(i)^2)^2 + (1 - x(i))^2, with ndv
// constraints on neighbouring pairs: x(j) x(j+1) <= 3 for odd j and
// x(j) + x(j+1) >= 0.6 for even j (cyclically). The start violates the first.
struct Chain {
  int ndv;
  std::vector<double> x, xlow, xupp, bound, target{0.0};
  std::vector<int> ctype;

  explicit Chain(int n) : ndv(n), x(n, 2.0), xlow(n, 0.1), xupp(n, 3.0) {
    for (int j = 1; j <= n; ++j) {
      bound.push_back(j % 2 == 1 ? 3.0 : 0.6);
      ctype.push_back(j % 2 == 1 ? 1 : -1);
    }
    ctype.push_back(0);
  }
  void analyse(const double* a, double* r) const {
    for (int j = 0; j < ndv; ++j) {
      const double u = a[j], v = a[(j + 1) % ndv];
      r[j] = j % 2 == 0 ? u * v : u + v;
    }
    double f = 0.0;
    for (int i = 0; i + 1 < ndv; ++i) {
      const double d = a[i + 1] - a[i] * a[i], e = 1.0 - a[i];
      f += 100.0 * d * d + e * e;
    }
    if (ndv == 1) f = (1.0 - a[0]) * (1.0 - a[0]);
    r[ndv] = f;
  }
};

struct StepTimes {
  double step, fit, apx;
  bool replayed;  // the replay proposed the real step's design
};

// One step replayed on copies of the work array and the instance, in the
// order of the driver's ordinary step, timing the fitting cycle and apxopt.
// Returns false when the step ends the run (nothing to compare).
bool replay(RunState& rs, std::vector<int>& work, Chain& c, std::vector<double>& resp,
            double& t_fit, double& t_apx, std::vector<double>& proposed) {
  namespace drv = saopt::driver;
  const drv::RunSizes z = drv::run_sizes(c.ndv, c.ndv, 0, rs.params.maxdes);
  const drv::RunBlocks b = drv::run_blocks(rs.tables, rs.handles, work.data(), z);
  std::vector<double> x(c.ndv);
  drv::Problem p;
  p.x = RealVec(x.data(), z.ndv);
  p.xlow = RealVec(c.xlow.data(), z.ndv);
  p.xupp = RealVec(c.xupp.data(), z.ndv);
  p.bound = RealVec(c.bound.data(), z.ncon);
  p.ctype = saopt::IntVec(c.ctype.data(), z.nresp);
  p.target = RealVec(c.target.data(), 0);
  p.ndv = z.ndv, p.ncon = z.ncon, p.nsys = 0, p.nresp = z.nresp, p.ncoeff = z.ncoeff;
  const drv::Settings s{rs.params.initstep, rs.params.maxdes,  rs.params.maxviol,
                        rs.params.relconv,  rs.params.absconv, z.maxfail,
                        drv::kReportUnit};
  drv::DriverState& st = rs.driver;
  const RealVec r(resp.data(), z.nresp);
  if (st.nfail > 0 || st.ndes < p.ndv + 1) return false;

  drv::record_design(b, p, r, st.ndes, st);

  const Clock::time_point f0 = Clock::now();
  st.nfit = std::min(st.ndes, p.ncoeff);
  drv::scale_designs(b, p.ndv, st.ndes, saopt::design::kScaleDivide);
  saopt::approx::fit_cycle(drv::fit_blocks(b, p), p.ndv, st.ndes, p.nresp,
                           drv::fit_settings(p, s, rs.id), st.nfit, st.ibest, st.irefit, rs.fit);
  drv::scale_designs(b, p.ndv, st.ndes, saopt::design::kScaleMultiply);
  t_fit = seconds(f0, Clock::now());

  ++st.ndes;
  if (st.ndes > s.maxdes) return false;
  saopt::copy(b.dvar.col(st.ndes == p.ndv + 2 ? 1 : st.ibest), b.dvar.col(st.ndes), p.ndv);
  saopt::approx::unscale_surfaces(b.coeff, b.dvscal, b.dvar.col(st.ndes), p.ndv, st.nfit,
                                  p.nresp);
  if (st.ndes > p.ndv + 2) {
    const double q = double(0.99f);
    for (int j = 1; j <= p.nresp; ++j) {
      const double e1 = std::fabs(r(j) - b.rspapp(j, 1)), e2 = std::fabs(r(j) - b.rspapp(j, 2));
      if (b.iapprx(j) == 1) {
        if (e2 < q * e1) b.iapprx(j) = 2;
      } else if (e1 < q * e2) {
        b.iapprx(j) = 1;
      }
    }
    if (drv::convtest(b.dvar, b.conval, st.obj, st.objprev, p.ncon, st.ndes, s.maxviol,
                      s.relconv, s.absconv, s.maxdes, p.ndv, p.xlow, p.xupp, 0.001,
                      rs.convergence) != 0)
      return false;
  }
  saopt::design::movlim(b.dvar, p.xlow, p.xupp, b.dvarla, b.dvarua, b.iactiv, b.dvmove, p.ndv,
                        st.ndes, 0.05);
  for (int i = 1; i <= p.ndv; ++i)
    if (b.dvarla.get(i) * b.dvarua.get(i) <= 0.0) b.iapprx.fill(1);

  const saopt::conmin::ApxBlocks ab{b.dvar,   b.dvarla, b.dvarua, b.conval, b.coeff, b.iapprx,
                                    b.rspapp, b.value,  b.wk,     b.iwk,    b.iactiv, b.fsphere};
  const saopt::conmin::ApxProblem ap{p.ndv,     p.ncon,    0,         p.nresp,   s.maxdes,
                                     p.bound,   p.target,  p.xlow,    p.xupp,    p.ctype,
                                     p.isense,  s.maxviol, s.relconv, s.absconv, s.iunit};
  const Clock::time_point a0 = Clock::now();
  const int status =
      saopt::conmin::apxopt(rs.conmin, rs.apx, ab, ap, st.ndes, st.nfit, st.obj, st.nfail);
  t_apx = seconds(a0, Clock::now());
  if (status != 0) return false;
  // Compared as handed to a host, inside the bounds (a no-op for a design
  // that lies inside them).
  for (int i = 1; i <= p.ndv; ++i)
    proposed[i - 1] = std::clamp(b.dvar.get(i, st.ndes), p.xlow.get(i), p.xupp.get(i));
  return true;
}

// One whole run; the times of its approximation-phase steps.
std::vector<StepTimes> run(int ndv, int& status) {
  Chain c(ndv);
  RunState rs(InstanceId::Primary);
  const int ncon = ndv, nsys = 0, maxdes = 10 * ndv;
  int nbytes = 0;
  // No objective test can pass with zero tolerances, so the run goes on while
  // the designs move.
  saopt::driver::size_query(rs, 0.001, 0.0, 0.0, 0.0, maxdes, ndv, ncon, nsys, &nbytes);
  std::vector<int> work(nbytes / 4, 0);
  int nrst = 0;
  double none = 0.0;
  saopt::driver::init_routine(rs, work.data(), int(work.size()), 0, c.x.data(), c.xlow.data(),
                              c.xupp.data(), c.bound.data(), c.ctype.data(), c.target.data(),
                              &none, &none, ndv, ncon, nsys, &nrst);
  std::vector<double> resp(ncon + 2), proposed(ndv);
  std::vector<StepTimes> times;
  int istat = 0, ifailed = 0;
  while (istat == 0) {
    c.analyse(c.x.data(), resp.data());
    const bool approximation = rs.driver.ndes >= ndv + 1;
    RunState copy = rs;
    std::vector<int> work_copy = work;
    std::vector<double> resp_copy = resp;

    const Clock::time_point t0 = Clock::now();
    saopt::driver::do_optimization(rs, work.data(), 0, c.x.data(), c.xlow.data(), c.xupp.data(),
                                   c.bound.data(), c.ctype.data(), c.target.data(), ndv, ncon,
                                   nsys, resp.data(), &istat, &ifailed, 0);
    const double t_step = seconds(t0, Clock::now());
    if (!approximation || istat != 0) continue;
    double t_fit = 0.0, t_apx = 0.0;
    const bool ok = replay(copy, work_copy, c, resp_copy, t_fit, t_apx, proposed) &&
                    std::memcmp(proposed.data(), c.x.data(), sizeof(double) * ndv) == 0;
    times.push_back({t_step, t_fit, t_apx, ok});
  }
  status = istat;
  return times;
}

struct Summary {
  double median = 0.0, fit = 0.0, apx = 0.0;
  int steps = 0, replayed = 0, status = 0;
};

void BM_Step(benchmark::State& state, Summary* out) {
  const int ndv = int(state.range(0));
  std::vector<double> medians, fit, apx, total;
  Summary s;
  for (auto _ : state) {
    const std::vector<StepTimes> times = run(ndv, s.status);
    std::vector<double> steps;
    double tf = 0.0, ta = 0.0, tt = 0.0;
    s.replayed = 0;
    for (const StepTimes& t : times) {
      steps.push_back(t.step);
      tf += t.fit, ta += t.apx, tt += t.step;
      s.replayed += t.replayed;
    }
    s.steps = int(times.size());
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const double median = steps.empty() ? 0.0 : steps[steps.size() / 2];
    state.SetIterationTime(median);
    medians.push_back(median);
    fit.push_back(tf), apx.push_back(ta), total.push_back(tt);
  }
  std::sort(medians.begin(), medians.end());
  s.median = medians[medians.size() / 2];
  double tf = 0.0, ta = 0.0, tt = 0.0;
  for (size_t i = 0; i < total.size(); ++i) tf += fit[i], ta += apx[i], tt += total[i];
  s.fit = tf / tt, s.apx = ta / tt;
  state.counters["fit_share"] = s.fit;
  state.counters["apx_share"] = s.apx;
  state.counters["steps"] = s.steps;
  state.counters["replayed"] = s.replayed;
  *out = s;
}

}  // namespace

int main(int argc, char** argv) {
  static const int sizes[] = {2, 5, 10, 20, 39};
  std::map<int, Summary> results;
  for (int ndv : sizes) {
    benchmark::RegisterBenchmark("BM_Step", BM_Step, &results[ndv])
        ->Arg(ndv)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(ndv >= 20 ? 3 : 10);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n ndv  ncon maxdes  status  steps  replayed  median step (us)  fitting cycle  "
              "approximate problem  elsewhere\n");
  for (const auto& [ndv, s] : results) {
    if (s.steps == 0) continue;
    std::printf("%4d  %4d  %5d  %6d  %5d  %8d  %16.1f  %12.1f%%  %18.1f%%  %8.1f%%\n", ndv,
                ndv, 10 * ndv, s.status, s.steps, s.replayed, s.median * 1e6, 100.0 * s.fit,
                100.0 * s.apx, 100.0 * (1.0 - s.fit - s.apx));
  }
  return 0;
}
