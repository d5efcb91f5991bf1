#include "driver/convtest.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace saopt::driver {
namespace {

constexpr double kMaxviol = 0.005;
constexpr double kRelconv = 1e-4;
constexpr double kAbsconv = 1e-5;
constexpr double kTol = 0.001;
constexpr double kMarker = kNoSavedObjective;
// Written into the history columns that the test must not read.
constexpr double kUnread = 7.0e3;

// One variable's history over designs 1..ndes-1.
using History = std::vector<double>;

struct Case {
  const char* name;
  std::vector<History> vars;  // per variable; all the same length ndes-1
  std::vector<double> xlow, xupp;
  std::vector<double> conval;
  int ncon;
  double obj, objprev, saved;
  int maxdes;  // 0: two columns more than the designs analysed
  int status;
  double saved_after;
};

// The history laid out as the driver keeps it, in 4-byte words starting at an
// odd word, with the columns from ndes on holding values that must not be read.
struct Problem {
  explicit Problem(const Case& c)
      : ndv(int(c.vars.size())),
        ndes(int(c.vars[0].size()) + 1),
        maxdes(c.maxdes > 0 ? c.maxdes : ndes + 1),
        words(1 + 2 * (ndv * maxdes + 2 * ndv + int(c.conval.size()))) {
    dvar = RealMat::in_words(words.data(), 2, ndv, maxdes);
    xlow = RealVec::in_words(words.data(), 2 + 2 * ndv * maxdes, ndv);
    xupp = RealVec::in_words(words.data(), 2 + 2 * ndv * (maxdes + 1), ndv);
    conval = RealVec::in_words(words.data(), 2 + 2 * ndv * (maxdes + 2), int(c.conval.size()));
    for (int i = 1; i <= ndv; ++i) {
      for (int j = 1; j <= maxdes; ++j) {
        dvar.set(i, j, j < ndes ? c.vars[i - 1][j - 1] : kUnread);
      }
      xlow.set(i, c.xlow[i - 1]);
      xupp.set(i, c.xupp[i - 1]);
    }
    for (int i = 1; i <= conval.size(); ++i) conval.set(i, c.conval[i - 1]);
  }
  int run(const Case& c, ConvergenceState& state) const {
    return convtest(dvar, conval, c.obj, c.objprev, c.ncon, ndes, kMaxviol, kRelconv, kAbsconv,
                    maxdes, ndv, xlow, xupp, kTol, state);
  }

