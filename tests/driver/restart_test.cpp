// Restarts from designs analysed before: the designs loaded at start-up, the
// start columns and predictions, the first design proposed after them, the
// run's optimum, the tolerance made absolute once, and the restart errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "driver/entry_ops.h"
#include "driver/init.h"
#include "driver/run_state.h"
#include "report/fatal.h"

namespace saopt::driver {
namespace {

using Design = std::vector<double>;

constexpr Word kHostFill = 0x3C3C3C3C;

// A problem with its host arrays; responses (constraints..., objective).
struct Problem2 {
  int ndv = 2, ncon = 1;
  Design x0{1.0, 1.0}, lo{0.1, 0.1}, hi{10.0, 10.0};
  std::vector<double> bound{4.0};
  std::vector<int> ctype{1, 0};
  // Minimise (x1 - 3)^2 + (x2 - 2)^2 subject to x1 + x2 <= 4: optimum (2.5, 1.5), 0.5.
  std::vector<double> responses(const Design& x) const {
    const double a = x[0] - 3.0, b = x[1] - 2.0;
    return {x[0] + x[1], a * a + b * b};
  }
};

// One engine instance driven as a host drives it.
struct Host {
  Host(const Problem2& pr, int maxdes_, const Design& start) : p(pr), maxdes(maxdes_), x(start) {
    int nbytes = 0;
    size_query(*rs, 0.01, 0.001, 0.001, 0.0, maxdes, p.ndv, p.ncon, 0, &nbytes);
    iwork.assign(std::size_t(nbytes / 4), kHostFill);
  }
  // Initialisation with restart designs (columns of xrst and rrst).
  void init(const std::vector<Design>& designs = {},
            const std::vector<std::vector<double>>& resps = {}) {
    std::vector<double> xrst{0.0}, rrst{0.0};
    if (!designs.empty()) {
      xrst.clear();
      rrst.clear();
      for (const Design& d : designs) xrst.insert(xrst.end(), d.begin(), d.end());
      for (const auto& r : resps) rrst.insert(rrst.end(), r.begin(), r.end());
    }
    nrst = int(designs.size());
    double none = 0.0;
    init_routine(*rs, iwork.data(), int(iwork.size()), 0, x.data(), p.lo.data(), p.hi.data(),
                 p.bound.data(), p.ctype.data(), &none, xrst.data(), rrst.data(), p.ndv, p.ncon,
                 0, &nrst);
  }
  int step(std::vector<double> resp, int iprint = 0) {
    int istat = 0, ifailed = 0;
    double none = 0.0;
    do_optimization(*rs, iwork.data(), 0, x.data(), p.lo.data(), p.hi.data(), p.bound.data(),
                    p.ctype.data(), &none, p.ndv, p.ncon, 0, resp.data(), &istat, &ifailed,
                    iprint);
    return istat;
  }
  RunBlocks blocks() {
    return run_blocks(rs->tables, rs->handles, iwork.data(), run_sizes(p.ndv, p.ncon, 0, maxdes));
  }
  Design column(int j) {
    const RunBlocks b = blocks();
    Design d;
    for (int i = 1; i <= p.ndv; ++i) d.push_back(b.dvar(i, j));
    return d;
  }

