#include "run.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>

#include "analysis.h"
#include "formats.h"

namespace saoptrun {
namespace fs = std::filesystem;

namespace {

// Set by SIGINT, SIGTERM and SIGHUP; polled while analyses run.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
bool stop_requested() { return g_stop != 0; }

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

// Normalised constraint value: positive when violated, in units of the bound's
// magnitude; a zero bound is measured against design 1's response.
double normalised(double bound, double r, int kind, double r1) {
  const double diff = kind < 0 ? bound - r : r - bound;
  if (std::fabs(bound) > 1e-4) return diff / std::fabs(bound);
  if (bound != 0.0) return diff / (std::fabs(bound) + 1e-4);
  return diff / (r1 != 0.0 ? std::fabs(r1) : 1e-4);
}

// Smallest spread of the first variable, in units of its design-1 magnitude,
// over the designs of the restart fit.
constexpr double kMinRestartSpread = 1e-3;

// Whether a design of merit m is feasible and beats the best so far (none
// when `best` is null).
bool better(const Problem& p, const Merit& m, const Merit* best) {
  if (!m.feasible) return false;
  if (best == nullptr) return true;
  return p.maximize ? m.objective > best->objective : m.objective < best->objective;
}

// The journal entry of design x analysed with outcome `out`.
JournalEntry analysed_entry(const Outcome& out, const std::vector<double>& x) {
  JournalEntry e;
  e.eval = out.eval;
  e.x = x;
  e.has_result = true;
  e.ok = out.ok;
  e.reason = out.reason;
  e.values = out.values;
  e.seconds = out.seconds;
  return e;
}

struct RunError : std::runtime_error {
  RunError(int status, const std::string& what) : std::runtime_error(what), status(status) {}
  int status;
};

enum class Source { Journal, Restart, Wave, Live };

struct Known {
  JournalEntry entry;
  Source source = Source::Journal;
};

class Run {
 public:
  Run(const RunOptions& o) : o_(o) {}
  int go();
  const fs::path& journal_path() const { return journal_path_; }

 private:
  void open();
  void wave();
  Outcome analyse(int eval, const std::vector<double>& x, bool write_design);
  void progress(int eval, const JournalEntry& e, const char* note);
  void summary(int istat);
  void journal(const Json& record);
  void consider(const JournalEntry& e);
  RestartData restart_entries() const;

  const RunOptions& o_;
  Problem p_;
  fs::path journal_path_;
  std::optional<JournalWriter> jw_;
  std::optional<JournalContents> previous_;  // the journal being resumed
  RestartData restart_;
  std::map<int, Known> known_;
  std::unique_ptr<AnalysisRunner> runner_;
  std::vector<JournalEntry> ahead_;  // analysed ahead, then not proposed at their place

