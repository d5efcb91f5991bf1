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
  void init(const std::vector<Design>& designs = {}, const std::vector<std::vector<double>>& resps = {}) {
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
        if (d <= ndv) ASSERT_EQ(h.step(pr.responses(h.x)), 0);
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

}  // namespace
}  // namespace saopt::driver
