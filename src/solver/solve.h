// One solve: engine runs, the store, budgets, the trust region, the best
// design and the outcome, driven by the host's asks and tells.
//
// A solve is in one Phase at a time; Solve::end_run is the one place where a
// run's end moves it on:
//
//   phase     event                                         next
//   Setup     first ask, some variable free                 FirstRun (TrustRun with option
//                                                           restart and stored designs)
//   Setup     first ask, every variable fixed               Single
//   Single    x0 analysed                                   Ended (converged or infeasible)
//   FirstRun  run ends, option continuation 0               Ended: converged when the engine
//                                                           converged with an acceptable best
//                                                           design, else no further progress
//   FirstRun  run ends                                      TrustRun around the best design
//   TrustRun  run ends, best design improved                TrustRun, rho kept (x kGrow on
//                                                           the box's edge)
//   TrustRun  run ends, not improved, the box not yet       TrustRun, rho / kShrink (at most
//             shrunk and tested (see judge_trust_run)       kFirstRho), fresh after an untested run
//   TrustRun  the box shrunk and tested, an equality off    TrustRun at kFirstRho, the
//             by more than maxviol at the centre            multipliers moved
//   TrustRun  the box shrunk and tested, or kMostQuietRuns  Ended: converged when the last run
//             quiet runs in a row                           tested the box, infeasible without
//                                                           an acceptable design, else no
//                                                           further progress
//   any run   budget, failures, failed first design, stop   Ended
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "solver/engine_run.h"
#include "solver/problem.h"
#include "solver/report_sink.h"
#include "solver/store.h"
#include "solver/variable_map.h"

namespace saopt::solver {

enum class Outcome : int {
  Running = 0,
  Converged = 1,
  NoProgress = 2,
  DesignLimit = 3,
  Budget = 4,
  Failures = 5,
  Stopped = 6,
  FirstFailed = 7,
  Infeasible = 8,
};

enum AskResult : int { kDone = 0, kAnalyse = 1, kWait = 2 };

enum Error : int { kOk = 0, kInvalid = -1, kState = -2, kBusy = -3, kBadId = -4 };

enum class Phase { Setup, Single, FirstRun, TrustRun, Rounds, Ended };

class Solve {
 public:
  Solve(int ndv, int ncon, int nsys);
  ~Solve();

  Problem& problem() { return p_; }
  const Problem& problem() const { return p_; }
  ReportSink& sink() { return sink_; }
  const Store& store() const { return store_; }
  bool started() const { return phase_ != Phase::Setup; }

  // A design analysed earlier; resp null when its analysis failed.
  int add_analysis(const double* x, const double* resp);
  int ask(double* x, int* id);
  int tell(int id, const double* resp);  // resp null: the analysis failed
  int stop();
  // Ends the solve after a call that could not complete; `why` becomes the message.
  void end_on_fault(const std::string& why);

  Outcome outcome() const { return outcome_; }
  bool success() const;
  const std::string& message() const { return message_; }
  int best() const { return best_; }
  int instance() const { return instance_; }
  int runs() const { return run_.index; }
  int engine_status() const { return engine_status_; }
  int steps() const { return steps_; }
  int cache_hits() const { return cache_hits_; }
  // Rounds: sets of designs handed out together (one design each when q is 1).
  int rounds() const { return rounds_ > 0 ? rounds_ : used_; }
  int analyses() const;
  int failures() const;
  // Half-width of the last trust region, in units of each variable's
  // unit_of (NaN when the solve had none).
  double region() const;

  std::string error;  // message of the last refusal

 private:
  // How an engine run ended.
  enum class RunEnd { Engine, Capped, Repeating };

  // The engine run going on and what the solver counts in it.
  struct Run {
    int index = 0;            // 1 the first run, then one per trust region
    int rounds = 0;           // designs this run has needed
    std::unique_ptr<EngineRun> engine;
    VariableMap map;
    int designs = 0;          // successful designs the engine holds
    int waiting = 0;          // the proposal whose analysis is outstanding
    int new_analyses = 0;     // designs first needed in this run
    int repeats = 0;          // proposals in a row analysed before
    int proposals = 0;
    double tighten = 1.0;        // designs the engine proposed from approximate problems
    int best_at_start = 0;
    bool first_step = false;  // the next step hands over the run's first design
    bool predicted = false;   // its initial designs are those predicted
    std::vector<std::vector<double>> predictions;  // host units
    std::size_t next_prediction = 0;
  };

