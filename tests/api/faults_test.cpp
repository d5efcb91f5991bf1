// Faults a host can provoke through the entry points with valid or plausibly
// wrong input: calls that do not fit the instance's run, run parameters that
// cannot be used, sizes beyond the surfaces' term numbering, analyses that
// keep failing, narrow restarts with failed analyses, recovery designs at a
// bound, and a run in a used instance. Paths that end the process run in a
// child; where a call is refused, the work array it was given lies in a file
// mapping that outlives the child, and its canaries and guard words are
// checked afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "child.h"
#include "run_checks.h"

namespace {

using saopt::reliability::HostRun;
using saopt::reliability::kCanaryWords;
using saopt::reliability::kPrimary;
using saopt::reliability::kSecondary;
using saopt::reliability::Problem;
using saopt::testing::run_child;

const std::string kBanner =
    " \n              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";
constexpr int kFatalExit = 3;

std::string fatal_text(const std::string& message) { return " \n" + message + kBanner; }

// A bowl in two variables with one upper-bound constraint.
Problem bowl(int maxdes) {
  Problem p;
  p.ndv = 2;
  p.ncon = 1;
  p.maxdes = maxdes;
  p.x0 = {3.0, 2.5};
  p.xlow = {0.5, 0.5};
  p.xupp = {5.0, 5.0};
  p.bound = {6.0};
  p.ctype = {1, 0};
  return p;
}

std::vector<double> bowl_responses(const std::vector<double>& x) {
  const double a = x[0] - 1.2, b = x[1] - 2.0;
  return {x[0] + x[1], a * a + 2.0 * b * b + 0.3 * a * b};
}

// ------------------------------------------------------ calls that do not fit

// The work array of a child lies in a file, so that the parent can read it
// after the child has been ended by a fatal error.
class SharedWords {
 public:
  static constexpr std::size_t kWords = 1 << 16;
  explicit SharedWords(const std::string& path) {
#if !defined(_WIN32)
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(kWords * sizeof(int))) != 0) return;
    void* p = ::mmap(nullptr, kWords * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p != MAP_FAILED) words_ = static_cast<int*>(p);
#else
    (void)path;
    own_.assign(kWords, 0);
    words_ = own_.data();
#endif
  }
  int* data() const { return words_; }

 private:
  int* words_ = nullptr;
  std::vector<int> own_;
};

std::string memory_path(std::string_view kind) {
  return ::testing::TempDir() + "saopt_faults_" + std::string(kind) + ".words";
}

struct OutOfOrder {
  const char* kind;
  int ndv, ncon, nsys;  // the sizes of the step that does not fit
  bool after_end;       // the run is taken to its end first
  std::string message;
};

const std::vector<OutOfOrder>& out_of_order_cases() {
  static const std::vector<OutOfOrder> cases = {
      {"after_end", 2, 1, 0, true,
       " ERROR #950: SV_do_optimization was called after the run had ended.\n"
       " Start a new run with SV_ask_num_bytes_to_alloc and SV_init_routine.\n"},
      {"more_variables", 3, 1, 0, false,
       " ERROR #951: The number of design variables differs from SV_init_routine.\n"
       " ndv     =        3\n initialised with        2\n"},
      {"fewer_variables", 1, 1, 0, false,
       " ERROR #951: The number of design variables differs from SV_init_routine.\n"
       " ndv     =        1\n initialised with        2\n"},
      {"more_constraints", 2, 4, 0, false,
       " ERROR #952: The number of constraints differs from SV_init_routine.\n"
       " ncon    =        4\n initialised with        1\n"},
      {"identification", 2, 1, 2, false,
       " ERROR #953: The number of system identification responses differs from "
       "SV_init_routine.\n nsys    =        2\n initialised with        0\n"},
  };
  return cases;
}