  int ndv, ndes, maxdes;
  std::vector<std::int32_t> words;
  RealMat dvar;
  RealVec xlow, xupp, conval;
};

TEST(ConvergenceState, StartsWithoutSavedObjective) {
  EXPECT_EQ(ConvergenceState{}.saved_objective, -1.23456);
}

// Designs that stand still, and designs that keep moving by 0.1.
const History kStill = {1.0, 1.0, 1.0, 1.0};
const History kMoving = {1.0, 1.1, 1.2, 1.3};

TEST(Convtest, StatusAndSavedObjective) {
  const Case cases[] = {
      // First call of a fresh instance: neither convergence test runs.
      {"marker_still_designs_stagnate", {kStill}, {0}, {2}, {}, 0, 10, 10, kMarker, 0, 2, 10},
      {"marker_moving_designs_go_on", {kMoving}, {0}, {2}, {}, 0, 10, 10, kMarker, 0, 0, 10},
      {"design_limit_before_stagnation", {kStill}, {0}, {2}, {}, 0, 10, 10, kMarker, 4, 3, 10},

      // Objective test: both changes relative to the value before them.
      {"worked_example", {kMoving}, {0}, {2}, {}, 0, 10, 10.0005, 10.0008, 0, 1, 10.0008},
      {"latest_change_too_large", {kMoving}, {0}, {2}, {}, 0, 10, 10.002, 10.0021, 0, 0, 10.002},
      {"earlier_change_too_large", {kMoving}, {0}, {2}, {}, 0, 10.0021, 10.002, 10, 0, 0, 10.002},
      {"absolute_changes_near_zero", {kMoving}, {0}, {2}, {}, 0, 0, 5e-6, -4e-6, 0, 1, -4e-6},
      {"change_equal_to_absconv_not_small", {kStill}, {0}, {2}, {}, 0, kAbsconv, 0, 0, 0, 4, 0},
      {"converged_at_design_limit", {kMoving}, {0}, {2}, {}, 0, 10, 10.0005, 10.0008, 4, 1,
       10.0008},

      // A violated latest design skips both tests.
      {"violated_skips_tests", {kStill}, {0}, {2}, {-0.1, 0.006}, 2, 10, 10.0005, 10.0008, 0, 2,
       10.0005},
      {"violation_at_limit_is_satisfied", {kStill}, {0}, {2}, {0.005}, 1, 10, 10.0005, 10.0008, 0,
       1, 10.0008},
      {"entries_past_ncon_unread", {kStill}, {0}, {2}, {-0.1, 0.5}, 1, 10, 10.0005, 10.0008, 0, 1,
       10.0008},

      // Design-variable test on the last two steps (objective not converged).
      {"variables_converged", {{1.0, 1.0, 1.0004, 1.0008}}, {0}, {2}, {}, 0, 10, 11, 12, 0, 4, 12},
      {"variables_converged_at_limit", {{1.0, 1.0, 1.0004, 1.0008}}, {0}, {2}, {}, 0, 10, 11, 12,
       4, 4, 12},
      {"step_large_against_first_value", {{0.1, 1.0, 1.0004, 1.0008}}, {0}, {2}, {}, 0, 10, 11,
       12, 0, 0, 11},
      {"zero_first_value_small_absolute_step", {{0.0, 1.0, 1.0004, 1.0008}}, {0}, {2}, {}, 0, 10,
       11, 12, 0, 4, 12},
      {"zero_first_value_large_absolute_step", {{0.0, 1.0, 1.002, 1.004}}, {-5e5}, {5e5}, {}, 0,
       10, 11, 12, 0, 0, 11},
      {"step_large_against_range", {{1000, 1000, 1000.0004, 1000.0008}}, {1000}, {1000.1}, {}, 0,
       10, 11, 12, 0, 0, 11},
      {"older_step_large", {{1.0, 1.0, 1.01, 1.01}}, {0}, {2}, {}, 0, 10, 11, 12, 0, 0, 11},
      {"earlier_designs_not_tested", {{1.0, 1.5, 1.0, 1.0, 1.0}}, {0}, {2}, {}, 0, 10, 11, 12, 0,
       4, 12},
      {"step_equal_to_tol_significant", {{0.0, 0.0, 0.0, kTol}}, {0}, {1}, {}, 0, 10, 11, 12, 0,
       0, 11},
      {"second_variable_moves", {kStill, {1.0, 1.0, 1.0, 1.01}}, {0, 0}, {2, 2}, {}, 0, 10, 11, 12,
       0, 0, 11},

      // Stagnation: every one of the last ndv+1 steps of every variable below 1e-6.
      {"stagnation_window_only", {{2.0, 1.0, 1.0, 1.0, 1.0}, {3.0, 3.0, 3.0, 3.0, 3.0}}, {0, 0},
       {4, 4}, {}, 0, 10, 10, kMarker, 0, 2, 10},
      {"oldest_step_in_window_significant",
       {{2.0, 1.0, 1.0, 1.0, 1.0}, {3.0, 3.0, 3.00001, 3.00001, 3.00001}}, {0, 0}, {4, 4}, {}, 0,
       10, 10, kMarker, 0, 0, 10},
      {"steps_below_epsilon", {{1.0, 1.0, 1.0, 1.0}, {3.0, 3.0, 3.0000005, 3.0000005}}, {0, 0},
       {4, 4}, {}, 0, 10, 10, kMarker, 0, 2, 10},
      {"zero_first_value_absolute_change_significant", {{0.0, 1.0, 1.0, 1.000002}}, {-5e6},
       {5e6}, {}, 0, 10, 10, kMarker, 0, 0, 10},
      {"zero_first_value_absolute_change_small", {{0.0, 1.0, 1.0, 1.0000005}}, {0}, {2}, {}, 0,
       10, 10, kMarker, 0, 2, 10},
      {"change_equal_to_epsilon_significant", {{0.0, 0.0, 0.0, kTol * 0.001}}, {0}, {1}, {}, 0,
       10, 10, kMarker, 0, 0, 10},
      {"stagnation_one_before_limit", {kStill}, {0}, {2}, {}, 0, 10, 10, kMarker, 5, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Problem p(c);
    ConvergenceState state{c.saved};
    EXPECT_EQ(p.run(c, state), c.status);
    EXPECT_EQ(state.saved_objective, c.saved_after);
  }
}

// The saved objective carries over from call to call, and from run to run.
TEST(Convtest, SavedObjectiveCarriesOver) {
  const Case first = {"first", {kMoving}, {0}, {2}, {}, 0, 10.0009, 10.0008, kMarker, 0, 0, 0};
  const Case second = {"second", {kMoving}, {0}, {2}, {}, 0, 10, 10.0005, kMarker, 0, 0, 0};
  ConvergenceState state;
  EXPECT_EQ(Problem(first).run(first, state), 0);
  EXPECT_EQ(state.saved_objective, 10.0008);
  EXPECT_EQ(Problem(second).run(second, state), 1);
  EXPECT_EQ(state.saved_objective, 10.0008);

  // A second instance keeps its own.
  ConvergenceState other;
  EXPECT_EQ(Problem(second).run(second, other), 0);
  EXPECT_EQ(other.saved_objective, 10.0005);
}

}  // namespace
}  // namespace saopt::driver
