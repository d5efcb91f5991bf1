// One solve: engine runs, the store, budgets, continuations, the best design
// and the outcome, driven by the host's asks and tells.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "solver/continuation.h"
#include "solver/engine_run.h"
#include "solver/problem.h"
#include "solver/report_sink.h"
#include "solver/store.h"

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
};

enum AskResult : int { kDone = 0, kAnalyse = 1, kWait = 2 };

enum Error : int { kOk = 0, kInvalid = -1, kState = -2, kBusy = -3, kBadId = -4 };

class Solve {
 public:
  Solve(int ndv, int ncon, int nsys);
  ~Solve();

  Problem& problem() { return p_; }
  const Problem& problem() const { return p_; }
  ReportSink& sink() { return sink_; }
  const Store& store() const { return store_; }
  bool started() const { return started_; }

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
  int runs() const { return run_index_; }
  int engine_status() const { return engine_status_; }
  int steps() const { return steps_; }
  int cache_hits() const { return cache_hits_; }
  int analyses() const;
  int failures() const;

  std::string error;  // message of the last refusal

 private:
  // How a run ended when the solver, not the engine, ended it.
  static constexpr int kCapped = -1, kRepeating = -2;

  int refuse(int code, std::string text);
  int start();
  void start_first_run();
  void report_magnitudes();
  void start_engine_run(const std::vector<std::vector<double>>& restart);
  RunSettings continuation_settings() const;
  void predict_initial_designs(const std::vector<double>& z0, const RunSettings& s);
  void begin_continuation();
  void advance();
  bool restart_run();
  void release();
  bool feed(int id);
  void end_run(int status);
  bool improved() const;
  void finish(Outcome how);
  // Marks entry id as needed by the current run; counts it once.
  void use(int id);
  void on_result(int id);
  // Whether a new analysis may start; ends the solve on the budget.
  bool may_analyse();
  int need(const std::vector<double>& x);  // id of x in the store, a new entry when absent
  bool better(int a, int b) const;
  std::vector<double> host_design(const std::vector<double>& z) const;
  std::vector<double> engine_design(const std::vector<double>& x) const;
  void engine_responses(int id, double* out) const;

  Problem p_;
  Store store_;
  ReportSink sink_;
  std::unique_ptr<EngineRun> run_;
  std::deque<int> handout_;   // entries to hand to the host, in order
  std::vector<std::vector<double>> predicted_;  // the first run's initial designs, host units
  std::size_t next_prediction_ = 0;
  std::vector<int> fill_;     // entries a continuation waits for before the engine restarts
  bool started_ = false, filling_ = false, first_of_run_ = false, deviated_ = false;
  int instance_ = -1;
  bool held_ = false;
  int run_index_ = 0;
  int rounds_ = 0;            // designs the current engine run has needed
  int designs_ = 0;           // successful designs the current engine run holds
  int waiting_ = 0;          // the engine's proposal whose analysis is outstanding
  int new_in_run_ = 0, repeats_ = 0, quiet_ = 0;
  int used_ = 0, used_failures_ = 0;
  int best_ = 0, best_at_run_start_ = 0;
  int engine_status_ = 0, steps_ = 0, cache_hits_ = 0;
  double f_first_ = 0.0;      // objective of the solve's first design
  bool confirmed_ = false;    // the quiet continuations so far ended by the engine
  double reach_ = 0.2;        // half-width of a continuation's region, in local scales
  Region region_;
  RunSettings first_settings_{};
  Outcome outcome_ = Outcome::Running;
  std::string message_;
};

}  // namespace saopt::solver