// Takes a run of the bowl to its end or to its fourth design, then makes the
// step that does not fit. The child must not come back from it.
SAOPT_CHILD_CASE(out_of_order_step) {
  const std::string kind(saopt::testing::child_argument());
  for (const OutOfOrder& c : out_of_order_cases()) {
    if (kind != c.kind) continue;
    SharedWords mem(memory_path(kind));
    if (mem.data() == nullptr) return;
    HostRun run(kPrimary, bowl(8));
    run.use_memory(mem.data(), SharedWords::kWords);
    std::string e = run.start();
    for (int n = 0; e.empty() && !run.ended() && (c.after_end || n < 3); ++n)
      e = run.step(bowl_responses(run.x()), false);
    std::fflush(stdout);
    if (!e.empty()) {
      std::printf("fault before the call: %s\n", e.c_str());
      return;
    }
    e = run.step_out_of_order(c.ndv, c.ncon, c.nsys);
    std::printf("the engine answered (%s)\n", e.c_str());
  }
}

TEST(OutOfOrderCalls, EndWithTheirMessageAndLeaveTheWorkArrayIntact) {
  const Problem p = bowl(8);
  double maxviol = p.maxviol, relconv = p.relconv, absconv = p.absconv, initstep = p.initstep;
  int maxdes = p.maxdes, ndv = p.ndv, ncon = p.ncon, nsys = p.nsys, nbytes = 0;
  SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                            &nbytes);
  const int lenwork = nbytes / 4;
  const std::vector<int> guards =
      saopt::reliability::guard_positions(p.ndv, p.ncon, p.nsys, p.maxdes, lenwork);
  ASSERT_FALSE(guards.empty());
  for (const OutOfOrder& c : out_of_order_cases()) {
    SCOPED_TRACE(c.kind);
    const auto r = run_child("out_of_order_step", c.kind);
    EXPECT_EQ(r.exit_status, kFatalExit);
    EXPECT_EQ(r.out, fatal_text(c.message));
#if !defined(_WIN32)
    std::ifstream in(memory_path(c.kind), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), (std::size_t(lenwork) + 2 * kCanaryWords) * sizeof(int));
    std::vector<int> words(bytes.size() / sizeof(int));
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(int));
    EXPECT_EQ(saopt::reliability::check_work_memory(words.data(), lenwork, guards, "after"), "");
    std::remove(memory_path(c.kind).c_str());
#endif
  }
}

// A size query in the middle of a run, for another problem, stores the next
// run's parameters: the run goes on exactly as without it and ends at its own
// design limit, with every guard word intact.
TEST(OutOfOrderCalls, SizeQueryInTheMiddleOfARunLeavesTheRunAlone) {
  Problem other = bowl(40);
  other.ndv = 5;
  other.ncon = 3;
  other.maxviol = 0.2;
  other.relconv = 0.5;
  other.absconv = 10.0;
  Problem shorter = other;
  shorter.maxdes = 3;
  for (const Problem& q : {other, shorter}) {
    std::vector<std::vector<double>> alone, queried;
    int status_alone = 0, status_queried = 0;
    for (const bool query : {false, true}) {
      HostRun run(kSecondary, bowl(12));
      ASSERT_EQ(run.start(), "");
      auto& designs = query ? queried : alone;
      while (!run.ended()) {
        if (query) {
          ASSERT_EQ(run.query_sizes(q), "");
        }
        designs.push_back(run.x());
        ASSERT_EQ(run.step(bowl_responses(run.x()), false), "");
      }
      (query ? status_queried : status_alone) = run.status();
    }
    EXPECT_EQ(queried, alone) << "maxdes of the query " << q.maxdes;
    EXPECT_EQ(status_queried, status_alone);
    EXPECT_GT(alone.size(), 3u);  // beyond the design limit of the shorter query
  }
}

// A step with istat = -1 starts the run over from the initial design, in the
// middle of a run or after its end, and the run then proposes what a fresh
// initialisation proposes.
TEST(OutOfOrderCalls, StartUpAgainStartsTheRunOver) {
  const auto designs_to_end = [](HostRun& run) {
    std::vector<std::vector<double>> d;
    while (!run.ended()) {
      d.push_back(run.x());
      if (std::string e = run.step(bowl_responses(run.x()), false); !e.empty()) {
        ADD_FAILURE() << e;
        break;
      }
    }
    return d;
  };
  // An absolute tolerance that the start-up converts: converted twice, it
  // would end the run earlier.
  Problem p = bowl(12);
  p.relconv = 0.0;
  p.absconv = 0.05;
  HostRun fresh(kPrimary, p);
  ASSERT_EQ(fresh.start(), "");
  const std::vector<std::vector<double>> expected = designs_to_end(fresh);
  for (const int steps_before : {6, 100}) {
    HostRun run(kPrimary, p);
    ASSERT_EQ(run.start(), "");
    for (int n = 0; n < steps_before && !run.ended(); ++n)
      ASSERT_EQ(run.step(bowl_responses(run.x()), false), "");
    ASSERT_EQ(run.start_again(), "") << steps_before;
    EXPECT_EQ(designs_to_end(run), expected) << steps_before;
    EXPECT_EQ(run.status(), fresh.status());
  }
}

