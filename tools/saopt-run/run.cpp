#include "run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "analysis.h"
#include "formats.h"
#include "progress.h"
#include "scheduler.h"
#include "saopt.h"
#include "saopt_solver.h"

namespace saoptrun {
namespace fs = std::filesystem;

namespace {

// Seconds between the plain progress lines when standard output is not a
// terminal: SAOPT_RUN_PROGRESS_SECONDS, else a minute.
std::chrono::milliseconds progress_period() {
  double seconds = 60.0;
  if (const char* v = std::getenv("SAOPT_RUN_PROGRESS_SECONDS")) {
    const std::string_view t = v;
    double parsed = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), parsed);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size() && parsed >= 0.05 && parsed <= 86400.0) seconds = parsed;
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// The first of SIGINT, SIGTERM and SIGHUP received; polled while analyses run.
volatile sig_atomic_t g_stop = 0;
void on_signal(int sig) {
  if (g_stop == 0) g_stop = sig;
}
bool stop_requested() { return g_stop != 0; }

// A failure seen this long before saopt-run is told to stop is taken for a
// consequence of the stop (a batch system that ends the analyses' job steps
// an instant before it signals saopt-run), not a verdict on the design.
constexpr auto kStopGrace = std::chrono::milliseconds(250);

std::string sci(double v, int digits = 4) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits);
  return std::string(buf, r.ptr);
}

std::string fixed(double v, int digits) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

