/*
 * Drives the solver through its C interface as several kinds of host would and checks the answers,
 * using synthetic responses computed from a seed. A solve goes through configure, then a loop of
 * ask, check_design and analyse_and_tell, then finish, which reads the result back and recomputes
 * totals and best design from the individual analyses. The serial solve hands out one design at a
 * time and its record is the reference: random_order and resumed take such a record and compare
 * their own with it through same_end. This works because the responses depend on nothing but the
 * design's bits and the spec, so the order of analyses cannot alter them. Told entries are kept in
 * the order they were told, and resumed relies on that order.
 */
#include "solver_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "saopt_solver.h"

namespace saopt::testing {
namespace {

// Advances s in place and returns a scrambled copy of it, so a caller that starts again from the
// same value gets the same sequence again.
std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [-1, 1).
double unit(std::uint64_t& s) { return double(splitmix(s) >> 11) * 0x1p-52 - 1.0; }

// Works on the bit patterns, not the values, so 0.0 and -0.0 hash differently and a design must
// match in its last bit to get the same hash. The final splitmix spreads the result over all 64
// bits, since analyse draws separate decisions from different bit ranges.
std::uint64_t bits_hash(const double* x, int n, std::uint64_t seed) {
  std::uint64_t h = seed ^ 1469598103934665603ull;
  for (int i = 0; i < n; ++i) {
    std::uint64_t b;
    std::memcpy(&b, &x[i], sizeof b);
    h = (h ^ b) * 1099511628211ull;
  }
  return splitmix(h);
}

// Shortest text that reads back as the same double, so two values that differ in the last bit also
// print differently. Integers passed in are converted to double first; 32 characters are enough
// for any double in this form.
std::string num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// b must hold at least a.size() values. Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal
// to a copy of itself.
bool same_bits(const std::vector<double>& a, const double* b) {
  return std::memcmp(a.data(), b, sizeof(double) * a.size()) == 0;
}

}  // namespace

// Owns the solver for the length of one host's solve, so the early returns need no cleanup. Pass
// it by reference: a copy would free the same solver twice.
struct Session::Handle {
  saopt_solver* h = nullptr;
  ~Handle() { saopt_solver_free(h); }
};

// Returns false when the analysis is to be reported as failed; resp is filled before that and must
// then be ignored. Each response is a constant plus, per variable, (1 + a)(u - m)^2 + b u, scaled.
// With a = 0, m = 0.5 and b = 0.2, u = 1 adds 0.25 + 0.2 = 0.45. As a is at least -1, the square
// term never has a negative factor.
bool Session::analyse(const SolveSpec& s, const double* x, double* resp) const {
  // One response follows the constraints even when nsys is 0: ncon = 2 gives 3 responses with nsys
  // 0 or 1, and 5 with nsys 3. The same formula sizes the buffers elsewhere, so the places must
  // change together.
  const int nresp = s.ncon + std::max(s.nsys, 1);
  const std::uint64_t h = bits_hash(x, s.ndv, s.model.seed);
  // Restarts from the seed on every call, so all designs of a solve see the same coefficients. The
  // number of draws per response must not depend on x, or the later responses would change their
  // shape from design to design.
  std::uint64_t c = s.model.seed;
  for (int j = 0; j < nresp; ++j) {
    double v = unit(c);
    for (int i = 0; i < s.ndv; ++i) {
      // A fixed variable has range 0 and takes the second form below, which avoids dividing 0 by
      // 0.
      const double range = s.xupp[i] - s.xlow[i];
      // The variable in [0, 1] over its bounds; over 1 + |x0| where a bound is infinite.
      const double u = std::isfinite(range) && range > 0.0 ? (x[i] - s.xlow[i]) / range
                                                           : x[i] / (1.0 + std::fabs(s.x0[i]));
      const double a = unit(c), m = unit(c), b = unit(c);
      v += (1.0 + a) * (u - m) * (u - m) + b * u;
    }
    const double scale = j < int(s.model.scale.size()) ? s.model.scale[j] : 1.0;
    resp[j] = scale * v;
  }
  // With fault_permille = 50, hashes whose remainder is 0 to 49 give a fault, about one design in
  // twenty; with 0 there is none. The choice hangs on the design and the seed alone, so every host
  // meets the same faults at the same designs.
  if (int(h % 1000) >= s.model.fault_permille) return true;
  const int which = int((h >> 20) % std::uint64_t(nresp));
  // Only case 0 is a declared failure. The others plant one extreme value in response number which
  // and still return true, so the solver is told it as an ordinary result and has to judge it by
  // itself.
  switch ((h >> 10) % 6) {
    case 0: return false;
    case 1: resp[which] = std::numeric_limits<double>::quiet_NaN(); break;
    case 2: resp[which] = ((h >> 40) & 1) ? INFINITY : -INFINITY; break;
    case 3: resp[which] = ((h >> 40) & 1) ? 1e308 : -1e308; break;
    case 4: resp[which] = ((h >> 40) & 1) ? std::numeric_limits<double>::max() : 1e300; break;
    default: resp[which] = std::numeric_limits<double>::denorm_min(); break;
  }
  return true;
}

// t comes in with its id and design; the outcome is added here. A failed analysis keeps an empty
// resp, so no numbers are recorded that the solver never received. The entry joins r.told only
// after the tell, which makes r.told the order of tells, not of asks.
void Session::analyse_and_tell(::saopt_solver* h, const SolveSpec& s, SolveRecord& r, Told t) {
  std::vector<double> resp(static_cast<std::size_t>(s.ncon + std::max(s.nsys, 1)));
  t.failed = !analyse(s, t.x.data(), resp.data());
  if (!t.failed) t.resp = resp;
  const int told = t.failed ? saopt_solver_tell_failure(h, t.id) : saopt_solver_tell(h, t.id, resp.data());
  if (told != SAOPT_SOLVER_OK) fail("tell of analysis " + num(t.id) + " returned " + num(told));
  r.told.push_back(std::move(t));
}

// Returns false when the solver refuses the problem, with the reason in r.refusal; the hosts then
// return the record with accepted untouched. A refusal is a proper outcome here, and fail is
// called only if it disagrees with the validity worked out from the spec or comes without a
// message.
bool Session::configure(Handle& h, const SolveSpec& s, SolveRecord& r) {
  h.h = saopt_solver_new(s.ndv, s.ncon, s.nsys);
  if (h.h == nullptr) {
    // There is no handle to ask after a failed creation, so the reason is read with a null one.
    r.refusal = saopt_solver_error(nullptr);
    if (r.refusal.empty()) fail("saopt_solver_new returned NULL without a reason");
    return false;
  }
  // Compares the solver's verdict with valid, the verdict worked out here, and reports a mismatch
  // in either direction. The result follows the solver's answer alone: true means that
  // configuration stops.
  auto refused = [&](int rc, bool valid, const char* what) {
    if (rc != SAOPT_SOLVER_OK && rc != SAOPT_SOLVER_EINVAL)
      fail(std::string(what) + " returned " + num(rc) + " before the first ask");
    if ((rc == SAOPT_SOLVER_OK) != valid)
      fail(std::string(what) + (valid ? " refused valid values: " : " accepted invalid values") +
           saopt_solver_error(h.h));
    if (rc != SAOPT_SOLVER_OK) {
      r.refusal = saopt_solver_error(h.h);
      if (r.refusal.empty()) fail(std::string(what) + " refused without a message");
    }
    return rc != SAOPT_SOLVER_OK;
  };
  // Bounds are numbers, xlow <= xupp (equal: a fixed variable), either may be
  // infinite on its own side, a finite range must be finite; x0 is finite
  // (outside its bounds it is moved onto them).
  bool valid = true;
  // The difference is tested as well as the ends: -1e308 and 1e308 are both finite, but their
  // range of 2e308 overflows to infinity and makes the problem invalid.
  for (int i = 0; i < s.ndv; ++i) {
    const double lo = s.xlow[i], hi = s.xupp[i];
    valid = valid && !std::isnan(lo) && !std::isnan(hi) && !(std::isinf(lo) && lo > 0) &&
            !(std::isinf(hi) && hi < 0) && lo <= hi &&
            !(std::isfinite(lo) && std::isfinite(hi) && !std::isfinite(hi - lo)) &&
            std::isfinite(s.x0[i]);
  }
  if (refused(saopt_solver_set_variables(h.h, s.x0.data(), s.xlow.data(), s.xupp.data()), valid,
              "saopt_solver_set_variables"))
    return false;
  for (int i = 0; i < s.ncon; ++i) {
    const ConstraintSpec& c = s.cons[i];
    const bool ok = (c.kind == -1 || c.kind == 0 || c.kind == 1 || c.kind == 2) && std::isfinite(c.bound) &&
                    std::isfinite(c.scale);
    if (refused(saopt_solver_set_constraint(h.h, i, c.kind, c.bound, c.scale), ok,
                "saopt_solver_set_constraint"))
      return false;
  }
  if (s.nsys > 0) {
    bool ok = true;
    for (double t : s.target) ok = ok && std::isfinite(t);
    if (refused(saopt_solver_set_targets(h.h, s.target.data()), ok, "saopt_solver_set_targets"))
      return false;
  }
  if (saopt_solver_set_sense(h.h, s.maximize) != SAOPT_SOLVER_OK) fail("saopt_solver_set_sense refused");
  for (const auto& [name, value] : s.options) {
    // A refused option does not end the configuration. The solve goes on with the value in force
    // before, and round_size depends on this when it skips invalid values.
    const int rc = saopt_solver_set_option(h.h, name.c_str(), value);
    if (rc == SAOPT_SOLVER_EINVAL) {
      if (std::strlen(saopt_solver_error(h.h)) == 0) fail("option " + name + " refused without a message");
      continue;
    }
    // Starts as NaN, which equals nothing, so a get_option that stores no value cannot pass the
    // comparison. Only an infinite instance_wait may read back as something else.
    double back = std::nan("");
    if (rc != SAOPT_SOLVER_OK || saopt_solver_get_option(h.h, name.c_str(), &back) != SAOPT_SOLVER_OK ||
        !(back == value || (name == "instance_wait" && std::isinf(value))))
      fail("option " + name + " = " + num(value) + ": set " + num(rc) + ", read back " + num(back));
  }
  // The host keeps the reports, so that the hosts' reports can be compared
  // (SAOPT_FUZZ_SHOW_REPORTS: to standard output instead, to read an
  // engine's fatal message).
  if (std::getenv("SAOPT_FUZZ_SHOW_REPORTS") == nullptr &&
      saopt_solver_set_option(h.h, "capture", 1) != SAOPT_SOLVER_OK)
    fail("option capture refused");
  // Read after the options are set, so the limits checked later are those the solve runs with,
  // whether given or default.
  if (saopt_solver_get_option(h.h, "max_analyses", &r.max_analyses) != SAOPT_SOLVER_OK ||
      saopt_solver_get_option(h.h, "max_failures", &r.max_failures) != SAOPT_SOLVER_OK)
    fail("the budgets cannot be read back");
  return true;
}

// Bounds are inclusive, and a fixed variable must come back exactly. The repeat check covers told
// analyses only; random_order compares with its outstanding designs itself.
void Session::check_design(const SolveSpec& s, const SolveRecord& r, const double* x, int id) {
  for (int i = 0; i < s.ndv; ++i)
    if (!std::isfinite(x[i]) || x[i] < s.xlow[i] || x[i] > s.xupp[i])
      fail("design " + num(id) + ": variable " + num(i) + " = " + num(x[i]) + " is not within [" +
           num(s.xlow[i]) + ", " + num(s.xupp[i]) + "]");
  for (const Told& t : r.told)
    if (same_bits(t.x, x)) fail("design " + num(id) + " repeats analysis " + num(t.id) + " bit for bit");
}

// The round size a solve of s runs with: the option parallel as last set
// validly, 1 when continuation 0 leaves one engine run or an equality keeps
// the solve sequential.
int round_size(const SolveSpec& s) {
  int q = 1;
  bool continuation = true;
  for (const auto& [name, v] : s.options) {
    // parallel = 4 followed by parallel = 2.5 leaves 4, just as the refused second value does in
    // the solver.
    if (name == "parallel" && v >= 1 && v <= 1024 && v == std::floor(v)) q = int(v);
    if (name == "continuation" && (v == 0.0 || v == 1.0)) continuation = v == 1.0;
  }
  for (const ConstraintSpec& c : s.cons)
    if (c.kind == SAOPT_SOLVER_EQUAL) return 1;
  return continuation ? q : 1;
}

// Copies the solver's summary into r, then goes through the analyses one by one to check it. With
// all_count false the checks against the budgets and the best design are left out.
void Session::finish(Handle& h, const SolveSpec& s, SolveRecord& r, bool all_count) {
  r.outcome = saopt_solver_outcome(h.h);
  r.success = saopt_solver_success(h.h);
  r.best = saopt_solver_info(h.h, SAOPT_SOLVER_INFO_BEST);
  r.analyses = saopt_solver_info(h.h, SAOPT_SOLVER_INFO_ANALYSES);
  r.failures = saopt_solver_info(h.h, SAOPT_SOLVER_INFO_FAILURES);
  r.runs = saopt_solver_info(h.h, SAOPT_SOLVER_INFO_RUNS);
  r.message = saopt_solver_message(h.h);
  r.best_x.assign(std::size_t(s.ndv), 0.0);
  if (saopt_solver_best(h.h, r.best_x.data(), nullptr) != r.best) fail("saopt_solver_best and INFO_BEST differ");
  char buf[4096];
  // Takes the report in pieces of at most 4096 bytes until nothing is left; the returned count
  // gives the length of each piece.
  for (int n; (n = saopt_solver_take_report(h.h, buf, sizeof buf)) > 0;) r.report.append(buf, std::size_t(n));

  if (r.outcome < SAOPT_SOLVER_CONVERGED || r.outcome > SAOPT_SOLVER_INFEASIBLE)
    fail("the solve ended with outcome " + num(r.outcome));
  if (r.message.empty()) fail("the solve ended without a message");

  const int nresp = s.ncon + std::max(s.nsys, 1);
  std::vector<double> x(static_cast<std::size_t>(s.ndv)), resp(static_cast<std::size_t>(nresp));
  // best_ok is 0 while no analysis has succeeded, -1 while the best so far is unacceptable and 1
  // once an acceptable one is found. In the last two cases best_f and best_v belong to that
  // design.
  int failed = 0, best_ok = 0;
  double best_f = 0.0, best_v = 0.0;
  for (int id = 1; id <= r.analyses; ++id) {
    double f = 0.0, v = 0.0;
    const int flags = saopt_solver_analysis(h.h, id, x.data(), resp.data(), &f, &v);
    if (flags < 0) {
      fail("analysis " + num(id) + " of " + num(r.analyses) + " is not known");
      continue;
    }
    const bool is_failed = flags & SAOPT_SOLVER_FAILED;
    const std::string why = saopt_solver_failure_reason(h.h, id);
    // The two sides are equal exactly in the wrong cases: failed without a reason, or analysed
    // with one.
    if (is_failed == why.empty()) fail("analysis " + num(id) + ": failed flag and reason \"" + why + "\" disagree");
    failed += is_failed;
    if (is_failed) continue;
    if (!std::isfinite(f) || !std::isfinite(v))
      fail("analysis " + num(id) + " counts as analysed with objective " + num(f) + ", violation " + num(v));
    // The best design: acceptable before not, then the objective, then the violation.
    const bool ok = flags & SAOPT_SOLVER_ACCEPTABLE;
    // When minimising, an unacceptable design with objective 3, then acceptable ones with 5 and 4,
    // make each in turn the best. Comparisons are strict, so a tie keeps the earlier design.
    const bool better = best_ok == 0 ||
                        (ok && best_ok < 0) ||
                        (ok && best_ok > 0 && (s.maximize ? f > best_f : f < best_f)) ||
                        (!ok && best_ok < 0 && v < best_v);
    if (better) best_ok = ok ? 1 : -1, best_f = f, best_v = v;
  }
  if (failed != r.failures) fail("INFO_FAILURES " + num(r.failures) + " but " + num(failed) + " flagged");
  if (!all_count) return;  // the budget and the best design are compared with the serial host's
  if (r.analyses > r.max_analyses)
    fail(num(r.analyses) + " analyses beyond the budget of " + num(r.max_analyses));
  // The restart designs of a continuation, and a round's designs, are
  // analysed together and checked once all are in: they may take the
  // failures up to ndv (q - 1) beyond the limit.
  if (r.failures > r.max_failures + std::max(r.runs > 1 ? s.ndv : 0, round_size(s) - 1))
    fail(num(r.failures) + " failed analyses beyond max_failures = " + num(r.max_failures));
  // The best design is matched by value, not by id: the objective if it is acceptable, else the
  // violation. Equal designs may therefore win under either id.
  if (r.best != 0) {
    double f = 0.0, v = 0.0;
    const int flags = saopt_solver_analysis(h.h, r.best, nullptr, nullptr, &f, &v);
    const bool ok = flags >= 0 && (flags & SAOPT_SOLVER_ACCEPTABLE);
    if (flags < 0 || (flags & SAOPT_SOLVER_FAILED)) fail("the best design is a failed analysis");
    else if ((best_ok > 0) != ok || (ok ? f != best_f : v != best_v))
      fail("the best design (analysis " + num(r.best) + ", objective " + num(f) + ", violation " + num(v) +
           ") is not the best analysed one (objective " + num(best_f) + ", violation " + num(best_v) + ")");
    if (r.success != (r.outcome == SAOPT_SOLVER_CONVERGED && ok))
      fail("success " + num(r.success) + " with outcome " + num(r.outcome) + " and acceptable " + num(ok));
  } else {
    if (best_ok != 0) fail("no best design although some analyses succeeded");
    if (r.success) fail("success without a best design");
  }
}

// Tells each design before asking for the next, so nothing is ever outstanding at an ask. This
// gives the reference order of designs for the other hosts.
SolveRecord Session::serial(const SolveSpec& s) {
  SolveRecord r;
  Handle h;
  if (!configure(h, s, r)) return r;
  std::vector<double> x(static_cast<std::size_t>(s.ndv));
  for (;;) {
    int id = 0;
    const int rc = saopt_solver_ask(h.h, x.data(), &id);
    if (rc < 0) {
      r.refusal = saopt_solver_error(h.h);
      // A negative answer is legitimate only at the first ask, as EINVAL with a message: values
      // that pass one by one may still be refused together.
      if (!r.told.empty()) fail("ask returned " + num(rc) + " in the middle of a solve: " + r.refusal);
      if (rc != SAOPT_SOLVER_EINVAL || r.refusal.empty()) fail("the first ask refused with " + num(rc) + ": " + r.refusal);
      return r;
    }
    r.accepted = true;
    if (rc == SAOPT_SOLVER_DONE) break;
    if (rc == SAOPT_SOLVER_WAIT) {
      // Waiting for a result that nobody owes would never end, so the loop is left.
      fail("WAIT with no analysis outstanding");
      break;
    }
    check_design(s, r, x.data(), id);
    // The ids run 1, 2, 3 and so on without gaps, because each design is told before the next ask.
    if (id != int(r.told.size()) + 1) fail("serial id " + num(id) + " after " + num(int(r.told.size())) + " analyses");
    // Runs once, while the first design is handed out but not yet told, the state misuse needs.
    // The solve then continues, so any trace the refused calls leave can show up in the later
    // comparisons.
    if (r.told.empty()) misuse(h.h, s, id);
    analyse_and_tell(h.h, s, r, Told{id, x, {}, false});
    // Keeps a solver that never finishes from looping forever; the exact budget is checked in
    // finish.
    if (r.told.size() > std::size_t(r.max_analyses) + 1) {
      fail("the solve goes on beyond its analysis budget");
      break;
    }
  }
  finish(h, s, r);
  if (r.analyses != int(r.told.size())) fail("INFO_ANALYSES " + num(r.analyses) + " after " + num(int(r.told.size())) + " tells");
  return r;
}

namespace {

// The reports without analysis ids, which follow the order designs were
// handed out in.
std::string without_ids(std::string text) {
  const std::string mark = "analysis ";
  // Turns "analysis 12" into "analysis #". Where no digit follows the mark, a # is inserted all
  // the same, which does no harm as both reports go through here.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    std::size_t end = at + mark.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.replace(at + mark.size(), end - at - mark.size(), "#");
  }
  return text;
}

// The analyses of two hosts, for SAOPT_FUZZ_TRACE.
void trace_told(const SolveRecord& a, const SolveRecord& b) {
  for (const SolveRecord* q : {&a, &b})
    for (const Told& t : q->told) {
      std::string line = (q == &a ? "host " : "serial ") + num(t.id) + (t.failed ? " failed:" : ":");
      for (double v : t.x) line += " " + num(v);
      line += " ->";
      for (double v : t.resp) line += " " + num(v);
      std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace

// Calls a host should not make, in the middle of a solve: each is refused as
// documented and changes nothing (the hosts compared afterwards would see it).
void Session::misuse(saopt_solver* h, const SolveSpec& s, int id) {
  // id must be outstanding: asked for and not yet told. Several expected codes depend on it, such
  // as EINVAL for a tell without responses and EID for reading the analysis.
  std::vector<double> x(static_cast<std::size_t>(s.ndv), 0.0);
  std::vector<double> resp(static_cast<std::size_t>(s.ncon + std::max(s.nsys, 1)), 0.0);
  double v = 0.0;
  int other = 0;
  // The calls are made while this array is initialised, in the order written, before any result is
  // compared.
  const struct {
    int got, want;
    const char* call;
  } calls[] = {
      {saopt_solver_set_option(h, "maxviol", 0.1), SAOPT_SOLVER_ESTATE, "set_option after the first ask"},
      {saopt_solver_set_sense(h, 1), SAOPT_SOLVER_ESTATE, "set_sense after the first ask"},
      {saopt_solver_add_analysis(h, s.x0.data(), nullptr), SAOPT_SOLVER_ESTATE, "add_analysis after the first ask"},
      {saopt_solver_tell(h, id + 1000, resp.data()), SAOPT_SOLVER_EID, "tell of an id never handed out"},
      {saopt_solver_tell_failure(h, 0), SAOPT_SOLVER_EID, "tell_failure of id 0"},
      {saopt_solver_tell(h, id, nullptr), SAOPT_SOLVER_EINVAL, "tell without responses"},
      {saopt_solver_ask(h, nullptr, &other), SAOPT_SOLVER_EINVAL, "ask without x"},
      {saopt_solver_get_option(h, "bogus", &v), SAOPT_SOLVER_EINVAL, "get_option of an unknown name"},
      {saopt_solver_analysis(h, id, x.data(), nullptr, nullptr, nullptr), SAOPT_SOLVER_EID, "analysis of an outstanding id"},
      {saopt_solver_set_variables(nullptr, nullptr, nullptr, nullptr), SAOPT_SOLVER_EINVAL, "a NULL handle"},
      {saopt_solver_info(h, 99), SAOPT_SOLVER_EINVAL, "info of an unknown fact"},
  };
  for (const auto& c : calls)
    if (c.got != c.want) fail(std::string(c.call) + " returned " + num(c.got) + ", not " + num(c.want));
  if (std::strlen(saopt_solver_error(h)) == 0) fail("a refused call left no message");
  if (std::strlen(saopt_solver_failure_reason(h, id)) != 0) fail("an outstanding analysis has a failure reason");
}

// extra is the number of analyses a made beyond those of b. If b has 20 analyses with 2 failures
// and extra is 3, a must have 23 analyses and 2 to 5 failures, since the additional designs may
// fail too. Runs, outcome and message must agree whatever extra is.
void Session::same_end(const SolveRecord& a, const SolveRecord& b, const char* host, int extra) {
  const std::string h = host;
  if (a.outcome != b.outcome) fail(h + ": outcome " + num(a.outcome) + ", serial " + num(b.outcome));
  if (a.success != b.success) fail(h + ": success differs from the serial solve");
  if (a.message != b.message) fail(h + ": message \"" + a.message + "\", serial \"" + b.message + "\"");
  if (a.analyses != b.analyses + extra || a.failures < b.failures || a.failures > b.failures + extra ||
      a.runs != b.runs)
    fail(h + ": " + num(a.analyses) + " analyses, " + num(a.failures) + " failed, " + num(a.runs) +
         " runs; serial " + num(b.analyses) + ", " + num(b.failures) + ", " + num(b.runs));
  if ((a.best_x.size() != b.best_x.size() ||
       std::memcmp(a.best_x.data(), b.best_x.data(), sizeof(double) * a.best_x.size()) != 0) &&
      std::getenv("SAOPT_FUZZ_TRACE") != nullptr)
    trace_told(a, b);
  if (a.best_x.size() != b.best_x.size() ||
      std::memcmp(a.best_x.data(), b.best_x.data(), sizeof(double) * a.best_x.size()) != 0)
    fail(h + ": the best design differs from the serial one");
  const std::string ra = without_ids(a.report), rb = without_ids(b.report);
  if (ra != rb) {
    std::size_t at = 0;
    while (at < ra.size() && at < rb.size() && ra[at] == rb[at]) ++at;
    // Start of the line holding the first difference: a difference at 25 with the last newline
    // before it at 19 gives 20. With no newline before it, rfind returns npos, and adding 1 wraps
    // to 0.
    const std::size_t line = ra.rfind('\n', at == 0 ? 0 : at - 1) + 1;
    if (std::getenv("SAOPT_FUZZ_TRACE") != nullptr) {
      std::fprintf(stderr, "---- %s\n%s---- serial\n%s----\n", host, ra.c_str(), rb.c_str());
      trace_told(a, b);
    }
    fail(h + ": the reports differ from the serial ones at \"" + ra.substr(line, 100) +
         "\", serial \"" + rb.substr(line, 100) + "\"");
  }
}

// Asks until the solver says WAIT or DONE, tells one outstanding analysis, and asks again, so as
// many designs as the solver allows are out at once. order seeds the choice, and the same value
// repeats the same sequence of tells.
SolveRecord Session::random_order(const SolveSpec& s, std::uint64_t order, const SolveRecord& serial) {
  SolveRecord r;
  Handle h;
  if (!configure(h, s, r)) return r;
  std::vector<Told> out;  // outstanding, results computed when told
  int last_id = 0;
  int rc = 0;
  for (;;) {
    std::vector<double> x(static_cast<std::size_t>(s.ndv));
    int id = 0;
    rc = saopt_solver_ask(h.h, x.data(), &id);
    if (rc < 0) {
      // A refusal is expected only if the serial host was refused as well, and only before the
      // first tell.
      if (serial.accepted || !r.told.empty()) fail("ask returned " + num(rc) + ": " + saopt_solver_error(h.h));
      return r;
    }
    r.accepted = true;
    if (rc == SAOPT_SOLVER_ANALYSE) {
      check_design(s, r, x.data(), id);
      for (const Told& t : out)
        if (same_bits(t.x, x.data())) fail("design " + num(id) + " repeats outstanding " + num(t.id));
      if (id <= last_id) fail("id " + num(id) + " handed out after " + num(last_id));
      last_id = id;
      out.push_back({id, std::move(x), {}, false});
      if (round_size(s) > 1 && int(out.size()) > round_size(s))
        fail(num(double(out.size())) + " analyses outstanding in rounds of " + num(round_size(s)));
      continue;
    }
    if (rc == SAOPT_SOLVER_WAIT && out.empty()) {
      fail("WAIT with no analysis outstanding");
      break;
    }
    // DONE with designs still out does not end the loop: one is told per pass and the next ask
    // follows, until none is left.
    if (rc == SAOPT_SOLVER_DONE && out.empty()) break;
    // Tell one outstanding analysis (after DONE too: kept, not used); order 0
    // tells the last one handed out.
    const std::size_t k = order == 0 ? out.size() - 1 : std::size_t(splitmix(order) % out.size());
    Told t = std::move(out[k]);
    out.erase(out.begin() + std::ptrdiff_t(k));
    analyse_and_tell(h.h, s, r, std::move(t));
    // Allows ndv + 2 more than the budget, because designs handed out ahead are told as well.
    if (r.told.size() > std::size_t(r.max_analyses) + std::size_t(s.ndv) + 2) {
      fail("the solve goes on beyond its analysis budget");
      break;
    }
  }
  finish(h, s, r, false);
  // The same designs, whatever their ids; besides them, only designs handed
  // out ahead that the solve ended without (after a failed first design, for
  // example), which change nothing else.
  auto sorted = [](const SolveRecord& q) {
    // Sorting by bytes gives no numeric order, but one that separates any two different bit
    // patterns. std::includes below needs both lists in this very order, so before must stay the
    // same comparison.
    std::vector<std::vector<double>> v;
    for (const Told& t : q.told) v.push_back(t.x);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
      return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) < 0;
    });
    return v;
  };
  const auto mine = sorted(r), theirs = sorted(serial);
  const auto before = [](const auto& a, const auto& b) {
    return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) < 0;
  };
  if (!std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end(), before) &&
      std::getenv("SAOPT_FUZZ_TRACE") != nullptr)
    trace_told(r, serial);
  if (!std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end(), before))
    fail("a random-order host did not analyse every design of the serial one");
  // Each engine run may hand out its ndv predicted initial designs ahead; a
  // run that then deviates from them (a failure) or ends leaves them unused.
  const int extra = int(mine.size()) - int(theirs.size());
  // A round holds only designs that depend on earlier rounds: none is extra.
  if (round_size(s) > 1 && extra != 0)
    fail("a random-order host analysed " + num(extra) + " designs the serial one did not, in rounds of " +
         num(round_size(s)));
  // With 3 variables and 2 engine runs, up to 6 additional designs are accepted.
  if (extra > s.ndv * std::max(r.runs, 1))
    fail("a random-order host analysed " + num(extra) + " designs the serial one did not, in " + num(r.runs) +
         " engine runs");
  same_end(r, serial, "a random-order host", extra);
  return r;
}

