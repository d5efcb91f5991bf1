#include "approx/fit_cycle.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "approx/surface.h"
#include "approx/terms.h"
#include "child.h"
#include "fit_oracle.h"
#include "fit_problem.h"

// Counts every allocation of the test executable.
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace saopt::approx {
namespace {

using testing::DesignPattern;
using testing::FitProblem;
using testing::given_problem;
using testing::random_problem;

const std::string kFewTermsLine =
    "  ERROR: The number of design variables plus 1 designs are not orthogonal.\n";

struct CycleRun {
  bool complete = false;
  int nfit = 0, ibest = 0, irefit = -1;
  std::string out;
};

CycleRun run_cycle(FitProblem& p, FitWorkspace& ws, FewTerms few = FewTerms::Report) {
  CycleRun r;
  r.nfit = std::min(p.ndes, p.ncoeff);
  r.out = testing::capture_stdout([&] {
    r.complete = fit_cycle(p.blocks, p.ndv, p.ndes, p.nresp, FitSettings{}, r.nfit, r.ibest,
                           r.irefit, ws, few);
  });
  return r;
}

CycleRun run_oracle(FitProblem& p, testing::oracle::CycleStats* stats = nullptr,
                    FewTerms few = FewTerms::Report) {
  CycleRun r;
  r.nfit = std::min(p.ndes, p.ncoeff);
  r.out = testing::capture_stdout([&] {
    r.complete = testing::oracle::fit_cycle(p.blocks, p.ndv, p.ndes, p.nresp, FitSettings{}, r.nfit,
                                            r.ibest, r.irefit, few, stats);
  });
  return r;
}

FitWorkspace workspace_for(const FitProblem& p) {
  FitWorkspace ws;
  ws.size_for(p.ncoeff, p.maxdes, p.nresp);
  return ws;
}

TEST(FitCycle, CollinearDesignsDropToTheFirstLinearTerm) {
  // Designs on x2 = 2·x1: the linear fit in (x1, x2) has a vanishing pivot.
  FitProblem p = given_problem(2, {{1, 2}, {2, 4}, {3, 6}}, {{3, -1}, {5, -2}, {7, -3}});
  FitWorkspace ws = workspace_for(p);
  const CycleRun r = run_cycle(p, ws);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.nfit, 2);
  EXPECT_EQ(r.irefit, 0);
  EXPECT_EQ(r.out, "");
  // y = 1 + 2·x1 and y = -x1, exactly linear in x1
  EXPECT_NEAR(p.blocks.coeff(1, 1, kDirect), 1.0, 1e-12);
  EXPECT_NEAR(p.blocks.coeff(2, 1, kDirect), 2.0, 1e-12);
  EXPECT_NEAR(p.blocks.coeff(1, 2, kDirect), 0.0, 1e-12);
  EXPECT_NEAR(p.blocks.coeff(2, 2, kDirect), -1.0, 1e-12);
}

TEST(FitCycle, CoincidentDesignsGiveTheMeanAndOneLinePerResponse) {
  FitProblem p = given_problem(2, {{1.5, 2.5}, {1.5, 2.5}, {1.5, 2.5}},
                               {{1, 10, -3}, {2, 20, -3}, {6, 60, -3}});
  FitWorkspace ws = workspace_for(p);
  const CycleRun r = run_cycle(p, ws);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.nfit, 1);
  EXPECT_EQ(r.ibest, 3);
  EXPECT_EQ(r.out, kFewTermsLine + kFewTermsLine + kFewTermsLine);
  const double mean[] = {3.0, 30.0, -3.0};
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 2; ++k)
      EXPECT_NEAR(p.blocks.coeff(1, j, k), mean[j - 1], 1e-12 * std::fabs(mean[j - 1]))
          << "response " << j << " kind " << k;
  for (int d = 1; d <= 3; ++d) EXPECT_EQ(p.blocks.weight(d), 0.01);
}

