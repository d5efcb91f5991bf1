/*
 * Turns a run's journal into one HTML page with its style and SVG plots inline. report_command()
 * reads the journal and the engine's report log, picks the output path and calls
 * write_report_page(). There read_run() reduces the journal to RunData, with one point per
 * evaluation, and best_entry() picks the design to highlight; the tables, legends and plots draw
 * on these two. Both hold pointers into the JournalContents, which must therefore outlive them.
 * NAN stands for a value that is not known: num() prints it as a dash, and the objective and
 * violation plots move such points to a band at the bottom.
 */
#include "report_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "run.h"

namespace saoptrun {
namespace fs = std::filesystem;

namespace {

// A constraint counts as active when it lies within this fraction of its
// scale of its bound (or beyond it within the tolerance).
constexpr double kActiveBand = 0.01;
// Engine reports larger than this are cut on the page; the log keeps them.
constexpr std::size_t kMaxReportBytes = std::size_t(4) << 20;

// Plot geometry, in SVG user units (the picture scales to the page's width).
constexpr double kWidth = 900, kHeight = 300, kLeft = 78, kRight = 16, kTop = 14, kBottom = 40;

// Variable i takes colour i mod 8 and dash (i / 8) mod 4, which gives 32 distinct traces before
// the pairs repeat; variable 9 gets the second colour with the second dash. An empty dash string
// means a solid line.
const char* const kTraceColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                     "#E69F00", "#56B4E9", "#000000", "#F0E442"};
const char* const kTraceDashes[] = {"", "6 3", "2 3", "8 3 2 3"};

// ---- text --------------------------------------------------------------------

std::string esc(const std::string& s) {
  // Names, failure reasons and report text pass through here on their way to the page. The double
  // quote is replaced too, because results are also placed inside double-quoted attributes. Each
  // input character is looked at once, so the ampersand of an entity just written is not escaped
  // again.
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// A real for people: `digits` significant digits, the shorter form.
std::string num(double v, int digits = 7) {
  // Callers can pass a missing value on unchecked and get a dash in the table cell. to_chars
  // ignores the locale, so the decimal sign is a point on any system.
  if (std::isnan(v)) return "–";
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

// A coordinate: two decimals are finer than a pixel.
std::string px(double v) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 100.0) / 100.0, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

std::string capitalised(std::string s) {
  // Only an ASCII first letter is changed; an empty string or one that starts otherwise comes back
  // as it was.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- what the journal says -----------------------------------------------------

enum class Mark { Acceptable, Violated, Failed, Interrupted, Unjudged };

// These strings are class names. kStyle selects on them together with the shape that mark() draws,
// so a change here needs the same change there.
const char* mark_class(Mark m) {
  switch (m) {
    case Mark::Acceptable: return "acceptable";
    case Mark::Violated: return "violated";
    case Mark::Failed: return "failed";
    case Mark::Interrupted: return "interrupted";
    case Mark::Unjudged: return "unjudged";
  }
  return "";
}

// Wording for people, used by describe() in the tooltips and by legend_icon() in the legend, so
// that both name a mark alike.
const char* mark_label(Mark m) {
  switch (m) {
    case Mark::Acceptable: return "acceptable";
    case Mark::Violated: return "violated (beyond the tolerance)";
    case Mark::Failed: return "failed analysis";
    case Mark::Interrupted: return "interrupted, no result";
    case Mark::Unjudged: return "no verdict in the journal";
  }
  return "";
}

// One journal entry as the plots need it. The pointer e is null only in the stand-alone points
// that legend_icon() makes. Run and round stay 0 when the entry has no verdict.
struct Point {
  int eval = 0;
  Mark mark = Mark::Unjudged;
  const JournalEntry* e = nullptr;
  double objective = NAN, violation = NAN, best = NAN;  // best: running best acceptable objective
  int run = 0, round = 0;
};

// What the page needs from the whole journal. The pointers end and stopped stay null when there is
// no such record, which is how outcome_sentence() tells a finished run from one still open.
struct RunData {
  const Json* settings = nullptr;
  std::vector<Point> points;
  const Json* end = nullptr;
  const Json* stopped = nullptr;
  int resumes = 0;
  double maxviol = 0.001;
  bool constrained = false, maximise = false;
  std::size_t objective_index = std::string::npos;  // the objective response, if any
};

bool is_constraint_kind(const std::string& k) { return k == "upper" || k == "lower"; }

RunData read_run(const JournalContents& j) {
  RunData r;
  r.settings = &j.header.at("settings");
  r.maxviol = r.settings->value("maxviol", 0.001);
  r.maximise = r.settings->value("sense", "minimize") == "maximize";
  const Json& resp = r.settings->at("responses");
  for (std::size_t i = 0; i < resp.size(); ++i) {
    const std::string kind = resp[i].value("kind", "");
    r.constrained = r.constrained || is_constraint_kind(kind);
    // The index counts in file order, as the values of an entry are indexed on this page. Without
    // an objective it stays npos, and the index < size tests further down then fail, so they need
    // no extra check.
    if (kind == "objective") r.objective_index = i;
  }
  // When a type occurs more than once the last record wins, as after a resumed run; resumes are
  // just counted.
  for (const Json& rec : j.records) {
    const std::string type = rec.value("type", "");
    if (type == "end") r.end = &rec;
    else if (type == "stopped") r.stopped = &rec;
    else if (type == "resume") ++r.resumes;
  }
  for (const auto& [eval, e] : j.entries) {
    Point p;
    p.eval = eval;
    p.e = &e;
    // The order matters: an entry without a result is settled first, then a failed one, so
    // acceptability is read only for an analysis that succeeded. Unjudged therefore means a
    // successful analysis with no verdict.
    if (e.interrupted || !e.has_result) p.mark = Mark::Interrupted;
    else if (!e.ok) p.mark = Mark::Failed;
    else if (!e.verdict) p.mark = Mark::Unjudged;
    else p.mark = e.verdict->acceptable ? Mark::Acceptable : Mark::Violated;
    if (e.verdict) {
      p.run = e.verdict->run;
      p.round = e.verdict->round;
      // Of a failed analysis that carries a verdict just run and round are taken. Objective and
      // violation stay NAN, so its mark goes to the bottom band instead of stretching the axis.
      if (e.ok) {
        p.objective = e.verdict->objective;
        p.violation = e.verdict->violation;
      }
    } else if (e.ok && r.objective_index < e.values.size()) {
      p.objective = e.values[r.objective_index];  // an older journal: the response itself
    }
    r.points.push_back(p);
  }
  // The running best acceptable objective, as the solver named the best
  // design after each result.
  double best = NAN;
  // The value moves only when the design named best is itself acceptable; a least violated design
  // does not count, and the previous value is carried on. If acceptable evaluation 3 names itself
  // with objective 10, and evaluation 4 is violated but still names 3, both points get 10. Points
  // before the first acceptable design keep NAN.
  for (Point& p : r.points) {
    if (p.e->verdict && p.e->verdict->best > 0) {
      const auto it = j.entries.find(p.e->verdict->best);
      if (it != j.entries.end() && it->second.verdict && it->second.verdict->acceptable) {
        best = it->second.verdict->objective;
      }
    }
    p.best = best;
  }
  return r;
}

// The best design to show: the end record's, else the solver's latest best.
const JournalEntry* best_entry(const JournalContents& j, const RunData& r) {
  // Zero stands for no design named. In the fallback later points overwrite earlier ones, so the
  // last verdict that names a design decides, whether that design is acceptable or not. A number
  // without an entry in the journal gives null, which callers must expect.
  int eval = 0;
  if (r.end != nullptr && r.end->contains("best_eval") && r.end->at("best_eval").is_number_integer()) {
    eval = r.end->at("best_eval").get<int>();
  } else {
    for (const Point& p : r.points)
      if (p.e->verdict && p.e->verdict->best > 0) eval = p.e->verdict->best;
  }
  const auto it = j.entries.find(eval);
  return it == j.entries.end() ? nullptr : &it->second;
}

// ---- axes ------------------------------------------------------------------------

struct Scale {
  double lo, hi, a, b;  // data range mapped onto [a, b]
  // The value lo lands on a and hi on b. The y scales pass the larger coordinate as a, because
  // SVG's y grows downwards: in objective_plot() lo goes to 240, hi to 18 and a value midway to
  // 129. An empty range gives the middle instead of a division by zero.
  double operator()(double v) const { return hi == lo ? (a + b) / 2 : a + (v - lo) * (b - a) / (hi - lo); }
};

// Round tick values covering [lo, hi]: steps of 1, 2 or 5 times a power of ten.
std::vector<double> ticks(double lo, double hi, int target = 6) {
  std::vector<double> t;
  // Written as !(hi > lo) so that NAN bounds leave here too, before a logarithm is taken of
  // something that is not positive.
  if (!(hi > lo)) return {lo};
  const double raw = (hi - lo) / target;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  // Takes the smallest multiple that is not below the raw spacing, so the number of ticks stays
  // near the target or under it. For 0 to 13 with a target of 6, raw is 2.17 and mag is 1; 1 and 2
  // are too small, step becomes 5 and the ticks are 0, 5 and 10.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * mag) {
      step = m * mag;
      break;
    }
  // Counted, not accumulated: a step below the values' resolution must end too.
  const double first = std::ceil(lo / step) * step;
  for (int k = 0; k <= 4 * target; ++k) {
    const double v = first + k * step;
    // The slack of a billionth of a step keeps a last tick that belongs on hi but lies just above
    // it through rounding.
    if (v > hi + step * 1e-9) break;
    // When step is smaller than the spacing of doubles near v, successive values are equal and are
    // entered once. Values within rounding of zero become a plain 0.0, which avoids labels such as
    // "-0".
    if (t.empty() || v != t.back()) t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  }
  return t;
}

// The range of finite values, widened a little so that no mark sits on the frame.
std::pair<double, double> padded_range(const std::vector<double>& v) {
  // Values that are not finite are passed over, so the plots can hand in points without a number;
  // with none left the range is 0 to 1. A single value of 50 gives 45 to 55, and values from 10 to
  // 20 give 9.4 to 20.6.
  double lo = INFINITY, hi = -INFINITY;
  for (double x : v)
    if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
  if (!std::isfinite(lo)) return {0.0, 1.0};
  if (hi == lo) {
    const double d = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
    return {lo - d, hi + d};
  }
  const double d = (hi - lo) * 0.06;
  return {lo - d, hi + d};
}

// Builds one plot as text. The constructor opens the element and draws the frame; the axis methods
// and the callers then append in drawing order, so later parts cover earlier ones. Calling done()
// closes the element and returns the text, so it comes last and only once.
class Svg {
 public:
  Svg(const std::string& id, const std::string& label) {
    s_ << "<svg class=\"plot\" id=\"" << id << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
       << "\" role=\"img\" aria-label=\"" << esc(label) << "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    s_ << "<rect class=\"frame\" x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << kWidth - kLeft - kRight
       << "\" height=\"" << kHeight - kTop - kBottom << "\"/>\n";
  }
  std::ostringstream& out() { return s_; }
  std::string done() {
    s_ << "</svg>\n";
    return s_.str();
  }
  // The x axis: evaluation numbers.
  void x_axis(const Scale& x) {
    for (double t : ticks(x.lo, x.hi, 10)) {
      // Evaluations are whole numbers, but a short run gets a fractional step. Three analyses span
      // 0.5 to 3.5 and give a step of 0.5, of which just 1, 2 and 3 are labelled.
      if (t != std::floor(t)) continue;
      const double X = x(t);
      s_ << "<line class=\"tick\" x1=\"" << px(X) << "\" x2=\"" << px(X) << "\" y1=\"" << kHeight - kBottom
         << "\" y2=\"" << kHeight - kBottom + 5 << "\"/><text class=\"xl\" x=\"" << px(X) << "\" y=\""
         << kHeight - kBottom + 18 << "\">" << num(t) << "</text>\n";
    }
    s_ << "<text class=\"axis-title\" x=\"" << px((kLeft + kWidth - kRight) / 2) << "\" y=\"" << kHeight - 4
       << "\">evaluation</text>\n";
  }
  // A horizontal grid line with its label at value v, drawn at y.
  void y_tick(double y, const std::string& label) {
    s_ << "<line class=\"grid\" x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << px(y) << "\" y2=\""
       << px(y) << "\"/><text class=\"yl\" x=\"" << kLeft - 6 << "\" y=\"" << px(y + 4) << "\">" << esc(label)
       << "</text>\n";
  }
  void y_title(const std::string& t) {
    // Middle of the frame's height, (14 + 300 - 40) / 2 = 137. The text is moved there and turned
    // about that point, so it reads upwards along the axis.
    const double y = (kTop + kHeight - kBottom) / 2;
    s_ << "<text class=\"axis-title\" transform=\"translate(14 " << px(y) << ") rotate(-90)\">" << esc(t)
       << "</text>\n";
  }

 private:
  std::ostringstream s_;
};

// A mark of one analysis at (X, Y), with what it was as its tooltip.
void mark(std::ostream& o, const Point& p, double X, double Y, const std::string& what) {
  // The shapes are drawn around the origin and moved by the group's transform, so legend_icon()
  // can reuse them at (0, 0). Each mark has a shape of its own and can be told apart without
  // colour. Of the point only the mark is read, so e may be null here.
  o << "<g class=\"mark " << mark_class(p.mark) << "\" transform=\"translate(" << px(X) << ' ' << px(Y)
    << ")\"><title>" << esc(what) << "</title>";
  switch (p.mark) {
    case Mark::Acceptable: o << "<circle r=\"4\"/>"; break;
    case Mark::Violated: o << "<path d=\"M0,-5L4.6,3.2L-4.6,3.2Z\"/>"; break;
    case Mark::Failed: o << "<path d=\"M-4,-4L4,4M-4,4L4,-4\"/>"; break;
    case Mark::Interrupted: o << "<rect x=\"-3.5\" y=\"-3.5\" width=\"7\" height=\"7\"/>"; break;
    case Mark::Unjudged: o << "<path d=\"M0,-5L5,0L0,5L-5,0Z\"/>"; break;
  }
  o << "</g>\n";
}

// The result is plain text that mark() escapes, so escaping it here would do it twice. Objective
// and violation are left out when they are not known. Here e must not be null, because the reason
// is read from the entry.
std::string describe(const Point& p) {
  std::string s = "evaluation " + std::to_string(p.eval);
  if (p.run > 0) s += " (engine run " + std::to_string(p.run) + ", round " + std::to_string(p.round) + ")";
  s += ": ";
  s += mark_label(p.mark);
  if (std::isfinite(p.objective)) s += ", objective " + num(p.objective);
  if (std::isfinite(p.violation)) s += ", largest scaled violation " + num(p.violation, 4);
  if (!p.e->reason.empty()) s += " — " + p.e->reason;
  return s;
}

Scale x_scale(const RunData& r) {
  // Needs at least one point, since front() and back() of an empty vector are undefined;
  // write_report_page() asks for plots only when there are points. The first and last points are
  // taken as the ends of the axis, so the points must be in evaluation order.
  const double first = r.points.front().eval, last = r.points.back().eval;
  // Half an evaluation at the least keeps a single point off the frame: one analysis numbered 1
  // gives 0.5 to 1.5, while evaluations 1 to 101 give -1 to 103.
  const double pad = std::max(0.5, (last - first) * 0.02);
  return {first - pad, last + pad, kLeft, kWidth - kRight};
}

// Dashed lines where a continuation begins: the first analysis a new engine
// run needed.
void run_boundaries(Svg& svg, const RunData& r, const Scale& x) {
  // Holds the last known run. Points without one are skipped, and the first run draws no line.
  // With runs 1, 1 and 2 at evaluations 1, 2 and 3 the line stands at 2.5, between the two
  // analyses, and is labelled "run 2".
  int run = 0;
  for (const Point& p : r.points) {
    if (p.run <= 0) continue;
    if (run != 0 && p.run != run) {
      const double X = x(p.eval - 0.5);
      svg.out() << "<line class=\"boundary\" x1=\"" << px(X) << "\" x2=\"" << px(X) << "\" y1=\"" << kTop
                << "\" y2=\"" << kHeight - kBottom << "\"><title>engine run " << p.run << " (continuation "
                << p.run - 1 << ") begins</title></line><text class=\"boundary-label\" x=\"" << px(X + 3)
                << "\" y=\"" << kTop + 11 << "\">run " << p.run << "</text>\n";
    }
    run = p.run;
  }
}

// The points without a value, in a band along the bottom of the plot.
double band_y() { return kHeight - kBottom - 8; }

// Draws in layers: grid and axes, run boundaries, the best line and then the marks, so that the
// marks and their tooltips lie on top. The point numbered best_eval also gets a ring; 0 is passed
// when there is no best design.
std::string objective_plot(const RunData& r, int best_eval) {
  Svg svg("plot-objective", "objective of every analysis");
  const Scale x = x_scale(r);
  std::vector<double> values;
  for (const Point& p : r.points) values.push_back(p.objective), values.push_back(p.best);
  const auto [lo, hi] = padded_range(values);
  // Room at the bottom for the band of failed and interrupted analyses.
  const Scale y{lo, hi, kHeight - kBottom - 20, kTop + 4};
  for (double t : ticks(lo, hi)) svg.y_tick(y(t), num(t, 6));
  svg.x_axis(x);
  svg.y_title("objective");
  run_boundaries(svg, r, x);
  // The running best acceptable objective, as steps.
  std::string d;
  for (std::size_t k = 0; k < r.points.size(); ++k) {
    const Point& p = r.points[k];
    // Points before the first acceptable design have no value. Once read_run() has set one it
    // stays finite, so the path starts late but has no gaps.
    if (!std::isfinite(p.best)) continue;
    // Each point adds a level stretch up to the next evaluation, and the next point's first L
    // draws the jump. With a best of 10 at evaluation 4 and 8 at evaluation 5, the path runs level
    // at 10 from 4 to 5 and changes to 8 at 5. The last point has no successor and adds a stretch
    // of no length.
    const double X0 = x(p.eval), X1 = k + 1 < r.points.size() ? x(r.points[k + 1].eval) : X0;
    d += (d.empty() ? "M" : "L") + px(X0) + "," + px(y(p.best)) + "L" + px(X1) + "," + px(y(p.best));
  }
  if (!d.empty()) svg.out() << "<path class=\"best-line\" d=\"" << d << "\"><title>best acceptable objective so far</title></path>\n";
  for (const Point& p : r.points) {
    // The scale's low end is at 240 and the band at 252, so a mark without an objective lies below
    // those that have one, yet inside the frame, which ends at 260.
    const double Y = std::isfinite(p.objective) ? y(p.objective) : band_y();
    mark(svg.out(), p, x(p.eval), Y, describe(p));
    if (p.eval == best_eval && std::isfinite(p.objective)) {
      svg.out() << "<circle class=\"best-ring\" cx=\"" << px(x(p.eval)) << "\" cy=\"" << px(Y)
                << "\" r=\"8\"><title>the best design, evaluation " << p.eval << "</title></circle>\n";
    }
  }
  return svg.done();
}

// Violations over many decades on both sides of zero: sign(v)·log10(1 + |v|/maxviol).
double symlog(double v, double maxviol) {
  // Zero stays zero and the sign is kept. With maxviol 0.001 a violation of 0.001 maps to 0.30,
  // 0.009 to 1 and 0.099 to 2. The divisor maxviol must be above zero, which violation_plot() sees
  // to with its own unit.
  return std::copysign(std::log10(1.0 + std::fabs(v) / maxviol), v);
}

std::string violation_plot(const RunData& r) {
  Svg svg("plot-violation", "largest scaled constraint violation of every analysis");
  const Scale x = x_scale(r);
  // The axis' unit: maxviol, or a small one when every violation is refused.
  const double mv = r.maxviol > 0.0 ? r.maxviol : 1e-6;
  // Seeds the range with zero and twice the tolerance's position, so that the zero line and the
  // tolerance line are both in view even when the violations all lie far below them or are
  // missing.
  std::vector<double> t = {symlog(mv, mv) * 2.0, 0.0};
  for (const Point& p : r.points) t.push_back(std::isfinite(p.violation) ? symlog(p.violation, mv) : NAN);
  const auto [lo, hi] = padded_range(t);
  const Scale y{lo, hi, kHeight - kBottom - 20, kTop + 4};
  // Ticks at 0 and at maxviol times powers of ten, on both sides.
  svg.y_tick(y(0.0), "0");
  // (maxviol itself is the tolerance line's label.)
  for (double m = 10.0 * mv; m < 1e300; m *= 10.0) {
    // The position is the transformed value, while the label shows the violation itself: with mv
    // 0.001 the first tick reads 0.01 and stands at log10(11), about 1.04.
    const double up = symlog(m, mv);
    // Ends once the tick is out of range on both sides. Until then each side is tested by itself,
    // since the range need not be symmetric about zero. The limit in the loop head stops m before
    // it overflows.
    if (up > hi && -up < lo) break;
    if (up <= hi) svg.y_tick(y(up), num(m, 3));
    if (-up >= lo) svg.y_tick(y(-up), num(-m, 3));
  }
  svg.x_axis(x);
  svg.y_title("largest scaled violation");
  run_boundaries(svg, r, x);
  // With a maxviol of 0 the line falls on zero, because the replacement changes the axis' unit and
  // not the tolerance.
  const double T = y(symlog(r.maxviol, mv));
  svg.out() << "<line class=\"tolerance\" x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << px(T)
            << "\" y2=\"" << px(T) << "\"><title>tolerance: maxviol = " << num(r.maxviol) << "</title></line>"
            << "<text class=\"tolerance-label\" x=\"" << kLeft + 4 << "\" y=\"" << px(T - 5)
            << "\">tolerance maxviol = " << num(r.maxviol) << "</text>\n";
  for (const Point& p : r.points) {
    const double Y = std::isfinite(p.violation) ? y(symlog(p.violation, mv)) : band_y();
    mark(svg.out(), p, x(p.eval), Y, describe(p));
  }
  return svg.done();
}

std::string variables_plot(const RunData& r) {
  Svg svg("plot-variables", "design variables of every analysis, normalised to their bounds");
  const Scale x = x_scale(r);
  // The scale is fixed instead of fitted: 0 is the lower bound and 1 the upper, with 0.04 to spare
  // at each end so that a trace running along a bound stays off the frame.
  const Scale y{-0.04, 1.04, kHeight - kBottom, kTop};
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) svg.y_tick(y(t), t == 0.0 ? "lower" : t == 1.0 ? "upper" : num(t));
  svg.x_axis(x);
  svg.y_title("position within bounds");
  run_boundaries(svg, r, x);
  const Json& vars = r.settings->at("variables");
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const double lo = vars[i].value("lower", 0.0), hi = vars[i].value("upper", 1.0);
    std::string d;
    for (const Point& p : r.points) {
      // A variable whose bounds coincide has no position between them and would divide by zero;
      // its path stays empty. An entry with too few values is passed over, and the trace then
      // joins its neighbours directly. Points take part whatever their mark, since the design is
      // known even where the analysis failed.
      if (i >= p.e->x.size() || !(hi > lo)) continue;
      d += (d.empty() ? "M" : "L") + px(x(p.eval)) + "," + px(y((p.e->x[i] - lo) / (hi - lo)));
    }
    // The same formula stands in variable_legend(); the two must agree, or a key would show
    // another variable's line.
    const std::size_t c = i % std::size(kTraceColours), dash = (i / std::size(kTraceColours)) % std::size(kTraceDashes);
    // Testing the first character of the dash string tells an empty one, for which the whole
    // attribute is left out.
    svg.out() << "<path class=\"trace\" data-variable=\"" << esc(vars[i].value("name", "")) << "\" d=\"" << d
              << "\" stroke=\"" << kTraceColours[c] << "\"" << (*kTraceDashes[dash] ? " stroke-dasharray=\"" : "")
              << kTraceDashes[dash] << (*kTraceDashes[dash] ? "\"" : "") << "><title>" << esc(vars[i].value("name", ""))
              << " in [" << num(lo) << ", " << num(hi) << "]</title></path>\n";
  }
  return svg.done();
}