std::string right(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string left(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

struct RunError : std::runtime_error {
  RunError(int status, const std::string& what) : std::runtime_error(what), status(status) {}
  int status;
};

struct SolverDeleter {
  void operator()(saopt_solver* h) const { saopt_solver_free(h); }
};

// What the progress line and the summary show of one analysis.
struct Shown {
  int flags = 0;
  double objective = 0.0, violation = 0.0;
  std::vector<double> x, resp;  // resp in the solver's order
};

// An analysis handed to the program and not yet told.
struct Outstanding {
  int id = 0;
  std::vector<double> x;
};

class Run {
 public:
  explicit Run(const RunOptions& o) : o_(o) {}
  int go();
  const fs::path& journal_path() const { return journal_path_; }

 private:
  void open();
  void open_resume();
  void open_new();
  void begin_journal();
  void journal(const Json& record);
  void choose_rounds();
  void configure();
  void check(int rc);
  void give_back();
  void first_ask();
  bool ask_more();
  void handle(const std::vector<double>& x, int id);
  void diverged(const std::vector<double>& x);
  void collect();
  void record(const Outcome& out, const Outstanding& job);
  void stop_outstanding(const std::string& reason);
  Shown shown(int id) const;
  Json with_verdict(Json result, int id);
  void journal_late_verdicts();
  void progress(int eval, int id, const char* note, double seconds, const std::string& reason);
  void show_state();
  int end();
  void summary();

  const RunOptions& o_;
  Problem p_;
  fs::path journal_path_;
  std::optional<JournalWriter> jw_;
  std::optional<JournalContents> previous_;  // the journal being resumed
  LoadedDesigns loaded_;                     // --restart-from
  std::unique_ptr<saopt_solver, SolverDeleter> h_;
  std::unique_ptr<AnalysisRunner> runner_;
  std::unique_ptr<Progress> status_;  // the status line, or periodic lines, while analyses run

  std::map<int, int> eval_of_;               // solver id -> journal evaluation
  std::map<int, Outstanding> outstanding_;   // by journal evaluation
  std::map<int, std::vector<double>> unfinished_;  // journaled designs whose analysis never ended
  std::vector<std::pair<int, const char*>> replayed_;  // given back: id, note
  std::map<int, JournalEntry> journaled_;  // analyses to serve from the journal when asked for
  std::set<int> untaken_;  // journaled before the solve took them in (ids handed out ahead)
  int parallel_ = 1;  // the round size (the solver's option parallel)
  int jobs_ = 1;      // analyses at once
  int served_ = 0;
  int next_eval_ = 1;
  bool asked_ = false, done_ = false;
  fs::path first_dir_;  // evaluation directory of a failed first analysis, kept
  int failed_eval_ = 0;        // the latest failure told: when the solve ends on the first
  std::string failed_reason_;  // design's failure, this is it
};

void Run::journal(const Json& record) {
  try {
    jw_->write(record);
  } catch (const JournalError& e) {
    throw RunError(kExitInterrupted, e.what());
  }
}

void Run::open() {
  if (o_.resume) open_resume();
  else open_new();
  choose_rounds();
}

// The round size decides what the solve analyses: a new run takes --jobs,
// else inside a Slurm allocation whose analyses are srun steps as many as
// the allocation holds side by side, else 1; a resumed run takes its
// journal's (its header's settings say it when above 1), whatever --jobs
// says, which then only bounds the analyses at once.
void Run::choose_rounds() {
  if (previous_) {
    parallel_ = previous_->header.value("settings", Json::object()).value("parallel", 1);
  } else {
    parallel_ = o_.jobs ? *o_.jobs : std::max(1, allocation_jobs(p_.analysis.command));
  }
  jobs_ = o_.jobs.value_or(parallel_);
}

void Run::open_resume() {
  journal_path_ = *o_.resume;
  try {
    // Locked before it is read, so that what is read is what this run continues.
    jw_.emplace(JournalWriter::lock(journal_path_, false));
    previous_ = read_journal(journal_path_);
  } catch (const JournalError& e) {
    throw RunError(kExitBadInput, e.what());
  }
  const JournalContents& jc = *previous_;
  if (jc.header.value("host", "") == "python") {
    throw RunError(kExitBadInput, journal_path_.string() +
                                      " is the journal of a Python solve, which has no problem file; continue it "
                                      "with saopt.minimize(..., resume=...)");
  }
  fs::path problem = o_.problem.empty() ? fs::path(jc.header.value("problem", "")) : o_.problem;
  std::error_code ec;
  if (o_.problem.empty() && !fs::exists(problem, ec)) {
    // A path that was not UTF-8 text is journaled with its odd bytes
    // replaced; a problem file of its name beside the journal is the one
    // when its digest, checked below, agrees.
    const fs::path beside = fs::absolute(journal_path_).parent_path() / problem.filename();
    if (fs::exists(beside, ec)) problem = beside;
  }
  p_ = load_problem(problem);
  if (jc.header.value("digest", "") != "sha256:" + p_.digest) {
    throw RunError(kExitBadInput, "the problem file " + p_.path.string() +
                                      " changed since the journal was started; resume needs the same "
                                      "problem (use --restart-from to start a new run from the journal's designs)");
  }
  try {
    check_record_sizes(jc, journal_path_, p_.variables.size(), p_.responses.size());
  } catch (const JournalError& e) {
    throw RunError(kExitBadInput, e.what());
  }
  if (jc.torn) {
    std::cerr << "saopt-run: the journal's last line was cut off; it is dropped\n";
    jw_->truncate(jc.good_bytes);
  }
  for (const auto& [eval, e] : jc.entries) {
    next_eval_ = std::max(next_eval_, eval + 1);
    if (!e.has_result || e.stopped_run) unfinished_[eval] = e.x;
  }
}

void Run::open_new() {
  p_ = load_problem(o_.problem);
  if (o_.restart_from) {
    try {
      const JournalContents old = read_journal(*o_.restart_from);
      const Json& settings = old.header.at("settings");
      check_record_sizes(old, *o_.restart_from, settings.at("variables").size(), settings.at("responses").size());
      loaded_ = restart_from_journal(p_, old);
    } catch (const std::exception& e) {
      throw RunError(kExitBadInput, std::string("--restart-from ") + o_.restart_from->string() + ": " + e.what());
    }
  }
  journal_path_ = o_.journal.empty() ? p_.dir / (p_.path.stem().string() + ".journal.jsonl") : o_.journal;
  try {
    jw_.emplace(JournalWriter::lock(journal_path_, true));
  } catch (const JournalError& e) {
    throw RunError(kExitBadInput, e.what());
  }
  switch (journal_header_state(journal_path_)) {
    case HeaderState::Complete:
      throw RunError(kExitBadInput, "the journal " + journal_path_.string() +
                                        " exists; continue it with --resume " + journal_path_.string() +
                                        " or name another with --journal");
    case HeaderState::NotJournal:
      throw RunError(kExitBadInput,
                     journal_path_.string() + " exists and is not a saopt-run journal; name another with --journal");
    case HeaderState::Absent:
      if (fs::file_size(journal_path_) > 0) {
        std::cerr << "saopt-run: the journal " << journal_path_.string()
                  << " holds no complete header (its run stopped before writing one); it is replaced\n";
        jw_->truncate(0);
      }
      break;
  }
}

// The new journal's first lines, once the solver has taken the problem.
void Run::begin_journal() {
  Json extra = Json::object();
  extra["jobs"] = jobs_;
  if (o_.restart_from) {
    extra["restart_from"] = {{"journal", fs::absolute(*o_.restart_from).string()}, {"designs", loaded_.count()}};
  }
  try {
    Json header = header_record(p_, extra);
    // Beside the problem file's settings, since it decides what the solve
    // analyses; absent, it is 1 (as in journals from before rounds).
    if (parallel_ > 1) header["settings"]["parallel"] = parallel_;
    jw_->write(header);
  } catch (const JournalError& e) {
    // Nothing analysed and no header: the next run replaces this journal.
    try {
      jw_->truncate(0);
    } catch (const JournalError&) {
    }
    throw RunError(kExitBadInput, std::string(e.what()) + "; nothing was analysed: make room and run again");
  }
  // The loaded designs open the new journal, so that it stands on its own.
  for (int i = 0; i < loaded_.count(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    journal(design_record(next_eval_, loaded_.x[k], true));
    journal(with_verdict(result_record(next_eval_, true, "", loaded_.values[k], 0.0, true), i + 1));
    ++next_eval_;
  }
}

void Run::check(int rc) {
  if (rc < 0) throw RunError(kExitBadInput, p_.path.string() + ": " + saopt_solver_error(h_.get()));
}

// The problem, in the solver's terms.
void Run::configure() {
  h_.reset(saopt_solver_new(p_.ndv(), p_.ncon(), p_.nsys()));
  if (!h_) throw RunError(kExitBadInput, p_.path.string() + ": " + saopt_solver_error(nullptr));
  saopt_solver* h = h_.get();
  std::vector<double> x0, lo, hi, targets;
  for (const Variable& v : p_.variables) {
    x0.push_back(v.initial);
    lo.push_back(v.lower);
    hi.push_back(v.upper);
  }
  check(saopt_solver_set_variables(h, x0.data(), lo.data(), hi.data()));
  for (std::size_t i = 0; i < p_.responses.size(); ++i) {
    const Response& r = p_.responses[i];
    if (r.kind == ResponseKind::Upper || r.kind == ResponseKind::Lower) {
      const int kind = r.kind == ResponseKind::Upper ? SAOPT_SOLVER_UPPER : SAOPT_SOLVER_LOWER;
      check(saopt_solver_set_constraint(h, p_.engine_index(i), kind, r.value, r.scale));
    } else if (r.kind == ResponseKind::Target) {
      targets.push_back(r.value);
    }
  }
  if (p_.nsys() > 0) check(saopt_solver_set_targets(h, targets.data()));
  check(saopt_solver_set_sense(h, p_.maximize ? 1 : 0));
  std::vector<std::pair<const char*, double>> options = {
      {"maxviol", p_.maxviol}, {"relconv", p_.relconv},   {"absconv", p_.absconv},
      {"initstep", p_.initstep}, {"maxdes", p_.maxdes}, {"continuation", p_.continuation ? 1.0 : 0.0},
      {"iprint", 1.0}, {"parallel", parallel_}};
  if (p_.max_analyses > 0) options.emplace_back("max_analyses", p_.max_analyses);
  if (p_.max_failures > 0) options.emplace_back("max_failures", p_.max_failures);
  const bool restarted = loaded_.count() > 0 || (previous_ && previous_->header.contains("restart_from"));
  if (restarted) options.emplace_back("restart", 1.0);
  for (const auto& [name, value] : options) check(saopt_solver_set_option(h, name, value));
  if (!o_.report) {
    const fs::path log = report_log_path(journal_path_);
    check(saopt_solver_set_report_file(h, log.c_str()));
  }
}

// Every analysis the journal holds goes back to the solver, in the order of
// the evaluations, so that the solve answers its designs from the store and
// replays the run exactly. Failures go back as failures; analyses that were
// interrupted, or whose failure stopped the run, are analysed again.
void Run::give_back() {
  if (previous_) {
    // The solver starts a restarted run from every design given back, so a
    // restarted run gets back its loaded designs only; its own analyses are
    // served from the journal as the solve asks for them.
    const bool restarted = previous_->header.contains("restart_from");
    for (const auto& [eval, e] : previous_->entries) {
      if (!e.has_result || e.stopped_run) continue;
      if (restarted && !e.restart) {
        journaled_[eval] = e;
        continue;
      }
      const std::vector<double> resp = e.ok ? solver_order(p_, e.values) : std::vector<double>{};
      check(saopt_solver_add_analysis(h_.get(), e.x.data(), e.ok ? resp.data() : nullptr));
      if (!e.ok) {
        failed_eval_ = eval;
        failed_reason_ = e.reason;
      }
      const int id = static_cast<int>(eval_of_.size()) + 1;
      eval_of_[id] = eval;
      replayed_.emplace_back(id, e.restart ? "(restart)" : "(journal)");
    }
    return;
  }
  for (int i = 0; i < loaded_.count(); ++i) {
    const std::vector<double> resp = solver_order(p_, loaded_.values[static_cast<std::size_t>(i)]);
    check(saopt_solver_add_analysis(h_.get(), loaded_.x[static_cast<std::size_t>(i)].data(), resp.data()));
    eval_of_[i + 1] = i + 1;
    replayed_.emplace_back(i + 1, "(restart)");
  }
}

// The journal cannot serve the solve: it asked for a design the journal does
// not hold where the journal's history says another came.
void Run::diverged(const std::vector<double>& x) {
  std::string design;
  for (std::size_t v = 0; v < x.size(); ++v) {
    design += (v > 0 ? ", " : "") + p_.variables[v].name + " = " + exact_real(x[v]);
  }
  journal({{"type", "divergence"}, {"x", x}});
  throw RunError(kExitDiverged, "the solver asked for a design the journal does not hold (" + design +
                                    "); the journal cannot be replayed further");
}

// A design handed out by the solver: journaled, then started.
void Run::handle(const std::vector<double>& x, int id) {
  const auto known = std::find_if(journaled_.begin(), journaled_.end(), [&](const auto& j) { return j.second.x == x; });
  if (known != journaled_.end()) {
    const JournalEntry e = known->second;
    journaled_.erase(known);
    eval_of_[id] = e.eval;
    if (e.ok) {
      const std::vector<double> resp = solver_order(p_, e.values);
      check(saopt_solver_tell(h_.get(), id, resp.data()));
    } else {
      check(saopt_solver_tell_failure(h_.get(), id));
    }
    ++served_;
    progress(e.eval, id, "(journal)", e.seconds, e.reason);
    return;
  }
  int eval = 0;
  const auto again = std::find_if(unfinished_.begin(), unfinished_.end(), [&](const auto& u) { return u.second == x; });
  if (again != unfinished_.end()) {
    eval = again->first;  // its design is journaled already
    unfinished_.erase(again);
  } else {
    if (previous_ && (previous_->finished || !unfinished_.empty() || !journaled_.empty())) diverged(x);
    eval = next_eval_++;
    journal(design_record(eval, x, false));
  }
  eval_of_[id] = eval;
  outstanding_[eval] = Outstanding{id, x};
  runner_->start(eval, x);
  show_state();
}

// Asks until the solver waits for a result, has ended, or --jobs analyses
// are outstanding; false once the solve has ended.
bool Run::ask_more() {
  std::vector<double> x(static_cast<std::size_t>(p_.ndv()));
  while (!done_ && static_cast<int>(outstanding_.size()) < jobs_) {
    int id = 0;
    const int r = saopt_solver_ask(h_.get(), x.data(), &id);
    check(r);  // a refusal comes at the first ask, before anything is journaled
    if (!asked_) first_ask();
    if (r == SAOPT_SOLVER_WAIT) break;
    if (r == SAOPT_SOLVER_DONE) {
      done_ = true;
      break;
    }
    handle(x, id);
  }
  return !done_;
}

// After the first ask the solver has checked the problem: the table starts,
// with the analyses given back.
void Run::first_ask() {
  asked_ = true;
  if (!previous_) begin_journal();
  else if (!previous_->finished) journal({{"type", "resume"}, {"time", utc_now()}});
  if (o_.quiet) return;
  std::cout << right("eval", 6) << "  " << left("status", 16) << right("objective", 12) << "  "
            << right("max viol", 10) << "  " << right("best", 12) << "  " << right("time", 10) << '\n';
  // With --report the engine writes to standard output itself, at any
  // moment: no status line then, its reports show the progress.
  if (!o_.report) status_ = std::make_unique<Progress>(std::cout, ::isatty(STDOUT_FILENO) != 0, progress_period());
  for (const auto& [id, note] : replayed_) {
    const JournalEntry* e = previous_ ? &previous_->entries.at(eval_of_.at(id)) : nullptr;
    progress(eval_of_.at(id), id, note, e != nullptr ? e->seconds : 0.0, e != nullptr ? e->reason : "");
  }
  std::cout << std::flush;
}

// Waits for one analysis and tells its outcome.
void Run::collect() {
  Outcome out;
  try {
    out = runner_->wait_any(&stop_requested);
  } catch (const AnalysisRunner::Interrupted&) {
    stop_outstanding("stopped with saopt-run");
    throw;
  }
  if (!out.ok && !out.not_started && !out.ended_by_scheduler) {
    const auto until = std::chrono::steady_clock::now() + kStopGrace;
    while (!stop_requested() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const Outstanding job = outstanding_.at(out.eval);
  const bool stopping = stop_requested();
  if (out.not_started || out.ended_by_scheduler || (stopping && !out.ok)) {
    // No verdict on the design: journaled as interrupted, analysed again on
    // resume. A scheduler that ends launchers is ending the job: the solve
    // stops here rather than take the next analyses for failures too.
    journal(interrupted_record(out.eval, out.reason, out.seconds));
    outstanding_.erase(out.eval);
    stop_outstanding("stopped with saopt-run");
    if (stopping) throw AnalysisRunner::Interrupted{};
    const std::string what = out.ended_by_scheduler ? " was " + out.reason : " could not start (" + out.reason + ")";
    throw RunError(kExitInterrupted, "evaluation " + std::to_string(out.eval) + what +
                                         "; the run stops; continue with --resume " + journal_path_.string() +
                                         (out.ended_by_scheduler ? " (submit the job again)" : " once it can"));
  }
  record(out, job);
  if (stopping) {
    stop_outstanding("stopped with saopt-run");
    throw AnalysisRunner::Interrupted{};
  }
}

// Tells the solver a finished analysis, then journals it with the solver's
// verdict. A crash between the two loses only this result, which a resumed
// run analyses again: the solver keeps nothing across processes.
void Run::record(const Outcome& out, const Outstanding& job) {
  if (!out.dir.empty()) first_dir_ = out.dir;
  outstanding_.erase(out.eval);
  if (out.ok) {
    const std::vector<double> resp = solver_order(p_, out.values);
    check(saopt_solver_tell(h_.get(), job.id, resp.data()));
  } else {
    failed_eval_ = out.eval;
    failed_reason_ = out.reason;
    check(saopt_solver_tell_failure(h_.get(), job.id));
  }
  journal(with_verdict(result_record(out.eval, out.ok, out.reason, out.values, out.seconds, false), job.id));
  journal_late_verdicts();
  progress(out.eval, job.id, nullptr, out.seconds, out.reason);
  show_state();
}

// The solver's verdict on analysis id, in the journal's terms: responses in
// file order, the best design by its evaluation.
Json Run::with_verdict(Json result, int id) {
  std::vector<double> scaled(static_cast<std::size_t>(std::max(p_.ncon(), 1)));
  Verdict v;
  int best = 0;
  const int flags =
      saopt_solver_verdict(h_.get(), id, &v.objective, &v.violation, scaled.data(), &best, &v.run, &v.round);
  if (flags < 0) return result;
  if ((flags & SAOPT_SOLVER_TAKEN) == 0) untaken_.insert(id);
  v.acceptable = (flags & SAOPT_SOLVER_ACCEPTABLE) != 0;
  v.best = best > 0 && eval_of_.count(best) ? eval_of_.at(best) : 0;
  v.scaled.assign(p_.responses.size(), std::nan(""));
  for (std::size_t i = 0; i < p_.responses.size(); ++i) {
    const ResponseKind k = p_.responses[i].kind;
    if (k == ResponseKind::Upper || k == ResponseKind::Lower) {
      v.scaled[i] = scaled[static_cast<std::size_t>(p_.engine_index(i))];
    }
  }
  result["verdict"] = verdict_json(v);
  return result;
}

// A design handed out ahead is judged once the solve needs it, which may be
// after its result was journaled: its verdict follows as a record of its own.
void Run::journal_late_verdicts() {
  for (auto it = untaken_.begin(); it != untaken_.end();) {
    if ((saopt_solver_verdict(h_.get(), *it, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) &
         SAOPT_SOLVER_TAKEN) == 0) {
      ++it;
      continue;
    }
    const int id = *it;
    it = untaken_.erase(it);
    Json record = with_verdict(Json{{"type", "verdict"}, {"eval", eval_of_.at(id)}}, id);
    journal(record);
  }
}

void Run::stop_outstanding(const std::string& reason) {
  runner_->stop_all();
  for (const auto& [eval, job] : outstanding_) {
    try {
      journal(interrupted_record(eval, reason, 0.0));
    } catch (const RunError&) {
    }
  }
  outstanding_.clear();
}

Shown Run::shown(int id) const {
  Shown s;
  s.x.resize(static_cast<std::size_t>(p_.ndv()));
  s.resp.resize(static_cast<std::size_t>(p_.solver_nresp()));
  s.flags = saopt_solver_analysis(h_.get(), id, s.x.data(), s.resp.data(), &s.objective, &s.violation);
  return s;
}

void Run::progress(int eval, int id, const char* note, double seconds, const std::string& reason) {
  if (o_.quiet) return;
  const Shown s = shown(id);
  const int best = saopt_solver_best(h_.get(), nullptr, nullptr);
  const bool best_ok = best > 0 && (shown(best).flags & SAOPT_SOLVER_ACCEPTABLE) != 0;
  const std::string best_text = best_ok ? sci(saopt_solver_value(h_.get(), SAOPT_SOLVER_VALUE_OBJECTIVE)) : "-";
  std::string line = right(std::to_string(eval), 6) + "  ";
  if ((s.flags & SAOPT_SOLVER_FAILED) == 0) {
    const bool ok = (s.flags & SAOPT_SOLVER_ACCEPTABLE) != 0;
    line += left(ok ? "ok" : "ok (infeasible)", 16) + right(sci(s.objective), 12) + "  " +
            right(p_.ncon() > 0 ? sci(s.violation, 2) : "-", 10) + "  " + right(best_text, 12);
  } else {
    line += left("FAILED", 16) + right("-", 12) + "  " + right("-", 10) + "  " + right(best_text, 12);
  }
  line += "  " + right(fixed(seconds, 2) + " s", 10);
  if (note != nullptr) line += std::string("  ") + note;
  if ((s.flags & SAOPT_SOLVER_FAILED) != 0) line += "  " + reason;
  if (status_) status_->print(line);
  else std::cout << line << '\n' << std::flush;
}

// What the status line shows: the solver's counts, the analyses running, the
// best acceptable objective and the engine run going on.
void Run::show_state() {
  if (!status_) return;
  saopt_solver* h = h_.get();
  ProgressState st;
  st.done = saopt_solver_info(h, SAOPT_SOLVER_INFO_ANALYSES);
  st.failed = saopt_solver_info(h, SAOPT_SOLVER_INFO_FAILURES);
  st.running = static_cast<int>(outstanding_.size());
  st.run = saopt_solver_info(h, SAOPT_SOLVER_INFO_RUNS);
  st.parallel = parallel_;
  st.rounds = saopt_solver_info(h, SAOPT_SOLVER_INFO_ROUNDS);
  const int best = saopt_solver_best(h, nullptr, nullptr);
  if (best > 0 && (shown(best).flags & SAOPT_SOLVER_ACCEPTABLE) != 0) {
    st.best = saopt_solver_value(h, SAOPT_SOLVER_VALUE_OBJECTIVE);
  }
  status_->update(st);
}

// The final status of the engine's last run, in words.
std::string engine_status_text(int status) {
  const std::string n = "engine status " + std::to_string(status);
  switch (status) {
    case SAOPT_STATUS_CONTINUE: return n + ": its last run had not ended by itself";
    case SAOPT_STATUS_CONVERGED: return n + ": the objective converged";
    case SAOPT_STATUS_NO_PROGRESS: return n + ": no further progress could be made";
    case SAOPT_STATUS_DESIGN_LIMIT: return n + ": the design limit (maxdes) was reached";
    case SAOPT_STATUS_VARIABLES_CONVERGED: return n + ": the design variables converged";
    case SAOPT_STATUS_TOO_MANY_FAILURES: return n + ": too many analyses failed in a row";
  }
  return n;
}

// Which limit ended a solve that too many failures ended, and how to raise it.
std::string failure_limit_text(const Problem& p, int engine_status) {
  if (engine_status == SAOPT_STATUS_TOO_MANY_FAILURES) {
    return "the engine's own limit of failed analyses in a row ended its run (it cannot be raised: the analysis "
           "must fail less often near the designs it tried)";
  }
  const std::string limit = p.max_failures > 0 ? "run.max_failures = " + std::to_string(p.max_failures)
                                               : "run.max_failures, here the solver's default";
  return "the limit on failed analyses of the whole solve ended it (" + limit +
         "); raise it with max_failures in the [run] table of " + p.path.filename().string() +
         ", or see in the journal why the analyses fail";
}

void Run::summary() {
  saopt_solver* h = h_.get();
  const int analyses = saopt_solver_info(h, SAOPT_SOLVER_INFO_ANALYSES);
  const int failures = saopt_solver_info(h, SAOPT_SOLVER_INFO_FAILURES);
  const int engine_status = saopt_solver_info(h, SAOPT_SOLVER_INFO_ENGINE_STATUS);
  std::cout << "\nsaopt-run: " << saopt_solver_message(h) << " (" << engine_status_text(engine_status) << ") after "
            << analyses << (analyses == 1 ? " analysis" : " analyses");
  if (loaded_.count() > 0) std::cout << " (" << loaded_.count() << " loaded from an earlier run)";
  std::cout << ", " << failures << (failures == 1 ? " failure" : " failures") << ", "
            << saopt_solver_info(h, SAOPT_SOLVER_INFO_RUNS) << " engine runs";
  if (parallel_ > 1) {
    std::cout << " in " << saopt_solver_info(h, SAOPT_SOLVER_INFO_ROUNDS) << " rounds of up to " << parallel_
              << " designs";
  }
  // The half-width of the last trust region, in units of each variable's scale.
  if (const double region = saopt_solver_value(h, SAOPT_SOLVER_VALUE_REGION); region == region)
    std::cout << ", final trust region " << sci(region, 2);
  std::cout << '\n';
  if (saopt_solver_outcome(h) == SAOPT_SOLVER_FAILURES) {
    std::cout << "saopt-run: " << failure_limit_text(p_, engine_status) << '\n';
  }
  const int best = saopt_solver_best(h, nullptr, nullptr);
  const Shown b = best > 0 ? shown(best) : Shown{};
  if (best == 0 || (b.flags & SAOPT_SOLVER_ACCEPTABLE) == 0) {
    std::cout << "no analysed design is acceptable (every constraint within maxviol of its scale)\n";
    return;
  }
  std::cout << "best acceptable design: evaluation " << eval_of_.at(best) << ", objective " << sci(b.objective, 8);
  if (p_.ncon() > 0 && b.violation > 0.0) {
    std::cout << ", largest scaled violation " << sci(b.violation, 2) << " (within maxviol " << sci(p_.maxviol, 2)
              << ")";
  }
  std::cout << '\n';
  std::size_t w = 0;
  for (const auto& v : p_.variables) w = std::max(w, v.name.size());
  for (const auto& r : p_.responses) w = std::max(w, r.name.size());
  for (std::size_t i = 0; i < p_.variables.size(); ++i) {
    std::cout << "  " << left(p_.variables[i].name, w) << " = " << right(sci(b.x[i], 8), 16) << '\n';
  }
  std::cout << "responses:\n";
  const std::vector<double> values = file_order(p_, b.resp.data());
  for (std::size_t i = 0; i < p_.responses.size(); ++i) {
    const Response& r = p_.responses[i];
    std::cout << "  " << left(r.name, w) << " = " << right(sci(values[i], 8), 16) << "  ";
    // A constraint beyond its bound, though within the tolerance, says by how much.
    const double over = r.kind == ResponseKind::Upper ? values[i] - r.value : r.value - values[i];
    const std::string beyond = over > 0.0 ? " (beyond it by " + sci(over, 2) + ", within the tolerance)" : "";
    switch (r.kind) {
      case ResponseKind::Objective: std::cout << (p_.maximize ? "objective, maximised" : "objective, minimised"); break;
      case ResponseKind::Upper: std::cout << "at most " << sci(r.value, 6) << beyond; break;
      case ResponseKind::Lower: std::cout << "at least " << sci(r.value, 6) << beyond; break;
      case ResponseKind::Target: std::cout << "target " << sci(r.value, 6); break;
    }
    std::cout << '\n';
  }
}

// The solve has ended: the end record, the summary and the exit status.
int Run::end() {
  saopt_solver* h = h_.get();
  const int outcome = saopt_solver_outcome(h);
  if (outcome == SAOPT_SOLVER_FIRST_FAILED) {
    journal({{"type", "stopped"}, {"eval", failed_eval_}, {"reason", "the analysis of the first design failed"}});
    throw RunError(kExitFirstFailed, "the analysis of the first design failed (" + failed_reason_ + "); the engine "
                                     "needs it to start. Check the analysis by hand with the initial design" +
                                         (first_dir_.empty() ? std::string(".")
                                                             : " in its evaluation directory, kept: " +
                                                                   first_dir_.string()));
  }
  if (status_) status_->stop();
  const int best = saopt_solver_best(h, nullptr, nullptr);
  const bool feasible = best > 0 && (shown(best).flags & SAOPT_SOLVER_ACCEPTABLE) != 0;
  if (!previous_ || !previous_->finished) {
    Json end = {{"type", "end"},
                {"status", outcome},
                {"status_text", saopt_solver_message(h)},
                {"success", saopt_solver_success(h) != 0},
                {"engine_status", saopt_solver_info(h, SAOPT_SOLVER_INFO_ENGINE_STATUS)},
                {"engine_runs", saopt_solver_info(h, SAOPT_SOLVER_INFO_RUNS)},
                {"analyses", saopt_solver_info(h, SAOPT_SOLVER_INFO_ANALYSES)},
                {"rounds", saopt_solver_info(h, SAOPT_SOLVER_INFO_ROUNDS)},
                {"failures", saopt_solver_info(h, SAOPT_SOLVER_INFO_FAILURES)}};
    end["best_eval"] = feasible ? Json(eval_of_.at(best)) : Json(nullptr);
    journal(end);
  }
  if (!o_.quiet) {
    summary();
    std::cout << "journal: " << journal_path_.string() << '\n';
    const int replayed = static_cast<int>(replayed_.size()) - loaded_.count() + served_;
    if (replayed > 0) std::cout << replayed << " results served from the journal\n";
    std::cout << std::flush;
  }
  return feasible ? kExitFeasible : kExitNoFeasible;
}

int Run::go() {
  // The status line goes before any last message, on every path.
  struct StatusGuard {
    std::unique_ptr<Progress>& p;
    ~StatusGuard() {
      if (p) p->stop();
    }
  } guard{status_};
  open();
  configure();
  runner_ = std::make_unique<AnalysisRunner>(p_, o_.keep_work);
  if (const std::string w = command_warning(p_); !w.empty()) {
    std::cerr << "saopt-run: warning: " << p_.path.string() << ": " << w << '\n';
  }
  give_back();
  if (!o_.quiet) {
    std::cout << "saopt-run " << SAOPT_RUN_VERSION << ": " << p_.ndv() << " variables, " << p_.responses.size()
              << " responses, at most " << p_.maxdes << " designs per engine run";
    if (parallel_ > 1) std::cout << ", rounds of " << parallel_ << " designs";
    std::cout << "; journal " << journal_path_.string();
    if (!o_.report) std::cout << "; engine reports in " << report_log_path(journal_path_).string();
    std::cout << '\n' << std::flush;
  }
  while (ask_more()) {
    if (outstanding_.empty()) throw std::logic_error("the solver waits for no outstanding analysis");
    collect();
  }
  // Analyses still running when the solve ended cannot be told any more.
  if (!outstanding_.empty()) stop_outstanding("the solve ended before its result");
  return end();
}

}  // namespace

fs::path report_log_path(const fs::path& journal) {
  fs::path log = fs::absolute(journal);
  if (log.extension() == ".jsonl") log.replace_extension();
  log += ".log";
  return log;
}

int run_command(const RunOptions& options) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  Run run(options);
  try {
    return run.go();
  } catch (const ProblemError& e) {
    std::cerr << "saopt-run: " << e.what() << '\n';
    return kExitBadInput;
  } catch (const RunError& e) {
    std::cerr << "saopt-run: " << e.what() << '\n';
    return e.status;
  } catch (const AnalysisRunner::Interrupted&) {
    std::cerr << "saopt-run: interrupted; every finished analysis is in the journal; continue with --resume "
              << run.journal_path().string() << '\n';
    // The shell's convention for Ctrl-C; a batch system's SIGTERM (or a
    // hang-up) gives the status a job script checks before resubmitting.
    return g_stop == SIGINT ? kExitSigint : kExitInterrupted;
  }
}

}  // namespace saoptrun
