#include "solver/problem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/text.h"

namespace saopt::solver {
namespace {

// Bounds at most this large (in magnitude) are measured in an explicit scale:
// the engine would measure them in the first design's response, which makes a
// start on the constraint stiff and a start far from it slack.
constexpr double kTinyBound = 1e-4;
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
// The engine's surfaces have at most this many terms, so a problem with more
// quadratic terms than this needs maxdes within it.
constexpr int kMaxFitTerms = 1001;

bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

bool is_count(double v, double lo, double hi) {
  return std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi;
}

}  // namespace

int largest_maxdes(int ndv) {
  const std::int64_t ncoeff = 1 + std::int64_t(ndv) + std::int64_t(ndv) * (ndv + 1) / 2;
  return ncoeff > kMaxFitTerms ? kMaxFitTerms : std::numeric_limits<int>::max();
}

int default_maxdes(int ndv) {
  return std::min(std::max(50, 10 * (ndv + 2)), largest_maxdes(ndv));
}
int default_max_analyses(int ndv) { return std::max(200, 50 * (ndv + 1)); }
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

std::int64_t engine_bytes(int ndv, int ncon, int nsys, int maxdes) {
  const std::int64_t n = ndv, m = maxdes, ncon1 = std::max(ncon, 1);
  const std::int64_t nresp = std::int64_t(ncon) + nsys + 1;
  const std::int64_t ncoeff = n + n * (n + 1) / 2 + 1;
  const std::int64_t n1 = n + 2, n2 = ncon1 + 2 * n, n3 = n2 + 1, n4 = std::max(n3, n);
  const std::int64_t n5 = 2 * n4;
  const std::int64_t lenwk = n1 + 2 * n + n1 * n3 + 2 * n2 + n3 * n3 + n4;
  const std::int64_t leniwk = 2 * (n2 + n2 % 2) + (n5 + n5 % 2);
  const std::int64_t words = leniwk + ncoeff + nresp + 2 * n;
  const std::int64_t reals = n * m + ncon1 + 2 * n + lenwk + 3 * m + nresp * m + 2 * n +
                             ncoeff * ncoeff + 2 * ncoeff * nresp + 2 * nresp + 3 * n +
                             (n + 1) * (n * n + 10) + nresp;
  return 4 * words + 8 * reals + 1228;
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
  return fail(error, "unknown option \"" + name + "\"; known: maxviol, maxcv, relconv, absconv, initstep, "
                     "maxdes, max_analyses, max_failures, continuation, iprint, instance, "
                     "instance_wait, restart, capture");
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
  for (int i = 0; i < p.ncon; ++i)
    if (!p.cons[i].set)
      return fail(error, "constraint " + text(i) + " was not set (saopt_solver_set_constraint)");
  if (p.nsys > 0 && p.target.empty()) return fail(error, "no targets were set (saopt_solver_set_targets)");

  Options& o = p.opt;
  const int limit = largest_maxdes(p.ndv);
  if (o.maxdes == 0) o.maxdes = default_maxdes(p.ndv);
  if (o.maxdes < p.ndv + 2)
    return fail(error, "option maxdes must be at least ndv + 2 = " + text(p.ndv + 2) +
                           " (the initial designs and one approximate step), got " + text(o.maxdes));
  if (o.maxdes > limit)
    return fail(error, text(p.ndv) + " variables allow maxdes up to " + text(limit) +
                           " (surfaces of at most " + text(kMaxFitTerms) + " terms), got " +
                           text(o.maxdes));
  if (o.max_analyses == 0) o.max_analyses = default_max_analyses(p.ndv);
  if (o.max_failures == 0) o.max_failures = default_max_failures(p.ndv);
  const std::int64_t bytes = engine_bytes(p.ndv, p.ncon, p.nsys, std::max(o.maxdes, continuation_maxdes(p)));
  if (bytes > std::numeric_limits<int>::max())
    return fail(error, "the problem needs " + text(double(bytes)) +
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
  for (int m = 0; m < p.nsys; ++m) {
    const double t = p.target[m];
    const double s = std::fabs(t) > 1e-11 ? t : (t != 0.0 ? std::fabs(t) + 1e-10 : 1.0);
    const double d = (resp[p.ncon + m] - t) / s;
    f += d * d;
  }
  return f;
}

double scaled_violation(const Problem& p, const double* resp) {
  double worst = 0.0;
  bool any = false;
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree) continue;
    const double over = c.kind == kUpper ? resp[i] - c.bound : c.bound - resp[i];
    const double g = over / c.scale;
    worst = any ? std::max(worst, g) : g;
    any = true;
  }
  return worst;
}

double absolute_violation(const Problem& p, const double* resp) {
  double worst = 0.0;
  for (int i = 0; i < p.ncon; ++i) {
    const Constraint& c = p.cons[i];
    if (c.kind == kFree) continue;
    worst = std::max(worst, c.kind == kUpper ? resp[i] - c.bound : c.bound - resp[i]);
  }
  return worst;
}

}  // namespace saopt::solver
