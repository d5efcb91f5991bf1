// What the host declared: sizes, design space, constraints, targets, sense
// and options, with the checks that keep every engine call free of fatal
// errors, and the conditioning that maps the problem onto the engine's.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/engine_rules.h"

namespace saopt::solver {

enum Kind : int { kLower = -1, kFree = 0, kUpper = 1, kEqual = 2 };

struct Constraint {
  int kind = kFree;
  double bound = 0.0;
  double scale = 0.0;  // the scale its violation is measured in (resolved)
  bool shifted = false;  // handed to the engine as 1 + violation/scale, bound 1
  bool set = false;
};

// The largest round size (option parallel).
inline constexpr int kMostParallel = 1024;

struct Options {
  double maxviol = 1e-4;
  // Largest absolute violation of an acceptable design, beside maxviol's
  // scaled rule (infinite: none).
  double maxcv = std::numeric_limits<double>::infinity();
  double relconv = 1e-4;
  double absconv = 1e-4;
  double initstep = 0.0;
  int maxdes = 0;        // 0: the default of the problem's size
  int max_analyses = 0;  // 0: the default
  int max_failures = 0;  // 0: the default
  bool continuation = true;
  bool iprint = false;
  int instance = -1;     // -1 the first free one
  double instance_wait = 0.0;
  bool restart = false;
  bool capture = false;
  int parallel = 1;      // designs per round (q)
};

struct Problem {
  int ndv = 0, ncon = 0, nsys = 0;
  bool maximize = false;
  std::vector<double> x0, xlow, xupp;  // bounds may be infinite; x0 within them once checked
  // Resolved by check_problem: the working bounds (the host's, or a box
  // around x0 where a bound is infinite), the power of two each variable is
  // divided by in the first run, and the variables fixed by equal bounds.
  std::vector<double> wlow, wupp, magnitude;
  std::vector<bool> fixed;
  std::vector<std::string> notes;  // what check_problem changed, for the report
  std::vector<Constraint> cons;
  std::vector<double> target;
  Options opt;
  bool variables_set = false;

  // Responses the host gives per analysis: constraints, then the objective or
  // the identification responses.
  int nuser() const { return ncon + (nsys > 0 ? nsys : 1); }
};

// Sets the option `name`; false with `error` set when it is unknown or out of range.
bool set_option(Options& opt, const std::string& name, double value, std::string& error);

// Whether a solver for these sizes can exist: ndv >= 1, ncon, nsys >= 0, and
// the engine's work memory for them within its reach at the smallest design
// limit; false with `error` set when not.
bool check_sizes(int ndv, int ncon, int nsys, std::string& error);

// The value of option `name`, its default resolved for the problem's size;
// false with `error` set when it is unknown.
bool get_option(const Problem& p, const std::string& name, double& value, std::string& error);

// Resolves every default and checks the whole problem; the message names
// what to change. After it, no engine call of a solve can end the process.
// A start value outside its bounds is moved onto the nearer bound, with a note.
bool check_problem(Problem& p, std::string& error);

// Defaults of the limits, from the number of variables.
int default_maxdes(int ndv);
int default_max_analyses(int ndv);
// With equality constraints the default budget is this many times larger.
inline constexpr int kEqualityBudgetFactor = 5;
int default_max_analyses(const struct Problem& p);
int default_max_failures(int ndv);
// The largest design limit the engine accepts for ndv variables.
using base::largest_maxdes;
// The engine's design limit in a trust region's run: room for a full
// quadratic's worth of restart designs and the run's cap of new analyses
// (trust_region.h), within what the engine accepts.
int continuation_maxdes(const Problem& p);
// Resolves a constraint's scale: given when positive, else |bound| when the
// engine's own normalisation is sound for it, else 1.
Constraint make_constraint(int kind, double bound, double scale);
// The value the engine receives for constraint response r: 1 + (r - b)/scale
// when it is shifted, else r itself.
double engine_value(const Constraint& c, double r);

// The power of two a variable with these bounds is divided by (no shift, so
// that the reciprocal surfaces keep their meaning).
double magnitude(double xlow, double xupp);
// Number of variables the engine sees (those not fixed).
int free_variables(const Problem& p);

// Why the engine cannot take the responses of one analysis, "" when it can:
// a value that is not finite, or one the engine's normalisation of a
// constraint or its identification misfit takes beyond the largest double.
// Such an analysis counts as failed.
std::string unusable(const Problem& p, const double* resp);

// Whether a design with responses resp, whose largest scaled constraint value
// is `violation`, is acceptable: every constraint within maxviol of its scale
// and within maxcv of its bound.
bool acceptable(const Problem& p, double violation, const double* resp);

// Objective of one analysis as the engine computes it (identification runs:
// the sum of squared relative misfits).
double objective(const Problem& p, const double* resp);
// A bounded constraint's value measured in its scale: its excess over an
// upper bound, or its shortfall below a lower one, divided by the scale
// (> 0 violated, < 0 satisfied).
inline double scaled_value(const Constraint& c, double resp) {
  if (c.kind == kEqual) return std::fabs(resp - c.bound) / c.scale;
  return (c.kind == kUpper ? resp - c.bound : c.bound - resp) / c.scale;
}
// The augmented Lagrangian that stands for the objective when there are
// equality constraints: f + sum(lambda_j h_j + mu/2 h_j^2) (minimising; the
// terms are subtracted when maximising), h_j = (r_j - b_j)/scale_j over the
// equality constraints j in order.
struct Lagrangian {
  std::vector<double> lambda;
  double mu = 0.0;
};
double merit(const Problem& p, const Lagrangian& l, const double* resp);
// Scaled values h_j of the equality constraints.
std::vector<double> equality_residuals(const Problem& p, const double* resp);
int equality_count(const Problem& p);
// Largest scaled value of the inequality constraints only.
double inequality_violation(const Problem& p, const double* resp);

// Largest scaled constraint value (> 0 violated, < 0 satisfied; 0 without
// bounded constraints).
double scaled_violation(const Problem& p, const double* resp);
// Largest absolute violation of a bound, 0 when every bound holds.
double absolute_violation(const Problem& p, const double* resp);

}  // namespace saopt::solver
