#include "solver/solve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "saopt.h"
#include "solver/instances.h"
#include "solver/text.h"
#include "solver/trust_region.h"

namespace saopt::solver {
namespace {

// A run improved the best design when it gained more than kImproveRel·|f_best|
// + kImproveFirst·|f(x0)| (the second term only keeps an objective that tends
// to zero from counting rounding as gains), or reduced the scaled violation of
// an unacceptable best design by more than kImproveRel of it.
constexpr double kImproveRel = 1e-6;
constexpr double kImproveFirst = 1e-12;
// Equality constraints: the penalty mu starts at kFirstPenalty·max(|f(x0)|, 1)
// (a residual h of 1 then costs a twentieth of the objective's size: the first
// runs follow the objective, and the penalty tightens only where it must),
// grows by kPenaltyGrowth whenever the largest residual did not fall below
// kResidualDrop of the one before, and the multipliers move at most
// kMostMultiplierUpdates times.
constexpr double kFirstPenalty = 0.1;
constexpr double kPenaltyGrowth = 5.0;
constexpr double kResidualDrop = 0.25;
constexpr int kMostMultiplierUpdates = 30;

const char* outcome_text(Outcome o) {
  switch (o) {
    case Outcome::Running: return "the solve has not ended";
    case Outcome::Converged:
      return "converged: the trust region around the best design shrank with no better design "
             "in it";
    case Outcome::NoProgress:
      return "no further progress: the trust region around the best design shrank, but its runs "
             "ended before analysing enough new designs to confirm convergence (as at a vertex of "
             "active constraints)";
    case Outcome::DesignLimit: return "the engine's design limit (maxdes) was reached";
    case Outcome::Budget: return "the analysis budget (max_analyses) was used up";
    case Outcome::Failures: return "too many analyses failed";
    case Outcome::Stopped: return "stopped by the host";
    case Outcome::FirstFailed: return "the analysis of the first design failed";
    case Outcome::Infeasible:
      return "the problem appears infeasible: the trust region around the least violated design "
             "shrank with no acceptable design in it";
  }
  return "";
}

// The verdicts of a solve that had no trust region: its only engine run with
// option continuation 0, or the one design there is when every variable is
// fixed; null where outcome_text holds as it stands.
const char* lone_text(Outcome o, bool fixed) {
  if (fixed) {
    if (o == Outcome::Converged)
      return "converged: every variable is fixed, and the only design was analysed";
    if (o == Outcome::Infeasible)
      return "the problem is infeasible: every variable is fixed, and the only design is not "
             "acceptable";
    return nullptr;
  }
  if (o == Outcome::Converged)
    return "converged: the single engine run met the engine's convergence test, and with "
           "continuation 0 no trust region followed to confirm it";
  if (o == Outcome::NoProgress)
    return "no further progress: the single engine run ended, and with continuation 0 no trust "
           "region followed it";
  return nullptr;
}

}  // namespace

Solve::Solve(int ndv, int ncon, int nsys) {
  p_.ndv = ndv;
  p_.ncon = ncon;
  p_.nsys = nsys;
  p_.cons.resize(ncon);
}

Solve::~Solve() { release(); }

void Solve::release() {
  if (held_) release_instance(instance_);
  held_ = false;
}

int Solve::refuse(int code, std::string text) {
  error = std::move(text);
  return code;
}

int Solve::analyses() const {
  int n = 0;
  for (int id = 1; id <= store_.size(); ++id) n += store_.at(id).done;
  return n;
}

int Solve::failures() const {
  int n = 0;
  for (int id = 1; id <= store_.size(); ++id) n += store_.at(id).done && store_.at(id).failed;
  return n;
}

bool Solve::success() const {
  return outcome_ == Outcome::Converged && best_ != 0 && store_.at(best_).acceptable;
}

double Solve::region() const {
  return region_.rho > 0.0 ? kBoxHalfWidth * region_.rho : std::nan("");
}

bool Solve::engine_responses(int id, double* out) const {
  to_engine_responses(p_, store_.at(id).resp.data(), out, run_.tighten, &eq_.lagrangian);
  for (int k = 0; k < engine_nresp(p_); ++k)
    if (!std::isfinite(out[k])) return false;
  return true;
}

int Solve::add_analysis(const double* x, const double* resp) {
  if (started()) return refuse(kState, "designs analysed earlier are added before the first ask");
  if (!p_.variables_set)
    return refuse(kState, "set the design variables before adding designs analysed earlier");
  for (int i = 0; i < p_.ndv; ++i)
    if (!(x[i] >= p_.xlow[i] && x[i] <= p_.xupp[i]))
      return refuse(kInvalid, "variable " + text(i) + " of an added design, " + text(x[i]) +
                                  ", is not within its bounds");
  if (store_.find(x, p_.ndv) != 0)
    return refuse(kInvalid, "the added design repeats one added before");
  const int id = store_.add(x, p_.ndv);
  store_.complete(id, p_, resp);
  store_.at(id).cached = true;
  return kOk;
}

// ---- asking and telling ------------------------------------------------------

int Solve::ask(double* x, int* id) {
  if (phase_ == Phase::Setup) {
    const int r = start();
    if (r != kOk) return r;
  }
  if (phase_ == Phase::Ended) return kDone;
  int next = 0;
  if (!handout_.empty()) {
    next = handout_.front();
    handout_.pop_front();
  } else if (run_.engine && run_.predicted) {
    // A host with analyses outstanding may take a fresh run's initial designs
    // ahead. They count as the solve's (budgets, the best design) once the
    // engine proposes them, as a serial host's would; until then they hold a
    // place in the analysis budget.
    int pending = 0;
    for (int k = 1; k <= store_.size(); ++k) pending += store_.at(k).ahead;
    while (next == 0 && run_.next_prediction < run_.predictions.size()) {
      const std::vector<double>& xp = run_.predictions[run_.next_prediction++];
      if (store_.find(xp.data(), p_.ndv) != 0 || used_ + pending >= p_.opt.max_analyses) continue;
      next = store_.add(xp.data(), p_.ndv);
      store_.at(next).ahead = true;
    }
  }
  if (next == 0) return kWait;
  Analysis& a = store_.at(next);
  a.handed = true;
  std::copy(a.x.begin(), a.x.end(), x);
  *id = next;
  return kAnalyse;
}

int Solve::tell(int id, const double* resp) {
  if (!started() || id < 1 || id > store_.size() || !store_.at(id).handed)
    return refuse(kBadId, "analysis " + text(id) + " is not outstanding");
  store_.complete(id, p_, resp);
  if (phase_ == Phase::Ended) return kOk;  // told after the end: kept, not used
  on_result(id);
  advance();
  return kOk;
}

int Solve::stop() {
  if (phase_ == Phase::Setup) error.clear();
  if (phase_ != Phase::Ended) finish(Outcome::Stopped);
  return kOk;
}

void Solve::end_on_fault(const std::string& why) {
  finish(Outcome::Stopped);
  message_ = why;
}

// ---- start -------------------------------------------------------------------

int Solve::start() {
  if (!check_problem(p_, error)) return kInvalid;
  if (p_.opt.capture && !sink_.capture(error)) return kInvalid;
  instance_ = claim_instance(p_.opt.instance, p_.opt.instance_wait);
  if (instance_ < 0)
    return refuse(kBusy, p_.opt.instance < 0
                             ? "both engine instances are in use by other solves"
                             : std::string("the ") + (p_.opt.instance ? "secondary" : "primary") +
                                   " engine instance is in use by another solve");
  held_ = true;
  error.clear();
  for (const std::string& note : p_.notes) sink_.line(" saopt solver: " + note);
  first_settings_ = {p_.opt.maxviol, p_.opt.relconv, p_.opt.absconv, p_.opt.initstep,
                     p_.opt.maxdes};
  if (const int m = equality_count(p_); m > 0) {
    eq_.lagrangian.lambda.assign(m, 0.0);
    eq_.lagrangian.mu = -1.0;  // set from the first design's objective
  }
  if (free_variables(p_) == 0) {
    phase_ = Phase::Single;
    run_.index = 1;
    need(p_.x0);
    advance();
    return kOk;
  }
  // The equalities' outer loop needs each trust region confirmed by runs of
  // many designs: measured on HS28, rounds of 2 claimed convergence 0.07 above
  // the optimum and rounds of 8 used up the budget, where the sequential solve
  // converges. Their solves stay sequential.
  if (p_.opt.parallel > 1 && p_.opt.continuation && equality_count(p_) > 0)
    sink_.line(" saopt solver: with equality constraints the solve is sequential: option parallel "
               "does not apply");
  else if (p_.opt.parallel > 1 && p_.opt.continuation) {
    start_rounds();
    advance();
    return kOk;
  }
  if (p_.opt.iprint) report_magnitudes();
  start_first_run();
  advance();
  return kOk;
}

// The engine's reports show its own variables: say how they map back.
void Solve::report_magnitudes() {
  std::string line = " saopt solver: the engine's design variables are the host's divided by";
  for (int i = 0; i < p_.ndv; ++i)
    if (!p_.fixed[i]) line += " " + short_text(p_.magnitude[i]);
  sink_.line(line);
}

void Solve::start_first_run() {
  run_.index = 1;
  run_.rounds = 0;
  int seed = 0;
  if (p_.opt.restart)
    for (int id = 1; id <= store_.size(); ++id)
      if (store_.at(id).done && !store_.at(id).failed && (seed == 0 || better(id, seed))) seed = id;
  if (seed != 0) {
    // The host's stored designs stand for the first run.
    best_ = centre_ = seed;
    first_penalty(store_.at(seed).objective);
    run_.index = 0;  // the trust region's first run is the solve's first
    use(seed);
    phase_ = Phase::TrustRun;
    region_.rho = kFirstRho;
    begin_trust_run(true);
    return;
  }
  phase_ = Phase::FirstRun;
  run_.map = VariableMap::conditioning(p_);
  start_engine(first_settings_, {});
}

RunSettings Solve::trust_settings() const { return settings_at(region_.rho); }

RunSettings Solve::settings_at(double rho) const {
  RunSettings s = first_settings_;
  s.relconv = kRunTolerance;
  s.absconv = kRunTolerance;
  s.initstep = 0.0;
  s.maxdes = continuation_maxdes(p_);
  // The engine measures constraints in units that shrink with the box, so
  // that its own constraint tolerances (its band of active constraints, its
  // maxviol) shrink with it, while it accepts the designs the solver accepts.
  // Measured on the benchmark: without it, runs stalled near vertices 1e-4 to
  // 1e-3 from the optimum (45 to 51 solved of 60 per scale), with it 53 to 55.
  // Both stay finite however small the region: the engine refuses the rest.
  constexpr double kLargest = std::numeric_limits<double>::max();
  s.tighten = std::min(1.0 / std::min(rho, 1.0), kLargest);
  s.maxviol = std::min(s.maxviol * s.tighten, kLargest);
  return s;
}

// The initial designs do not depend on the responses: a scratch run fed
// placeholder responses proposes them, before the real run is laid out.
void Solve::predict_initial_designs(const std::vector<double>& z0, const RunSettings& s) {
  run_.predictions.clear();
  run_.next_prediction = 0;
  sink_.engine_call([&] {
    EngineRun scratch(instance_, p_, run_.map, s, z0);
    std::fill_n(scratch.responses(), engine_nresp(p_), 1.0);
    for (int k = 0; k < run_.map.size(); ++k) {
      if (scratch.step(false, false) != 0) break;
      run_.predictions.push_back(run_.map.host(scratch.x()));
    }
  });
}

// Lays out an engine run in run_.map: fresh from x0 (first run) or from the
// best design, or restarted from stored designs, the best last.
void Solve::start_engine(const RunSettings& s, const std::vector<int>& restart_ids) {
  run_.tighten = s.tighten;
  run_.designs = 0;
  run_.proposals = 0;
  run_.first_step = true;
  run_.repeats = 0;
  run_.waiting = 0;
  if (restart_ids.empty()) {
    const std::vector<double> z0 =
        run_.map.engine(phase_ == Phase::FirstRun ? p_.x0 : store_.at(centre_).x);
    predict_initial_designs(z0, s);
    run_.predicted = true;
    sink_.engine_call([&] { run_.engine = std::make_unique<EngineRun>(instance_, p_, run_.map, s, z0); });
    return;
  }
  RestartSet rs;
  const int nresp = engine_nresp(p_);
  rs.count = static_cast<int>(restart_ids.size());
  rs.resp.resize(std::size_t(nresp) * rs.count);
  for (int k = 0; k < rs.count; ++k) {
    const std::vector<double> z = run_.map.engine(store_.at(restart_ids[k]).x);
    rs.x.insert(rs.x.end(), z.begin(), z.end());
    engine_responses(restart_ids[k], rs.resp.data() + std::size_t(nresp) * k);
  }
  const std::vector<double> zb = run_.map.engine(store_.at(restart_ids.back()).x);
  run_.predicted = false;
  run_.predictions.clear();
  sink_.engine_call(
      [&] { run_.engine = std::make_unique<EngineRun>(instance_, p_, run_.map, s, zb, std::move(rs)); });
  run_.designs = rs.count - 1;
}

// Restart designs of a run in a trust region: a full quadratic's worth, within
// the room its design limit leaves for the run's new analyses.
int Solve::restart_most() const {
  const int nf = run_.map.size();
  return std::max(nf + 1, std::min(1 + nf + nf * (nf + 1) / 2,
                                   continuation_maxdes(p_) - kRunAnalyses * (nf + 1) - 2));
}

void Solve::begin_trust_run(bool unused_too) {
  ++run_.index;
  run_.rounds = 0;
  run_.new_analyses = 0;
  run_.best_at_start = centre_;
  const Analysis& b = store_.at(centre_);
  run_.map = VariableMap::trust_region(p_, b.x, region_.rho);
  std::vector<int> ids;
  if (!region_.fresh) ids = restart_designs(store_, run_.map, centre_, restart_most(), unused_too);
  // Stored designs whose values the run's tightening takes beyond the largest
  // double cannot restart the engine: the run starts fresh instead.
  run_.tighten = trust_settings().tighten;
  std::vector<double> probe(static_cast<std::size_t>(engine_nresp(p_)));
  for (int id : ids)
    if (!engine_responses(id, probe.data())) {
      ids.clear();
      break;
    }
  for (int id : ids) use(id);
  sink_.line(" saopt solver: " +
             (run_.index == 1 ? std::string("restart") : "continuation " + text(run_.index - 1)) +
             " from the best design (objective " + short_text(centre_value(centre_)) + "), trust region " +
             short_text(kBoxHalfWidth * region_.rho) + ", " +
             (ids.empty() ? std::string("fresh") : text(int(ids.size())) + " stored designs"));
  start_engine(trust_settings(), ids);
}

// ---- the engine loop -----------------------------------------------------------

int Solve::need(const std::vector<double>& x) {
  int id = store_.find(x.data(), p_.ndv);
  if (id == 0) {
    if (!may_analyse()) return 0;
    id = store_.add(x.data(), p_.ndv);
    handout_.push_back(id);
  }
  use(id);
  return id;
}

bool Solve::may_analyse() {
  if (used_ >= p_.opt.max_analyses) {
    finish(Outcome::Budget);
    return false;
  }
  return true;
}

void Solve::use(int id) {
  Analysis& a = store_.at(id);
  if (a.first_run != 0) return;
  a.first_run = run_.index;
  a.round = phase_ == Phase::Rounds ? 1 : ++run_.rounds;  // a round's designs share it
  a.used_order = ++used_;
  ++run_.new_analyses;
  if (a.done) on_result(id);
}

void Solve::on_result(int id) {
  Analysis& a = store_.at(id);
  if (a.first_run == 0) return;  // not yet needed by this solve
  a.taken = true;
  if (a.failed) {
    ++used_failures_;
  } else {
    if (best_ == 0 || better(id, best_)) best_ = id;
    if (centre_ == 0 || better_centre(id, centre_)) centre_ = id;
  }
  a.best_after = best_;
}

namespace {

// How a design ranks: acceptable before unacceptable, then the better value
// (among acceptable ones) or the smaller violation, then the design the solve
// used first (the order of use, unlike the ids, is the same for every order
// of telling).
struct Rank {
  bool acceptable;
  double value, violation;
  int used_order, id;
};

bool ranks_before(const Rank& x, const Rank& y, bool maximize) {
  if (x.acceptable != y.acceptable) return x.acceptable;
  if (x.acceptable) {
    if (x.value != y.value) return maximize ? x.value > y.value : x.value < y.value;
  } else if (x.violation != y.violation) {
    return x.violation < y.violation;
  }
  if (x.used_order != y.used_order) return x.used_order < y.used_order;
  return x.id < y.id;
}

}  // namespace

bool Solve::better(int a, int b) const {
  const Analysis &x = store_.at(a), &y = store_.at(b);
  return ranks_before({x.acceptable, x.objective, x.violation, x.used_order, a},
                      {y.acceptable, y.objective, y.violation, y.used_order, b}, p_.maximize);
}

double Solve::centre_value(int id) const {
  return merit(p_, eq_.lagrangian, store_.at(id).resp.data());
}

bool Solve::better_centre(int a, int b) const {
  if (eq_.lagrangian.lambda.empty()) return better(a, b);
  const auto rank = [&](int id) {
    const Analysis& x = store_.at(id);
    const double v = inequality_violation(p_, x.resp.data());
    const bool ok = v <= p_.opt.maxviol;
    return Rank{ok, ok ? centre_value(id) : 0.0, v, x.used_order, id};
  };
  return ranks_before(rank(a), rank(b), p_.maximize);
}

void Solve::choose_centre() {
  centre_ = 0;
  for (int id = 1; id <= store_.size(); ++id) {
    const Analysis& a = store_.at(id);
    if (a.taken && !a.failed && (centre_ == 0 || better_centre(id, centre_))) centre_ = id;
  }
}

void Solve::first_penalty(double f) {
  if (eq_.lagrangian.mu < 0.0) eq_.lagrangian.mu = kFirstPenalty * std::max(std::fabs(f), 1.0);
}

// Moves the multipliers after the trust region converged on the Lagrangian;
// false when every equality holds at the centre (or the updates are spent).
bool Solve::update_multipliers() {
  const std::vector<double> h = equality_residuals(p_, store_.at(centre_).resp.data());
  double worst = 0.0;
  for (double v : h) worst = std::max(worst, std::fabs(v));
  if (worst <= p_.opt.maxviol || eq_.updates >= kMostMultiplierUpdates) return false;
  Lagrangian& l = eq_.lagrangian;
  for (std::size_t j = 0; j < h.size(); ++j) l.lambda[j] += l.mu * h[j];
  // The penalty grows when the residual did not fall enough since last time.
  if (eq_.updates > 0 && worst > kResidualDrop * eq_.last_residual) l.mu *= kPenaltyGrowth;
  eq_.last_residual = worst;
  ++eq_.updates;
  sink_.line(" saopt solver: equality multipliers moved (largest residual " + short_text(worst) +
             ", penalty " + short_text(l.mu) + ")");
  choose_centre();
  region_ = Region{kFirstRho, 0, false, false};
  return true;
}

void Solve::advance_single() {
  const Analysis& a = store_.at(1);
  if (!a.done) return;
  if (a.failed) return finish(Outcome::FirstFailed);
  finish(a.acceptable ? Outcome::Converged : Outcome::Infeasible);
}

void Solve::advance() {
  if (phase_ == Phase::Single) return advance_single();
  if (phase_ == Phase::Rounds) return advance_rounds();
  while (phase_ == Phase::FirstRun || phase_ == Phase::TrustRun) {
    const std::vector<double> x = run_.map.host(run_.engine->x());
    int id = store_.find(x.data(), p_.ndv);
    // A proposal waited for is met again once its result is in.
    const bool repeat =
        id != run_.waiting && store_.needed(id) && !run_.first_step;
    run_.waiting = 0;
    // A design new to this solve, whether analysed here, handed out ahead or
    // given back from an earlier solve, meets the caps as a serial host's would.
    if (!store_.needed(id)) {
      if (phase_ == Phase::TrustRun && run_.new_analyses >= kRunAnalyses * (run_.map.size() + 1)) {
        end_run(RunEnd::Capped, 0);
        continue;
      }
      if (!may_analyse()) return;
      if (id == 0) {
        id = store_.add(x.data(), p_.ndv);
        handout_.push_back(id);
      }
      store_.at(id).ahead = false;
    }
    use(id);
    if (!store_.at(id).done) {  // analysis outstanding
      run_.waiting = id;
      return;
    }
    if (repeat) {
      ++cache_hits_;
      if (++run_.repeats >= run_.map.size() + 2) {
        end_run(RunEnd::Repeating, 0);
        continue;
      }
    } else {
      run_.repeats = 0;
    }
    if (!feed(id)) return;
  }
}

// Hands analysis id to the engine; false when that ended the solve.
bool Solve::feed(int id) {
  const Analysis& a = store_.at(id);
  // A value the run's tightening takes beyond the largest double reaches the
  // engine as a failed analysis, never as a value that is not finite; a run
  // that would start from one ends at once.
  const bool failed = a.failed || !engine_responses(id, run_.engine->responses());
  if (failed && !a.failed && run_.first_step) {
    end_run(RunEnd::Capped, 0);
    return true;
  }
  if (a.failed) {
    if (run_.first_step) {
      finish_first_failed(a.reason);
      return false;
    }
    if (used_failures_ >= p_.opt.max_failures) {
      finish(Outcome::Failures);
      return false;
    }
    run_.predicted = false;  // the initial designs are no longer the predicted ones
  }
  if (run_.first_step && run_.index == 1) {
    f_first_ = a.objective;
    first_penalty(f_first_);
  }
  run_.first_step = false;
  int status = 0;
  sink_.engine_call([&] { status = run_.engine->step(failed, p_.opt.iprint); });
  if (!failed) {
    ++run_.designs;
    if (status == SAOPT_STATUS_CONTINUE && run_.designs >= run_.map.size() + 1) {
      ++steps_;
      ++run_.proposals;
    }
  }
  if (status != SAOPT_STATUS_CONTINUE) end_run(RunEnd::Engine, status);
  return true;
}

// Whether the best design improved during the run that just ended.
bool Solve::improved() const {
  const int a = centre_, b = run_.best_at_start;
  const bool eq = !eq_.lagrangian.lambda.empty();
  const double va = eq ? inequality_violation(p_, store_.at(a).resp.data()) : store_.at(a).violation;
  const double vb = eq ? inequality_violation(p_, store_.at(b).resp.data()) : store_.at(b).violation;
  const bool ok_now = eq ? va <= p_.opt.maxviol : store_.at(a).acceptable;
  const bool ok_then = eq ? vb <= p_.opt.maxviol : store_.at(b).acceptable;
  if (ok_now != ok_then) return ok_now;
  if (!ok_now) return vb - va > kImproveRel * std::fabs(vb);
  const double now = centre_value(a), then = centre_value(b);
  const double gain = p_.maximize ? now - then : then - now;
  return gain > kImproveRel * std::fabs(then) + kImproveFirst * std::fabs(f_first_);
}

// Moves the trust region on after a run in it; true when that ended the solve.
bool Solve::judge_trust_run(RunEnd how) {
  if (improved()) {
    // A new best design on the box's edge says the box held the run back.
    if (run_.map.on_box_edge(store_.at(centre_).x)) region_.rho *= kGrow;
    region_.quiet = 0;
    region_.fresh = false;
    region_.tested = false;
    return false;
  }
  // A run tests its box when it analysed a new design per variable there
  // (a fresh run: its initial designs) and the engine proposed a design from
  // an approximate problem fitted to them (new, or one analysed before), or
  // when it ran into its cap. The engine's ending at once, as at a vertex of
  // active constraints, tests nothing. Measured on the benchmark, counting a
  // fresh run's initial designs alone as a test gave 3 to 7 false successes
  // per scale (stalls near a vertex, 1e-4 to 1e-3 from the optimum).
  const bool tested =
      how == RunEnd::Capped || (run_.new_analyses >= run_.map.size() && run_.proposals > 0);
  region_.tested = tested;
  region_.fresh = !tested;
  // A box grown while travelling starts its quiet streak at the first size.
  region_.rho = std::clamp(region_.rho / kShrink, kSmallestRho, kFirstRho);
  // The solve ends once kQuietRuns runs in a row found nothing better, the
  // box has shrunk to kConvergedRho and the last run tested it (one that did
  // not is followed by a fresh run), or after kMostQuietRuns in a row.
  ++region_.quiet;
  const bool shrunk = region_.quiet >= kQuietRuns && region_.rho <= kConvergedRho;
  if (!(shrunk && tested) && region_.quiet < kMostQuietRuns) return false;
  // Converged on the Lagrangian: move the multipliers and go on, until every
  // equality holds at the centre.
  if (!eq_.lagrangian.lambda.empty() && update_multipliers()) return false;
  if (!store_.at(best_).acceptable)
    finish(Outcome::Infeasible);
  else
    finish(region_.tested ? Outcome::Converged : Outcome::NoProgress);
  return true;
}

void Solve::end_run(RunEnd how, int status) {
  run_.engine.reset();
  for (int id = 1; id <= store_.size(); ++id) store_.at(id).ahead = false;
  engine_status_ = how == RunEnd::Engine ? status : 0;
  if (how == RunEnd::Engine && status == SAOPT_STATUS_TOO_MANY_FAILURES)
    return finish(Outcome::Failures);
  if (phase_ == Phase::FirstRun && !p_.opt.continuation) {
    const bool converged =
        status == SAOPT_STATUS_CONVERGED || status == SAOPT_STATUS_VARIABLES_CONVERGED;
    if (how == RunEnd::Engine && status == SAOPT_STATUS_DESIGN_LIMIT)
      return finish(Outcome::DesignLimit);
    // One run without an acceptable design shows no infeasibility: nothing searched further.
    const bool acceptable = best_ != 0 && store_.at(best_).acceptable;
    return finish(converged && acceptable ? Outcome::Converged : Outcome::NoProgress);
  }
  if (phase_ == Phase::TrustRun && judge_trust_run(how)) return;
  if (used_ >= p_.opt.max_analyses) return finish(Outcome::Budget);
  if (phase_ == Phase::FirstRun) {
    phase_ = Phase::TrustRun;
    region_.rho = kFirstRho;
  }
  begin_trust_run(false);
}

void Solve::finish_first_failed(const std::string& reason) {
  finish(Outcome::FirstFailed);
  message_.insert(std::string_view(outcome_text(Outcome::FirstFailed)).size(), ": " + reason);
}

void Solve::finish(Outcome how) {
  const bool fixed = phase_ == Phase::Single;
  const bool lone_run = phase_ == Phase::FirstRun && !p_.opt.continuation;
  const char* lone = fixed || lone_run ? lone_text(how, fixed) : nullptr;
  phase_ = Phase::Ended;
  outcome_ = how;
  run_.engine.reset();
  handout_.clear();
  release();
  message_ = lone ? lone : outcome_text(how);
  if (best_ != 0) {
    const Analysis& b = store_.at(best_);
    message_ += b.acceptable ? "; the best design is acceptable"
                             : "; no acceptable design was found (largest scaled violation " +
                                   short_text(b.violation) + ")";
  }
}

}  // namespace saopt::solver
