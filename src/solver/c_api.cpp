// The solver's C interface: argument checks, then the solve. No C++ exception
// crosses it: each entry point catches, and a mutating call that could not
// complete ends the solve, whose state it may have left half changed.
#include "saopt_solver.h"

#include <cmath>
#include <exception>
#include <new>
#include <string>

#include "solver/solve.h"
#include "solver/text.h"

using saopt::solver::Solve;
using saopt::solver::text;

struct saopt_solver {
  Solve solve;
  bool broken = false;  // a call could not complete: the solve has ended
  saopt_solver(int ndv, int ncon, int nsys) : solve(ndv, ncon, nsys) {}
};

namespace {

// Why the last saopt_solver_new of this thread returned NULL.
thread_local std::string new_error;

int refuse(saopt_solver* h, int code, std::string why) {
  h->solve.error = std::move(why);
  return code;
}

bool finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Setters describe the problem: allowed until the first ask.
int settable(saopt_solver* h) {
  if (h == nullptr) return SAOPT_SOLVER_EINVAL;
  if (h->solve.started()) return refuse(h, SAOPT_SOLVER_ESTATE, "the problem is fixed once the first ask came");
  h->solve.error.clear();
  return SAOPT_SOLVER_OK;
}

// What an exception says, for the host.
std::string fault_text() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "memory is short";
  } catch (const std::exception& e) {
    return std::string("internal error: ") + e.what();
  } catch (...) {
    return "internal error";
  }
}

// Runs a call that changes the solve; an exception ends the solve, with
// SAOPT_SOLVER_EFAIL and a message.
template <class Call>
int mutating(saopt_solver* h, Call&& call) noexcept {
  if (h == nullptr) return SAOPT_SOLVER_EINVAL;
  if (h->broken) return SAOPT_SOLVER_EFAIL;  // the message of the fault stays
  try {
    return call();
  } catch (...) {
    h->broken = true;
    try {
      const std::string why = fault_text();
      h->solve.end_on_fault("the solve ended: " + why);
      h->solve.error = why + "; the solve has ended";
    } catch (...) {
      // Nothing more can be said; the flag refuses every later call.
    }
    return SAOPT_SOLVER_EFAIL;
  }
}

// Runs a call that only reads; an exception gives `failed`.
template <class T, class Call>
T reading(T failed, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

}  // namespace

