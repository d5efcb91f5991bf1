// Whole runs through the six entry points, as a host drives them: published
// optima, the final statuses, the design limit, the reports of a run, a work
// array that starts with garbage, and the two instances side by side.
//
// Every run goes in a child process of its own, so that it sees the library as
// freshly loaded, and its report text is the child's whole output. The child
// prints each design it analyses as the hex of its bits, on lines beginning
// with "@ ", between the engine's reports.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "run_checks.h"
#include "saopt.h"
#include "test_problems.h"

namespace {

using saopt::testing::run_child;

using saopt::reliability::EntryPoints;
using saopt::reliability::kCanaryValue;
using saopt::reliability::kCanaryWords;
using saopt::reliability::kGuardValue;
using saopt::reliability::kGuardWords;
using saopt::reliability::kPrimary;
using saopt::reliability::kSecondary;

constexpr size_t kBlocks = 18;

struct RunOptions {
  int maxdes = 100;
  double maxviol = 0.001, relconv = 1e-4, absconv = 1e-4, initstep = 0.0;
  int iprint = 0;
  bool garbage = false;  // work array filled with a bit pattern instead of zeros
  bool secondary = false;
  std::vector<double> xrst, rrst;  // restart designs and their responses, by columns
};

// A problem of the shared table as the engine's arrays hold it: a type per
// response (the objective's or identification responses' 0).
struct TestProblem {
  std::string name;
  int isense;  // 1 maximises
  std::vector<double> x0, xlow, xupp;
  std::vector<double> bound;   // ncon
  std::vector<int> ctype;      // nresp
  std::vector<double> target;  // nsys
  int (*analyse)(const double* x, double* resp);
  double fopt;
  std::vector<double> xopt;
  int ndv() const { return int(x0.size()); }
  int ncon() const { return int(bound.size()); }
  int nsys() const { return int(target.size()); }
  int nresp() const { return ncon() + nsys() + 1; }
};

TestProblem from_table(const saopt_test_problem& t) {
  const auto v = [](const double* a, int n) { return std::vector<double>(a, a + n); };
  TestProblem p{t.name, t.isense, v(t.x0, t.ndv), v(t.xlow, t.ndv), v(t.xupp, t.ndv),
                v(t.bound, t.ncon), std::vector<int>(t.kind, t.kind + t.ncon), v(t.target, t.nsys),
                t.analyse, t.fopt, v(t.xopt, t.ndv)};
  p.ctype.resize(p.nresp(), 0);
  return p;
}

// Problems made to end a run early, beside the published ones.
int flat(const double* x, double* r) {
  r[0] = x[0] + x[1];
  r[1] = 0.0;
  return 1;
}
int corner(const double* x, double* r) {
  r[0] = x[0] * x[1];
  r[1] = x[0] + 2.0 * x[1];
  return 1;
}
// Linear in x, so that design 4 of a restart at x = 0.75 reports 3.1 and 12.5.
int line(const double* x, double* r) {
  r[0] = x[0] + 2.35;
  r[1] = 10.0 * x[0] + 5.0;
  return 1;
}

std::vector<TestProblem> all_problems() {
  std::vector<TestProblem> ps;
  for (int i = 0; i < saopt_test_problem_count(); ++i) {
    const saopt_test_problem& t = *saopt_test_problem_at(i);
    // Whole runs need a start and a unique optimum; the engine's constraints
    // are inequalities only (equalities are the solver's).
    const bool equality = std::find(t.kind, t.kind + t.ncon, SAOPT_TP_EQUAL) != t.kind + t.ncon;
    if (t.x0 != nullptr && t.xopt != nullptr && !equality) ps.push_back(from_table(t));
  }
  // An objective of zero, which every surface fits exactly: the approximate
  // problem has no gradient to leave its start by.
  ps.push_back({"flat", 0, {1.0, 2.0}, {0.5, 0.5}, {4.0, 4.0}, {10.0}, {1, 0}, {}, flat, 0.0,
                {1.0, 2.0}});
  // Minimising an increasing objective from the lower corner of the box.
  ps.push_back({"corner", 0, {1.0, 1.0}, {1.0, 1.0}, {3.0, 3.0}, {100.0}, {1, 0}, {}, corner,
                3.0, {1.0, 1.0}});
  ps.push_back({"line", 0, {0.5}, {0.1}, {2.0}, {3.0}, {1, 0}, {}, line, 6.0, {0.1}});
  return ps;
}

TestProblem problem_named(std::string_view name) {
  for (const TestProblem& p : all_problems())
    if (p.name == name) return p;
  ADD_FAILURE() << "no problem " << name;
  std::exit(2);
}

// A host: owns the problem, the work array and the analyses.
class HostRun {
 public:
  HostRun(TestProblem p, RunOptions o) : p_(std::move(p)), o_(o) {
    ndv_ = p_.ndv(), ncon_ = p_.ncon(), nsys_ = p_.nsys();
    x_ = p_.x0;
    resp_.assign(p_.nresp(), 0.0);
    bound_ = p_.bound, target_ = p_.target, ctype_ = p_.ctype;
    // The engine may read one element of an empty array argument.
    bound_.push_back(0.0), target_.push_back(0.0);
    const EntryPoints& e = entry();
    e.ask(&o_.maxviol, &o_.relconv, &o_.absconv, &o_.initstep, &o_.maxdes, &ndv_, &ncon_, &nsys_,
          &nbytes_);
    lenwork_ = nbytes_ / 4;
    work_.assign(lenwork_ + kCanaryWords, kCanaryValue);
    for (int i = 0; i < lenwork_; ++i)
      work_[i] = o_.garbage ? int(0x9E3779B9u * unsigned(i + 1) ^ 0x7FF80001u) : 0;
    std::vector<double> xrst = o_.xrst, rrst = o_.rrst;
    int nrst = int(xrst.size()) / ndv_;
    xrst.push_back(0.0), rrst.push_back(0.0);
    e.init(work_.data(), &lenwork_, &p_.isense, x_.data(), p_.xlow.data(), p_.xupp.data(),
           bound_.data(), ctype_.data(), target_.data(), xrst.data(), rrst.data(), &ndv_, &ncon_,
           &nsys_, &nrst);
    nrst_after_ = nrst;
    // After a restart the host analyses the last restart design.
    if (!o_.xrst.empty()) x_.assign(o_.xrst.end() - ndv_, o_.xrst.end());
    // Runs of ten guard words: one after every block, and the array's last ten.
    for (int i = 0; i + kGuardWords <= lenwork_; ++i) {
      if (std::all_of(&work_[i], &work_[i] + kGuardWords, [](int w) { return w == kGuardValue; })) {
        guards_.push_back(i);
        i += kGuardWords - 1;
      }
    }
  }