  // The outer loop of equality constraints: the engine minimises the
  // augmented Lagrangian; when the trust region has converged on it, the
  // multipliers move and the penalty grows until every equality holds.
  struct Equalities {
    Lagrangian lagrangian;     // lambda empty: no equality constraints
    double last_residual = 0.0;  // largest |h| when the multipliers last moved
    int updates = 0;
  };

  // The round going on when the option parallel q exceeds 1: up to q designs
  // handed out together, each proposed under its own trust region radius.
  struct Round {
    std::vector<int> ids;        // its designs, in the order proposed
    std::vector<double> radius;  // the rho each was proposed under
    int first = 0;               // the solve's first design, when this round holds it
    bool judged = false;         // some design came from an approximate problem
    bool tested = false;         // so did one in the smallest region
  };

  // The trust region between runs.
  struct Region {
    double rho = 0.0;         // 0 until the first trust region
    int quiet = 0;            // runs in a row that did not improve the best design
    bool fresh = false;       // the next run starts fresh from the best design
    bool tested = false;      // the last quiet run analysed enough new designs
    int tried = 0;            // rounds: designs given the smallest region at this rho
  };

  int refuse(int code, std::string text);
  int start();
  void start_first_run();
  void report_magnitudes();
  void start_engine(const RunSettings& s, const std::vector<int>& restart_ids);
  void begin_trust_run(bool unused_too);
  RunSettings trust_settings() const;
  void predict_initial_designs(const std::vector<double>& z0, const RunSettings& s);
  void advance();
  void advance_single();
  void release();
  bool feed(int id);
  void end_run(RunEnd how, int status);
  bool judge_trust_run(RunEnd how);
  bool improved() const;
  void finish(Outcome how);
  void finish_first_failed(const std::string& reason);
  // The equalities' first penalty, from the objective of the solve's first design.
  void first_penalty(double f);
  // Marks entry id as needed by the current run; counts it once.
  void use(int id);
  void on_result(int id);
  // Whether a new analysis may start; ends the solve on the budget.
  bool may_analyse();
  int need(const std::vector<double>& x);  // id of x in the store, a new entry when absent
  bool better(int a, int b) const;
  // Parallel rounds (rounds.cpp).
  void start_rounds();
  void advance_rounds();
  void open_round();
  void close_round();
  bool judge_round();
  int restart_most() const;
  RunSettings settings_at(double rho) const;
  // The design the engine proposes first in a trust region of size rho around
  // the centre, restarted from the stored designs; empty when it proposes
  // nothing new. fitted: the stored designs in the region determined a fit.
  std::vector<double> proposal_at(double rho, bool& fitted);
  // The initial designs of a fresh run in a trust region of size rho around c.
  std::vector<std::vector<double>> fresh_designs(const std::vector<double>& c, double rho);
  // The same designs reflected through c, within the bounds.
  std::vector<std::vector<double>> mirrored_designs(const std::vector<double>& c, double rho);
  // Adds design x to the round unless the solve has used it; false on the budget.
  bool add_to_round(const std::vector<double>& x, double rho);
  // As better, by the engine's objective (the Lagrangian) and the inequality
  // constraints: the order the trust region follows.
  bool better_centre(int a, int b) const;
  double centre_value(int id) const;
  void choose_centre();
  bool update_multipliers();
  // The engine's responses of analysis id; false when one is not finite.
  bool engine_responses(int id, double* out) const;

  Problem p_;
  Store store_;
  ReportSink sink_;
  Phase phase_ = Phase::Setup;
  Run run_;
  Region region_;
  Equalities eq_;
  Round round_;
  int centre_ = 0;            // the trust region's centre: best by the Lagrangian
  std::deque<int> handout_;   // entries to hand to the host, in order
  int instance_ = -1;
  bool held_ = false;
  int used_ = 0, used_failures_ = 0;
  int best_ = 0;
  int engine_status_ = 0, steps_ = 0, cache_hits_ = 0, rounds_ = 0;
  double f_first_ = 0.0;      // objective of the solve's first design
  RunSettings first_settings_{};
  Outcome outcome_ = Outcome::Running;
  std::string message_;
};

}  // namespace saopt::solver