  std::vector<double> first_;  // responses of design 1
  fs::path first_dir_;         // evaluation directory of a failed first analysis, kept
  int analyses_ = 0, failures_ = 0, replayed_ = 0;
  std::optional<JournalEntry> best_;
  Merit best_merit_;
};

void Run::journal(const Json& record) {
  try {
    jw_->write(record);
  } catch (const JournalError& e) {
    throw RunError(kExitInterrupted, e.what());
  }
}

// Keeps e as the best design when it is feasible and better than the best so far.
void Run::consider(const JournalEntry& e) {
  const Merit m = merit(p_, e.values, first_);
  if (better(p_, m, best_ ? &best_merit_ : nullptr)) {
    best_ = e;
    best_merit_ = m;
  }
}

RestartData Run::restart_entries() const {
  RestartData r;
  for (const auto& [eval, k] : known_) {
    if (!k.entry.restart) continue;
    if (!k.entry.has_result || !k.entry.ok || eval != r.count() + 1) {
      throw RunError(kExitBadInput, "the journal's restart designs are incomplete");
    }
    r.x.push_back(k.entry.x);
    r.resp.push_back(to_engine_order(p_, k.entry.values));
  }
  return r;
}

void Run::open() {
  if (o_.resume) {
    journal_path_ = *o_.resume;
    try {
      // Locked before it is read, so that what is read is what this run continues.
      jw_.emplace(JournalWriter::lock(journal_path_, false));
      previous_ = read_journal(journal_path_);
    } catch (const JournalError& e) {
      throw RunError(kExitBadInput, e.what());
    }
    const JournalContents& jc = *previous_;
    fs::path problem = o_.problem.empty() ? fs::path(jc.header.value("problem", "")) : o_.problem;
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
    for (const auto& [eval, e] : jc.entries) known_[eval] = Known{e, e.restart ? Source::Restart : Source::Journal};
    restart_ = restart_entries();
    if (!jc.finished) journal({{"type", "resume"}, {"time", utc_now()}});
    return;
  }

  p_ = load_problem(o_.problem);
  if (o_.restart_from) {
    try {
      std::string note;
      const JournalContents old = read_journal(*o_.restart_from);
      const Json& settings = old.header.at("settings");
      check_record_sizes(old, *o_.restart_from, settings.at("variables").size(), settings.at("responses").size());
      restart_ = restart_from_journal(p_, old, note);
      if (!note.empty()) std::cerr << "saopt-run: " << note << '\n';
    } catch (const std::exception& e) {
      throw RunError(kExitBadInput, std::string("--restart-from ") + o_.restart_from->string() + ": " + e.what());
    }
  }
  journal_path_ = o_.journal.empty() ? p_.dir / (p_.path.stem().string() + ".journal.jsonl") : o_.journal;
  Json extra = Json::object();
  extra["jobs"] = o_.jobs;
  if (o_.restart_from) {
    extra["restart_from"] = {{"journal", fs::absolute(*o_.restart_from).string()}, {"designs", restart_.count()}};
  }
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
      throw RunError(kExitBadInput, journal_path_.string() + " exists and is not a saopt-run journal; name another with --journal");
    case HeaderState::Absent:
      if (fs::file_size(journal_path_) > 0) {
        std::cerr << "saopt-run: the journal " << journal_path_.string()
                  << " holds no complete header (its run stopped before writing one); it is replaced\n";
        jw_->truncate(0);
      }
      break;
  }
  try {
    jw_->write(header_record(p_, extra));
  } catch (const JournalError& e) {
    // Nothing analysed and no header: the next run replaces this journal.
    try {
      jw_->truncate(0);
    } catch (const JournalError&) {
    }
    throw RunError(kExitBadInput, std::string(e.what()) + "; nothing was analysed: make room and run again");
  }
  // The restart designs open the new journal, so that it stands on its own.
  for (int i = 0; i < restart_.count(); ++i) {
    JournalEntry e;
    e.eval = i + 1;
    e.x = restart_.x[static_cast<std::size_t>(i)];
    e.restart = e.has_result = e.ok = true;
    e.values.assign(p_.responses.size(), 0.0);
    for (std::size_t r = 0; r < p_.responses.size(); ++r) {
      e.values[r] = restart_.resp[static_cast<std::size_t>(i)][static_cast<std::size_t>(p_.engine_index(r))];
    }
    journal(design_record(e.eval, e.x, true));
    journal(result_record(e.eval, true, "", e.values, 0.0, true));
    known_[e.eval] = Known{e, Source::Restart};
  }
}

Outcome Run::analyse(int eval, const std::vector<double>& x, bool write_design) {
  if (write_design) journal(design_record(eval, x, false));
  runner_->start(eval, x);
  Outcome out = runner_->wait_any(&stop_requested);
  if (!out.dir.empty()) first_dir_ = out.dir;
  journal(result_record(eval, out.ok, out.reason, out.values, out.seconds, false));
  return out;
}

// The initial designs 2..ndv+1 follow from design 1 and the bounds alone, so
// they can be analysed together before the engine asks for them.
void Run::wave() {
  const int first = restart_.count() > 0 ? restart_.count() : 1;
  if (o_.jobs <= 1 || first > p_.ndv()) return;
  const auto designs = predict_initial_designs(p_, restart_);
  std::vector<std::pair<int, const std::vector<double>*>> todo;
  for (std::size_t i = 0; i < designs.size(); ++i) {
    const int eval = first + static_cast<int>(i);
    auto it = known_.find(eval);
    if (it == known_.end()) {
      todo.emplace_back(eval, &designs[i]);
    } else if (!it->second.entry.has_result && it->second.entry.x == designs[i]) {
      todo.emplace_back(-eval, &designs[i]);  // design already journaled
    } else if (it->second.entry.x != designs[i]) {
      return;  // the journal decides; the serial loop reports any divergence
    }
  }
  if (todo.size() < 2) return;
  if (!o_.quiet) {
    std::cout << "saopt-run: analysing " << todo.size() << " initial designs, up to " << o_.jobs
              << " at once\n" << std::flush;
  }
  std::size_t next = 0;
  while (next < todo.size() || runner_->running() > 0) {
    while (next < todo.size() && runner_->running() < o_.jobs) {
      auto [eval, x] = todo[next++];
      if (eval > 0) journal(design_record(eval, *x, false));
      runner_->start(std::abs(eval), *x);
    }
    Outcome out = runner_->wait_any(&stop_requested);
    if (!out.dir.empty()) first_dir_ = out.dir;
    journal(result_record(out.eval, out.ok, out.reason, out.values, out.seconds, false));
    const auto done = std::find_if(todo.begin(), todo.end(), [&](const auto& t) { return std::abs(t.first) == out.eval; });
    known_[out.eval] = Known{analysed_entry(out, *done->second), Source::Wave};
  }
}

void Run::progress(int eval, const JournalEntry& e, const char* note) {
  if (o_.quiet) return;
  std::string line = right(std::to_string(eval), 6) + "  ";
  if (e.ok) {
    const Merit m = merit(p_, e.values, first_);
    line += left(m.feasible ? "ok" : "ok (infeasible)", 16) + right(sci(m.objective), 12) + "  " +
            right(p_.ncon() > 0 ? sci(m.violation, 2) : "-", 10) + "  " +
            right(best_ ? sci(best_merit_.objective) : "-", 12);
  } else {
    line += left("FAILED", 16) + right("-", 12) + "  " + right("-", 10) + "  " +
            right(best_ ? sci(best_merit_.objective) : "-", 12);
  }
  line += "  " + right(fixed(e.seconds, 2) + " s", 10);
  if (note != nullptr) line += std::string("  ") + note;
  if (!e.ok) line += "  " + e.reason;
  std::cout << line << '\n' << std::flush;
}

void Run::summary(int istat) {
  std::cout << "\nsaopt-run: " << status_text(istat) << " (status " << istat << ") after " << analyses_
            << (analyses_ == 1 ? " analysis" : " analyses");
  if (restart_.count() > 0) std::cout << " (" << restart_.count() << " loaded from an earlier run)";
  std::cout << ", " << failures_ << (failures_ == 1 ? " failure" : " failures") << '\n';
  if (!best_) {
    std::cout << "no analysed design is feasible\n";
  } else {
    std::cout << "best feasible design: evaluation " << best_->eval << ", objective "
              << sci(best_merit_.objective, 8) << '\n';
    std::size_t w = 0;
    for (const auto& v : p_.variables) w = std::max(w, v.name.size());
    for (const auto& r : p_.responses) w = std::max(w, r.name.size());
    for (std::size_t i = 0; i < p_.variables.size(); ++i) {
      std::cout << "  " << left(p_.variables[i].name, w) << " = " << right(sci(best_->x[i], 8), 16) << '\n';
    }
    std::cout << "responses:\n";
    for (std::size_t i = 0; i < p_.responses.size(); ++i) {
      const Response& r = p_.responses[i];
      std::cout << "  " << left(r.name, w) << " = " << right(sci(best_->values[i], 8), 16) << "  ";
      switch (r.kind) {
        case ResponseKind::Objective: std::cout << (p_.maximize ? "objective, maximised" : "objective, minimised"); break;
        case ResponseKind::Upper: std::cout << "at most " << sci(r.value, 6); break;
        case ResponseKind::Lower: std::cout << "at least " << sci(r.value, 6); break;
        case ResponseKind::Target: std::cout << "target " << sci(r.value, 6); break;
      }
      std::cout << '\n';
    }
  }
  std::cout << "journal: " << journal_path_.string() << '\n' << std::flush;
}

int Run::go() {
  open();
  runner_ = std::make_unique<AnalysisRunner>(p_, o_.keep_work);
  if (const std::string w = command_warning(p_); !w.empty()) {
    std::cerr << "saopt-run: warning: " << p_.path.string() << ": " << w << '\n';
  }
  Engine engine(p_, Instance::Primary, restart_);
  if (!o_.quiet) {
    std::cout << "saopt-run " << SAOPT_RUN_VERSION << ": " << p_.ndv() << " variables, " << p_.responses.size()
              << " responses, at most " << p_.maxdes << " designs; journal " << journal_path_.string() << '\n';
  }
  wave();
  if (!o_.quiet) {
    std::cout << right("eval", 6) << "  " << left("status", 16) << right("objective", 12) << "  "
              << right("max viol", 10) << "  " << right("best", 12) << "  " << right("time", 10) << '\n'
              << std::flush;
  }

  int eval = restart_.count() > 0 ? restart_.count() : 1;
  for (int i = 1; i < eval; ++i) {  // restart designs before the last: counted, not handed to a step
    const JournalEntry& e = known_.at(i).entry;
    if (i == 1) first_ = e.values;
    ++analyses_;
    consider(e);
  }
  int istat = 0;
  bool fell_back = false;
  while (istat == 0) {
    const std::vector<double>& x = engine.x();
    JournalEntry e;
    const char* note = nullptr;
    auto it = known_.find(eval);
    bool live = true, write_design = true;
    if (it != known_.end()) {
      Known& k = it->second;
      if (k.entry.x != x) {
        if (k.source == Source::Wave) {
          journal({{"type", "discard"}, {"from", eval},
                   {"reason", "the engine proposed another design than the one analysed ahead"}});
          for (auto d = known_.lower_bound(eval); d != known_.end(); ++d) {
            if (d->second.source == Source::Wave) ahead_.push_back(d->second.entry);
          }
          known_.erase(known_.lower_bound(eval), known_.end());
          if (!fell_back && !o_.quiet) {
            std::cout << "saopt-run: evaluation " << eval
                      << " differs from the design analysed ahead; going on one analysis at a time\n";
          }
          fell_back = true;
        } else {
          std::string where;
          for (std::size_t v = 0; v < x.size(); ++v) {
            if (k.entry.x[v] != x[v]) {
              where = "variable " + p_.variables[v].name + ": journal " + exact_real(k.entry.x[v]) + ", engine " +
                      exact_real(x[v]);
              break;
            }
          }
          journal({{"type", "divergence"}, {"eval", eval}, {"x", x}});
          throw RunError(kExitDiverged, "the engine proposed for evaluation " + std::to_string(eval) +
                                            " a design the journal does not hold (" + where +
                                            "); the journal cannot be replayed further");
        }
      } else if (k.entry.has_result && (k.entry.ok || eval > 1 || k.source != Source::Journal)) {
        e = k.entry;
        live = false;
        if (k.source == Source::Journal) {
          ++replayed_;
          note = "(journal)";
        } else if (k.source == Source::Restart) {
          note = "(restart)";
        }
      } else {
        // Proposed before the interruption and its analysis never ended, or
        // the first design, whose failure stopped the run before the engine
        // saw it: analysed again.
        write_design = false;
      }
    }
    if (live && write_design) {
      // A design analysed ahead may still come, under a later number.
      auto a = std::find_if(ahead_.begin(), ahead_.end(), [&](const JournalEntry& d) { return d.x == x; });
      if (a != ahead_.end()) {
        e = *a;
        const int analysed_as = a->eval;
        e.eval = eval;
        ahead_.erase(a);
        journal(design_record(eval, e.x, false));
        Json r = result_record(eval, e.ok, e.reason, e.values, e.seconds, false);
        r["analysed_as"] = analysed_as;
        journal(r);
        known_[eval] = Known{e, Source::Live};
        live = false;
      }
    }
    if (live) {
      e = analysed_entry(analyse(eval, x, write_design), x);
      known_[eval] = Known{e, Source::Live};
    }
    ++analyses_;
    if (eval == 1 && e.ok) first_ = e.values;
    if (!e.ok) ++failures_;
    if (e.ok) consider(e);
    progress(eval, e, note);
    if (analyses_ == 1 && !e.ok) {
      journal({{"type", "stopped"}, {"reason", "the analysis of the first design failed"}});
      throw RunError(kExitFirstFailed, "the analysis of the first design failed (" + e.reason +
                                           "); the engine needs it to start. Check the analysis by hand with "
                                           "the initial design" +
                                           (first_dir_.empty() ? std::string(".")
                                                               : " in its evaluation directory, kept: " +
                                                                     first_dir_.string()));
    }
    const std::vector<double> resp =
        e.ok ? to_engine_order(p_, e.values) : std::vector<double>(static_cast<std::size_t>(p_.nresp()), 0.0);
    istat = engine.step(resp, !e.ok, o_.report);
    ++eval;
  }

  if (!previous_ || !previous_->finished) {
    Json end = {{"type", "end"}, {"status", istat}, {"status_text", status_text(istat)},
                {"analyses", analyses_}, {"failures", failures_}};
    end["best_eval"] = best_ ? Json(best_->eval) : Json(nullptr);
    journal(end);
  }
  if (!o_.quiet) summary(istat);
  if (replayed_ > 0 && !o_.quiet) std::cout << replayed_ << " results served from the journal\n";
  return best_ ? kExitFeasible : kExitNoFeasible;
}

}  // namespace