extern "C" {

SAOPT_SOLVER_API saopt_solver* SAOPT_SOLVER_CALL saopt_solver_new(int ndv, int ncon, int nsys) {
  try {
    new_error.clear();
    if (!saopt::solver::check_sizes(ndv, ncon, nsys, new_error)) return nullptr;
    return new saopt_solver(ndv, ncon, nsys);
  } catch (...) {
    try {
      new_error = fault_text() + " for a solver of " + text(ndv) + " variables, " + text(ncon) +
                  " constraints and " + text(nsys) + " identification responses";
    } catch (...) {
      new_error.clear();
    }
    return nullptr;
  }
}

SAOPT_SOLVER_API void SAOPT_SOLVER_CALL saopt_solver_free(saopt_solver* h) {
  delete h;  // the solve's destructor releases its instance and throws nothing
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_variables(saopt_solver* h, const double* x0,
                                                                  const double* xlow,
                                                                  const double* xupp) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    saopt::solver::Problem& p = h->solve.problem();
    if (x0 == nullptr || xlow == nullptr || xupp == nullptr)
      return refuse(h, SAOPT_SOLVER_EINVAL, "x0, xlow and xupp are required");
    for (int i = 0; i < p.ndv; ++i) {
      const std::string v = "variable " + text(i);
      if (std::isnan(xlow[i]) || std::isnan(xupp[i]) || (std::isinf(xlow[i]) && xlow[i] > 0) ||
          (std::isinf(xupp[i]) && xupp[i] < 0))
        return refuse(h, SAOPT_SOLVER_EINVAL, v + ": the bounds must be numbers, the lower one "
                                                  "below +inf and the upper one above -inf, got " +
                                                  text(xlow[i]) + " and " + text(xupp[i]));
      if (!(xlow[i] <= xupp[i]))
        return refuse(h, SAOPT_SOLVER_EINVAL, v + ": the lower bound " + text(xlow[i]) +
                                                  " must not exceed the upper bound " + text(xupp[i]));
      // Every distance between designs is measured against the range.
      if (std::isfinite(xlow[i]) && std::isfinite(xupp[i]) && !std::isfinite(xupp[i] - xlow[i]))
        return refuse(h, SAOPT_SOLVER_EINVAL, v + ": the range from " + text(xlow[i]) + " to " +
                                                  text(xupp[i]) + " exceeds the largest double");
      if (!std::isfinite(x0[i]))
        return refuse(h, SAOPT_SOLVER_EINVAL, v + ": the start value must be finite, got " +
                                                  text(x0[i]));
    }
    p.x0.assign(x0, x0 + p.ndv);
    p.xlow.assign(xlow, xlow + p.ndv);
    p.xupp.assign(xupp, xupp + p.ndv);
    p.variables_set = true;
    return SAOPT_SOLVER_OK;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_constraint(saopt_solver* h, int i, int kind,
                                                                   double bound, double scale) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    saopt::solver::Problem& p = h->solve.problem();
    if (i < 0 || i >= p.ncon)
      return refuse(h, SAOPT_SOLVER_EINVAL, "constraint " + text(i) + " does not exist (ncon = " +
                                                text(p.ncon) + ")");
    if (kind != SAOPT_SOLVER_LOWER && kind != SAOPT_SOLVER_UPPER && kind != SAOPT_SOLVER_FREE &&
        kind != SAOPT_SOLVER_EQUAL)
      return refuse(h, SAOPT_SOLVER_EINVAL, "constraint " + text(i) + ": kind must be -1 (lower), 1 "
                                                "(upper), 2 (equal) or 0 (free), got " + text(kind));
    if (!std::isfinite(bound) || std::isnan(scale) || std::isinf(scale))
      return refuse(h, SAOPT_SOLVER_EINVAL, "constraint " + text(i) +
                                                ": the bound and the scale must be finite");
    p.cons[i] = saopt::solver::make_constraint(kind, bound, scale);
    return SAOPT_SOLVER_OK;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_targets(saopt_solver* h, const double* target) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    saopt::solver::Problem& p = h->solve.problem();
    if (p.nsys == 0) return SAOPT_SOLVER_OK;
    if (target == nullptr || !finite(target, p.nsys))
      return refuse(h, SAOPT_SOLVER_EINVAL, "the targets must be finite numbers");
    p.target.assign(target, target + p.nsys);
    return SAOPT_SOLVER_OK;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_sense(saopt_solver* h, int maximize) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    h->solve.problem().maximize = maximize != 0;
    return SAOPT_SOLVER_OK;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_option(saopt_solver* h, const char* name,
                                                               double value) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    if (name == nullptr) return refuse(h, SAOPT_SOLVER_EINVAL, "the option name is required");
    return saopt::solver::set_option(h->solve.problem().opt, name, value, h->solve.error)
               ? SAOPT_SOLVER_OK
               : SAOPT_SOLVER_EINVAL;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_get_option(saopt_solver* h, const char* name,
                                                               double* value) {
  return mutating(h, [&] {
    h->solve.error.clear();
    if (name == nullptr || value == nullptr)
      return refuse(h, SAOPT_SOLVER_EINVAL, "the option name and value are required");
    return saopt::solver::get_option(h->solve.problem(), name, *value, h->solve.error)
               ? SAOPT_SOLVER_OK
               : SAOPT_SOLVER_EINVAL;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_set_report_file(saopt_solver* h, const char* path) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    if (path == nullptr) return SAOPT_SOLVER_OK;
    return h->solve.sink().open_file(path, h->solve.error) ? SAOPT_SOLVER_OK : SAOPT_SOLVER_EINVAL;
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_add_analysis(saopt_solver* h, const double* x,
                                                                 const double* resp) {
  return mutating(h, [&] {
    if (int r = settable(h)) return r;
    if (x == nullptr || !finite(x, h->solve.problem().ndv))
      return refuse(h, SAOPT_SOLVER_EINVAL, "an added design must hold finite values");
    return h->solve.add_analysis(x, resp);
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_ask(saopt_solver* h, double* x, int* id) {
  return mutating(h, [&] {
    if (x == nullptr || id == nullptr) return refuse(h, SAOPT_SOLVER_EINVAL, "x and id are required");
    return h->solve.ask(x, id);
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_tell(saopt_solver* h, int id, const double* resp) {
  return mutating(h, [&] {
    if (resp == nullptr) return refuse(h, SAOPT_SOLVER_EINVAL, "resp is required (or tell a failure)");
    return h->solve.tell(id, resp);
  });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_tell_failure(saopt_solver* h, int id) {
  return mutating(h, [&] { return h->solve.tell(id, nullptr); });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_stop(saopt_solver* h) {
  return mutating(h, [&] { return h->solve.stop(); });
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_outcome(const saopt_solver* h) {
  return h == nullptr ? SAOPT_SOLVER_EINVAL : static_cast<int>(h->solve.outcome());
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_success(const saopt_solver* h) {
  return h != nullptr && h->solve.success() ? 1 : 0;
}

SAOPT_SOLVER_API const char* SAOPT_SOLVER_CALL saopt_solver_message(const saopt_solver* h) {
  return h == nullptr ? "" : h->solve.message().c_str();
}

SAOPT_SOLVER_API const char* SAOPT_SOLVER_CALL saopt_solver_error(const saopt_solver* h) {
  if (h != nullptr) return h->solve.error.c_str();
  return new_error.empty() ? "no solver" : new_error.c_str();
}

SAOPT_SOLVER_API const char* SAOPT_SOLVER_CALL saopt_solver_failure_reason(const saopt_solver* h,
                                                                           int id) {
  if (h == nullptr || id < 1 || id > h->solve.store().size()) return "";
  return h->solve.store().at(id).reason.c_str();
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_best(const saopt_solver* h, double* x, double* resp) {
  if (h == nullptr || h->solve.best() == 0) return 0;
  const saopt::solver::Analysis& a = h->solve.store().at(h->solve.best());
  if (x != nullptr) std::copy(a.x.begin(), a.x.end(), x);
  if (resp != nullptr) std::copy(a.resp.begin(), a.resp.end(), resp);
  return h->solve.best();
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_info(const saopt_solver* h, int what) {
  if (h == nullptr) return SAOPT_SOLVER_EINVAL;
  const Solve& s = h->solve;
  switch (what) {
    case SAOPT_SOLVER_INFO_ANALYSES: return s.analyses();
    case SAOPT_SOLVER_INFO_FAILURES: return s.failures();
    case SAOPT_SOLVER_INFO_RUNS: return s.runs();
    case SAOPT_SOLVER_INFO_ENGINE_STATUS: return s.engine_status();
    case SAOPT_SOLVER_INFO_STEPS: return s.steps();
    case SAOPT_SOLVER_INFO_BEST: return s.best();
    case SAOPT_SOLVER_INFO_INSTANCE: return s.instance();
    case SAOPT_SOLVER_INFO_CACHE_HITS: return s.cache_hits();
    case SAOPT_SOLVER_INFO_ROUNDS: return s.rounds();
    default: return SAOPT_SOLVER_EINVAL;
  }
}

SAOPT_SOLVER_API double SAOPT_SOLVER_CALL saopt_solver_value(const saopt_solver* h, int what) {
  if (h == nullptr || h->solve.best() == 0) return std::nan("");
  const saopt::solver::Analysis& a = h->solve.store().at(h->solve.best());
  switch (what) {
    case SAOPT_SOLVER_VALUE_OBJECTIVE: return a.objective;
    case SAOPT_SOLVER_VALUE_MAXCV: return saopt::solver::absolute_violation(h->solve.problem(), a.resp.data());
    case SAOPT_SOLVER_VALUE_VIOLATION: return a.violation;
    case SAOPT_SOLVER_VALUE_REGION: return h->solve.region();
    default: return std::nan("");
  }
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_analysis(const saopt_solver* h, int id, double* x,
                                                             double* resp, double* objective,
                                                             double* violation) {
  if (h == nullptr || id < 1 || id > h->solve.store().size() || !h->solve.store().at(id).done)
    return SAOPT_SOLVER_EID;
  const saopt::solver::Analysis& a = h->solve.store().at(id);
  if (x != nullptr) std::copy(a.x.begin(), a.x.end(), x);
  if (resp != nullptr && !a.failed) std::copy(a.resp.begin(), a.resp.end(), resp);
  if (objective != nullptr) *objective = a.objective;
  if (violation != nullptr) *violation = a.violation;
  return (a.failed ? SAOPT_SOLVER_FAILED : 0) | (a.acceptable ? SAOPT_SOLVER_ACCEPTABLE : 0) |
         (a.cached ? SAOPT_SOLVER_CACHED : 0);
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_verdict(const saopt_solver* h, int id,
                                                            double* objective, double* violation,
                                                            double* scaled, int* best, int* run,
                                                            int* round) {
  if (h == nullptr || id < 1 || id > h->solve.store().size() || !h->solve.store().at(id).done)
    return SAOPT_SOLVER_EID;
  const saopt::solver::Problem& p = h->solve.problem();
  const saopt::solver::Analysis& a = h->solve.store().at(id);
  if (objective != nullptr) *objective = a.objective;
  if (violation != nullptr) *violation = a.violation;
  if (scaled != nullptr)
    for (int i = 0; i < p.ncon; ++i)
      scaled[i] = a.failed || p.cons[i].kind == saopt::solver::kFree
                      ? std::nan("")
                      : saopt::solver::scaled_value(p.cons[i], a.resp[i]);
  if (best != nullptr) *best = a.best_after;
  if (run != nullptr) *run = a.first_run;
  if (round != nullptr) *round = a.round;
  return (a.failed ? SAOPT_SOLVER_FAILED : 0) | (a.acceptable ? SAOPT_SOLVER_ACCEPTABLE : 0) |
         (a.cached ? SAOPT_SOLVER_CACHED : 0) | (a.taken ? SAOPT_SOLVER_TAKEN : 0);
}

SAOPT_SOLVER_API int SAOPT_SOLVER_CALL saopt_solver_take_report(saopt_solver* h, char* buf, int cap) {
  if (h == nullptr || buf == nullptr) return 0;
  return reading(0, [&] { return h->solve.sink().take(buf, cap); });
}

}  // extern "C"