TEST(FitCycle, ReturnModeStopsAfterTheFirstResponseWithoutALine) {
  FitProblem p = given_problem(2, {{1.5, 2.5}, {1.5, 2.5}, {1.5, 2.5}}, {{1, 7}, {2, 7}, {6, 7}});
  FitProblem q = p;
  FitWorkspace ws = workspace_for(p);
  const CycleRun r = run_cycle(p, ws, FewTerms::Return);
  const CycleRun o = run_oracle(q, nullptr, FewTerms::Return);
  EXPECT_FALSE(r.complete);
  EXPECT_FALSE(o.complete);
  EXPECT_EQ(r.nfit, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(p.words(), q.words());
}

// The fast cycle against the surface-by-surface oracle, bit for bit, on
// problems that fit at once, that flag tiny diagonals and that need refits of
// either kind, down to the constant.
TEST(FitCycle, MatchesTheSurfaceBySurfaceFitBitForBit) {
  struct Row {
    DesignPattern pattern;
    int ndv, ndes, nresp;
    bool refit1, refit2, flagged, lines;  // paths the row must reach over its seeds
  };
  const Row rows[] = {
      {DesignPattern::General, 1, 2, 2, false, false, false, false},
      {DesignPattern::General, 2, 4, 3, false, false, false, false},
      {DesignPattern::General, 3, 12, 15, false, false, false, false},
      {DesignPattern::General, 5, 30, 3, false, false, false, false},
      {DesignPattern::General, 8, 60, 3, false, false, false, false},
      {DesignPattern::ConstantVar, 6, 40, 3, true, false, false, false},
      // vanishing pivots 9 and 13: past the first block of eliminated rows
      {DesignPattern::ConstantVar, 8, 30, 3, true, false, false, false},
      {DesignPattern::ConstantVar, 12, 24, 2, true, false, false, false},
      {DesignPattern::Large, 6, 35, 2, false, true, true, false},
      {DesignPattern::WithZeros, 3, 14, 13, false, false, false, false},
      {DesignPattern::ConstantVar, 3, 12, 7, true, false, false, false},
      {DesignPattern::FewPoints, 3, 9, 3, true, false, false, false},
      {DesignPattern::Large, 2, 8, 2, false, true, true, false},
      {DesignPattern::IntegerGrid, 3, 11, 3, false, false, false, false},
      {DesignPattern::IntegerGrid, 2, 5, 2, true, false, false, false},
      {DesignPattern::Coincident, 2, 4, 3, true, false, false, true},
  };
  for (const Row& row : rows) {
    testing::oracle::CycleStats total;
    bool lines = false;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      FitProblem fast = random_problem(row.ndv, row.ndes, row.nresp, row.pattern, seed);
      FitProblem slow = fast;
      FitWorkspace ws = workspace_for(fast);
      testing::oracle::CycleStats stats;
      const CycleRun r = run_cycle(fast, ws);
      const CycleRun o = run_oracle(slow, &stats);
      SCOPED_TRACE("pattern " + std::to_string(int(row.pattern)) + " ndv " +
                   std::to_string(row.ndv) + " seed " + std::to_string(seed));
      ASSERT_EQ(r.nfit, o.nfit);
      EXPECT_EQ(r.ibest, o.ibest);
      EXPECT_EQ(r.irefit, o.irefit);
      EXPECT_EQ(r.out, o.out);
      // Every block, including the entries above nfit left by earlier passes.
      ASSERT_EQ(fast.words(), slow.words());
      total.refits_kind1 += stats.refits_kind1;
      total.refits_kind2 += stats.refits_kind2;
      total.flagged_terms += stats.flagged_terms;
      lines = lines || !o.out.empty();
    }
    SCOPED_TRACE("pattern " + std::to_string(int(row.pattern)) + " ndv " + std::to_string(row.ndv));
    EXPECT_EQ(total.refits_kind1 > 0, row.refit1);
    EXPECT_EQ(total.refits_kind2 > 0, row.refit2);
    if (row.flagged) {
      EXPECT_GT(total.flagged_terms, 0);
    }
    EXPECT_EQ(lines, row.lines);
  }
}

// The designs stream through the sums kChunk at a time: sizes on either side
// of the chunk boundaries, with term counts on either side of the panel
// boundaries, give the bits of the surface-by-surface fit, which sums over
// all designs at once.
TEST(FitCycle, StreamingTheDesignsInChunksKeepsEveryBit) {
  struct Row { int ndv, ndes, nresp; };
  const Row rows[] = {
      {1, kChunk - 1, 1}, {2, kChunk, 2},          {3, kChunk + 1, 3},
      {4, 2 * kChunk, 5}, {5, 2 * kChunk + 3, 4},  {6, 3 * kChunk + 77, 3},
      {7, kChunk + 37, 2}, {2, 5 * kChunk + 1, 1},
  };
  for (const Row& row : rows) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      FitProblem fast = random_problem(row.ndv, row.ndes, row.nresp, DesignPattern::General, seed);
      FitProblem slow = fast;
      FitWorkspace ws = workspace_for(fast);
      const CycleRun r = run_cycle(fast, ws);
      const CycleRun o = run_oracle(slow);
      SCOPED_TRACE("ndv " + std::to_string(row.ndv) + " ndes " + std::to_string(row.ndes) +
                   " seed " + std::to_string(seed));
      ASSERT_EQ(r.nfit, o.nfit);
      EXPECT_EQ(r.irefit, o.irefit);
      ASSERT_EQ(fast.words(), slow.words());
    }
  }
}