const char* status_text(int istat) {
  switch (istat) {
    case 1: return "the objective has converged";
    case 2: return "no further progress can be made";
    case 3: return "the maximum number of designs has been reached";
    case 4: return "the design variables have converged";
  }
  return "the run has not ended";
}

Merit merit(const Problem& p, const std::vector<double>& values, const std::vector<double>& first) {
  Merit m;
  double cmax = -1e30, sys = 0.0;
  bool any = false;
  for (std::size_t i = 0; i < p.responses.size(); ++i) {
    const Response& r = p.responses[i];
    const double v = values[i];
    switch (r.kind) {
      case ResponseKind::Objective: m.objective = v; break;
      case ResponseKind::Upper:
      case ResponseKind::Lower: {
        const double r1 = first.empty() ? v : first[i];
        cmax = std::max(cmax, normalised(r.value, v, r.kind == ResponseKind::Upper ? 1 : -1, r1));
        any = true;
        break;
      }
      case ResponseKind::Target: {
        // Squared relative misfit, measured against the target itself.
        const double t = r.value;
        const double s = std::fabs(t) > 1e-11 ? t : (t != 0.0 ? std::fabs(t) + 1e-10 : 1.0);
        sys += ((v - t) / s) * ((v - t) / s);
        break;
      }
    }
  }
  if (p.nsys() > 0) m.objective = sys;
  m.violation = any ? cmax : 0.0;
  m.feasible = m.violation <= p.maxviol;
  return m;
}

