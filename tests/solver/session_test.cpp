// Whole solves through the C interface by three hosts (serial, telling in a
// random order, resuming), with every promise checked: the problems of the
// faults found so far and a few ordinary ones. The fuzz target runs the same
// hosts on random problems.
#include "solver_session.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace saopt::testing {
namespace {

struct Case {
  const char* name;
  SolveSpec spec;
};

SolveSpec box(int ndv, int ncon, int nsys, double lo, double hi) {
  SolveSpec s;
  s.ndv = ndv;
  s.ncon = ncon;
  s.nsys = nsys;
  s.xlow.assign(std::size_t(ndv), lo);
  s.xupp.assign(std::size_t(ndv), hi);
  for (int i = 0; i < ndv; ++i) s.x0.push_back(lo + (hi - lo) * (0.3 + 0.1 * i));
  s.cons.assign(std::size_t(ncon), ConstraintSpec{});
  s.target.assign(std::size_t(nsys), 1.0);
  s.options = {{"max_analyses", 60}};
  s.model.seed = 7;
  s.model.scale.assign(std::size_t(ncon + (nsys > 0 ? nsys : 1)), 1.0);
  return s;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  {  // responses that overflow the solver's normalisation 1 + (r - b)/0.5
    SolveSpec s = box(2, 1, 0, -1.0, 1.0);
    s.cons[0] = {1, 0.0, 0.5};
    s.model.scale = {1e308, 1.0};
    out.push_back({"normalisation overflow", s});
  }
  {  // ranges near the largest double, continuations included
    SolveSpec s = box(2, 0, 0, 0.0, 1.0);
    s.xlow = {-8e307, 1e308};
    s.xupp = {8e307, DBL_MAX};
    s.x0 = {0.0, 1.2e308};
    out.push_back({"huge ranges", s});
  }
  {  // a trust region grown past the largest double: no NaN designs
    SolveSpec s = box(2, 0, 0, 0.0, 1.0);
    s.xlow = {-1.6999999999999999e+308, 0.0};
    s.xupp = {-6.9999999999999993e+307, 1.0};
    s.x0 = {-6.9999999999999993e+307, 0.0};
    s.options = {{"max_analyses", 70}};
    s.model.seed = 9470337;
    s.model.scale = {1e-8};
    out.push_back({"trust region past the largest double", s});
  }
  {  // a trust region over a range of one denormal: no division by zero
    SolveSpec s = box(2, 0, 0, 0.0, 1.0);
    s.xupp = {4.9406564584124654e-324, 1e-9};
    s.x0 = {0.0, 0.0};
    s.maximize = true;
    s.options = {{"max_analyses", 4}};
    s.model.seed = 0;
    s.model.scale = {1e-8};
    out.push_back({"denormal range", s});
  }
  {  // a range that overflows is refused
    SolveSpec s = box(1, 0, 0, -1e308, 1e308);
    s.x0 = {0.0};
    out.push_back({"range overflow", s});
  }
  {  // many failures and values that are not finite
    SolveSpec s = box(3, 2, 0, -2.0, 3.0);
    s.cons = {{1, 0.5, 0.0}, {-1, -1.0, 0.0}};
    s.model.fault_permille = 300;
    out.push_back({"failures", s});
  }
  {  // identification, some responses huge
    SolveSpec s = box(2, 0, 2, 0.5, 4.0);
    s.target = {1.0, 0.0};
    s.model.fault_permille = 100;
    s.model.scale = {1.0, 1e100};
    out.push_back({"identification", s});
  }
  {  // an initial design told before design 1 is no repeat when the engine proposes it
    SolveSpec s = box(1, 0, 0, 0.0, 1.0);
    s.xlow = s.x0 = {2.3195346831412708e-06};
    s.xupp = {2.3205346831412709e-06};
    s.maximize = true;
    s.options = {{"max_analyses", 3}};
    s.model.seed = 0;
    s.model.scale = {1e-8};
    out.push_back({"initial design told first", s});
  }
  {  // maximised, a lower bound, parallel-friendly sizes
    SolveSpec s = box(4, 1, 0, -1.0, 1.0);
    s.maximize = true;
    s.cons[0] = {-1, -0.5, 0.0};
    s.options.emplace_back("max_failures", 3);
    s.model.fault_permille = 50;
    out.push_back({"maximised", s});
  }
  for (double q : {2.0, 4.0}) {  // rounds, with failures and a constraint
    SolveSpec s = box(3, 1, 0, -1.0, 1.0);
    s.cons[0] = {1, 0.2, 0.0};
    s.options = {{"max_analyses", 80}, {"parallel", q}, {"max_failures", 6}};
    s.model.fault_permille = 40;
    out.push_back({q == 2.0 ? "rounds of 2" : "rounds of 4", s});
  }
  {  // rounds of 3, unconstrained, near the budget
    SolveSpec s = box(2, 0, 0, -2.0, 2.0);
    s.options = {{"max_analyses", 31}, {"parallel", 3}};
    out.push_back({"rounds of 3", s});
  }
  return out;
}

TEST(SolverSession, SerialRandomOrderAndResumedHostsKeepEveryPromise) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Session session([](const std::string& what) { ADD_FAILURE() << what; });
    const SolveRecord serial = session.serial(c.spec);
    if (std::string(c.name) == "range overflow") {
      EXPECT_FALSE(serial.accepted);
      EXPECT_NE(serial.refusal.find("range"), std::string::npos) << serial.refusal;
      continue;
    }
    ASSERT_TRUE(serial.accepted) << serial.refusal;
    EXPECT_GE(serial.told.size(), std::size_t(c.spec.ndv + 1));
    for (std::uint64_t order : {0u, 1u, 2u, 3u}) session.random_order(c.spec, order, serial);
    const int n = int(serial.told.size());
    for (int given : {1, n / 2, n - 1})
      if (given >= 1 && given < n) session.resumed(c.spec, given, serial);
  }
}

TEST(SolverSession, SizesBeyondTheEngineAreRefusedWithAReason) {
  Session session([](const std::string& what) { ADD_FAILURE() << what; });
  for (int ndv : {0, 1, 178, 179, 1 << 30})
    for (int ncon : {-1, 0, 8000, 20000})
      for (int nsys : {0, 3, 1 << 30}) session.sizes(ndv, ncon, nsys);
}

}  // namespace
}  // namespace saopt::testing