  // Analyses x and takes one step; false once the run has ended.
  bool step() {
    designs_.push_back(x_);
    p_.analyse(x_.data(), resp_.data());
    int unused = 0x7531;
    const EntryPoints& e = entry();
    e.step(work_.data(), &unused, &p_.isense, x_.data(), p_.xlow.data(), p_.xupp.data(),
           bound_.data(), ctype_.data(), target_.data(), &ndv_, &ncon_, &nsys_, resp_.data(),
           &istat_, &ifailed_, &o_.iprint);
    return istat_ == 0;
  }

  void finish() {
    while (step()) {
    }
  }

  int status() const { return istat_; }
  int nrst_after() const { return nrst_after_; }
  void set_iprint(int iprint) { o_.iprint = iprint; }
  const std::vector<std::vector<double>>& designs() const { return designs_; }
  const std::vector<int>& guards() const { return guards_; }

  // Whether the blocks' guard words, the array's last ten words and the host's
  // words beyond the array are as initialisation left them.
  bool intact() const {
    for (int g : guards_)
      for (int k = 0; k < kGuardWords; ++k)
        if (work_[g + k] != kGuardValue) return false;
    for (int i = lenwork_; i < lenwork_ + kCanaryWords; ++i)
      if (work_[i] != kCanaryValue) return false;
    return guards_.size() == kBlocks + 1 && guards_.back() == lenwork_ - kGuardWords;
  }

 private:
  const EntryPoints& entry() const { return o_.secondary ? kSecondary : kPrimary; }