std::vector<std::vector<double>> predict_initial_designs(const Problem& p, const RestartData& restart) {
  Engine scratch(p, Instance::Secondary, restart);
  const std::vector<double> placeholder =
      restart.count() > 0 ? restart.resp.back() : std::vector<double>(static_cast<std::size_t>(p.nresp()), 0.0);
  std::vector<std::vector<double>> out{scratch.x()};
  const int first = restart.count() > 0 ? restart.count() : 1;
  for (int k = first; k <= p.ndv(); ++k) {
    if (scratch.step(placeholder, false, false) != 0) break;
    out.push_back(scratch.x());
  }
  return out;
}

RestartData restart_from_journal(const Problem& p, const JournalContents& j, std::string& note) {
  const Json& settings = j.header.at("settings");
  std::vector<std::string> vnames, rnames;
  for (const auto& v : settings.at("variables")) vnames.push_back(v.at("name").get<std::string>());
  for (const auto& r : settings.at("responses")) rnames.push_back(r.at("name").get<std::string>());
  std::vector<std::size_t> vpos, rpos;
  for (const auto& v : p.variables) {
    auto it = std::find(vnames.begin(), vnames.end(), v.name);
    if (it == vnames.end()) throw std::runtime_error("the journal has no variable \"" + v.name + "\"");
    vpos.push_back(static_cast<std::size_t>(it - vnames.begin()));
  }
  if (vnames.size() != p.variables.size()) {
    throw std::runtime_error("the journal's designs have " + std::to_string(vnames.size()) + " variables, the problem " +
                             std::to_string(p.variables.size()));
  }
  for (const auto& r : p.responses) {
    auto it = std::find(rnames.begin(), rnames.end(), r.name);
    if (it == rnames.end()) throw std::runtime_error("the journal has no response \"" + r.name + "\"");
    rpos.push_back(static_cast<std::size_t>(it - rnames.begin()));
  }
  struct D {
    std::vector<double> x, values;
  };
  std::vector<D> designs;
  for (const auto& [eval, e] : j.entries) {
    if (!e.has_result || !e.ok) continue;
    D d;
    for (std::size_t i : vpos) d.x.push_back(e.x[i]);
    for (std::size_t i : rpos) d.values.push_back(e.values[i]);
    // An exact duplicate would leave the fit undetermined; the latest stays.
    designs.erase(std::remove_if(designs.begin(), designs.end(), [&](const D& o) { return o.x == d.x; }),
                  designs.end());
    designs.push_back(d);
  }
  if (designs.empty()) throw std::runtime_error("the journal holds no successful analysis");
  // The last restart design starts the first approximate problem: make it the
  // best feasible one under the new problem's bounds.
  std::optional<std::size_t> best;
  Merit bm;
  for (std::size_t i = 0; i < designs.size(); ++i) {
    const Merit m = merit(p, designs[i].values, designs[0].values);
    if (better(p, m, best ? &bm : nullptr)) {
      best = i;
      bm = m;
    }
  }
  if (best && *best != designs.size() - 1) {
    D b = designs[*best];
    designs.erase(designs.begin() + static_cast<std::ptrdiff_t>(*best));
    designs.push_back(b);
  }
  // From ndv+2 designs on the engine fits designs 1..n-1 at once, and it
  // cannot start unless they determine the first two terms (the constant and
  // the first variable). When the first variable hardly varies among them,
  // restart from the last ndv+1 designs, which are loaded without a fit.
  const std::size_t ndv = p.variables.size();
  if (designs.size() >= ndv + 2) {
    const double s = designs[0].x[0] != 0.0 ? std::fabs(designs[0].x[0]) : 1.0;
    double lo = designs[0].x[0] / s, hi = lo;
    for (std::size_t i = 0; i + 1 < designs.size(); ++i) {
      lo = std::min(lo, designs[i].x[0] / s);
      hi = std::max(hi, designs[i].x[0] / s);
    }
    if (hi - lo < kMinRestartSpread) {
      designs.erase(designs.begin(), designs.end() - static_cast<std::ptrdiff_t>(ndv + 1));
      note = "the recorded designs hardly vary " + p.variables[0].name + "; restarting from the last " +
             std::to_string(ndv + 1) + " of them";
    }
  }
  const int n = static_cast<int>(designs.size());
  if (n >= p.maxdes) {
    throw std::runtime_error("the journal holds " + std::to_string(n) +
                             " usable designs; run.maxdes must be above that to restart from them");
  }
  RestartData r;
  for (const D& d : designs) {
    r.x.push_back(d.x);
    r.resp.push_back(to_engine_order(p, d.values));
  }
  return r;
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
    return kExitInterrupted;
  }
}

}  // namespace saoptrun