// ---- the page ------------------------------------------------------------------------

void legend_icon(std::ostream& o, Mark m) {
  // This point has no journal entry behind it, which is enough for mark() but not for describe();
  // the tooltip is therefore the mark's label.
  Point p;
  p.mark = m;
  o << "<span class=\"key\"><svg class=\"icon\" viewBox=\"-7 -7 14 14\" width=\"14\" height=\"14\">";
  std::ostringstream g;
  mark(g, p, 0, 0, mark_label(m));
  o << g.str() << "</svg>" << mark_label(m) << "</span>\n";
}

void legend(std::ostream& o, const RunData& r, bool best_line, bool tolerance) {
  // Indexed by the value of Mark, so a further mark needs a larger array here and a place in the
  // list below. A key appears only for marks that occur in the run.
  bool seen[5] = {};
  for (const Point& p : r.points) seen[static_cast<int>(p.mark)] = true;
  o << "<p class=\"legend\">";
  for (Mark m : {Mark::Acceptable, Mark::Violated, Mark::Failed, Mark::Interrupted, Mark::Unjudged})
    if (seen[static_cast<int>(m)]) legend_icon(o, m);
  if (best_line) {
    o << "<span class=\"key\"><span class=\"swatch best\"></span>best acceptable objective so far</span>\n"
         "<span class=\"key\"><svg class=\"icon\" viewBox=\"-9 -9 18 18\" width=\"16\" height=\"16\"><circle "
         "class=\"best-ring\" r=\"7\"/></svg>the best design</span>\n";
  }
  if (tolerance) o << "<span class=\"key\"><span class=\"swatch tol\"></span>tolerance</span>\n";
  o << "<span class=\"key\"><span class=\"swatch run\"></span>a continuation begins (engine run k)</span></p>\n";
}