  TestProblem p_;
  RunOptions o_;
  int ndv_, ncon_, nsys_, nbytes_ = 0, lenwork_ = 0, istat_ = 0, ifailed_ = 0,
      nrst_after_ = -1;
  std::vector<double> x_, resp_, bound_, target_;
  std::vector<int> ctype_, work_, guards_;
  std::vector<std::vector<double>> designs_;
};

std::string hex(double v) {
  char buf[17];
  auto r = std::to_chars(buf, buf + 16, std::bit_cast<std::uint64_t>(v), 16);
  return std::string(buf, r.ptr);
}

double unhex(std::string_view s) {
  std::uint64_t bits = 0;
  std::from_chars(s.data(), s.data() + s.size(), bits, 16);
  return std::bit_cast<double>(bits);
}

void print_design(std::string_view tag, const std::vector<double>& x) {
  std::string line = "@ ";
  line += tag;
  for (double v : x) line += ' ' + hex(v);
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

void print_end(std::string_view tag, const HostRun& run) {
  std::string line = "@ ";
  line += tag;
  line += " end " + std::to_string(run.status()) + (run.intact() ? " intact" : " broken") + '\n';
  std::fputs(line.c_str(), stdout);
}

// What a child reported: per tag the designs and the end line, and the
// engine's own text with the child's lines taken out.
struct RunRecord {
  int exit_status = -1;
  std::vector<std::vector<double>> designs;  // of tag "x" (or the tag asked for)
  int status = -1;
  bool intact = false;
  std::string transcript;
  std::string raw;  // the tagged lines as printed
};

RunRecord parse(const saopt::testing::ChildResult& r, std::string_view tag = "x") {
  RunRecord rec;
  rec.exit_status = r.exit_status;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("@ ", 0) != 0) {
      rec.transcript += line + '\n';
      continue;
    }
    std::istringstream words(line.substr(2));
    std::string t, w;
    words >> t;
    if (t != tag) continue;
    rec.raw += line + '\n';
    std::vector<double> x;
    while (words >> w) {
      if (w == "end") {
        words >> rec.status >> w;
        rec.intact = w == "intact";
        break;
      }
      x.push_back(unhex(w));
    }
    if (!x.empty()) rec.designs.push_back(x);
  }
  return rec;
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// What a child runs: a problem with its options, passed as the child's
// argument (comma-separated, the reals as hex of their bits).
struct RunPlan {
  std::string problem;
  RunOptions o;