  Problem2 p;
  int maxdes;
  Design x;
  int nrst = 0;
  std::vector<Word> iwork;
  std::unique_ptr<RunState> rs = std::make_unique<RunState>(InstanceId::Primary);
};

// A run to its end: the designs proposed (the first is the one analysed
// first) and the final status.
struct History {
  std::vector<Design> designs;
  std::vector<std::vector<double>> responses;
  int status = 0;
};

History run_to_end(Host& h, const Design& first, int limit = 60) {
  History run;
  Design x = first;
  for (int n = 0; n < limit && run.status == 0; ++n) {
    run.designs.push_back(x);
    run.responses.push_back(h.p.responses(x));
    run.status = h.step(run.responses.back());
    x = h.x;
  }
  return run;
}

// The first k designs and responses of a run.
std::vector<Design> first(const std::vector<Design>& all, int k) {
  return std::vector<Design>(all.begin(), all.begin() + k);
}

// A run stopped after k analyses is restarted in a fresh instance from its
// designs and responses; the host analyses design k first.
TEST(Restart, RestartedRunContinuesAndReachesTheSameOptimum) {
  const Problem2 pr;
  const int ndv = pr.ndv;
  Host whole_host(pr, 40, pr.x0);
  whole_host.init();
  const History whole = run_to_end(whole_host, pr.x0);
  ASSERT_EQ(whole.status, 1);
  ASSERT_GE(int(whole.designs.size()), 9);
  // The tolerance the uninterrupted run converged with, absolute.
  const double fwhole = whole.responses.back()[1];
  const double tol = std::max(0.001 * std::fabs(whole.responses[0][1]), 0.001 * std::fabs(fwhole));

  for (int k : {1, 2, 4, 6, 8}) {
    SCOPED_TRACE(::testing::Message() << "k = " << k);
    Host h(pr, 40, pr.x0);
    h.init(first(whole.designs, k), first(whole.responses, k));
    EXPECT_EQ(h.nrst, 0);
    EXPECT_EQ(h.x, pr.x0);
    const Design designk = whole.designs[std::size_t(k - 1)];
    ASSERT_EQ(h.step(pr.responses(designk)), 0);
    const Design proposed = h.x;
    if (k <= ndv) {
      // The initial designs go on from design k + 1, perturbing design 1.
      for (int d = k + 1; d <= ndv + 1; ++d) {
        EXPECT_EQ(h.x, whole.designs[std::size_t(d - 1)]) << "design " << d;
        if (d <= ndv) {
          ASSERT_EQ(h.step(pr.responses(h.x)), 0);
        }
      }
    } else {
      // The first approximate problem starts from design k: the proposal lies
      // in its move-limit box, 20 % of each value, and improves on it.
      for (int v = 0; v < ndv; ++v)
        EXPECT_LE(std::fabs(proposed[std::size_t(v)] - designk[std::size_t(v)]),
                  0.2 * std::fabs(designk[std::size_t(v)]) * (1.0 + 1.0E-12));
      EXPECT_NE(proposed, designk);
      EXPECT_LT(pr.responses(proposed)[1], pr.responses(designk)[1] + tol);
    }
    const History rest = run_to_end(h, h.x);
    EXPECT_EQ(rest.status, 1);
    const Design& last = rest.designs.back();
    EXPECT_NEAR(rest.responses.back()[1], fwhole, tol);
    EXPECT_LE(rest.responses.back()[0], pr.bound[0] * 1.01);
    EXPECT_NEAR(last[0], 2.5, 0.02);
    EXPECT_NEAR(last[1], 1.5, 0.02);
  }
}

// Restart designs of a host's own choosing, the last far from the others and
// from the optimum: the first approximate problem starts from it, not from the
// best design, and its proposal is the corner of design 7's move-limit box
// nearest the optimum (the fit of a quadratic to seven designs is exact).
TEST(Restart, FirstApproximateProblemStartsFromTheLastRestartDesign) {
  const Problem2 pr;
  const std::vector<Design> designs{{1.0, 1.0}, {3.0, 1.0}, {1.0, 3.0}, {3.0, 3.0},
                                    {2.0, 2.5}, {4.0, 2.0}, {8.0, 8.0}};
  std::vector<std::vector<double>> resps;
  for (const Design& d : designs) resps.push_back(pr.responses(d));
  Host h(pr, 20, pr.x0);
  h.init(designs, resps);
  ASSERT_EQ(h.step(resps.back()), 0);
  // Each variable moves down by a factor F of 20 % of its value, F = 0.95
  // for one variable and 1.0 for the other.
  std::vector<double> factors;
  for (int v = 0; v < 2; ++v) factors.push_back((8.0 - h.x[std::size_t(v)]) / (0.2 * 8.0));
  std::sort(factors.begin(), factors.end());
  EXPECT_NEAR(factors[0], 0.95, 1.0E-6);
  EXPECT_NEAR(factors[1], 1.0, 1.0E-6);
}

// What the restart leaves in the design history before the first step.
TEST(Restart, LoadedDesignsStartColumnsAndPredictions) {
  const Problem2 pr;
  const Design host_x{5.0, 5.0};

  {
    SCOPED_TRACE("two restart designs: no fit, the initial designs go on");
    const std::vector<Design> designs{{1.0, 2.0}, {1.3, 2.0}};
    Host h(pr, 20, host_x);
    h.init(designs, {pr.responses(designs[0]), pr.responses(designs[1])});
    EXPECT_EQ(h.nrst, 0);
    EXPECT_EQ(h.rs->driver.ndes, 2);
    EXPECT_EQ(h.column(1), designs[0]);
    EXPECT_EQ(h.column(2), designs[1]);
    EXPECT_EQ(h.column(3), designs[1]);
    EXPECT_EQ(h.column(4), host_x);
    const RunBlocks b = h.blocks();
    for (int i = 1; i <= 2; ++i)
      EXPECT_EQ(b.histry(1, i), pr.responses(designs[std::size_t(i - 1)])[1]) << "design " << i;
    EXPECT_EQ(h.iwork[std::size_t(h.rs->tables.start(h.rs->handles.coeff) - 1)], kHostFill)
        << "no fit is made";
    ASSERT_EQ(h.step(pr.responses(designs[1])), 0);
    const double g = designs[0][1];  // variable 2 of design 1, stepped by 1.1 x 20 %
    EXPECT_EQ(h.x, (Design{designs[0][0], g + 1.1 * (0.2 * g)}));
  }
  {
    SCOPED_TRACE("four restart designs: a plane through designs 1 to 3, predicted at design 4");
    const std::vector<Design> designs{{1.0, 1.0}, {2.0, 1.0}, {1.0, 3.0}, {2.5, 2.0}};
    std::vector<std::vector<double>> resps;
    for (const Design& d : designs) resps.push_back(pr.responses(d));
    Host h(pr, 20, host_x);
    h.init(designs, resps);
    EXPECT_EQ(h.nrst, 0);
    EXPECT_EQ(h.rs->driver.ndes, 4);
    EXPECT_EQ(h.rs->driver.nfit, 3);
    EXPECT_EQ(h.column(5), designs[3]);
    // The plane a + b u + c w through three points (u, w, f), at (u4, w4).
    const auto plane_at = [](const double u[3], const double w[3], const double f[3], double u4,
                             double w4) {
      const double det = (u[1] - u[0]) * (w[2] - w[0]) - (u[2] - u[0]) * (w[1] - w[0]);
      const double b = ((f[1] - f[0]) * (w[2] - w[0]) - (f[2] - f[0]) * (w[1] - w[0])) / det;
      const double c = ((u[1] - u[0]) * (f[2] - f[0]) - (u[2] - u[0]) * (f[1] - f[0])) / det;
      return f[0] + b * (u4 - u[0]) + c * (w4 - w[0]);
    };
    const RunBlocks b = h.blocks();
    for (int j = 1; j <= 2; ++j) {
      double u[3], w[3], ru[3], rw[3], f[3];
      for (int i = 0; i < 3; ++i) {
        u[i] = designs[std::size_t(i)][0];
        w[i] = designs[std::size_t(i)][1];
        ru[i] = 1.0 / u[i];
        rw[i] = 1.0 / w[i];
        f[i] = resps[std::size_t(i)][std::size_t(j - 1)];
      }
      const double direct = plane_at(u, w, f, 2.5, 2.0);
      const double reciprocal = plane_at(ru, rw, f, 1.0 / 2.5, 1.0 / 2.0);
      EXPECT_NEAR(b.rspapp(j, 1), direct, 1.0E-10 * std::fabs(direct)) << "response " << j;
      EXPECT_NEAR(b.rspapp(j, 2), reciprocal, 1.0E-10 * std::fabs(reciprocal)) << "response " << j;
    }
    EXPECT_NEAR(b.rspapp(1, 1), 4.5, 1.0E-12);  // the linear constraint is predicted exactly
  }
}

// absconv becomes absolute once: at the start-up of a restart with one
// design, or at the first step of a fresh run; never at both.
TEST(Restart, AbsoluteToleranceIsConvertedOnce) {
  const Problem2 pr;
  const double obj1 = pr.responses(pr.x0)[1];
  const double absolute = std::fabs(obj1) * 0.001;
  for (int nrst : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "nrst = " << nrst);
    Host h(pr, 40, pr.x0);
    if (nrst == 0) {
      h.init();
    } else {
      h.init({pr.x0}, {pr.responses(pr.x0)});
    }
    EXPECT_EQ(h.rs->run.params.absconv, nrst == 0 ? 0.001 : absolute);
    int istat = h.step(pr.responses(pr.x0));
    EXPECT_EQ(h.rs->run.params.absconv, absolute);
    std::string out;
    for (int n = 0; n < 60 && istat == 0; ++n) {
      const std::vector<double> r = pr.responses(h.x);
      out = saopt::testing::capture_stdout([&] { istat = h.step(r, 1); });
    }
    ASSERT_EQ(istat, 1);
    // obj1 = 5: 5.000E-03, where a second conversion would print 2.500E-02.
    EXPECT_NE(out.find("\n                 ABSOLUTE CONVERGNCE PARAMETER: 5.000E-03\n"),
              std::string::npos)
        << out;
  }
}

const std::string kBanner =
    "              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n";

// Restart designs as many as the design limit, or more.
SAOPT_CHILD_CASE(restart_at_design_limit) {
  const int extra = std::stoi(std::string(saopt::testing::child_argument()));
  const Problem2 pr;
  const int maxdes = 5;
  std::vector<Design> designs;
  std::vector<std::vector<double>> resps;
  for (int i = 0; i < maxdes + extra; ++i) {
    designs.push_back({1.0 + 0.1 * i, 1.0 + 0.2 * i * i});
    resps.push_back(pr.responses(designs.back()));
  }
  Host h(pr, maxdes, pr.x0);
  h.init(designs, resps);
  std::printf("initialisation returned\n");
}

TEST(Restart, TooManyRestartDesignsAreFatal) {
  for (const char* extra : {"0", "1"}) {
    SCOPED_TRACE(extra);
    const auto r = saopt::testing::run_child("restart_at_design_limit", extra);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, " \n ERROR #935: The restart design number must less than the maximum\n"
                     " number of designs.\n \n" + kBanner + " \n");
  }
}