std::string outcome_sentence(const JournalContents& j, const RunData& r, const JournalEntry* best) {
  long failed = 0, interrupted = 0, analysed = 0;
  // Analysed counts whatever gave a result, failed and unjudged ones included, so the failed are a
  // part of that number. Interrupted evaluations are counted apart.
  for (const Point& p : r.points) {
    if (p.mark == Mark::Interrupted) ++interrupted;
    else ++analysed;
    failed += p.mark == Mark::Failed;
  }
  std::string s;
  // An end record outranks a stopped one, and the text for an open run is used when there is
  // neither.
  if (r.end != nullptr) {
    s = capitalised(r.end->value("status_text", "the run ended")) + ".";
  } else if (r.stopped != nullptr) {
    // A record without an evaluation number is taken to mean the first one. If that entry is
    // absent or gives no reason, the sentence ends without the bracket.
    const auto it = j.entries.find(r.stopped->value("eval", 1));
    s = "The run stopped before the engine started: the analysis of the first design failed";
    if (it != j.entries.end() && !it->second.reason.empty()) s += " (" + it->second.reason + ")";
    s += ".";
  } else {
    s = "The run has not ended: the journal has no end record (a run still going, or one that was stopped; "
        "continue it with saopt-run --resume).";
  }
  if (best != nullptr && best->verdict) {
    // The solver's latest best can still violate a constraint, so the wording follows the verdict
    // and does not call such a design acceptable.
    s += std::string(best->verdict->acceptable ? " Best acceptable design: " : " Least violated design: ") +
         "evaluation " + std::to_string(best->eval) + ", objective " + num(best->verdict->objective) + ".";
  } else if (best != nullptr) {
    // No verdicts in the journal: the end record names the best acceptable design.
    s += " Best acceptable design: evaluation " + std::to_string(best->eval);
    if (r.objective_index < best->values.size()) s += ", objective " + num(best->values[r.objective_index]);
    s += ".";
  } else if (r.end != nullptr) {
    // Said only of a run that has ended; while one is open, the lack of a best design settles
    // nothing.
    s += " No analysed design is acceptable.";
  }
  s += " " + plural(analysed, "analysis", "analyses") + " (" + std::to_string(failed) + " failed";
  if (interrupted > 0) s += ", " + std::to_string(interrupted) + " interrupted";
  s += ")";
  // The closing sentence can read "24 analyses (2 failed) in 3 engine runs and 8 rounds of up to 4
  // designs." Parts whose numbers the end record lacks are left out, and the rounds start with
  // "in" when no engine runs precede them.
  if (r.end != nullptr && r.end->contains("engine_runs")) {
    s += " in " + plural(r.end->at("engine_runs").get<long>(), "engine run", "engine runs");
  }
  // Rounds of more than one design: how many the solve took, as it ended.
  if (const int q = r.settings->value("parallel", 1); q > 1 && r.end != nullptr && r.end->contains("rounds")) {
    s += (r.end->contains("engine_runs") ? " and " : " in ") +
         plural(r.end->at("rounds").get<long>(), "round", "rounds") + " of up to " + std::to_string(q) + " designs";
  }
  return s + ".";
}