  std::string argument() const {
    return problem + ',' + std::to_string(o.maxdes) + ',' + std::to_string(o.iprint) + ',' +
           (o.garbage ? "garbage" : "zero") + ',' + (o.secondary ? "secondary" : "primary") +
           ',' + hex(o.maxviol) + ',' + hex(o.relconv) + ',' + hex(o.absconv) + ',' +
           hex(o.initstep);
  }
  static RunPlan parse(std::string_view argument) {
    const std::vector<std::string> a = split(argument);
    RunPlan r;
    r.problem = a[0];
    r.o.maxdes = std::stoi(a[1]);
    r.o.iprint = std::stoi(a[2]);
    r.o.garbage = a[3] == "garbage";
    r.o.secondary = a[4] == "secondary";
    r.o.maxviol = unhex(a[5]);
    r.o.relconv = unhex(a[6]);
    r.o.absconv = unhex(a[7]);
    r.o.initstep = unhex(a[8]);
    return r;
  }
};

SAOPT_CHILD_CASE(whole_run) {
  const RunPlan plan = RunPlan::parse(saopt::testing::child_argument());
  HostRun run(problem_named(plan.problem), plan.o);
  while (run.step()) print_design("x", run.designs().back());
  print_design("x", run.designs().back());
  print_end("x", run);
}

// Both instances stepped alternately, one step each while both run.
SAOPT_CHILD_CASE(alternate_runs) {
  const std::vector<std::string> a = split(saopt::testing::child_argument());
  RunOptions op, os;
  op.maxdes = os.maxdes = std::stoi(a[2]);
  os.secondary = true;
  HostRun primary(problem_named(a[0]), op), secondary(problem_named(a[1]), os);
  bool p_on = true, s_on = true;
  while (p_on || s_on) {
    if (p_on) {
      p_on = primary.step();
      print_design("p", primary.designs().back());
    }
    if (s_on) {
      s_on = secondary.step();
      print_design("s", secondary.designs().back());
    }
  }
  print_end("p", primary);
  print_end("s", secondary);
}

RunRecord whole_run(const RunPlan& plan) {
  return parse(run_child("whole_run", plan.argument()));
}

RunRecord whole_run(std::string_view problem, int maxdes) {
  RunPlan plan{std::string(problem), {}};
  plan.o.maxdes = maxdes;
  return whole_run(plan);
}

// The host's view of a design: objective (identification: the sum of squared
// relative deviations) and whether every constraint holds within maxviol.
struct Assessment {
  double f;
  bool feasible;
};

Assessment assess(const TestProblem& p, const std::vector<double>& x, double maxviol) {
  std::vector<double> r(p.nresp());
  p.analyse(x.data(), r.data());
  bool feasible = true;
  for (int i = 0; i < p.ncon(); ++i) {
    const double b = p.bound[i], slack = maxviol * std::fabs(b);
    if (p.ctype[i] == 1 && r[i] > b + slack) feasible = false;
    if (p.ctype[i] == -1 && r[i] < b - slack) feasible = false;
  }
  double f = r[p.ncon()];
  if (p.nsys() > 0) {
    f = 0.0;
    for (int i = 0; i < p.nsys(); ++i) {
      const double t = p.target[i], d = t == 0.0 ? 1.0 : t;
      const double e = (r[p.ncon() + i] - t) / d;
      f += e * e;
    }
  }
  return {f, feasible};
}


// How far a run's best acceptable design is from the published optimum: the
// objective's shortfall (relative to |fopt|, absolute when fopt = 0; negative
// when the design is better, which a violation within maxviol allows) and
// the design's distance from the optimum in units of each variable's range.
struct Outcome {
  int status, analyses;
  double best, shortfall, distance;
};

Outcome outcome(const TestProblem& p, const RunRecord& rec, double maxviol) {
  Outcome o{rec.status, int(rec.designs.size()), NAN, INFINITY, INFINITY};
  const std::vector<double>* best = nullptr;
  for (const std::vector<double>& x : rec.designs) {
    const Assessment a = assess(p, x, maxviol);
    const bool better = std::isnan(o.best) || (p.isense == 1 ? a.f > o.best : a.f < o.best);
    if (a.feasible && better) o.best = a.f, best = &x;
  }
  if (best == nullptr) return o;
  const double gap = p.isense == 1 ? p.fopt - o.best : o.best - p.fopt;
  o.shortfall = p.fopt != 0.0 ? gap / std::fabs(p.fopt) : gap;
  double d2 = 0.0;
  for (int i = 0; i < p.ndv(); ++i) {
    const double d = ((*best)[i] - p.xopt[i]) / (p.xupp[i] - p.xlow[i]);
    d2 += d * d;
  }
  o.distance = std::sqrt(d2);
  return o;
}

TEST(WholeRuns, ReachPublishedOptima) {
  struct Case {
    const char* problem;
    int maxdes;
    double tolerance;  // largest shortfall accepted
  };
  // The runs are deterministic; the tolerances hold what they reach with a
  // margin of about two: the constrained problems within 1 % of the optimum
  // (they reach 0.01 % to 0.3 %, a violation within maxviol can even pass
  // below it), the smooth unconstrained ones to round-off. Rosenbrock's valley
  // is the exception: absconv becomes 1e-4 of the first objective (24.2), and
  // the objective test stops the run at 0.014, where it falls by less than
  // that 2.4e-3 per design.
  const Case cases[] = {
      {"three_bar_truss", 100, 0.01},
      {"cantilever_beam", 100, 0.01},
      {"spring", 100, 0.01},
      {"box_volume", 100, 0.01},
      {"rosenbrock_identification", 100, 0.03},
      {"booth", 100, 1e-10},
      {"one_variable", 100, 1e-12},
  };
  std::ostringstream table;
  table << std::left << std::setw(27) << "problem" << std::right << std::setw(7) << "status"
        << std::setw(10) << "analyses" << std::setw(15) << "best" << std::setw(13)
        << "shortfall" << std::setw(11) << "distance" << '\n';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const TestProblem p = problem_named(c.problem);
    const RunRecord rec = whole_run(c.problem, c.maxdes);
    ASSERT_EQ(rec.exit_status, 0);
    EXPECT_GE(rec.status, 1);
    EXPECT_LE(rec.status, 4);
    EXPECT_TRUE(rec.intact);
    EXPECT_LE(int(rec.designs.size()), c.maxdes);
    for (const std::vector<double>& x : rec.designs) {
      ASSERT_EQ(int(x.size()), p.ndv());
      for (int i = 0; i < p.ndv(); ++i) {
        EXPECT_TRUE(std::isfinite(x[i]));
        // The optimizer scales its bounds (the move limits) and multiplies
        // them back, so a design at a bound may lie an ulp or two beyond it.
        const double slack = 1e-15 * std::max({std::fabs(p.xlow[i]), std::fabs(p.xupp[i]), 1.0});
        EXPECT_GE(x[i], p.xlow[i] - slack);
        EXPECT_LE(x[i], p.xupp[i] + slack);
      }
    }
    const Outcome o = outcome(p, rec, 0.001);
    EXPECT_LE(o.shortfall, c.tolerance);
    table << std::left << std::setw(27) << c.problem << std::right << std::setw(7) << o.status
          << std::setw(10) << o.analyses << std::setw(15) << std::setprecision(7) << o.best
          << std::setw(13) << std::setprecision(3) << o.shortfall << std::setw(11)
          << std::setprecision(3) << o.distance << '\n';
  }
  std::cout << table.str();
}


