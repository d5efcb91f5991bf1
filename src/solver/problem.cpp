#include "solver/problem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/text.h"

namespace saopt::solver {
namespace {

// Bounds at most the engine's small-bound threshold (in magnitude) are
// measured in an explicit scale: the engine would measure them in the first
// design's response or in |b| + 1e-4, which makes a start on the constraint
// stiff and a start far from it slack.
constexpr double kTinyBound = base::kSmallBound;
// A variable is divided by the power of two just above a tenth of its range.
// The engine's absolute rules for variables near zero (its smallest move of
// 0.1, its initial step) then take about 1 % of the range whatever the units;
// measured on the benchmark in its own units and scaled by 1e-3 and 1e3, this
// solved the most runs of the rules tried (none, the largest bound, the range).
constexpr double kRangesPerMagnitude = 10.0;
// A missing bound is replaced, for the first run, by one this many times
// max(|x0|, 1) from x0; the trust region afterwards is not held by it, so the
// box grows where the best design goes.
constexpr double kUnboundedReach = 10.0;

constexpr const char* kOptionNames =
    "maxviol, maxcv, relconv, absconv, initstep, maxdes, max_analyses, max_failures, continuation, iprint, "
    "instance, instance_wait, restart, capture, parallel";

bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

bool is_count(double v, double lo, double hi) {
  return std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi;
}

}  // namespace

int default_maxdes(int ndv) {
  return std::min(std::max(50, 10 * (ndv + 2)), largest_maxdes(ndv));
}
int default_max_analyses(int ndv) { return std::max(200, 50 * (ndv + 1)); }
int default_max_analyses(const Problem& p) {
  // The outer loop of equality constraints solves a sequence of problems:
  // measured on the equality benchmark, 500 analyses solved 4 of 10, 2000 9.
  return default_max_analyses(p.ndv) * (equality_count(p) > 0 ? kEqualityBudgetFactor : 1);
}
int default_max_failures(int ndv) { return std::max(10, 2 * (ndv + 1)); }

int continuation_maxdes(const Problem& p) {
  const std::int64_t n = p.ndv, ncoeff = 1 + n + n * (n + 1) / 2;
  return static_cast<int>(std::min<std::int64_t>(ncoeff + 11 * (n + 1) + 2, largest_maxdes(p.ndv)));
}

Constraint make_constraint(int kind, double bound, double scale) {
  Constraint c{kind, bound, scale, true, true};
  if (scale <= 0.0) {
    c.shifted = std::fabs(bound) <= kTinyBound;
    c.scale = c.shifted ? 1.0 : std::fabs(bound);
  }
  return c;
}

double engine_value(const Constraint& c, double r) {
  return c.shifted ? 1.0 + (r - c.bound) / c.scale : r;
}

bool set_option(Options& o, const std::string& name, double v, std::string& error) {
  const double int_max = std::numeric_limits<int>::max();
  auto real = [&](double& field, bool nonneg) {
    if (!std::isfinite(v) || (nonneg && v < 0.0))
      return fail(error, "option " + name + " must be a finite" +
                             (nonneg ? " non-negative" : "") + " number, got " + text(v));
    field = v;
    return true;
  };
  auto count = [&](int& field, double lo) {
    if (!is_count(v, lo, int_max))
      return fail(error, "option " + name + " must be a whole number of at least " + text(lo) +
                             ", got " + text(v));
    field = int(v);
    return true;
  };
  auto flag = [&](bool& field) {
    if (v != 0.0 && v != 1.0) return fail(error, "option " + name + " must be 0 or 1, got " + text(v));
    field = v != 0.0;
    return true;
  };
  if (name == "maxviol") return real(o.maxviol, true);
  if (name == "maxcv") {
    if (std::isnan(v) || v < 0.0)
      return fail(error, "option maxcv must be a non-negative number (inf: no absolute limit), got " +
                             text(v));
    o.maxcv = v;
    return true;
  }
  if (name == "relconv") return real(o.relconv, true);
  if (name == "absconv") return real(o.absconv, true);
  if (name == "initstep") return real(o.initstep, false);
  if (name == "maxdes") return count(o.maxdes, 1);
  if (name == "max_analyses") return count(o.max_analyses, 1);
  if (name == "max_failures") return count(o.max_failures, 1);
  if (name == "continuation") return flag(o.continuation);
  if (name == "iprint") return flag(o.iprint);
  if (name == "restart") return flag(o.restart);
  if (name == "capture") return flag(o.capture);
  if (name == "parallel") {
    if (!is_count(v, 1, kMostParallel))
      return fail(error, "option parallel must be a whole number from 1 to " + text(kMostParallel) +
                             ", got " + text(v));
    o.parallel = int(v);
    return true;
  }
  if (name == "instance_wait") {
    if (std::isnan(v)) return fail(error, "option instance_wait must be a number of seconds");
    o.instance_wait = v;
    return true;
  }
  if (name == "instance") {
    if (v != -1.0 && v != 0.0 && v != 1.0)
      return fail(error, "option instance must be 0 (primary), 1 (secondary) or -1 (the first "
                         "free one), got " + text(v));
    o.instance = int(v);
    return true;
  }
  return fail(error, "unknown option \"" + name + "\"; known: " + kOptionNames);
}

bool get_option(const Problem& p, const std::string& name, double& value, std::string& error) {
  const Options& o = p.opt;
  if (name == "maxviol") value = o.maxviol;
  else if (name == "maxcv") value = o.maxcv;
  else if (name == "relconv") value = o.relconv;
  else if (name == "absconv") value = o.absconv;
  else if (name == "initstep") value = o.initstep;
  else if (name == "maxdes") value = o.maxdes != 0 ? o.maxdes : default_maxdes(p.ndv);
  else if (name == "max_analyses") value = o.max_analyses != 0 ? o.max_analyses : default_max_analyses(p);
  else if (name == "max_failures") value = o.max_failures != 0 ? o.max_failures : default_max_failures(p.ndv);
  else if (name == "continuation") value = o.continuation;
  else if (name == "iprint") value = o.iprint;
  else if (name == "restart") value = o.restart;
  else if (name == "capture") value = o.capture;
  else if (name == "parallel") value = o.parallel;
  else if (name == "instance_wait") value = o.instance_wait;
  else if (name == "instance") value = o.instance;
  else return fail(error, "unknown option \"" + name + "\"; known: " + kOptionNames);
  return true;
}

bool check_sizes(int ndv, int ncon, int nsys, std::string& error) {
  if (ndv < 1 || ncon < 0 || nsys < 0)
    return fail(error, "a solver needs ndv >= 1, ncon >= 0 and nsys >= 0, got " + text(ndv) + ", " +
                           text(ncon) + " and " + text(nsys));
  const int smallest = ndv > std::numeric_limits<int>::max() - 2 ? ndv : ndv + 2;
  if (!base::work_bytes_fit(ndv, ncon, nsys, smallest))
    return fail(error, text(ndv) + " variables, " + text(ncon) + " constraints and " + text(nsys) +
                           " identification responses need more engine work memory than the "
                           "engine can address, even at the smallest design limit");
  return true;
}

int free_variables(const Problem& p) {
  return static_cast<int>(std::count(p.fixed.begin(), p.fixed.end(), false));
}

namespace {

void resolve_variables(Problem& p) {
  p.wlow = p.xlow;
  p.wupp = p.xupp;
  p.magnitude.assign(p.ndv, 1.0);
  p.fixed.assign(p.ndv, false);
  p.notes.clear();
  for (int i = 0; i < p.ndv; ++i) {
    double& x = p.x0[i];
    if (x < p.xlow[i] || x > p.xupp[i]) {
      const double moved = std::clamp(x, p.xlow[i], p.xupp[i]);
      p.notes.push_back("variable " + text(i) + ": the start value " + text(x) +
                        " lies outside its bounds; moved to " + text(moved));
      x = moved;
    }
    p.fixed[i] = p.xlow[i] == p.xupp[i];
    const double reach = kUnboundedReach * std::max(std::fabs(x), 1.0);
    if (std::isinf(p.wlow[i])) p.wlow[i] = x - reach;
    if (std::isinf(p.wupp[i])) p.wupp[i] = x + reach;
    if (!p.fixed[i]) p.magnitude[i] = magnitude(p.wlow[i], p.wupp[i]);
  }
}

}  // namespace

bool check_problem(Problem& p, std::string& error) {
  if (!p.variables_set) return fail(error, "no design variables were set (saopt_solver_set_variables)");
  resolve_variables(p);
  for (int i = 0; i < p.ndv; ++i)
    if (!std::isfinite(p.wupp[i] - p.wlow[i]))
      return fail(error, "variable " + text(i) + ": the box around the start value " +
                             text(p.x0[i]) + " where a bound is missing exceeds the largest double");
  for (int i = 0; i < p.ncon; ++i)
    if (!p.cons[i].set)
      return fail(error, "constraint " + text(i) + " was not set (saopt_solver_set_constraint)");
  if (p.nsys > 0 && p.target.empty()) return fail(error, "no targets were set (saopt_solver_set_targets)");
  if (p.nsys > 0 && equality_count(p) > 0)
    return fail(error, "equality constraints are not supported in an identification run (nsys > 0)");

  Options& o = p.opt;
  const int limit = largest_maxdes(p.ndv);
  if (o.maxdes == 0) o.maxdes = default_maxdes(p.ndv);
  if (o.maxdes < p.ndv + 2)
    return fail(error, "option maxdes must be at least ndv + 2 = " + text(p.ndv + 2) +
                           " (the initial designs and one approximate step), got " + text(o.maxdes));
  if (o.maxdes > limit)
    return fail(error, text(p.ndv) + " variables allow maxdes up to " + text(limit) +
                           " (surfaces of at most " + text(base::kMaxFitTerms) + " terms), got " +
                           text(o.maxdes));
  if (o.max_analyses == 0) o.max_analyses = default_max_analyses(p);
  if (o.max_failures == 0) o.max_failures = default_max_failures(p.ndv);
  const int maxdes = std::max(o.maxdes, continuation_maxdes(p));
  if (!base::work_bytes_fit(p.ndv, p.ncon, p.nsys, maxdes))
    return fail(error, "the problem needs " +
                           text(double(base::work_bytes(p.ndv, p.ncon, p.nsys, maxdes))) +
                           " bytes of engine work memory, more than the engine can address; "
                           "lower maxdes or the number of variables or responses");
  return true;
}

double magnitude(double xlow, double xupp) {
  int e = 0;
  std::frexp((xupp - xlow) / kRangesPerMagnitude, &e);
  return std::ldexp(1.0, e);
}

double objective(const Problem& p, const double* resp) {
  if (p.nsys == 0) return resp[p.ncon];
  double f = 0.0;
  for (int m = 0; m < p.nsys; ++m) f = f + base::misfit_term(resp[p.ncon + m], p.target[m]);
  return f;
}

std::string unusable(const Problem& p, const double* resp) {
  for (int i = 0; i < p.nuser(); ++i)
    if (!std::isfinite(resp[i])) return "response " + text(i) + " is " + text(resp[i]);
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree) continue;
    const std::string what = "constraint " + text(i) + ": the response " + text(resp[i]) + " ";
    if (c.shifted && !std::isfinite(engine_value(c, resp[i])))
      return what + "overflows 1 + (r - b)/scale with the bound " + text(c.bound) + " and the scale " +
             text(c.scale);
    // Unshifted bounds exceed the engine's small-bound threshold, so the
    // engine's unit does not depend on design 1.
    if (!c.shifted && !std::isfinite((resp[i] - c.bound) / base::constraint_unit(c.bound, 0.0)))
      return what + "overflows the engine's (r - b)/|b| with the bound " + text(c.bound);
  }
  if (!std::isfinite(objective(p, resp)))
    return "the identification misfit of the responses overflows";
  return "";
}