void problem_tables(std::ostream& o, const RunData& r) {
  const Json& st = *r.settings;
  o << "<section id=\"problem\"><h2>Problem</h2>\n<table class=\"vars\"><caption>Design variables</caption>"
       "<tr><th>name</th><th>lower</th><th>initial</th><th>upper</th></tr>\n";
  for (const Json& v : st.at("variables")) {
    o << "<tr><td>" << esc(v.value("name", "")) << "</td><td class=\"n\">" << num(v.value("lower", NAN)) << "</td><td class=\"n\">"
      << num(v.value("initial", NAN)) << "</td><td class=\"n\">" << num(v.value("upper", NAN)) << "</td></tr>\n";
  }
  o << "</table>\n<table class=\"resps\"><caption>Responses</caption><tr><th>name</th><th>kind</th><th>bound or "
       "target</th><th>scale</th><th>tolerance</th></tr>\n";
  for (const Json& v : st.at("responses")) {
    const std::string kind = v.value("kind", "");
    o << "<tr><td>" << esc(v.value("name", "")) << "</td><td>";
    if (kind == "objective") o << (r.maximise ? "objective, maximised" : "objective, minimised") << "</td><td></td><td></td><td></td>";
    else if (kind == "target") o << "target</td><td class=\"n\">" << num(v.value("target", NAN)) << "</td><td></td><td></td>";
    else {
      // Whatever is neither an objective nor a target is shown as a constraint. A scale of 0 means
      // that none was given, so the tolerance stays a formula; with a scale of 50 and maxviol
      // 0.001 it reads 0.05.
      const double scale = v.value("scale", 0.0);
      o << (kind == "upper" ? "at most" : "at least") << "</td><td class=\"n\">" << num(v.value("bound", NAN)) << "</td><td class=\"n\">"
        << (scale > 0.0 ? num(scale) : std::string("default")) << "</td><td>maxviol × scale = "
        << (scale > 0.0 ? num(r.maxviol * scale) : num(r.maxviol) + " × scale") << "</td>";
    }
    o << "</tr>\n";
  }
  o << "</table>\n<p class=\"note\">A constraint's violation is measured in its scale: the one given, else |bound|, "
       "or 1 for a bound near zero. An analysis is acceptable when no constraint exceeds its bound by more than "
       "maxviol = "
    << num(r.maxviol) << " times its scale.";
  // A setting absent from the journal shows as a dash. For max_analyses and max_failures a 0
  // stands for the solver's default, so those two are tested first and worded that way.
  const auto setting = [&](const char* k) { return st.contains(k) ? num(st.at(k).get<double>()) : std::string("–"); };
  o << " Settings: relconv " << setting("relconv") << ", absconv " << setting("absconv") << ", maxdes "
    << setting("maxdes") << ", max_analyses " << (st.value("max_analyses", 0) > 0 ? setting("max_analyses") : "default")
    << ", max_failures " << (st.value("max_failures", 0) > 0 ? setting("max_failures") : "default")
    << ", continuation " << (st.value("continuation", true) ? "on" : "off");
  if (st.value("parallel", 1) > 1) o << ", parallel " << st.value("parallel", 1) << " (designs per round)";
  o << ".</p></section>\n";
}