TEST(WholeRuns, EndAtTheDesignLimitOrWithoutProgress) {
  struct Case {
    const char* problem;
    int maxdes, status, analyses;
  };
  const Case cases[] = {
      // The first approximate problem cannot leave its start design.
      {"flat", 20, 2, 3},
      {"corner", 20, 2, 3},
      // maxdes = ndv + 2: the first approximate problem is solved, and the
      // step that stores its design ends the run.
      {"booth", 4, 3, 4},
      {"three_bar_truss", 4, 3, 4},
      {"one_variable", 3, 3, 3},
      {"cantilever_beam", 7, 3, 7},
      // Below ndv + 2 the run ends before a column beyond maxdes is written.
      {"booth", 3, 3, 3},
      {"booth", 2, 3, 2},
      {"booth", 1, 3, 1},
      {"cantilever_beam", 5, 3, 5},
      {"one_variable", 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.problem) + " maxdes " + std::to_string(c.maxdes));
    const TestProblem p = problem_named(c.problem);
    const RunRecord rec = whole_run(c.problem, c.maxdes);
    ASSERT_EQ(rec.exit_status, 0);
    EXPECT_EQ(rec.status, c.status);
    EXPECT_EQ(int(rec.designs.size()), c.analyses);
    EXPECT_TRUE(rec.intact);
    ASSERT_FALSE(rec.designs.empty());
    EXPECT_EQ(rec.designs.front(), p.x0);
    // Designs 2 to ndv + 1 perturb one variable of design 1 each.
    for (int j = 1; j < std::min(c.analyses, p.ndv() + 1); ++j) {
      for (int i = 0; i < p.ndv(); ++i) {
        if (i == j - 1)
          EXPECT_NE(rec.designs[j][i], p.x0[i]);
        else
          EXPECT_EQ(rec.designs[j][i], p.x0[i]);
      }
    }
    // The first approximate problem starts at design 1 and moves it.
    if (c.status == 3 && c.analyses == p.ndv() + 2) {
      EXPECT_NE(rec.designs.back(), p.x0);
    }
  }
}

// 1P,Ew.3 and Fw.1 fields, written independently of the engine's formatter.
std::string right(std::string s, int w) {
  if (int(s.size()) > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}
std::string e_field(double v, int w) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 3);
  std::string s(buf, r.ptr);
  std::replace(s.begin(), s.end(), 'e', 'E');
  return right(s, w);
}
std::string f_field(double v, int w) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return right(std::string(buf, r.ptr), w);
}