// given must not exceed the number of analyses in whole, whose entries are read by index. The
// first given results are handed back before the first ask, and the rest is analysed anew; the
// solve must then continue exactly as whole did.
SolveRecord Session::resumed(const SolveSpec& s, int given, const SolveRecord& whole) {
  SolveRecord r;
  Handle h;
  if (!configure(h, s, r)) return r;
  for (int k = 0; k < given; ++k) {
    const Told& t = whole.told[std::size_t(k)];
    const int rc = saopt_solver_add_analysis(h.h, t.x.data(), t.failed ? nullptr : t.resp.data());
    if (rc != SAOPT_SOLVER_OK) fail("analysis " + num(t.id) + " given back was refused: " + saopt_solver_error(h.h));
    // The returned analyses count as told here too, so check_design also catches a repeat of one
    // of them, and the length of r.told is the position reached in whole.
    r.told.push_back(t);
  }
  std::vector<double> x(static_cast<std::size_t>(s.ndv));
  for (;;) {
    int id = 0;
    const int rc = saopt_solver_ask(h.h, x.data(), &id);
    if (rc < 0) {
      fail("a resumed solve's ask returned " + num(rc) + ": " + saopt_solver_error(h.h));
      return r;
    }
    if (rc == SAOPT_SOLVER_DONE) break;
    if (rc == SAOPT_SOLVER_WAIT) {
      fail("WAIT with no analysis outstanding");
      break;
    }
    check_design(s, r, x.data(), id);
    // With 5 analyses given back, k is 5 at the first ask, and the design must match whole.told[5]
    // in id and in every bit. Running past the end of whole is a deviation too.
    const std::size_t k = r.told.size();
    if (k >= whole.told.size() || whole.told[k].id != id || !same_bits(whole.told[k].x, x.data())) {
      if (std::getenv("SAOPT_FUZZ_TRACE") != nullptr) {
        std::fprintf(stderr, "resumed after %d, then handed %d:", given, id);
        for (double v : x) std::fprintf(stderr, " %s", num(v).c_str());
        std::fprintf(stderr, "\n");
        char buf[4096];
        std::string report;
        for (int n; (n = saopt_solver_take_report(h.h, buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
        std::fprintf(stderr, "---- resumed\n%s---- uninterrupted\n%s----\n", report.c_str(), whole.report.c_str());
        trace_told(r, whole);
      }
      fail("a resumed solve hands out analysis " + num(id) + " unlike the uninterrupted one");
      break;
    }
    analyse_and_tell(h.h, s, r, Told{id, x, {}, false});
  }
  finish(h, s, r);
  same_end(r, whole, "a resumed host");
  return r;
}

// Tries sizes alone, without a solve. The check is one-sided: sizes that cannot work must be
// refused, while others may be refused as well, provided a reason is given.
void Session::sizes(int ndv, int ncon, int nsys) {
  saopt_solver* h = saopt_solver_new(ndv, ncon, nsys);
  // The optimizer's work space alone holds (ncon + 2 ndv + 1)^2 reals.
  const double n3 = double(std::max(ncon, 1)) + 2.0 * ndv + 1.0;
  // Computed in double, so huge sizes cannot overflow an int. The limit falls between n3 = 16383,
  // which needs 2147221512 bytes, and 16384, which needs 2147483648, one more than the largest
  // 32-bit int. With ncon at most 1 that means 8190 variables pass this test and 8191 do not.
  const bool hopeless = ndv < 1 || ncon < 0 || nsys < 0 || 8.0 * n3 * n3 > 2147483647.0;
  if (h == nullptr && std::strlen(saopt_solver_error(nullptr)) == 0)
    fail("saopt_solver_new(" + num(ndv) + ", " + num(ncon) + ", " + num(nsys) + ") is NULL without a reason");
  if (h != nullptr && hopeless)
    fail("saopt_solver_new(" + num(ndv) + ", " + num(ncon) + ", " + num(nsys) + ") accepted sizes beyond the engine");
  saopt_solver_free(h);
}

}  // namespace saopt::testing
