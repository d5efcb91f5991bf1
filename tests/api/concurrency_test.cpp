// The two instances driven from two threads at once: every run gives the same
// designs, bit for bit, as the same run alone, and the report lines of the two
// instances never mix within a line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "run_checks.h"

namespace {

using saopt::reliability::EntryPoints;
using saopt::reliability::HostRun;
using saopt::reliability::Problem;

// A family of smooth problems: minimise a weighted distance to a point outside
// the feasible region sum(x) <= b, with a lower bound on the first variable.
struct Case {
  Problem p;
  std::vector<double> aim, weight;
  double budget;
  int fail_every;  // the analysis of every fail_every-th step after the first
                   // fails

  std::vector<double> analyse(const std::vector<double>& x) const {
    double f = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      f += weight[i] * (x[i] - aim[i]) * (x[i] - aim[i]);
      sum += x[i];
    }
    return {sum, x[0] * x[0], f};
  }
};

Case make_case(int id) {
  Case c;
  Problem& p = c.p;
  p.ndv = 2 + id % 7;
  p.ncon = 2;
  p.maxdes = p.ndv + 12 + id % 9;
  p.maxviol = 0.01;
  p.relconv = 1e-4;
  p.absconv = 1e-4;
  p.initstep = id % 3 == 0 ? 0.2 : 0.0;
  p.iprint = 1;
  for (int i = 0; i < p.ndv; ++i) {
    p.xlow.push_back(-2.0 - 0.1 * i);
    p.xupp.push_back(3.0 + 0.2 * ((i + id) % 4));
    p.x0.push_back(0.5 + 0.1 * ((i * 3 + id) % 5));
    c.aim.push_back(2.0 - 0.3 * ((i + 2 * id) % 5));
    c.weight.push_back(1.0 + 0.5 * ((i + id) % 3));
  }
  c.budget = 1.0 + 0.25 * (id % 4);
  p.bound = {c.budget, 0.25};
  p.ctype = {1, -1, 0};
  c.fail_every = id % 2 == 0 ? 0 : 5 + id % 4;
  return c;
}

struct Outcome {
  std::vector<std::vector<double>> designs;  // every design proposed, in order
  std::vector<int> statuses;
  std::string error;
};

Outcome run_all(const EntryPoints& ep, const std::vector<Case>& cases) {
  Outcome o;
  for (const Case& c : cases) {
    if (!o.error.empty()) break;
    HostRun run(ep, c.p);
    o.error = run.start();
    while (o.error.empty() && !run.ended()) {
      const bool failed =
          c.fail_every > 0 && run.may_fail() && (run.steps() + 1) % c.fail_every == 0;
      o.error = run.step(c.analyse(run.x()), failed);
      o.designs.push_back(run.x());
    }
    o.statuses.push_back(run.status());
  }
  return o;
}

std::vector<Case> cases_from(int first, int count) {
  std::vector<Case> v;
  for (int id = first; id < first + count; ++id) v.push_back(make_case(id));
  return v;
}

std::map<std::string, int> line_counts(const std::string& text) {
  std::map<std::string, int> counts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    ++counts[text.substr(at, stop - at)];
    at = stop + 1;
  }
  return counts;
}

void expect_same(const Outcome& alone, const Outcome& together, const char* which) {
  ASSERT_EQ(alone.error, "") << which;
  ASSERT_EQ(together.error, "") << which;
  EXPECT_EQ(alone.statuses, together.statuses) << which;
  ASSERT_EQ(alone.designs.size(), together.designs.size()) << which;
  for (std::size_t k = 0; k < alone.designs.size(); ++k) {
    const std::vector<double>& a = alone.designs[k];
    const std::vector<double>& b = together.designs[k];
    ASSERT_TRUE(a.size() == b.size() &&
                std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0)
        << which << ": design " << k + 1 << " differs";
  }
}

TEST(Concurrency, TwoInstancesOnTwoThreadsMatchTheSameRunsAlone) {
  const std::vector<Case> first = cases_from(0, 24), second = cases_from(100, 24);
  Outcome primary_alone, secondary_alone, primary_together, secondary_together;
  const std::string out_primary = saopt::testing::capture_stdout(
      [&] { primary_alone = run_all(saopt::reliability::kPrimary, first); });
  const std::string out_secondary = saopt::testing::capture_stdout(
      [&] { secondary_alone = run_all(saopt::reliability::kSecondary, second); });
  const std::string out_together = saopt::testing::capture_stdout([&] {
    std::thread a([&] { primary_together = run_all(saopt::reliability::kPrimary, first); });
    std::thread b([&] { secondary_together = run_all(saopt::reliability::kSecondary, second); });
    a.join();
    b.join();
  });

  expect_same(primary_alone, primary_together, "primary");
  expect_same(secondary_alone, secondary_together, "secondary");
  // The runs report, and the failure path is among them.
  EXPECT_NE(out_primary.find("END OF OUTPUT"), std::string::npos);
  EXPECT_NE(out_secondary.find("END OF OUTPUT"), std::string::npos);
  EXPECT_NE(out_primary.find("Analysis Failed"), std::string::npos);

  // Every line written by the two threads is a whole line of the runs alone,
  // each as often as there.
  std::map<std::string, int> expected = line_counts(out_primary);
  for (const auto& [line, n] : line_counts(out_secondary)) expected[line] += n;
  const std::map<std::string, int> seen = line_counts(out_together);
  for (const auto& [line, n] : seen) {
    const auto it = expected.find(line);
    ASSERT_NE(it, expected.end()) << "a line the runs alone never write: \"" << line << "\"";
    EXPECT_EQ(n, it->second) << "line \"" << line << "\"";
  }
  EXPECT_EQ(seen.size(), expected.size());
}

}  // namespace