// Largest normalised constraint value of a design, as the history records it.
double cmax_of(const TestProblem& p, const std::vector<double>& r) {
  if (p.ncon() == 0) return 0.0;
  double c = -1e30;
  for (int i = 0; i < p.ncon(); ++i) {
    const double b = p.bound[i];
    const double g = p.ctype[i] == 1 ? (r[i] - b) / std::fabs(b)
                     : p.ctype[i] == -1 ? (b - r[i]) / std::fabs(b)
                                        : r[i];
    c = std::max(c, g);
  }
  return c;
}

std::string final_report(const TestProblem& p, const RunRecord& rec, const RunOptions& o) {
  static const char* const banners[] = {
      "******* DESIGN VARIABLES CONVERGED *******", "********** CONVERGENCE ACHEIVED **********",
      "***** NO FURTHER PROGRESS CAN BE MADE ****", "****** MAXIMUM NUMBER OF ITERATIONS ******",
      "******* DESIGN VARIABLES CONVERGED *******"};
  std::string t = "\n\n" + std::string(19, ' ') + banners[rec.status] + "\n\n\n";
  std::vector<double> f, c;
  for (const std::vector<double>& x : rec.designs) {
    std::vector<double> r(p.nresp());
    p.analyse(x.data(), r.data());
    f.push_back(assess(p, x, o.maxviol).f);
    c.push_back(cmax_of(p, r));
  }
  if (rec.status == 1) {
    const double absconv = std::max(std::fabs(f[0]) * o.absconv, 1e-19);
    const std::string in(p.ncon() > 0 ? 17 : 20, ' ');
    t += in + "REALATIVE CONVERGENCE PARAMETER:" + f_field(o.relconv * 100.0, 5) + "%\n";
    t += in + "ABSOLUTE CONVERGNCE PARAMETER:" + e_field(absconv, 10) + "\n";
    if (p.ncon() > 0)
      t += in + "MAXIMUM ALLOWABLE CONSTRAINT VIOLATION:" + f_field(o.maxviol * 100.0, 5) +
           "%\n";
    t += "\n\n";
  }
  t += std::string(11, ' ') + "DESIGN     OBJECTIVE        MAXIMUM CONSTRAINT STATUS\n";
  t += std::string(11, ' ') + "NUMBER     FUNCTION\n\n";
  for (size_t i = 0; i < f.size(); ++i) {
    t += std::string(13, ' ') + right(std::to_string(i + 1), 3) + std::string(5, ' ') +
         e_field(f[i], 10) + std::string(4, ' ');
    if (c[i] <= 0.0)
      t += "  Acceptable: " + f_field(std::fabs(c[i]) * 100.0, 6) + "%  Feasible\n";
    else if (c[i] <= o.maxviol)
      t += "  Acceptable: " + f_field(c[i] * 100.0, 6) + "%  Violated\n";
    else
      t += "Unacceptable: " + f_field(c[i] * 100.0, 6) + "%  Violated\n";
  }
  t += "\n\n" + std::string(28, ' ') + "**** END OF OUTPUT ****\n";
  return t;
}

