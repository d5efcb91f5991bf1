#include "solver/solve.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "solver/continuation.h"
#include "solver/instances.h"
#include "solver/text.h"

namespace saopt::solver {
namespace {

// Continuations tighten the first run's relconv and absconv by this factor.
constexpr double kTighten = 0.01;
// A continuation adds at most this many analyses per (ndv + 1).
constexpr int kContinuationAnalyses = 5;
// The solve has converged after this many continuations in a row that did not
// improve the best objective by more than kImproveRel·|f_best| + kImproveFirst·|f(x0)|;
// each of them looks closer, its region shrunk by kShrink down to kSmallestReach.
// Measured on the benchmark: two confirmations solved 2 runs fewer of 60, four
// no more than three.
constexpr int kQuietContinuations = 3;
constexpr double kShrink = 4.0;
constexpr double kSmallestReach = 0.01;
constexpr double kImproveRel = 1e-4;
constexpr double kImproveFirst = 1e-6;

constexpr const char* kUnconfirmed =
    "continuations from the best design did not improve it, but one ended at its cap of "
    "new analyses: convergence is not confirmed";

const char* outcome_text(Outcome o) {
  switch (o) {
    case Outcome::Running: return "the solve has not ended";
    case Outcome::Converged: return "converged: continuations from the best design did not improve it";
    case Outcome::NoProgress: return "the engine could make no further progress (not confirmed by a continuation)";
    case Outcome::DesignLimit: return "the engine's design limit (maxdes) was reached";
    case Outcome::Budget: return "the analysis budget (max_analyses) was used up";
    case Outcome::Failures: return "too many analyses failed";
    case Outcome::Stopped: return "stopped by the host";
    case Outcome::FirstFailed: return "the analysis of the first design failed";
  }
  return "";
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

std::vector<double> Solve::host_design(const std::vector<double>& z) const {
  std::vector<double> x(p_.ndv);
  for (int i = 0; i < p_.ndv; ++i) x[i] = to_host(p_, i, z[i]);
  return x;
}

std::vector<double> Solve::engine_design(const std::vector<double>& x) const {
  std::vector<double> z(p_.ndv);
  for (int i = 0; i < p_.ndv; ++i) z[i] = to_engine(p_, i, x[i]);
  return z;
}

void Solve::engine_responses(int id, double* out) const {
  to_engine_responses(p_, store_.at(id).resp.data(), out);
}

int Solve::add_analysis(const double* x, const double* resp) {
  if (started_) return refuse(kState, "designs analysed earlier are added before the first ask");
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
  if (!started_) {
    const int r = start();
    if (r != kOk) return r;
  }
  if (outcome_ != Outcome::Running) return kDone;
  int next = 0;
  if (!handout_.empty()) {
    next = handout_.front();
    handout_.pop_front();
  } else if (run_ && !deviated_) {
    // A host with analyses outstanding may take the initial designs ahead.
    while (next == 0 && next_prediction_ < predicted_.size()) {
      const std::vector<double>& xp = predicted_[next_prediction_++];
      if (store_.find(xp.data(), p_.ndv) != 0 || used_ >= p_.opt.max_analyses) continue;
      next = store_.add(xp.data(), p_.ndv);
      store_.at(next).ahead = true;
      use(next);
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
  if (!started_ || id < 1 || id > store_.size() || !store_.at(id).handed)
    return refuse(kBadId, "analysis " + text(id) + " is not outstanding");
  store_.complete(id, p_, resp);
  if (outcome_ != Outcome::Running) return kOk;  // told after the end: kept, not used
  on_result(id);
  advance();
  return kOk;
}

int Solve::stop() {
  if (!started_) {
    started_ = true;
    error.clear();
  }
  if (outcome_ == Outcome::Running) finish(Outcome::Stopped);
  return kOk;
}

void Solve::end_on_fault(const std::string& why) {
  started_ = true;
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
  started_ = true;
  error.clear();
  first_settings_ = {p_.opt.maxviol, p_.opt.relconv, p_.opt.absconv, p_.opt.initstep,
                     p_.opt.maxdes};
  if (p_.opt.iprint) report_magnitudes();
  start_first_run();
  advance();
  return kOk;
}

// The engine's reports show its own variables: say how they map back.
void Solve::report_magnitudes() {
  std::string line = " saopt solver: the engine's design variables are the host's divided by";
  for (double m : p_.magnitude) line += " " + short_text(m);
  sink_.line(line);
}

void Solve::start_first_run() {
  run_index_ = 1;
  rounds_ = 0;
  int seed = 0;
  if (p_.opt.restart)
    for (int id = 1; id <= store_.size(); ++id)
      if (store_.at(id).done && !store_.at(id).failed && (seed == 0 || better(id, seed))) seed = id;
  if (seed != 0) {
    best_at_run_start_ = 0;
    start_engine_run(restart_designs(p_, store_, seed, region_around(p_, store_.at(seed).x, reach_), true));
    return;
  }
  const std::vector<double> z0 = engine_design(p_.x0);
  predict_initial_designs(z0, first_settings_);
  sink_.engine_call([&] { run_ = std::make_unique<EngineRun>(instance_, p_, first_settings_, z0); });
  designs_ = 0;
  first_of_run_ = true;
}

RunSettings Solve::continuation_settings() const {
  RunSettings s = first_settings_;
  s.relconv *= kTighten;
  s.absconv *= kTighten;
  s.initstep = 0.0;
  s.maxdes = continuation_maxdes(p_);
  return s;
}

// The initial designs do not depend on the responses: a scratch run fed
// placeholder responses proposes them, before the real run is laid out.
void Solve::predict_initial_designs(const std::vector<double>& z0, const RunSettings& s) {
  sink_.engine_call([&] {
    EngineRun scratch(instance_, p_, s, z0);
    std::fill_n(scratch.responses(), engine_nresp(p_), 1.0);
    for (int k = 0; k < p_.ndv; ++k) {
      if (scratch.step(false, false) != 0) break;
      predicted_.push_back(host_design(scratch.x()));
    }
  });
}

// A run restarted from designs in host units, the best design last. The
// designs not yet analysed are analysed first.
void Solve::start_engine_run(const std::vector<std::vector<double>>& restart) {
  fill_.clear();
  for (const auto& x : restart) {
    const int id = need(x);
    if (id == 0) return;  // the budget ended the solve
    fill_.push_back(id);
  }
  filling_ = true;
}

void Solve::begin_continuation() {
  ++run_index_;
  rounds_ = 0;
  new_in_run_ = 0;
  best_at_run_start_ = best_;
  const Analysis& b = store_.at(best_);
  sink_.line(" saopt solver: continuation " + text(run_index_ - 1) + " from the best design, analysis " +
             text(best_) + " (objective " + short_text(b.objective) + "), relconv " +
             short_text(first_settings_.relconv * kTighten) + ", absconv " +
             short_text(first_settings_.absconv * kTighten));
  region_ = region_around(p_, b.x, reach_);
  start_engine_run(restart_designs(p_, store_, best_, region_, false));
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
  a.first_run = run_index_;
  a.round = ++rounds_;
  ++used_;
  ++new_in_run_;
  if (a.done) on_result(id);
}

void Solve::on_result(int id) {
  Analysis& a = store_.at(id);
  if (a.first_run == 0) return;  // not yet needed by this solve
  a.taken = true;
  if (a.failed) {
    ++used_failures_;
  } else if (best_ == 0 || better(id, best_)) {
    best_ = id;
  }
  a.best_after = best_;
}

// Acceptable before unacceptable, then the better objective, then the
// smaller violation; ties go to the earlier design.
bool Solve::better(int a, int b) const {
  const Analysis &x = store_.at(a), &y = store_.at(b);
  if (x.acceptable != y.acceptable) return x.acceptable;
  if (x.acceptable) {
    if (x.objective != y.objective)
      return p_.maximize ? x.objective > y.objective : x.objective < y.objective;
  } else if (x.violation != y.violation) {
    return x.violation < y.violation;
  }
  return a < b;
}

void Solve::advance() {
  while (outcome_ == Outcome::Running) {
    if (filling_) {
      if (!restart_run()) return;
      continue;
    }
    const std::vector<double> x = host_design(run_->x());
    int id = store_.find(x.data(), p_.ndv);
    // A proposal waited for is met again once its result is in.
    // An initial design handed out ahead is new to the engine when it comes.
    const bool repeat = id != 0 && id != waiting_ && store_.at(id).first_run != 0 && !first_of_run_ &&
                        !store_.at(id).ahead;
    if (id != 0) store_.at(id).ahead = false;
    waiting_ = 0;
    if (id == 0) {
      if (run_index_ > 1 && new_in_run_ >= kContinuationAnalyses * (p_.ndv + 1)) {
        end_run(kCapped);
        continue;
      }
      if (!may_analyse()) return;
      id = store_.add(x.data(), p_.ndv);
      handout_.push_back(id);
    }
    use(id);
    if (!store_.at(id).done) {  // analysis outstanding
      waiting_ = id;
      return;
    }
    if (repeat) {
      ++cache_hits_;
      if (++repeats_ >= p_.ndv + 2) {
        end_run(kRepeating);
        continue;
      }
    } else {
      repeats_ = 0;
    }
    if (!feed(id)) return;
  }
}

// Lays out the restart run once every restart design is analysed; false
// while some are outstanding.
bool Solve::restart_run() {
  for (int id : fill_)
    if (!store_.at(id).done) return false;
  filling_ = false;
  for (int id : fill_)
    if (store_.at(id).failed) {
      // A neighbour that failed cannot seed the fit: the continuation ends.
      end_run(kCapped);
      return true;
    }
  RestartSet rs;
  const int nresp = engine_nresp(p_);
  rs.count = static_cast<int>(fill_.size());
  rs.resp.resize(std::size_t(nresp) * rs.count);
  for (int k = 0; k < rs.count; ++k) {
    const std::vector<double> z = engine_design(store_.at(fill_[k]).x);
    rs.x.insert(rs.x.end(), z.begin(), z.end());
    engine_responses(fill_[k], rs.resp.data() + std::size_t(nresp) * k);
  }
  const RunSettings s = run_index_ > 1 ? continuation_settings() : first_settings_;
  const std::vector<double> zb = engine_design(store_.at(fill_.back()).x);
  sink_.engine_call([&] { run_ = std::make_unique<EngineRun>(instance_, p_, s, zb, std::move(rs)); });
  designs_ = static_cast<int>(fill_.size()) - 1;
  first_of_run_ = true;
  deviated_ = true;
  return true;
}

// Hands analysis id to the engine; false when that ended the solve.
bool Solve::feed(int id) {
  const Analysis& a = store_.at(id);
  if (a.failed) {
    if (first_of_run_) {
      finish(Outcome::FirstFailed);
      message_.insert(std::string_view(outcome_text(Outcome::FirstFailed)).size(), ": " + a.reason);
      return false;
    }
    if (used_failures_ >= p_.opt.max_failures) {
      finish(Outcome::Failures);
      return false;
    }
    deviated_ = true;  // the initial designs are no longer the predicted ones
  }
  if (first_of_run_ && run_index_ == 1) f_first_ = a.objective;
  first_of_run_ = false;
  if (!a.failed) engine_responses(id, run_->responses());
  int status = 0;
  sink_.engine_call([&] { status = run_->step(a.failed, p_.opt.iprint); });
  if (!a.failed) {
    ++designs_;
    if (status == 0 && designs_ >= p_.ndv + 1) ++steps_;
  }
  if (status != 0) end_run(status);
  return true;
}

// Whether the best design improved during the continuation that just ended.
bool Solve::improved() const {
  const Analysis &now = store_.at(best_), &then = store_.at(best_at_run_start_);
  if (now.acceptable != then.acceptable) return now.acceptable;
  if (!now.acceptable) return then.violation - now.violation > kImproveRel * std::fabs(then.violation);
  const double gain = p_.maximize ? now.objective - then.objective : then.objective - now.objective;
  return gain > kImproveRel * std::fabs(now.objective) + kImproveFirst * std::fabs(f_first_);
}

void Solve::end_run(int status) {
  run_.reset();
  for (int id = 1; id <= store_.size(); ++id) store_.at(id).ahead = false;
  engine_status_ = status > 0 ? status : 0;
  repeats_ = 0;
  if (status == 5) return finish(Outcome::Failures);
  if (run_index_ > 1) {
    const bool better = improved();
    // Convergence is confirmed only by continuations that the engine itself
    // ended (converged, no further progress, or proposing only designs seen
    // before), not by a cap.
    const bool by_engine = status == 1 || status == 2 || status == 4 || status == kRepeating;
    confirmed_ = better ? true : (quiet_ == 0 ? by_engine : confirmed_ && by_engine);
    quiet_ = better ? 0 : quiet_ + 1;
    if (!better) reach_ = std::max(reach_ / kShrink, kSmallestReach);
    if (quiet_ >= kQuietContinuations) {
      if (confirmed_) return finish(Outcome::Converged);
      finish(Outcome::NoProgress);
      message_.replace(0, message_.find(';'), kUnconfirmed);
      return;
    }
  } else if (!p_.opt.continuation) {
    const bool converged = status == 1 || status == 4;
    return finish(converged ? Outcome::Converged
                            : status == 3 ? Outcome::DesignLimit : Outcome::NoProgress);
  }
  if (used_ >= p_.opt.max_analyses) return finish(Outcome::Budget);
  begin_continuation();
}

void Solve::finish(Outcome how) {
  outcome_ = how;
  run_.reset();
  handout_.clear();
  filling_ = false;
  release();
  message_ = outcome_text(how);
  if (best_ != 0) {
    const Analysis& b = store_.at(best_);
    message_ += b.acceptable ? "; the best design is acceptable"
                             : "; no acceptable design was found (largest scaled violation " +
                                   short_text(b.violation) + ")";
  }
}

}  // namespace saopt::solver
