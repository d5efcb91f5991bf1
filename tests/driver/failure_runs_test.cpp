// Whole runs whose analyses fail: the recovery designs, the failure spheres
// that later designs keep out of, and non-finite responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "driver/entry_ops.h"
#include "driver/init.h"
#include "driver/run_state.h"

namespace saopt::driver {
namespace {

// A host of the engine: the problem's arrays and the work array.
struct Host {
  Host(int ndv_, int ncon_, int maxdes_, std::vector<double> x0, std::vector<double> lo,
       std::vector<double> hi, std::vector<double> bnd, std::vector<int> kinds)
      : ndv(ndv_), ncon(ncon_), maxdes(maxdes_), x(std::move(x0)), xlow(std::move(lo)),
        xupp(std::move(hi)), bound(std::move(bnd)), ctype(std::move(kinds)) {
    int nbytes = 0;
    size_query(*rs, 0.01, 0.001, 0.001, 0.0, maxdes, ndv, ncon, 0, &nbytes);
    iwork.assign(std::size_t(nbytes / 4), 0);
  }
  void init() {
    double none = 0.0;
    int nrst = 0;
    init_routine(*rs, iwork.data(), int(iwork.size()), 0, x.data(), xlow.data(), xupp.data(),
                 bound.data(), ctype.data(), &none, &none, &none, ndv, ncon, 0, &nrst);
  }
  // One step; returns istat. ifailed is left as the engine sets it.
  int step(std::vector<double> resp, int failed = 0, int iprint = 0) {
    istat = 0;
    ifailed = failed;
    double none = 0.0;
    do_optimization(*rs, iwork.data(), 0, x.data(), xlow.data(), xupp.data(), bound.data(),
                    ctype.data(), &none, ndv, ncon, 0, resp.data(), &istat, &ifailed, iprint);
    return istat;
  }
  RunBlocks blocks() {
    return run_blocks(rs->tables, rs->handles, iwork.data(), run_sizes(ndv, ncon, 0, maxdes));
  }