TEST(WholeRuns, FinalReportOfEachStatus) {
  struct Case {
    const char* problem;
    int maxdes;
    double tolerance;  // relconv and absconv
    int status;
  };
  const Case cases[] = {
      {"box_volume", 100, 1e-4, 1},        // with constraints
      {"booth", 100, 1e-4, 1},             // without
      {"flat", 20, 1e-4, 2},
      {"corner", 20, 1e-4, 2},
      {"spring", 9, 1e-4, 3},
      {"booth", 100, 1e-15, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const TestProblem p = problem_named(c.problem);
    RunPlan plan{c.problem, {}};
    plan.o.maxdes = c.maxdes;
    plan.o.iprint = 1;
    plan.o.relconv = plan.o.absconv = c.tolerance;
    const RunRecord rec = whole_run(plan);
    ASSERT_EQ(rec.exit_status, 0);
    ASSERT_EQ(rec.status, c.status);
    const std::string expected = final_report(p, rec, plan.o);
    ASSERT_GE(rec.transcript.size(), expected.size());
    EXPECT_EQ(rec.transcript.substr(rec.transcript.size() - expected.size()), expected);
    // One design summary per analysed design, before the final report.
    size_t summaries = 0;
    for (size_t at = rec.transcript.find("****** DESIGN #"); at != std::string::npos;
         at = rec.transcript.find("****** DESIGN #", at + 1))
      ++summaries;
    EXPECT_EQ(summaries, rec.designs.size());
  }
}


// A restart with four designs of one variable: the first step stores design 4
// (x = 0.75, response 3.1 against the upper bound 3.0, objective 12.5).
SAOPT_CHILD_CASE(restart_summary) {
  const TestProblem p = problem_named("line");
  RunOptions o;
  o.maxdes = 10;
  o.xrst = {0.5, 1.0, 0.25, 0.75};
  for (double x : o.xrst) {
    double r[2];
    p.analyse(&x, r);
    o.rrst.insert(o.rrst.end(), r, r + 2);
  }
  HostRun run(p, o);
  if (run.nrst_after() != 0) std::exit(4);
  run.set_iprint(1);
  run.step();
  print_design("x", run.designs().back());
  print_end("x", run);
}

TEST(WholeRuns, DesignSummaryOfARestartedRun) {
  const RunRecord rec = parse(run_child("restart_summary"));
  ASSERT_EQ(rec.exit_status, 0);
  ASSERT_EQ(rec.designs.size(), 1u);
  EXPECT_EQ(rec.designs[0][0], 0.75);
  EXPECT_EQ(rec.status, 0);
  EXPECT_TRUE(rec.intact);
  EXPECT_EQ(rec.transcript,
            "\n\n\n"
            "           ****** DESIGN #  4 - OBJECTIVE FUNCTION:  1.250E+01 ******\n"
            "\n\n"
            " DESIGN VARIABLE    1 =  7.500E-01\n"
            "\n"
            "\n"
            "                        ---- UPPER BOUND CONSTRAINTS ----\n"
            "\n"
            "     USER  1 =  3.100E+00   BOUND:  3.000E+00\n"
            "\n");
}

// The engine never reads what the work array held before initialisation.
TEST(WholeRuns, GarbageInTheWorkArrayChangesNoDesign) {
  for (const char* problem : {"three_bar_truss", "spring", "rosenbrock_identification", "booth"}) {
    SCOPED_TRACE(problem);
    RunPlan zero{problem, {}}, garbage{problem, {}};
    garbage.o.garbage = true;
    const RunRecord a = whole_run(zero), b = whole_run(garbage);
    ASSERT_EQ(a.exit_status, 0);
    ASSERT_EQ(b.exit_status, 0);
    EXPECT_GE(a.status, 1);
    EXPECT_GT(a.designs.size(), 5u);
    EXPECT_EQ(a.raw, b.raw);  // every design, bit for bit, and the end
  }
}

// Two runs stepped alternately, one on each instance, propose what each
// proposes alone in a fresh process.
TEST(WholeRuns, InstancesRunSideBySideAsAlone) {
  struct Case {
    const char* primary;
    const char* secondary;
  };
  const Case cases[] = {{"three_bar_truss", "spring"}, {"box_volume", "box_volume"},
                        {"booth", "rosenbrock_identification"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.primary) + " beside " + c.secondary);
    const saopt::testing::ChildResult both =
        run_child("alternate_runs", std::string(c.primary) + ',' + c.secondary + ",60");
    ASSERT_EQ(both.exit_status, 0);
    RunPlan p{c.primary, {}}, s{c.secondary, {}};
    p.o.maxdes = s.o.maxdes = 60;
    s.o.secondary = true;
    const RunRecord alone_p = whole_run(p), alone_s = whole_run(s);
    const RunRecord side_p = parse(both, "p"), side_s = parse(both, "s");
    EXPECT_GE(alone_p.status, 1);
    EXPECT_GE(alone_s.status, 1);
    EXPECT_TRUE(side_p.intact);
    EXPECT_TRUE(side_s.intact);
    EXPECT_EQ(side_p.status, alone_p.status);
    EXPECT_EQ(side_s.status, alone_s.status);
    EXPECT_EQ(side_p.designs, alone_p.designs);
    EXPECT_EQ(side_s.designs, alone_s.designs);
  }
}

}  // namespace