// ----------------------------------------------------- refused run parameters

struct Refused {
  const char* name;
  double maxviol, relconv, absconv, initstep;
  int ndv, maxdes;
  std::string message;
};

const std::vector<Refused>& refused_cases() {
  static const double inf = std::numeric_limits<double>::infinity();
  static const double nan = std::numeric_limits<double>::quiet_NaN();
  static const std::string viol =
      " ERROR #954: The maximum allowable constraint violation must be a finite number\n"
      " that is not negative.\n";
  static const std::string rel =
      " ERROR #955: The relative convergence tolerance must be a finite number\n"
      " that is not negative.\n";
  static const std::string abs =
      " ERROR #956: The absolute convergence tolerance must be a finite number\n"
      " that is not negative.\n";
  static const std::string step = " ERROR #957: The initial step must be a finite number.\n";
  static const std::vector<Refused> cases = {
      {"maxviol_negative", -0.01, 1e-3, 1e-3, 0.0, 2, 10, viol},
      {"maxviol_nan", nan, 1e-3, 1e-3, 0.0, 2, 10, viol},
      {"relconv_negative", 0.01, -1e-300, 1e-3, 0.0, 2, 10, rel},
      {"relconv_infinite", 0.01, inf, 1e-3, 0.0, 2, 10, rel},
      {"absconv_negative", 0.01, 1e-3, -1.0, 0.0, 2, 10, abs},
      {"absconv_nan", 0.01, 1e-3, nan, 0.0, 2, 10, abs},
      {"initstep_infinite", 0.01, 1e-3, 1e-3, -inf, 2, 10, step},
      {"initstep_nan", 0.01, 1e-3, 1e-3, nan, 2, 10, step},
      {"fit_terms", 0.01, 1e-3, 1e-3, 0.0, 44, 1002,
       " ERROR #958: A response surface would need more than 1001 terms.\n"
       " ndv    =       44\n maxdes =     1002\n"
       " Reduce maxdes to at most 1001 or ndv to at most 43.\n"},
  };
  return cases;
}

SAOPT_CHILD_CASE(refused_query) {
  const std::string name(saopt::testing::child_argument());
  for (const Refused& c : refused_cases()) {
    if (name != c.name) continue;
    double maxviol = c.maxviol, relconv = c.relconv, absconv = c.absconv, initstep = c.initstep;
    int maxdes = c.maxdes, ndv = c.ndv, ncon = 1, nsys = 0, nbytes = -1;
    SV_ask_num_bytes_to_alloc_sub(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon,
                                  &nsys, &nbytes);
    std::printf("answered %d\n", nbytes);
  }
}

TEST(RunParameters, UnusableValuesAreRefusedByTheSizeQuery) {
  for (const Refused& c : refused_cases()) {
    const auto r = run_child("refused_query", c.name);
    EXPECT_EQ(r.exit_status, kFatalExit) << c.name;
    EXPECT_EQ(r.out, fatal_text(c.message)) << c.name;
  }
}

// The limits of 958 are exact: one term fewer on either side is answered.
TEST(RunParameters, FitTermLimitIsExact) {
  for (const auto& [n, des] : {std::pair{43, 5000}, std::pair{44, 1001}, std::pair{100, 1001}}) {
    double maxviol = 0.01, relconv = 1e-3, absconv = 1e-3, initstep = -1.0;
    int maxdes = des, ndv = n, ncon = 0, nsys = 0, nbytes = -1;
    SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon,
                              &nsys, &nbytes);
    EXPECT_GT(nbytes, 0) << n << " " << des;
  }
}

// ------------------------------------------------------------ failed analyses

