// The table of problems read against itself: a mistyped constant or bound
// would make every suite test the wrong problem.
#include "test_problems.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<double> analyse(const saopt_test_problem& p, const double* x) {
  std::vector<double> r(p.ncon + p.nsys + 1);
  EXPECT_EQ(p.analyse(x, r.data()), 1) << p.name;
  return r;
}

// The objective, or in an identification problem the misfit of its targets.
double objective(const saopt_test_problem& p, const std::vector<double>& r) {
  if (p.nsys == 0) return r[p.ncon];
  double s = 0.0;
  for (int k = 0; k < p.nsys; ++k) {
    const double d = r[p.ncon + k] - p.target[k];
    s += d * d;
  }
  return s;
}

TEST(TestProblems, NamesAreUniqueAndFound) {
  ASSERT_GT(saopt_test_problem_count(), 0);
  for (int i = 0; i < saopt_test_problem_count(); ++i) {
    const saopt_test_problem* p = saopt_test_problem_at(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(saopt_test_problem_named(p->name), p) << p->name;
  }
  EXPECT_EQ(saopt_test_problem_at(-1), nullptr);
  EXPECT_EQ(saopt_test_problem_at(saopt_test_problem_count()), nullptr);
  EXPECT_EQ(saopt_test_problem_named("no such problem"), nullptr);
}

// The published optimum lies within the bounds, meets the constraints (an
// equality on either side) and has the published objective; the start lies
// within the bounds.
TEST(TestProblems, PublishedOptimaHoldInTheirOwnStatement) {
  for (int i = 0; i < saopt_test_problem_count(); ++i) {
    const saopt_test_problem& p = *saopt_test_problem_at(i);
    SCOPED_TRACE(p.name);
    for (int j = 0; j < p.ndv; ++j) {
      EXPECT_LT(p.xlow[j], p.xupp[j]);
      if (p.x0 == nullptr) continue;
      EXPECT_GE(p.x0[j], p.xlow[j]);
      EXPECT_LE(p.x0[j], p.xupp[j]);
    }
    EXPECT_TRUE(p.x0 != nullptr || !p.x0_published);
    for (int k = 0; k < p.ncon; ++k)
      EXPECT_TRUE(p.kind[k] == SAOPT_TP_UPPER || p.kind[k] == SAOPT_TP_LOWER ||
                  p.kind[k] == SAOPT_TP_EQUAL)
          << "constraint " << k + 1;
    if (p.xopt == nullptr) continue;
    for (int j = 0; j < p.ndv; ++j) {
      EXPECT_GE(p.xopt[j], p.xlow[j]);
      EXPECT_LE(p.xopt[j], p.xupp[j]);
    }
    const std::vector<double> r = analyse(p, p.xopt);
    for (int k = 0; k < p.ncon; ++k) {
      const double d = r[k] - p.bound[k];
      const double g = p.kind[k] == SAOPT_TP_UPPER ? d : p.kind[k] == SAOPT_TP_LOWER ? -d : std::fabs(d);
      EXPECT_LE(g / std::fmax(1.0, std::fabs(p.bound[k])), p.xopt_slack + 1e-6)
          << "constraint " << k + 1;
    }
    // The published digits of x* give f* to 1e-4 (the speed reducer's
    // statement gives 1.6e-5 more than its published optimum).
    EXPECT_NEAR(objective(p, r), p.fopt, 1e-4 * std::fmax(1.0, std::fabs(p.fopt)));
  }
}

// Where the table gives derivatives, they are those of its analysis
// (central differences at the start and at the optimum).
TEST(TestProblems, GradientsMatchTheAnalyses) {
  for (int i = 0; i < saopt_test_problem_count(); ++i) {
    const saopt_test_problem& p = *saopt_test_problem_at(i);
    if (p.gradient == nullptr) continue;
    SCOPED_TRACE(p.name);
    const int nresp = p.ncon + p.nsys + 1;
    for (const double* at : {p.x0, p.xopt}) {
      if (at == nullptr) continue;
      std::vector<double> x(at, at + p.ndv), jac(std::size_t(nresp) * p.ndv);
      p.gradient(x.data(), jac.data());
      for (int j = 0; j < p.ndv; ++j) {
        const double h = 1e-6 * std::fmax(1.0, std::fabs(x[j]));
        std::vector<double> up = x, down = x;
        up[j] += h, down[j] -= h;
        const std::vector<double> ru = analyse(p, up.data()), rd = analyse(p, down.data());
        for (int r = 0; r < nresp; ++r)
          EXPECT_NEAR(jac[std::size_t(r) * p.ndv + j], (ru[r] - rd[r]) / (2.0 * h), 1e-5)
              << "response " << r + 1 << ", variable " << j + 1;
      }
    }
  }
}

}  // namespace