// One design variable, three restart designs of which the two fitted are the
// same: no line is determined, and the constant alone is too little.
SAOPT_CHILD_CASE(restart_designs_identical) {
  int nbytes = 0;
  RunState rs(InstanceId::Primary);
  size_query(rs, 0.01, 0.001, 0.001, 0.0, 10, 1, 0, 0, &nbytes);
  std::vector<Word> iwork(std::size_t(nbytes / 4), 0);
  double x = 1.0, lo = 0.1, hi = 10.0, none = 0.0;
  int ctype = 0, nrst = 3;
  double xrst[3] = {2.0, 2.0, 3.0};
  double rrst[3] = {4.0, 4.0, 9.0};
  init_routine(rs, iwork.data(), int(iwork.size()), 0, &x, &lo, &hi, &none, &ctype, &none, xrst,
               rrst, 1, 0, 0, &nrst);
  std::printf("initialisation returned\n");
}

TEST(Restart, RestartDesignsThatDetermineNoFitAreFatal) {
  const auto r = saopt::testing::run_child("restart_designs_identical");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, " \n"
                   " ERROR #939: The number of design variables plus 1 designs"
                   " are not orthogonal.\n"
                   " If this is a RESTART run then provide better designs.\n"
                   " If this is not a RESTART run please send the input data to " +
                       std::string(report::support_address()) + "\n" +
                       std::string(report::support_line()) + "\n \n" + kBanner + " \n");
}

}  // namespace
}  // namespace saopt::driver