// Every analysis after the first fails: the run ends with status 5 at the
// ndv^2 + 10-th failure in a row, not before, with x left as proposed.
TEST(FailedAnalyses, TooManyInARowEndTheRun) {
  for (const int ndv : {1, 2, 3}) {
    Problem p;
    p.ndv = ndv;
    p.maxdes = 8;
    p.x0.assign(std::size_t(ndv), 1.0);
    p.xlow.assign(std::size_t(ndv), 0.0);
    p.xupp.assign(std::size_t(ndv), 2.0);
    p.ctype = {0};
    HostRun run(kPrimary, p);
    ASSERT_EQ(run.start(), "");
    saopt::testing::capture_stdout([&] {
      ASSERT_EQ(run.step({1.0}, false), "");
      while (!run.ended() && run.steps() < 1000) ASSERT_EQ(run.step({0.0}, true), "");
    });
    EXPECT_EQ(run.status(), 5) << ndv;
    EXPECT_EQ(run.failures(), ndv * ndv + 10) << ndv;
  }
}

// Failures that leave a success in between never add up: a run that fails
// ndv^2 + 9 times before every analysed design ends for another reason.
TEST(FailedAnalyses, ASuccessInBetweenStartsTheCountAgain) {
  const Problem p = bowl(9);
  HostRun run(kPrimary, p);
  ASSERT_EQ(run.start(), "");
  int rounds = 0;
  saopt::testing::capture_stdout([&] {
    ASSERT_EQ(run.step(bowl_responses(run.x()), false), "");
    while (!run.ended()) {
      for (int k = 0; k < run.failure_limit() - 1; ++k) ASSERT_EQ(run.step({}, true), "");
      ASSERT_EQ(run.step(bowl_responses(run.x()), false), "");
      ++rounds;
    }
  });
  EXPECT_NE(run.status(), 5);
  EXPECT_GE(rounds, 2);  // more failures in all than the limit
  EXPECT_EQ(run.failures(), rounds * (run.failure_limit() - 1));
}

// The report of a run ended by failures: the halving lines, then the banner
// and the table of the analysed designs.
TEST(FailedAnalyses, RunReportNamesTheEnd) {
  Problem p;
  p.ndv = 1;
  p.maxdes = 8;
  p.x0 = {1.0};
  p.xlow = {0.0};
  p.xupp = {2.0};
  p.ctype = {0};
  p.iprint = 1;
  HostRun run(kSecondary, p);
  ASSERT_EQ(run.start(), "");
  const std::string out = saopt::testing::capture_stdout([&] {
    ASSERT_EQ(run.step({2.5}, false), "");
    while (!run.ended()) ASSERT_EQ(run.step({}, true), "");
  });
  std::string expected;
  for (int k = 0; k < 10; ++k) expected += "=====> Analysis Failed: Reducing Step Size 50%\n";
  expected +=
      "\n\n                   ******** TOO MANY FAILED ANALYSES ********\n\n\n"
      "           DESIGN     OBJECTIVE        MAXIMUM CONSTRAINT STATUS\n"
      "           NUMBER     FUNCTION\n\n"
      "               1      2.500E+00      Acceptable:    0.0%  Feasible\n"
      "\n\n                            **** END OF OUTPUT ****\n";
  EXPECT_EQ(out.substr(out.find("=====>")), expected);
  EXPECT_EQ(run.status(), 5);
}

// A restart over ranges of a few units in the last place, then failed
// analyses: no point of a ray rounds onto a failure sphere's surface, and the
// design goes back to the one analysed last instead of ending the process.
SAOPT_CHILD_CASE(narrow_restart) {
  Problem p;
  p.ndv = 2;
  p.maxdes = 24;
  p.xlow = {0x1.a89a64c810db2p-1, -0x1.482946cfe98f8p-2};
  p.xupp = {0x1.a89a64c810db6p-1, -0x1.482946cfe98f6p-2};
  p.x0 = p.xlow;
  p.ctype = {0};
  const auto f = [](const std::vector<double>& x) {
    return std::vector<double>{x[0] * x[0] + x[1] * x[1]};
  };
  const std::vector<std::vector<double>> designs = {
      {p.xlow[0], p.xlow[1]}, {p.xupp[0], p.xlow[1]}, {p.xlow[0], p.xupp[1]}};
  std::vector<double> xrst, rrst;
  for (const auto& d : designs) {
    xrst.insert(xrst.end(), d.begin(), d.end());
    rrst.push_back(f(d)[0]);
  }
  HostRun run(kPrimary, p);
  std::string e = run.start(0, 3, xrst, rrst);
  for (int k = 0; e.empty() && k < 13; ++k) e = run.step({}, true);
  while (e.empty() && !run.ended()) e = run.step(f(run.x()), false);
  std::printf("@ %s\n", e.empty() ? "ok" : e.c_str());
}