double scaled_violation(const Problem& p, const double* resp) {
  double worst = 0.0;
  bool any = false;
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree) continue;
    const double g = scaled_value(c, resp[i]);
    worst = any ? std::max(worst, g) : g;
    any = true;
  }
  return worst;
}

int equality_count(const Problem& p) {
  return static_cast<int>(std::count_if(p.cons.begin(), p.cons.end(),
                                        [](const Constraint& c) { return c.kind == kEqual; }));
}

std::vector<double> equality_residuals(const Problem& p, const double* resp) {
  std::vector<double> h;
  for (int i = 0; i < p.ncon; ++i)
    if (p.cons[i].kind == kEqual) h.push_back((resp[i] - p.cons[i].bound) / p.cons[i].scale);
  return h;
}

double merit(const Problem& p, const Lagrangian& l, const double* resp) {
  const double f = objective(p, resp);
  if (l.lambda.empty()) return f;
  const std::vector<double> h = equality_residuals(p, resp);
  double terms = 0.0;
  for (std::size_t j = 0; j < h.size(); ++j) terms += l.lambda[j] * h[j] + 0.5 * l.mu * h[j] * h[j];
  return p.maximize ? f - terms : f + terms;
}

double inequality_violation(const Problem& p, const double* resp) {
  double worst = 0.0;
  bool any = false;
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree || c.kind == kEqual) continue;
    const double g = scaled_value(c, resp[i]);
    worst = any ? std::max(worst, g) : g;
    any = true;
  }
  return worst;
}

bool acceptable(const Problem& p, double violation, const double* resp) {
  return violation <= p.opt.maxviol && absolute_violation(p, resp) <= p.opt.maxcv;
}

double absolute_violation(const Problem& p, const double* resp) {
  double worst = 0.0;
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree) continue;
    worst = std::max(worst, c.kind == kEqual   ? std::fabs(resp[i] - c.bound)
                            : c.kind == kUpper ? resp[i] - c.bound
                                               : c.bound - resp[i]);
  }
  return worst;
}

}  // namespace saopt::solver