void best_tables(std::ostream& o, const RunData& r, const JournalEntry* b) {
  o << "<section id=\"best\"><h2>Best design</h2>\n";
  if (b == nullptr) {
    o << "<p>No design was analysed successfully.</p></section>\n";
    return;
  }
  const Json& st = *r.settings;
  o << "<p>Evaluation " << b->eval;
  if (b->verdict) o << (b->verdict->acceptable ? ", acceptable" : ", not acceptable") << ", objective " << num(b->verdict->objective);
  o << ".</p>\n<table class=\"best-vars\"><tr><th>variable</th><th>value</th><th>lower</th><th>upper</th><th>"
       "position</th></tr>\n";
  const Json& vars = st.at("variables");
  // Stops at the shorter of the two lists, so a design with too few values yields fewer rows
  // instead of a read past its end.
  for (std::size_t i = 0; i < vars.size() && i < b->x.size(); ++i) {
    const double lo = vars[i].value("lower", NAN), hi = vars[i].value("upper", NAN);
    // The cell shows 7 digits and its tooltip 17, enough to recover the double exactly. The
    // position is the share of the way from lower to upper: 3 within [1, 5] gives 50 %.
    o << "<tr><td>" << esc(vars[i].value("name", "")) << "</td><td class=\"n\" title=\"" << num(b->x[i], 17) << "\">"
      << num(b->x[i]) << "</td><td class=\"n\">" << num(lo) << "</td><td class=\"n\">" << num(hi) << "</td><td class=\"n\">"
      << num(100.0 * (b->x[i] - lo) / (hi - lo), 3) << " %</td></tr>\n";
  }
  o << "</table>\n<table class=\"best-resps\"><tr><th>response</th><th>value</th><th>bound or target</th><th>"
       "in its scale</th><th>activity</th></tr>\n";
  const Json& resps = st.at("responses");
  for (std::size_t i = 0; i < resps.size() && i < b->values.size(); ++i) {
    const std::string kind = resps[i].value("kind", "");
    o << "<tr><td>" << esc(resps[i].value("name", "")) << "</td><td class=\"n\" title=\"" << num(b->values[i], 17) << "\">"
      << num(b->values[i]) << "</td><td>";
    if (kind == "objective") {
      o << (r.maximise ? "maximised" : "minimised") << "</td><td></td><td></td>";
    } else if (kind == "target") {
      o << "target " << num(resps[i].value("target", NAN)) << "</td><td></td><td></td>";
    } else {
      // The scaled values are indexed like the responses, in file order. NAN covers an entry
      // without a verdict or with a shorter list; it is tested first below, and it makes the
      // comparison for the cell's class false.
      const double g = b->verdict && i < b->verdict->scaled.size() ? b->verdict->scaled[i] : NAN;
      // The tests run from the largest value down, so each one can assume that those before it
      // failed. With maxviol 0.001, 0.002 is violated, 0.0005 is active beyond its bound, -0.005
      // is active and -0.02 is inactive.
      const char* activity = !std::isfinite(g)     ? "not recorded"
                             : g > r.maxviol       ? "violated"
                             : g > 0.0             ? "active, beyond its bound within the tolerance"
                             : g >= -kActiveBand   ? "active"
                                                   : "inactive";
      o << (kind == "upper" ? "at most " : "at least ") << num(resps[i].value("bound", NAN)) << "</td><td class=\"n\">"
        << num(g, 4) << "</td><td class=\"activity " << (g > r.maxviol ? "violated" : "") << "\">" << activity
        << "</td>";
    }
    o << "</tr>\n";
  }
  o << "</table>\n<p class=\"note\">In its scale: the constraint's excess over its bound divided by its scale "
       "(negative: room left). Active: within "
    << num(kActiveBand * 100.0) << " % of its scale of the bound.</p></section>\n";
}

