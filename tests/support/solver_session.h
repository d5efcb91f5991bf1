// Whole solves through the solver's C interface, for the tests and the fuzz
// target alike: a problem with a response model that is a function of the
// design (smooth values, and at designs picked by a hash of their bits
// failures, NaN, infinities and values near the largest double), driven by a
// serial host, by a host that tells its outstanding analyses in a random
// order, and by a host that resumes from the first analyses of another solve.
// Every promise of the interface that a host can see is checked on every
// design and at the end; a broken promise goes to the Session's report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct saopt_solver;

namespace saopt::testing {

struct ConstraintSpec {
  int kind = 1;
  double bound = 0.0, scale = 0.0;
};

struct ResponseModel {
  std::uint64_t seed = 1;   // picks the coefficients and the faulty designs
  int fault_permille = 0;   // share of designs whose analysis goes wrong
  std::vector<double> scale;  // of each response, may be huge
};

struct SolveSpec {
  int ndv = 1, ncon = 0, nsys = 0;
  std::vector<double> x0, xlow, xupp;
  std::vector<ConstraintSpec> cons;
  std::vector<double> target;
  bool maximize = false;
  std::vector<std::pair<std::string, double>> options;  // set in order; refusals allowed
  ResponseModel model;
};

// One analysis the host made.
struct Told {
  int id = 0;
  std::vector<double> x, resp;
  bool failed = false;  // told as a failure (tell_failure)
};

struct SolveRecord {
  bool accepted = false;  // the problem passed the setters and the first ask
  std::string refusal;    // the error when it did not
  std::vector<Told> told;  // in the order told
  int outcome = 0, success = 0, best = 0, analyses = 0, failures = 0, runs = 0;
  std::vector<double> best_x;
  std::string message, report;
  double max_analyses = 0, max_failures = 0;
};

class Session {
 public:
  // `broken` receives each broken promise, with what was seen.
  explicit Session(std::function<void(const std::string&)> broken) : broken_(std::move(broken)) {}

  // The responses the model gives at x; false when the analysis fails.
  bool analyse(const SolveSpec& s, const double* x, double* resp) const;

  // One design at a time.
  SolveRecord serial(const SolveSpec& s);
  // Asks until WAIT, then tells one outstanding analysis picked by `order`
  // (0: the last one handed out), and so on; then compares with the serial
  // record. With the option parallel q > 1 the designs must be the serial
  // host's, never more than q outstanding.
  SolveRecord random_order(const SolveSpec& s, std::uint64_t order, const SolveRecord& serial);
  // Gives back the first `given` analyses of `whole` and goes on serially;
  // compares with it.
  SolveRecord resumed(const SolveSpec& s, int given, const SolveRecord& whole);

  // Sizes refused by saopt_solver_new must give NULL with a reason; sizes
  // accepted give a handle.
  void sizes(int ndv, int ncon, int nsys);

 private:
  struct Handle;
  bool configure(Handle& h, const SolveSpec& s, SolveRecord& r);
  void misuse(::saopt_solver* h, const SolveSpec& s, int id);
  void check_design(const SolveSpec& s, const SolveRecord& r, const double* x, int id);
  // Analyses t.x, tells the solver the outcome and keeps it in r.told.
  void analyse_and_tell(::saopt_solver* h, const SolveSpec& s, SolveRecord& r, Told t);
  // all_count: every analysis told counts for the best design (not so for
  // designs a random-order host was handed ahead and the solve never used).
  void finish(Handle& h, const SolveSpec& s, SolveRecord& r, bool all_count = true);
  // `extra`: analyses the host made beyond the other's designs.
  void same_end(const SolveRecord& a, const SolveRecord& b, const char* host, int extra = 0);
  void fail(const std::string& what) { broken_(what); }

  std::function<void(const std::string&)> broken_;
};

}  // namespace saopt::testing
