// Parallel rounds (option parallel q > 1): each round hands out up to q
// designs that depend only on the rounds before it. The engine, restarted
// from the stored designs, proposes one design per trust region of the
// round's radii around the best design (its approximate optima of regions of
// different size, at the cost of engine steps only); where a region holds too
// few designs for a fit, the round carries the initial designs of a fresh run
// in it instead. The round's best design sets the next radius.
#include <algorithm>
#include <cmath>

#include "saopt.h"
#include "solver/solve.h"
#include "solver/text.h"
#include "solver/trust_region.h"

namespace saopt::solver {
namespace {

// A round's trust regions have sizes rho·2^k, k = 0 .. q-1: the region the
// last round's best design came from and larger ones, which the engine's move
// limits keep from being more than steps of different length. Measured on
// the benchmark: a region of rho/2 beside them drifted rho downwards (q = 2
// solved 26 of 60, against 54), and sizes spaced closer than doubling solved
// 45 to 51 at q = 8, against 52.
// The first round's region around x0, twice the size whose move limits match
// the first run's (a fifth of |x|). Measured on the benchmark at four scales
// and shifts, solved runs at q = 2, 4, 8 summed over them: 1 gave 211, 220,
// 211 (10 false successes in all), 2 gave 216, 216, 221 (9), 3 gave 211,
// 218, 222 (16).
constexpr double kFirstRoundRho = 2.0;

// A quiet round leaves rho at most this: regions grown while travelling
// start their quiet streak near the first round's, not at the size reached.
// Measured at four scales and shifts, solved runs (false successes) summed
// over them at q = 2, 4, 8: at most 0.1 (as a sequential run) 209 (7), 214
// (3), 220 (1); 0.7 219 (9), 222 (3), 222 (0); 1 213 (12), 224 (3), 216 (1).
constexpr double kLargestQuietRho = 0.7;
// A proposal restarts the engine from at most this many designs per variable
// and one, where a run may take a full quadratic's worth: the engine's fit
// costs the cube of them and a round fits q times. Measured at 20 variables
// and q = 8: a full quadratic's worth took 500 ms of engine time a round,
// 3(n + 1) 7 ms with 118 rounds to convergence instead of 109; on the
// benchmark (n <= 10) the solved runs per scale moved by two at most.
constexpr int kRoundRestarts = 3;

// A region is judged quiet once it was given, at its size, the designs a
// fit takes spread over the round's slots: ceil((n + 1) / q), one design from
// q = n + 1 on. One design sufficed before: measured at four scales and
// shifts, solved runs (false successes) summed at q = 2 216 (13) -> 224 (6),
// median round of the first solved design 13 -> 14 to 16; q = 4 232 (3) ->
// 233 (3), a round more at two of the four; q = 8 235 (1) -> 235 (1), its
// rounds unchanged. Twice as many designs gave 224 (6), 230 (6), 234 (0);
// n + 1 whatever q gave 224 (6), 228 (6), 220 (0).
int designs_to_judge(int n, int q) { return (n + 1 + q - 1) / q; }

std::vector<double> round_radii(double rho, int q) {
  std::vector<double> r;
  for (int k = 0; k < q; ++k) r.push_back(std::ldexp(rho, k));
  return r;
}

}  // namespace

void Solve::start_rounds() {
  phase_ = Phase::Rounds;
  region_ = Region{kFirstRoundRho, 0, false, false};
  if (p_.opt.restart) {
    int seed = 0;
    for (int id = 1; id <= store_.size(); ++id)
      if (store_.at(id).done && !store_.at(id).failed && (seed == 0 || better(id, seed))) seed = id;
    if (seed != 0) {
      // The host's stored designs stand for the first round.
      run_.index = 1;
      use(seed);
      best_ = centre_ = seed;
      first_penalty(store_.at(seed).objective);
      f_first_ = store_.at(seed).objective;
      region_.rho = kFirstRho;
    }
  }
  open_round();
}

void Solve::advance_rounds() {
  while (phase_ == Phase::Rounds) {
    for (int id : round_.ids)
      if (!store_.at(id).done) return;  // results outstanding
    close_round();
    if (phase_ == Phase::Rounds) open_round();
  }
}

bool Solve::add_to_round(const std::vector<double>& x, double rho) {
  int id = store_.find(x.data(), p_.ndv);
  if (store_.needed(id)) return true;  // used already
  if (id == 0) {
    if (used_ >= p_.opt.max_analyses) return false;
    id = store_.add(x.data(), p_.ndv);
    handout_.push_back(id);
  }
  round_.ids.push_back(id);
  round_.radius.push_back(rho);
  use(id);
  return true;
}

void Solve::open_round() {
  const int q = p_.opt.parallel;
  round_ = Round{};
  const auto full = [&] { return static_cast<int>(round_.ids.size()) >= q; };
  ++run_.index;
  run_.rounds = 1;
  run_.best_at_start = centre_;
  bool room = true;
  double lacking = 0.0;  // the smallest region without a fit
  std::vector<double> c = p_.x0;
  if (centre_ == 0) {
    // The solve's first round: x0 and the initial designs around it.
    room = add_to_round(p_.x0, region_.rho);
    if (!round_.ids.empty()) round_.first = round_.ids.front();
    lacking = region_.rho;
  } else {
    c = store_.at(centre_).x;
    const std::vector<double> radii = round_radii(region_.rho, q);
    std::vector<std::vector<double>> proposals;
    std::vector<double> from;
    for (double r : radii) {
      bool fitted = false;
      std::vector<double> x = proposal_at(r, fitted);
      if (!fitted && lacking == 0.0) lacking = r;
      round_.tested = round_.tested || (fitted && r == radii.front());
      if (x.empty()) continue;
      proposals.push_back(std::move(x));
      from.push_back(r);
    }
    for (std::size_t k = 0; k < proposals.size() && room && !full(); ++k) {
      round_.judged = true;
      room = add_to_round(proposals[k], from[k]);
    }
  }
  // Where a region holds no fit, the round carries the initial designs of a
  // fresh run in it. The smallest region counts as tested when they were all
  // analysed before and its fit still ends at once, as at a vertex.
  if (room && lacking > 0.0) {
    bool all_used = true;
    for (const std::vector<double>& x : fresh_designs(c, lacking)) {
      if (store_.needed(store_.find(x.data(), p_.ndv))) continue;
      all_used = false;
      if (full() || !(room = add_to_round(x, region_.rho))) break;
    }
    round_.tested = round_.tested || (centre_ != 0 && all_used && lacking == region_.rho);
  }
  // Slots the proposals left free (large regions cut to the same bounds
  // propose the same design) take the initial designs of the smallest region
  // mirrored through its centre: the next fits then see both sides of it, as
  // central differences do. Measured on the benchmark at four scales and
  // shifts, solved runs (false successes) and the median round of the first
  // solved design: q = 4 225 (3), 10 -> 232 (3), 8 to 10.5; q = 8 228 (0),
  // 7 -> 235 (1), 5 to 7; q = 2 219 (10) -> 216 (13), 13. Mirroring only
  // whole sets (all n or none) gave 228 (3), 10 and 234 (0), 7 (measured
  // before small gains held the regions still).
  if (room && !full())
    for (const std::vector<double>& x : mirrored_designs(c, region_.rho))
      if (full() || !(room = add_to_round(x, region_.rho))) break;
  if (round_.ids.empty() && !room) return finish(Outcome::Budget);
  if (!round_.ids.empty()) ++rounds_;
  sink_.line(" saopt solver: round " + text(run_.index) + ", " + text(int(round_.ids.size())) +
             " designs, trust regions " + short_text(kBoxHalfWidth * region_.rho) +
             " to " + short_text(kBoxHalfWidth * std::ldexp(region_.rho, q - 1)) +
             (run_.best_at_start != 0
                  ? " around the best design (objective " + short_text(centre_value(run_.best_at_start)) + ")"
                           : std::string(" around x0")));
}

void Solve::close_round() {
  if (round_.first != 0) {
    const Analysis& a = store_.at(round_.first);
    if (a.failed) return finish_first_failed(a.reason);
    f_first_ = a.objective;
    first_penalty(f_first_);
  }
  bool failed = false;
  for (int id : round_.ids) failed = failed || store_.at(id).failed;
  if (failed && used_failures_ >= p_.opt.max_failures) return finish(Outcome::Failures);
  if (round_.first == 0 && judge_round()) return;
  if (used_ >= p_.opt.max_analyses) finish(Outcome::Budget);
}

// Moves the regions on after a round; true when that ended the solve.
bool Solve::judge_round() {
  if (improved()) {
    // The round's best design sets the next size, grown when it lies on the
    // edge of the region it was proposed in.
    const auto at = std::find(round_.ids.begin(), round_.ids.end(), centre_);
    double rho = at == round_.ids.end() ? region_.rho : round_.radius[at - round_.ids.begin()];
    const VariableMap box = VariableMap::trust_region(p_, store_.at(run_.best_at_start).x, rho);
    if (box.on_box_edge(store_.at(centre_).x)) rho *= kGrow;
    region_.rho = rho;
    region_.quiet = 0;
    region_.tried = 0;
    return false;
  }
  // A gain too small to count leaves the regions where they were: centres
  // creeping by less than an improvement would move the smallest region off
  // its initial designs round after round, never fitted, never judged.
  centre_ = run_.best_at_start;
  for (std::size_t k = 0; k < round_.ids.size(); ++k) region_.tried += round_.radius[k] == region_.rho;
  // A quiet round shrinks the regions once its smallest one was tested and
  // given enough designs at this size (or nothing is left to analyse); a
  // round that carried fresh designs into its smallest region leaves the
  // judgement to the next one.
  const int enough = designs_to_judge(free_variables(p_), p_.opt.parallel);
  if ((round_.tested && region_.tried >= enough) || round_.ids.empty()) {
    region_.tried = 0;
    region_.rho = std::clamp(region_.rho / kShrink, kSmallestRho, kLargestQuietRho);
    ++region_.quiet;
    const bool shrunk = region_.quiet >= kQuietRuns && region_.rho <= kConvergedRho;
    if ((shrunk && round_.tested) || region_.quiet >= kMostQuietRuns) {
      if (!eq_.lagrangian.lambda.empty() && update_multipliers()) return false;
      finish(!store_.at(best_).acceptable ? Outcome::Infeasible
             : round_.tested             ? Outcome::Converged
                                         : Outcome::NoProgress);
      return true;
    }
  }
  return false;
}

std::vector<double> Solve::proposal_at(double rho, bool& fitted) {
  fitted = false;
  run_.map = VariableMap::trust_region(p_, store_.at(centre_).x, rho);
  const RunSettings s = settings_at(rho);
  run_.tighten = s.tighten;
  const int most = std::min(restart_most(), kRoundRestarts * (run_.map.size() + 1));
  const std::vector<int> ids = restart_designs(store_, run_.map, centre_, most, false);
  if (ids.empty()) return {};
  std::vector<double> probe(static_cast<std::size_t>(engine_nresp(p_)));
  for (int id : ids)
    if (!engine_responses(id, probe.data())) return {};
  start_engine(s, ids);
  // Designs spanning the region test it, whether the engine then proposes or
  // ends at once (as at a vertex): a round whose best design creeps by less
  // than an improvement would otherwise carry fresh designs into its
  // smallest region round after round, never judged.
  fitted = true;
  std::vector<double> out;
  // The engine's first design is the best one, analysed; it proposes from
  // there, and a design it proposes again is answered from the store.
  for (int fed = 0; fed <= run_.map.size() + 2; ++fed) {
    std::vector<double> x = run_.map.host(run_.engine->x());
    const int id = store_.find(x.data(), p_.ndv);
    if (!store_.needed(id)) {
      out = std::move(x);
      ++steps_;
      break;
    }
    const Analysis& a = store_.at(id);
    if (!a.done) break;  // proposed already in this round
    const bool failed = a.failed || !engine_responses(id, run_.engine->responses());
    int status = 0;
    sink_.engine_call([&] { status = run_.engine->step(failed, p_.opt.iprint); });
    if (status != SAOPT_STATUS_CONTINUE) break;
  }
  run_.engine.reset();
  return out;
}

std::vector<std::vector<double>> Solve::fresh_designs(const std::vector<double>& c, double rho) {
  const VariableMap map = VariableMap::trust_region(p_, c, rho);
  const RunSettings s = settings_at(rho);
  std::vector<std::vector<double>> out;
  sink_.engine_call([&] {
    EngineRun scratch(instance_, p_, map, s, map.engine(c));
    std::fill_n(scratch.responses(), engine_nresp(p_), 1.0);
    for (int k = 0; k < map.size(); ++k) {
      if (scratch.step(false, false) != SAOPT_STATUS_CONTINUE) break;
      out.push_back(map.host(scratch.x()));
    }
  });
  return out;
}

std::vector<std::vector<double>> Solve::mirrored_designs(const std::vector<double>& c, double rho) {
  std::vector<std::vector<double>> out = fresh_designs(c, rho);
  for (std::vector<double>& x : out)
    for (int i = 0; i < p_.ndv; ++i) x[i] = std::clamp(2.0 * c[i] - x[i], p_.xlow[i], p_.xupp[i]);
  return out;
}

}  // namespace saopt::solver