TEST(FailedAnalyses, NarrowRestartGoesOn) {
  const auto r = run_child("narrow_restart");
  EXPECT_EQ(r.exit_status, 0);
  const std::size_t at = r.out.rfind("@ ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at), "@ ok\n");
  EXPECT_NE(r.out.find("Design Moved Away From Previous Failure Points"), std::string::npos);
}

// The design analysed before a failure lies on its upper bound; the fits'
// scaling moves the stored copy an ulp beyond it, and the midpoint back to it
// would lie outside without the projection.
TEST(FailedAnalyses, RecoveryDesignAtABoundStaysInside) {
  Problem p;
  p.ndv = 1;
  p.maxdes = 10;
  p.xlow = {0x1.f11bb2e5e54p-11};
  p.xupp = {0x1.c970e46b586f3p+1};
  p.x0 = {0x1.886914c746bc6p+1};
  p.ctype = {0};
  const double slope = -0x1.b8c3b2d5ca4ap-4;
  HostRun run(kPrimary, p);
  ASSERT_EQ(run.start(), "");
  int failures = 0;
  saopt::testing::capture_stdout([&] {
    while (!run.ended()) {
      const std::vector<double> x = run.x();
      const bool fail = x[0] == p.xupp[0] && failures < 3 && run.may_fail();
      failures += fail ? 1 : 0;
      // HostRun checks that every design, the recovery designs included, is
      // inside the bounds.
      ASSERT_EQ(run.step({slope * x[0]}, fail), "");
    }
  });
  EXPECT_GE(failures, 1);
}

// ------------------------------------------------------------ a used instance

// A restart from the designs of an earlier run proposes in a used instance
// what it proposes in a fresh one: initialisation forgets the objective the
// convergence test saved, and the driver's values, of the run before. The
// earlier run goes on the same instance ("used") or on the other one, which
// leaves the restart's instance as a fresh process has it.
SAOPT_CHILD_CASE(restart_after_run) {
  const bool used = saopt::testing::child_argument() == "used";
  HostRun earlier(used ? kPrimary : kSecondary, bowl(12));
  std::string e = earlier.start();
  std::vector<double> xrst, rrst;
  int nrst = 0;
  while (e.empty() && !earlier.ended()) {
    const std::vector<double> r = bowl_responses(earlier.x());
    xrst.insert(xrst.end(), earlier.x().begin(), earlier.x().end());
    rrst.insert(rrst.end(), r.begin(), r.end());
    ++nrst;
    e = earlier.step(r, false);
  }
  HostRun run(kPrimary, bowl(30));
  if (e.empty()) e = run.start(0, nrst, xrst, rrst);
  while (e.empty() && !run.ended()) {
    std::printf("@ %a %a\n", run.x()[0], run.x()[1]);
    e = run.step(bowl_responses(run.x()), false);
  }
  std::printf("@ end %d after %d designs %s\n", run.status(), run.steps(), e.c_str());
}

TEST(UsedInstance, RestartProposesWhatAFreshProcessProposes) {
  const auto fresh = run_child("restart_after_run", "fresh");
  const auto used = run_child("restart_after_run", "used");
  const auto designs = [](const std::string& out) {
    std::string lines;
    for (std::size_t at = out.find("@ "); at != std::string::npos; at = out.find("@ ", at + 1))
      lines += out.substr(at, out.find('\n', at) - at + 1);
    return lines;
  };
  EXPECT_EQ(fresh.exit_status, 0);
  EXPECT_EQ(used.exit_status, 0);
  EXPECT_EQ(designs(used.out), designs(fresh.out));
  EXPECT_GT(std::count(fresh.out.begin(), fresh.out.end(), '@'), 2) << fresh.out;
}

}  // namespace