// The scratch is sized once, by the largest surface and the responses alone:
// a thousand times the design limit asks for no more, and it is what the
// buffers hold.
TEST(FitWorkspace, ScratchDoesNotGrowWithTheDesigns) {
  for (const auto& [ncoeff, nresp] : {std::pair{3, 1}, {28, 7}, {990, 51}}) {
    const std::size_t at_limit = FitWorkspace::bytes_for(ncoeff, 1000, nresp);
    EXPECT_EQ(FitWorkspace::bytes_for(ncoeff, 1000000, nresp), at_limit) << ncoeff;
    FitWorkspace ws;
    ws.size_for(ncoeff, 1000000, nresp);
    EXPECT_EQ(ws.bytes_held(), at_limit) << ncoeff;
    // One normal matrix, two kinds of right-hand sides for every response, and
    // a chunk of term values.
    const std::size_t n = std::size_t(ncoeff);
    EXPECT_LE(at_limit, 8 * n * n + 16 * n * std::size_t(nresp + 1) + 2116 * n + 6144) << ncoeff;
  }
}

TEST(FitCycle, AllocatesNothing) {
  for (DesignPattern pattern : {DesignPattern::General, DesignPattern::ConstantVar}) {
    FitProblem p = random_problem(4, 20, 5, pattern, 3);
    FitWorkspace ws = workspace_for(p);
    int nfit = std::min(p.ndes, p.ncoeff), ibest = 0, irefit = 0;
    const long before = g_allocations.load();
    fit_cycle(p.blocks, p.ndv, p.ndes, p.nresp, FitSettings{}, nfit, ibest, irefit, ws);
    EXPECT_EQ(g_allocations.load() - before, 0);
    if (pattern == DesignPattern::ConstantVar) {
      EXPECT_EQ(nfit, p.ndv);  // it did refit, down to the terms without the constant variable
    }
  }
}

// 44 variables and 1002 designs: 1002 terms, one row more than the packed
// positions reach.
void fit_beyond_the_index_limit(InstanceId id) {
  FitProblem p = random_problem(44, 1002, 1, DesignPattern::General, 2);
  FitWorkspace ws = workspace_for(p);
  FitSettings settings;
  settings.id = id;
  int nfit = std::min(p.ndes, p.ncoeff), ibest = 0, irefit = 0;
  fit_cycle(p.blocks, p.ndv, p.ndes, p.nresp, settings, nfit, ibest, irefit, ws);
}
SAOPT_CHILD_CASE(fit_beyond_limit_primary) { fit_beyond_the_index_limit(InstanceId::Primary); }
SAOPT_CHILD_CASE(fit_beyond_limit_secondary) { fit_beyond_the_index_limit(InstanceId::Secondary); }

TEST(FitCycle, TermCountBeyondTheIndexLimitEndsTheProcess) {
  struct Row { const char* child; const char* out; };
  const Row rows[] = {{"fit_beyond_limit_primary", " Error in index1\n"},
                      {"fit_beyond_limit_secondary", " Error in index1_1\n"}};
  for (const Row& row : rows) {
    const auto r = testing::run_child(row.child);
    EXPECT_EQ(r.exit_status, 3) << row.child;
    EXPECT_EQ(r.out, row.out) << row.child;
  }
}

TEST(UnscaleSurfaces, ConvertsBothKindsOfEveryResponse) {
  FitProblem p = random_problem(2, 6, 3, DesignPattern::General, 8);
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= 6; ++i) p.blocks.coeff(i, j, k) = 1.0 + i + 10 * j + 100 * k;
  std::vector<double> sc = {2.0, 4.0}, xref = {3.0, 5.0};
  unscale_surfaces(p.blocks.coeff, RealVec(sc.data(), 2), RealVec(xref.data(), 2), 2, 6, 3);
  for (int j = 1; j <= 3; ++j) {
    for (int k = 1; k <= 2; ++k) {
      std::vector<double> want;
      for (int i = 1; i <= 6; ++i) want.push_back(1.0 + i + 10 * j + 100 * k);
      unscrsp(RealVec(sc.data(), 2), RealVec(xref.data(), 2), RealVec(want.data(), 6), 2, 6, k);
      for (int i = 1; i <= 6; ++i) EXPECT_EQ(p.blocks.coeff(i, j, k), want[std::size_t(i - 1)]);
    }
  }
}

}  // namespace
}  // namespace saopt::approx