// The selectors rely on the class names written by the functions of this page, and some colours
// are given twice: the best line and its legend swatch share one, as do the tolerance line and its
// swatch. Change such pairs together, or the legend no longer matches the plot.
constexpr const char* kStyle = R"(
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:#222;margin:0 auto;max-width:1000px;padding:16px 20px 40px}
h1{font-size:1.5em;margin:.2em 0}h2{font-size:1.15em;margin:1.4em 0 .4em;border-bottom:1px solid #ddd}
.outcome{font-size:1.08em;background:#f4f6f8;border-left:4px solid #0072B2;padding:8px 12px}
.outcome.bad{border-left-color:#D55E00}.meta,.note{color:#555;font-size:.9em}
table{border-collapse:collapse;margin:.5em 0 .8em}caption{text-align:left;font-weight:600;padding:2px 0}
th,td{border:1px solid #ccc;padding:3px 9px;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums}
th{background:#f0f0f0}td.activity.violated{color:#b34700;font-weight:600}
svg.plot{width:100%;height:auto;display:block;background:#fff}
.frame{fill:none;stroke:#999}.grid{stroke:#e6e6e6}.tick{stroke:#999}
.xl{font-size:12px;text-anchor:middle;fill:#444}.yl{font-size:12px;text-anchor:end;fill:#444}
.axis-title{font-size:13px;text-anchor:middle;fill:#333}
.boundary{stroke:#666;stroke-dasharray:4 4}.boundary-label{font-size:11px;fill:#555}
.best-line{fill:none;stroke:#009E73;stroke-width:2.5}.best-ring{fill:none;stroke:#000;stroke-width:1.5}
.tolerance{stroke:#CC79A7;stroke-width:1.5;stroke-dasharray:7 3}.tolerance-label{font-size:12px;fill:#a0507f}
.trace{fill:none;stroke-width:1.6}
.mark.acceptable circle{fill:#0072B2}
.mark.violated path{fill:#fff;stroke:#E69F00;stroke-width:1.8}
.mark.failed path{stroke:#D55E00;stroke-width:2.2}
.mark.interrupted rect{fill:#fff;stroke:#777;stroke-width:1.5}
.mark.unjudged path{fill:#fff;stroke:#777;stroke-width:1.4}
.legend{font-size:.9em;margin:.3em 0}.key{display:inline-flex;align-items:center;gap:4px;margin-right:16px}
.swatch{display:inline-block;width:22px;height:0;border-top:2.5px solid}.swatch.best{border-color:#009E73}
.swatch.tol{border-top:2px dashed #CC79A7}.swatch.run{border-top:1.5px dashed #666}
.var-key .swatch{border-top-width:2px}
details{margin:.4em 0}summary{cursor:pointer;color:#0060a0}pre{font-size:12px;background:#fafafa;border:1px solid #e4e4e4;padding:8px;overflow:auto;max-height:600px}
)";

// Lists the variables in the order of the settings, as variables_plot() does, so that the same
// index picks the same colour and dash.
void variable_legend(std::ostream& o, const RunData& r) {
  const Json& vars = r.settings->at("variables");
  o << "<p class=\"legend var-key\">";
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const std::size_t c = i % std::size(kTraceColours), dash = (i / std::size(kTraceColours)) % std::size(kTraceDashes);
    o << "<span class=\"key\"><svg width=\"24\" height=\"8\"><line x1=\"0\" y1=\"4\" x2=\"24\" y2=\"4\" stroke=\""
      << kTraceColours[c] << "\" stroke-width=\"2\" stroke-dasharray=\"" << kTraceDashes[dash] << "\"/></svg>"
      << esc(vars[i].value("name", "")) << "</span>";
  }
  o << "</p>\n";
}

}  // namespace

void write_report_page(const JournalContents& j, const std::string& engine_reports, std::ostream& o) {
  // The points must exist before best_entry() runs, since it falls back on their verdicts when the
  // end record names no design.
  const RunData r = read_run(j);
  const JournalEntry* best = best_entry(j, r);
  const std::string name = fs::path(j.header.value("problem", "")).filename().string();
  // A run that is still going or was stopped has no end record and gets the "bad" style, as does
  // an end record without a success flag.
  const bool good = r.end != nullptr && r.end->value("success", false);
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>saopt run: "
    << esc(name) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<header>\n<h1>" << esc(name)
    << "</h1>\n<p class=\"outcome" << (good ? "" : " bad") << "\" id=\"outcome\">"
    << esc(outcome_sentence(j, r, best)) << "</p>\n<p class=\"meta\">"
    << esc(j.header.value("tool", "saopt-run") + " " + j.header.value("version", "")) << ", started "
    << esc(j.header.value("started", "–")) << "; problem file " << esc(j.header.value("problem", ""));
  if (r.resumes > 0) o << "; resumed " << plural(r.resumes, "time", "times");
  if (j.torn) o << "; the journal's last line was cut off and is ignored";
  o << ".</p>\n</header>\n";
  problem_tables(o, r);
  // One verdict is enough to count the journal as judged. Without any, the violation plot is
  // replaced by a sentence and a note explains the plainer marks.
  bool judged = false;
  for (const Point& p : r.points) judged = judged || p.e->verdict.has_value();
  if (r.points.empty()) {
    o << "<section id=\"convergence\"><h2>Convergence</h2><p>The journal holds no analysed design.</p></section>\n";
  } else {
    o << "<section id=\"convergence\"><h2>Convergence</h2>\n";
    bool best_line = false;
    // The keys for the best line and the ring are shown only if some point has a running best,
    // which is also when objective_plot() has a line to draw.
    for (const Point& p : r.points) best_line = best_line || std::isfinite(p.best);
    legend(o, r, best_line, false);
    o << objective_plot(r, best != nullptr ? best->eval : 0);
    if (!judged) o << "<p class=\"note\">This journal was written before saopt-run kept the solver's verdicts: "
                      "analyses are shown as succeeded or failed only.</p>\n";
    o << "</section>\n";
    if (r.constrained) {
      o << "<section id=\"violation\"><h2>Largest scaled constraint violation</h2>\n";
      if (judged) {
        legend(o, r, false, true);
        o << violation_plot(r)
          << "<p class=\"note\">Axis: sign(v)·log<sub>10</sub>(1 + |v|/maxviol), linear near zero and "
             "logarithmic beyond the tolerance; below zero every constraint holds with room to spare.</p>\n";
      } else {
        o << "<p>Not recorded in this journal.</p>\n";
      }
      o << "</section>\n";
    }
    o << "<section id=\"variables\"><h2>Design variables</h2>\n";
    variable_legend(o, r);
    o << variables_plot(r) << "</section>\n";
  }
  best_tables(o, r, best);
  o << "<section id=\"reports\"><h2>Engine reports</h2>\n";
  if (engine_reports.empty()) {
    o << "<p>No engine reports beside this journal.</p>\n";
  } else {
    // The summary gives the full size, not the size shown. Its "4 MiB" is fixed text and must
    // follow kMaxReportBytes. The cut is made before escaping, so it cannot split an entity.
    const bool cut = engine_reports.size() > kMaxReportBytes;
    o << "<details><summary>The engine's own reports (" << engine_reports.size() << " bytes"
      << (cut ? ", the first 4 MiB shown" : "") << ")</summary>\n<pre>"
      << esc(cut ? engine_reports.substr(0, kMaxReportBytes) : engine_reports) << "</pre></details>\n";
  }
  o << "</section>\n</body>\n</html>\n";
}

int report_command(const fs::path& journal, const fs::path& output) {
  try {
    const JournalContents j = read_journal(journal);
    std::string reports;
    // The log is optional: if it cannot be opened, or is empty, the string stays empty and the
    // page says that there are no engine reports. Binary mode keeps the byte count in the summary
    // true to the file.
    if (std::ifstream log(report_log_path(journal), std::ios::binary); log) {
      std::ostringstream s;
      s << log.rdbuf();
      reports = s.str();
    }
    fs::path target = output;
    // Without an output path the page goes beside the journal. "run.jsonl" becomes "run.html",
    // while any other extension is kept, so "run.log" becomes "run.log.html" and does not collide
    // with a page made from "run.jsonl".
    if (target.empty()) {
      target = journal;
      if (target.extension() == ".jsonl") target.replace_extension();
      target += ".html";
    }
    std::ofstream out(target, std::ios::binary);
    write_report_page(j, reports, out);
    // Closing flushes what is still buffered, so the test after it catches a write that failed
    // late as well as a file that could not be opened. Output to a stream that failed to open is
    // dropped, which is why no test is needed before the page is written.
    out.close();
    if (!out) {
      std::cerr << "saopt-run: cannot write " << target.string() << '\n';
      return kExitBadInput;
    }
    std::cout << "report: " << target.string() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "saopt-run: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace saoptrun