  int ndv, ncon, maxdes;
  std::vector<double> x, xlow, xupp, bound;
  std::vector<int> ctype;
  std::vector<Word> iwork;
  int istat = 0, ifailed = 0;
  std::unique_ptr<RunState> rs = std::make_unique<RunState>(InstanceId::Primary);
};

double distance(const std::vector<double>& a, const std::vector<double>& b,
                const std::vector<double>& lo, const std::vector<double>& hi) {
  double s = 0.0;
  for (std::size_t v = 0; v < a.size(); ++v) {
    if (lo[v] == hi[v]) continue;
    const double q = (a[v] - b[v]) / (hi[v] - lo[v]);
    s += q * q;
  }
  return std::sqrt(s);
}

// Minimise (x1 - 2)^2 + (x2 - 2)^2 subject to x1 + x2 <= 5 on [0, 4]^2; the
// analysis fails within a normalised distance 0.1 of the optimum (2, 2).
struct FailingDisc {
  std::vector<double> centre{2.0, 2.0};
  double radius = 0.1;
  std::vector<double> lo{0.0, 0.0}, hi{4.0, 4.0};
  bool fails(const std::vector<double>& x) const { return distance(x, centre, lo, hi) < radius; }
  std::vector<double> responses(const std::vector<double>& x) const {
    const double a = x[0] - 2.0, b = x[1] - 2.0;
    return {x[0] + x[1], a * a + b * b};
  }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int count_lines(const std::string& out, const std::string& line) {
  int n = 0;
  for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
  return n;
}

const std::string kHalvedLine = "=====> Analysis Failed: Reducing Step Size 50%\n";
const std::string kMovedLine = "\n    =====> Design Moved Away From Previous Failure Points\n";

TEST(FailedAnalyses, RunGoesOnPastEveryFailureAndKeepsOutOfTheSpheres) {
  struct Case {
    std::vector<double> start;
    double radius;  // of the failing disc
    double bound;   // of x1 + x2
  };
  const Case cases[] = {
      {{0.5, 0.5}, 0.1, 5.0},
      {{3.5, 0.5}, 0.1, 5.0},
      {{3.5, 3.5}, 0.05, 7.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start (" << c.start[0] << ", " << c.start[1] << ")");
    FailingDisc prob;
    prob.radius = c.radius;
    // The best designs that do not fail lie on the disc's rim.
    const double fbest = (c.radius * 4.0) * (c.radius * 4.0);
    Host h(2, 1, 40, c.start, prob.lo, prob.hi, {c.bound}, {1, 0});
    h.init();
    std::vector<std::vector<double>> analysed, failed;  // columns 1..ndes-1; failure points
    int istat = 0, proposals_checked = 0;
    const std::string out = saopt::testing::capture_stdout([&] {
      for (int n = 0; n < 80 && istat == 0; ++n) {
        const std::vector<double> x = h.x;
        const bool fails = prob.fails(x);
        istat = h.step(prob.responses(x), fails ? 1 : 0);
        if (fails) {
          failed.push_back(x);
          ASSERT_FALSE(analysed.empty());
          ASSERT_EQ(h.ifailed, 0);
          ASSERT_EQ(istat, 0);
          // The design before is the history's column, which the scaling
          // round trip of every fit may have moved by an ulp.
          const RunBlocks b = h.blocks();
          const int ndes = h.rs->driver.ndes;
          for (int v = 1; v <= 2; ++v) {
            const double before = b.dvar(v, ndes - 1);
            EXPECT_NEAR(before, analysed.back()[std::size_t(v - 1)], 1.0E-15 * std::fabs(before));
            ASSERT_EQ(h.x[std::size_t(v - 1)], (before + x[std::size_t(v - 1)]) * 0.5)
                << "variable " << v;
            ASSERT_EQ(b.dvar(v, ndes), h.x[std::size_t(v - 1)]);
          }
          continue;
        }
        analysed.push_back(x);
        if (istat != 0 || failed.empty()) continue;
        // Every sphere's radius is half the distance from its centre to the
        // nearest analysed design; a proposed design lies on or outside it.
        const RunBlocks b = h.blocks();
        const int nfail = h.rs->driver.nfail;
        ASSERT_EQ(nfail, int(failed.size()));
        for (int k = 1; k <= nfail; ++k) {
          const std::vector<double> centre{b.fsphere(1, k), b.fsphere(2, k)};
          ASSERT_EQ(centre, failed[std::size_t(k - 1)]) << "centre " << k;
          double nearest = 1.0E+12;
          for (const auto& d : analysed)
            nearest = std::min(nearest, distance(d, centre, prob.lo, prob.hi));
          EXPECT_GE(distance(h.x, centre, prob.lo, prob.hi), 0.5 * nearest * (1.0 - 1.0E-8))
              << "design " << analysed.size() + 1 << ", sphere " << k;
        }
        ++proposals_checked;
      }
    });
    EXPECT_NE(istat, 0) << "the run did not end";
    EXPECT_NE(istat, 3) << "the design limit ended the run";
    EXPECT_GE(failed.size(), 2u);
    EXPECT_GE(proposals_checked, 2);
    EXPECT_EQ(count_lines(out, kHalvedLine), int(failed.size()));
    EXPECT_GE(count_lines(out, kMovedLine), 1) << out;

    // The last analysed design is feasible and close to the best designs that
    // do not fail.
    const std::vector<double>& last = analysed.back();
    const std::vector<double> r = prob.responses(last);
    EXPECT_LE(r[0], c.bound * 1.01);
    EXPECT_LT(r[1], fbest * 1.05);
  }
}

// A response vector holding a NaN or an infinity is answered exactly as a
// reported failure: the two runs propose the same designs throughout.
TEST(FailedAnalyses, NonFiniteResponsesCountAsFailures) {
  struct Case {
    const char* name;
    int response;  // 0: the constraint, 1: the objective
    double value;
  };
  const Case cases[] = {
      {"NaN objective", 1, kNaN},
      {"infinite constraint", 0, kInf},
      {"negative infinite objective", 1, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingDisc prob;
    Host flagged(2, 1, 40, {0.5, 0.5}, prob.lo, prob.hi, {5.0}, {1, 0});
    Host poisoned(2, 1, 40, {0.5, 0.5}, prob.lo, prob.hi, {5.0}, {1, 0});
    flagged.init();
    poisoned.init();
    int failures = 0, istat = 0;
    saopt::testing::capture_stdout([&] {
      for (int n = 0; n < 80 && istat == 0; ++n) {
        ASSERT_EQ(poisoned.x, flagged.x) << "design " << n + 1;
        const bool fails = prob.fails(flagged.x);
        std::vector<double> r = prob.responses(poisoned.x);
        if (fails) {
          r[std::size_t(c.response)] = c.value;
          ++failures;
        }
        istat = flagged.step(prob.responses(flagged.x), fails ? 1 : 0);
        ASSERT_EQ(poisoned.step(r, 0), istat);
        ASSERT_EQ(poisoned.ifailed, 0);
        ASSERT_EQ(poisoned.rs->driver.nfail, flagged.rs->driver.nfail);
      }
    });
    EXPECT_GE(failures, 2);
    EXPECT_NE(istat, 0);
    EXPECT_EQ(poisoned.x, flagged.x);
  }
}

// Design 2 fails: its column holds the midpoint of designs 1 and 2, the
// status comes back as passed, and the initial designs go on with design 3.
TEST(FailedAnalyses, FailureOfAnInitialDesign) {
  FailingDisc prob;
  Host h(2, 1, 40, {0.5, 0.5}, prob.lo, prob.hi, {5.0}, {1, 0});
  h.init();
  h.step(prob.responses(h.x));
  const std::vector<double> design2 = h.x;
  ASSERT_NE(design2[0], 0.5);

  int istat = 0;  // what the host passes is what it gets back
  int ifailed = 1;
  std::vector<double> r = prob.responses(h.x);
  double none = 0.0;
  const std::string out = saopt::testing::capture_stdout([&] {
    do_optimization(*h.rs, h.iwork.data(), 0, h.x.data(), h.xlow.data(), h.xupp.data(),
                    h.bound.data(), h.ctype.data(), &none, 2, 1, 0, r.data(), &istat, &ifailed, 0);
  });
  EXPECT_EQ(out, kHalvedLine);
  EXPECT_EQ(istat, 0);
  EXPECT_EQ(ifailed, 0);
  const std::vector<double> midpoint{(0.5 + design2[0]) * 0.5, (0.5 + design2[1]) * 0.5};
  EXPECT_EQ(h.x, midpoint);
  const RunBlocks b = h.blocks();
  EXPECT_EQ(b.dvar(1, 2), midpoint[0]);
  EXPECT_EQ(b.dvar(2, 2), midpoint[1]);
  EXPECT_EQ(h.rs->driver.nfail, 1);
  EXPECT_EQ(b.fsphere(1, 1), design2[0]);

  // The recovery design is analysed as design 2; design 3 perturbs variable 2
  // of design 1 as in a run without the failure.
  EXPECT_EQ(h.step(prob.responses(h.x)), 0);
  EXPECT_EQ(h.rs->driver.ndes, 3);
  EXPECT_EQ(h.x[0], 0.5);
  EXPECT_EQ(h.x[1], design2[0]);  // both variables start at 0.5 and take the same step
}

// The last design of the run fails: the recovery design is analysed and the
// run ends at the design limit without a column beyond it.
TEST(FailedAnalyses, FailureOfTheLastDesign) {
  FailingDisc prob;
  prob.radius = 0.0;  // nothing fails by itself
  const int maxdes = 6;
  Host h(2, 1, maxdes, {0.5, 0.5}, prob.lo, prob.hi, {5.0}, {1, 0});
  h.init();
  for (int d = 1; d < maxdes; ++d) ASSERT_EQ(h.step(prob.responses(h.x)), 0) << "design " << d;
  ASSERT_EQ(h.rs->driver.ndes, maxdes);
  const std::vector<double> last = h.x;
  saopt::testing::capture_stdout([&] { EXPECT_EQ(h.step(prob.responses(h.x), 1), 0); });
  EXPECT_NE(h.x, last);
  EXPECT_EQ(h.step(prob.responses(h.x)), 3);
  EXPECT_EQ(h.rs->driver.ndes, maxdes + 1);
  // The guard words after the design history are intact.
  const int first_after = h.rs->tables.start(h.rs->handles.dvar) + 2 * 2 * maxdes;
  for (int w = first_after; w < first_after + 10; ++w)
    EXPECT_EQ(h.iwork[std::size_t(w - 1)], 123456789) << "word " << w;
}

const std::string kBanner =
    "              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n";

// The analysis of design 1 fails, reported by the flag or by a response that
// is not finite.
SAOPT_CHILD_CASE(first_analysis_fails) {
  const std::string how(saopt::testing::child_argument());
  FailingDisc prob;
  Host h(2, 1, 40, {0.5, 0.5}, prob.lo, prob.hi, {5.0}, {1, 0});
  h.init();
  std::vector<double> r = prob.responses(h.x);
  if (how == "nan") r[1] = kNaN;
  if (how == "inf") r[0] = kInf;
  h.step(r, how == "flag" ? 1 : 0);
  std::printf("the step returned\n");
}

TEST(FailedAnalyses, FirstAnalysisFailingIsFatal) {
  for (const char* how : {"flag", "nan", "inf"}) {
    SCOPED_TRACE(how);
    const auto r = saopt::testing::run_child("first_analysis_fails", how);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, " \n ERROR #998: Error running the analysis program.\n \n" + kBanner + " \n");
  }
}

}  // namespace
}  // namespace saopt::driver

namespace saopt::driver {
namespace {

// Responses of extreme magnitude overflow the surfaces; the engine must still
// never hand the host a design that is not a number.
TEST(ExtremeResponses, OverflowingSurfacesNeverGiveANonFiniteDesign) {
  const double inf = std::numeric_limits<double>::infinity();
  const double lowest = -std::numeric_limits<double>::max();
  Host h(1, 0, 12, {8.7341291461484616e-05}, {-99.999994251993812}, {8.7341291461484616e-05},
         {}, {1});
  h.init();
  const std::vector<double> objectives{0.00027442988445353246, 0.00027357608456885798, -inf,
                                       lowest, lowest, lowest};
  int istat = 0;
  for (std::size_t k = 0; k < objectives.size() && istat == 0; ++k) {
    istat = h.step({objectives[k]});
    ASSERT_GE(istat, 0);
    ASSERT_LE(istat, 4);
    EXPECT_TRUE(std::isfinite(h.x[0])) << "after step " << k + 1;
    EXPECT_GE(h.x[0], h.xlow[0]);
    EXPECT_LE(h.x[0], h.xupp[0]);
  }
  // The approximate problem met a design that is not a number: no further progress.
  EXPECT_EQ(istat, 2);
}

}  // namespace
}  // namespace saopt::driver
