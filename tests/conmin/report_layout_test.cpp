// The optimizer's report fixtures read by something other than the code that
// wrote them: every line of every fixture is matched, in order, against the
// block layouts of the report levels (texts, blanks, field widths and forms,
// counts of listed values, which blocks a level writes and in what order).
// Nothing here uses the engine's formatter or its report writers: the fields
// are checked character by character.
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Built once, on the first call, and returned by reference to a function-local static. The
// included file has to expand to initialiser pairs of name and report text. The last character of
// each name is read as the report level, so it must be a digit.
const std::map<std::string, std::string>& fixtures() {
  static const std::map<std::string, std::string> m = {
#include "fixtures.inc"
  };
  return m;
}

// ----------------------------------------------------------- line items

// One item of a line layout: a text, n blanks, an Iw or an Ew.d field.
struct Item {
  // The kind decides which other members count: text for Text, w for the rest (a number of blanks
  // or a field width), d only for E, and ok only for Any. The helper functions below fill the
  // members by position, so their order matters.
  enum class Kind { Text, Blanks, I, E, Any } kind;
  std::string text;
  int w = 0, d = 0;
  std::function<bool(std::string_view)> ok = nullptr;  // Any: w characters that pass
};

Item txt(std::string s) { return {Item::Kind::Text, std::move(s)}; }
Item bl(int n) { return {Item::Kind::Blanks, "", n}; }
Item I(int w) { return {Item::Kind::I, "", w}; }
Item E(int w, int d) { return {Item::Kind::E, "", w, d}; }
Item any(int w, std::function<bool(std::string_view)> ok) {
  return {Item::Kind::Any, "", w, 0, std::move(ok)};
}

// A field made only of asterisks passes as a number of any value, so the caller learns nothing
// about what it held.
bool all_stars(std::string_view f) { return f.find_first_not_of('*') == std::string_view::npos; }

// Iw: right-justified digits with a leading minus when negative, no leading
// zeros, or w asterisks.
bool integer_field(std::string_view f, long* value) {
  // An overflowed field is accepted but *value is left as it was. matches() starts it at 0, so an
  // integer printed as asterisks reaches the callers as 0.
  if (all_stars(f)) return true;
  std::size_t k = f.find_first_not_of(' ');
  if (k == std::string_view::npos) return false;
  bool neg = f[k] == '-';
  if (neg) ++k;
  if (k >= f.size()) return false;
  // A 0 is allowed only as the last character, so "    0" passes while "   07" does not.
  if (f[k] == '0' && k + 1 < f.size()) return false;
  long v = 0;
  for (std::size_t i = k; i < f.size(); ++i) {
    // Only leading blanks were skipped, so a blank between or after the digits fails here; this is
    // what enforces the right justification.
    if (!std::isdigit(static_cast<unsigned char>(f[i]))) return false;
    v = v * 10 + (f[i] - '0');
  }
  if (value) *value = neg ? -v : v;
  return true;
}

// Ew.d without scale factor: blanks, a minus when negative, "0." (left out
// only when the field has no room for it), d digits, E, the exponent's sign
// and two digits; the mantissa in [0.1, 1) or zero. Or w asterisks.
bool real_field(std::string_view f, int d) {
  if (all_stars(f)) return true;
  const std::size_t k = f.find_first_not_of(' ');
  if (k == std::string_view::npos) return false;
  std::string_view s = f.substr(k);
  const bool neg = s.front() == '-';
  if (neg) s.remove_prefix(1);
  // The point and d digits take d + 1 characters and the exponent part takes 4, which gives d + 5;
  // for E13.5 that is 10.
  const std::size_t body = std::size_t(d) + 5;  // ".ddd" "E+nn"
  const bool zero_written = s.size() == body + 1;
  if (!zero_written && s.size() != body) return false;
  // The zero is left out only when the field has no room for it.
  if (!zero_written && k > 0) return false;
  if (zero_written && s.front() != '0') return false;
  if (zero_written) s.remove_prefix(1);
  if (s[0] != '.') return false;
  for (int i = 1; i <= d; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[std::size_t(i)]))) return false;
  // The length test above leaves exactly four characters here, so e[0] to e[3] can be read without
  // further checks.
  const std::string_view e = s.substr(std::size_t(d) + 1);
  if (e[0] != 'E' || (e[1] != '+' && e[1] != '-') || !std::isdigit(static_cast<unsigned char>(e[2])) ||
      !std::isdigit(static_cast<unsigned char>(e[3])))
    return false;
  // Zero cannot be normalised, so it gets its own rule: exponent +00 and no minus sign. Without
  // this branch the last test would reject every zero value.
  const bool mantissa_zero = s.substr(1, std::size_t(d)).find_first_not_of('0') == std::string_view::npos;
  if (mantissa_zero) return e.substr(1) == "+00" && !neg;  // zero is 0.000E+00
  return s[1] != '0';  // normalised: the first digit is not 0
}

// Matches a whole line against items; the integers of the I fields go to ints.
bool matches(std::string_view line, const std::vector<Item>& items, std::vector<long>* ints) {
  std::size_t at = 0;
  for (const Item& it : items) {
    switch (it.kind) {
      case Item::Kind::Text:
        // substr cuts off at the end of the line, so a line that is too short gives a shorter
        // piece, which compares unequal.
        if (line.substr(at, it.text.size()) != it.text) return false;
        at += it.text.size();
        break;
      case Item::Kind::Blanks:
        if (line.size() < at + std::size_t(it.w) ||
            line.substr(at, std::size_t(it.w)).find_first_not_of(' ') != std::string_view::npos)
          return false;
        at += std::size_t(it.w);
        break;
      case Item::Kind::I: {
        if (line.size() < at + std::size_t(it.w)) return false;
        long v = 0;
        if (!integer_field(line.substr(at, std::size_t(it.w)), &v)) return false;
        if (ints) ints->push_back(v);
        at += std::size_t(it.w);
        break;
      }
      case Item::Kind::E:
        if (line.size() < at + std::size_t(it.w) ||
            !real_field(line.substr(at, std::size_t(it.w)), it.d))
          return false;
        at += std::size_t(it.w);
        break;
      case Item::Kind::Any:
        // The width is tested first, so the predicate is always handed exactly w characters and
        // may look at the first and last of them.
        if (line.size() < at + std::size_t(it.w) || !it.ok(line.substr(at, std::size_t(it.w))))
          return false;
        at += std::size_t(it.w);
        break;
    }
  }
  return at == line.size();  // no trailing blanks beyond those listed
}

std::vector<Item> concat(std::vector<Item> a, const std::vector<Item>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Used for rows of equal fields; n of 0 or less gives an empty layout.
std::vector<Item> repeat(const std::vector<Item>& unit, int n) {
  std::vector<Item> out;
  for (int i = 0; i < n; ++i) out = concat(out, unit);
  return out;
}

// ----------------------------------------------------------- the reader

// What the parameter table says of the run (unknown below level 2).
struct RunShape {
  int iprint = 0;
  std::optional<long> ndv, ncon, nside, nscal, nfdg, itrm;
};

// A cursor over the lines of one report. The sees functions look ahead without moving; expect()
// and what is built on it move one line per match. A failed expect() stays on the same line, so
// one fault tends to cause more errors after it, and the first entry in errors is the one that
// points at the cause.
class Reader {
 public:
  Reader(const std::string& text, int iprint) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines_.push_back(line);
    shape.iprint = iprint;
  }

  RunShape shape;
  std::vector<std::string> errors;

  bool done() const { return at_ >= lines_.size(); }
  std::size_t position() const { return at_; }
  std::string where() const {
    return "line " + std::to_string(at_ + 1) + ": \"" + (done() ? "<end>" : lines_[at_]) + "\"";
  }

  // The line at offset k from here matches.
  bool sees(const std::vector<Item>& items, std::size_t k = 0, std::vector<long>* ints = nullptr) const {
    return at_ + k < lines_.size() && matches(lines_[at_ + k], items, ints);
  }
  // n empty lines from here, then a line that matches.
  bool sees_after_empty(int n, const std::vector<Item>& items) const {
    for (int i = 0; i < n; ++i)
      if (!sees({}, std::size_t(i))) return false;
    return sees(items, std::size_t(n));
  }

  // Consumes one line that must match; records the fault otherwise.
  bool expect(const std::vector<Item>& items, const std::string& what, std::vector<long>* ints = nullptr) {
    if (!sees(items, 0, ints)) {
      errors.push_back(where() + " is not " + what);
      return false;
    }
    ++at_;
    return true;
  }
  bool empty(int n, const std::string& what) {
    for (int i = 0; i < n; ++i)
      if (!expect({}, "an empty line (" + what + ")")) return false;
    return true;
  }
  // Returns the last integer on the line, or 0 when none was read. After a mismatch the result may
  // come from the part of the line that did match, so it means something only if no error was
  // recorded.
  long expect_int(const std::vector<Item>& items, const std::string& what) {
    std::vector<long> v;
    expect(items, what, &v);
    return v.empty() ? 0 : v.back();
  }

 private:
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
};

const std::vector<Item> kEmpty = {};

// ------------------------------------------------------ the list layouts

// Indexed rows of six: 3 blanks + I5 (6r-5) + ")" + 2 blanks + E13.5 each.
void indexed_rows_of_six(Reader& r, long n, const std::string& what) {
  for (long first = 1; first <= n; first += 6) {
    const int count = int(std::min<long>(6, n - first + 1));
    std::vector<long> idx;
    if (!r.expect(concat({bl(3), I(5), txt(")"), bl(2)}, repeat({E(13, 5)}, count)),
                  what + " row from " + std::to_string(first), &idx))
      return;
    if (idx.empty() || idx[0] != first) r.errors.push_back(what + ": row index " + std::to_string(first) + " expected");
  }
}

// Indexed rows of fifteen integers.
void indexed_rows_of_fifteen(Reader& r, long n, const std::string& what) {
  for (long first = 1; first <= n; first += 15) {
    const int count = int(std::min<long>(15, n - first + 1));
    std::vector<long> idx;
    r.expect(concat({bl(3), I(5), txt(")"), bl(2)}, repeat({I(5)}, count)),
             what + " row from " + std::to_string(first), &idx);
    if (!idx.empty() && idx[0] != first) r.errors.push_back(what + ": row index " + std::to_string(first) + " expected");
  }
}

// Rows of up to `per` values: `blanks` blanks, then `unit` for each value of
// the row; n values in all.
void rows_of(Reader& r, long n, int per, int blanks, const std::vector<Item>& unit,
             const std::string& what) {
  for (long done = 0; done < n; done += per)
    r.expect(concat({bl(blanks)}, repeat(unit, int(std::min<long>(per, n - done)))), what);
}

// The length of an indexed list of six that no count says: the values on the
// lines that hold them.
long count_indexed_six(const Reader& r) {
  long n = 0;
  for (std::size_t k = 0;; ++k) {
    int got = 0;
    // matches() takes whole lines only, so at most one count from 6 down to 1 can fit a row.
    for (int c = 6; c >= 1 && got == 0; --c)
      if (r.sees(concat({bl(3), I(5), txt(")"), bl(2)}, repeat({E(13, 5)}, c)), k)) got = c;
    if (got == 0) return n;
    n += got;
    if (got < 6) return n;
  }
}

long known_or(const std::optional<long>& v, long otherwise) { return v ? *v : otherwise; }

// -------------------------------------------------------------- the blocks

const std::string kStars = [] {
  std::string s;
  for (int i = 0; i < 27; ++i) s += "* ";
  return s;
}();

void banner(Reader& r) {
  r.expect({txt("1")}, "the banner's \"1\"");
  r.empty(3, "before the banner");
  r.expect({bl(12), txt(kStars)}, "the banner's stars");
  // Between the two asterisks there are 51 columns. The text lines keep to that sum: 20 + 11 + 20
  // for the title, 15 + 21 + 15 for the subtitle and 9 + 33 + 9 for the third line.
  const std::vector<Item> frame = {bl(12), txt("*"), bl(51), txt("*")};
  r.expect(frame, "the banner's frame");
  r.expect({bl(12), txt("*"), bl(20), txt("C O NM I N,"), bl(20), txt("*")}, "the banner's title");
  r.expect(frame, "the banner's frame");
  const auto subtitle = [](std::string_view s) { return s.front() == ' ' && s.back() == ','; };
  r.expect({bl(12), txt("*"), bl(15), any(21, subtitle), bl(15), txt("*")},
           "the banner's subtitle (21 characters, a blank first and a comma last)");
  r.expect(frame, "the banner's frame");
  r.expect({bl(12), txt("*"), bl(9), txt("CONSTRAINED FUNCTION MINIMIZATION"), bl(9), txt("*")},
           "the banner's third line");
  r.expect(frame, "the banner's frame");
  r.expect({bl(12), txt(kStars)}, "the banner's stars");
  r.empty(2, "after the banner");
}

// The messages written before the problem heading: bound conflicts (every
// level) and bound corrections (level > 0), in any number and order.
bool bound_message(Reader& r) {
  const std::vector<Item> lower = {bl(5), txt("* * CONMIN DETECTS INITIAL X(I).LT.VLB(I)")};
  const std::vector<Item> upper = {bl(5), txt("* * CONMIN DETECTS INITIAL X(I).GT.VUB(I)")};
  const std::vector<Item> conflict = {bl(5), txt("* * CONMIN DETECTS VLB(I).GT.VUB(I)")};
  if (r.sees_after_empty(3, conflict)) {
    r.empty(3, "bound conflict");
    r.expect(conflict, "the bound-conflict line");
    r.expect({bl(5), txt("FIX ISSET X(I)=VLB(I)=VUB(I) = .5*(VLB(I)+VUB(I) FOR I =,"), I(5)},
             "the bound-conflict fix line");
    return true;
  }
  for (const bool is_lower : {true, false}) {
    // The heading alone decides between the two forms. The bound name in the two lines after it
    // must then agree with that heading, so a VLB heading followed by VUB values is an error.
    if (!r.sees_after_empty(3, is_lower ? lower : upper)) continue;
    const std::string b = is_lower ? "VLB" : "VUB";
    r.empty(3, "bound correction");
    r.expect(is_lower ? lower : upper, "a bound-correction heading");
    r.expect({bl(5), txt("X(I) ="), E(12, 4), bl(2), txt(b + "(I) ="), E(12, 4)},
             "the values of a bound correction");
    r.expect({bl(5), txt("X(I) IS SET EQUAL TO " + b + "(I) FOR I ="), I(5)},
             "the index of a bound correction");
    return true;
  }
  return false;
}

const std::vector<Item> kE14 = {bl(2), E(14, 5)};

void problem_heading_and_parameters(Reader& r) {
  r.empty(4, "before the problem heading");
  // Looked at before anything is consumed, and compared with NSIDE and NCON once the table has
  // been read. If neither heading is there, the expect() below records the fault.
  const bool constrained = r.sees({bl(5), txt("CONSTRAINED FUNCTION MINIMIZATION")});
  r.expect({bl(5), txt(constrained ? "CONSTRAINED FUNCTION MINIMIZATION"
                                   : "UNCONSTRAINED FUNCTION MINIMIZATION")},
           "the problem heading");
  r.empty(1, "problem heading");
  r.expect({bl(5), txt("CONTROL PARAMETERS")}, "CONTROL PARAMETERS");
  r.empty(1, "parameter table");
  r.expect({bl(5), txt("IPRINT  NDV    ITMAX    NCON    NSIDE  ICNDIR   NSCAL   NFDG")},
           "the first parameter labels");
  // Filled in the order of the labels: p[0] is IPRINT, p[1] NDV, p[3] NCON, p[4] NSIDE, p[6] NSCAL
  // and p[7] NFDG.
  std::vector<long> p;
  r.expect(repeat({I(8)}, 8), "eight I8 parameters", &p);
  r.empty(1, "parameter table");
  r.expect({bl(5), txt("LINOBJ  ITRM"), bl(5), txt("N1"), bl(6), txt("N2"), bl(6), txt("N3"),
            bl(6), txt("N4"), bl(6), txt("N5")},
           "the second parameter labels");
  // q[0] is LINOBJ, q[1] is ITRM and q[2] to q[6] are N1 to N5.
  std::vector<long> q;
  r.expect(repeat({I(8)}, 7), "seven I8 parameters", &q);
  const char* labels[3][4] = {{"CT", "CTMIN", "CTL", "CTLMIN"},
                              {"THETA", "PHI", "DELFUN", "DABFUN"},
                              {"FDCH", "FDCHM", "ALPHAX", "ABOBJ1"}};
  for (const auto& l : labels) {
    r.empty(1, "parameter table");
    // 9 blanks, then each label padded to 16 columns but the last.
    std::vector<Item> head = {bl(9)};
    for (int k = 0; k < 4; ++k) {
      head.push_back(txt(l[k]));
      // "CT" is followed by 14 blanks and "THETA" by 11, which keeps the labels in step with the
      // values, each 2 + 14 columns wide. The last label gets none, since trailing blanks would
      // have to be on the line too.
      if (k < 3) head.push_back(bl(16 - int(std::string_view(l[k]).size())));
    }
    r.expect(head, std::string("the labels ") + l[0] + " ...");
    r.expect(concat({bl(1)}, repeat(kE14, 4)), std::string("the values of ") + l[0] + " ...");
  }
  // A line that broke off early leaves fewer integers, and the shape then stays unknown instead of
  // being filled from the wrong columns.
  if (p.size() == 8) {
    if (p[0] != r.shape.iprint) r.errors.push_back("IPRINT in the table is not the fixture's level");
    r.shape.ndv = p[1];
    r.shape.ncon = p[3];
    r.shape.nside = p[4];
    r.shape.nscal = p[6];
    r.shape.nfdg = p[7];
    // Side constraints alone make the problem a constrained one: NSIDE = 1 with NCON = 0 still
    // needs the constrained heading.
    if (constrained != (p[4] != 0 || p[3] > 0))
      r.errors.push_back("the problem heading does not fit NSIDE and NCON");
  }
  if (q.size() == 7) {
    r.shape.itrm = q[1];
    // NCON counts as at least 1 in the sizes, so a problem without constraints is sized as if it
    // had one.
    const long ndv = known_or(r.shape.ndv, 0), ncon1 = std::max<long>(known_or(r.shape.ncon, 0), 1);
    // N1..N5 as the work sizes define them.
    const long n1 = ndv + 2, n2 = ncon1 + 2 * ndv, n3 = n2 + 1, n4 = std::max(n3, ndv);
    if (q[2] != n1 || q[3] != n2 || q[4] != n3 || q[5] != n4 || q[6] != 2 * n4)
      r.errors.push_back("N1..N5 in the table do not follow from NDV and NCON");
  }
}

// The shape read from the table decides which listings have to be here, so it must be filled
// first. A listing that is missing or not called for shows up as a mismatch instead of being
// skipped.
void bounds_scale_linearity(Reader& r) {
  const long ndv = known_or(r.shape.ndv, 0), ncon = known_or(r.shape.ncon, 0);
  if (known_or(r.shape.nside, 0) != 0) {
    r.empty(1, "bounds listing");
    r.expect({bl(5), txt("LOWER BOUNDS ON DECISION VARIABLES (VLB)")}, "the lower-bounds heading");
    indexed_rows_of_six(r, ndv, "VLB");
    r.empty(1, "bounds listing");
    r.expect({bl(5), txt("UPPER BOUNDS ON DECISION VARIABLES (VUB)")}, "the upper-bounds heading");
    indexed_rows_of_six(r, ndv, "VUB");
  }
  // Only a negative NSCAL calls for the vector here; with zero or a positive value the listing
  // must be absent.
  if (known_or(r.shape.nscal, 0) < 0) {
    r.empty(1, "scale listing");
    r.expect({bl(5), txt("SCALING VECTOR (SCAL)")}, "the scale heading");
    rows_of(r, ndv, 7, 3, {E(13, 4)}, "SCAL in rows of seven");
  }
  if (ncon != 0) {
    r.empty(1, "linearity listing");
    // Either one sentence covers all the constraints, or a listing gives one identifier for each.
    // If neither sentence is there, the listing is required.
    if (r.sees({bl(5), txt("ALL CONSTRAINTS ARE LINEAR")}) ||
        r.sees({bl(5), txt("ALL CONSTRAINTS ARE NON-LINEAR")})) {
      r.expect({bl(5), txt(r.sees({bl(5), txt("ALL CONSTRAINTS ARE LINEAR")})
                               ? "ALL CONSTRAINTS ARE LINEAR"
                               : "ALL CONSTRAINTS ARE NON-LINEAR")},
               "the linearity line");
    } else {
      r.expect({bl(5), txt("LINEAR CONSTRAINT IDENTIFIERS (ISC)")}, "the ISC heading");
      r.expect({bl(5), txt("NON-ZEROINDICATES LINEAR CONSTRAINT")}, "the ISC note");
      indexed_rows_of_fifteen(r, ncon, "ISC");
    }
  }
}

// "DECISION VARIABLES (X-VECTOR)" and, with constraints, "CONSTRAINT VALUES
// (G-VECTOR)", each after an empty line, in indexed rows of six. Learns NDV
// and NCON at level 1, where no table gave them.
void x_and_g(Reader& r, const std::string& where) {
  r.empty(1, where);
  r.expect({bl(5), txt("DECISION VARIABLES (X-VECTOR)")}, "the X-vector heading of " + where);
  // Counted just once, at the initial design. Later listings are then held to the same length, so
  // an X-vector that loses a value in the final block is reported.
  if (!r.shape.ndv) r.shape.ndv = count_indexed_six(r);
  indexed_rows_of_six(r, *r.shape.ndv, "X of " + where);
  const std::vector<Item> g = {bl(5), txt("CONSTRAINT VALUES (G-VECTOR)")};
  // Can be asked only now that the X rows are consumed and the cursor stands where the G heading
  // would be. The -1 means that constraints exist but their number is not known yet; it is
  // replaced by the count as soon as the heading has been read.
  if (!r.shape.ncon) r.shape.ncon = r.sees_after_empty(1, g) ? -1 : 0;
  if (*r.shape.ncon != 0) {
    r.empty(1, where);
    r.expect(g, "the G-vector heading of " + where);
    if (*r.shape.ncon < 0) r.shape.ncon = count_indexed_six(r);
    indexed_rows_of_six(r, *r.shape.ncon, "G of " + where);
  }
}

void initial_design(Reader& r) {
  r.empty(2, "before the initial design");
  r.expect({bl(5), txt("INITIAL FUNCTION INFORMATION")}, "the initial-design heading");
  r.empty(1, "initial design");
  r.expect({bl(5), txt("OBJ ="), E(15, 6)}, "the initial OBJ");
  x_and_g(r, "the initial design");
  // This line holds exactly one blank, so it is not an empty line and empty() would reject it.
  if (r.shape.iprint >= 2) r.expect({txt(" ")}, "the single-blank line after the initial design");
}

// "THERE ARE" + I5 + what, then the numbers in rows of fifteen.
long there_are(Reader& r, const std::string& what, const std::string& numbers_heading) {
  const long n = r.expect_int({bl(5), txt("THERE ARE"), I(5), txt(what)}, "THERE ARE ..." + what);
  if (n > 0) {
    r.expect({bl(5), txt(numbers_heading)}, numbers_heading);
    rows_of(r, n, 15, 5, {I(5)}, what + " numbers in rows of fifteen");
  }
  return n;
}
const std::string kBoundsHeading =
    "DECISION VARIABLES AT LOWER OR UPPER BOUNDS (MINUS INDICATES LOWER BOUND)";

// ------------------------------------------------------------ one iteration

const std::vector<Item> kIterationHeading = {bl(5), txt("BEGIN ITERATION NUMBER"), I(5)};

// Reads the unconstrained or the constrained form, told apart by the heading after five empty
// lines, and consumes nothing if neither is there. The two forms use different field widths and
// row lengths for the same quantities, so their layouts cannot be shared.
bool search_lines(Reader& r) {
  const long ndv = known_or(r.shape.ndv, 0), ncon = known_or(r.shape.ncon, 0);
  const std::vector<Item> uncon = {bl(5), txt("* * * UNCONSTRAINED ONE-DIMENSIONAL SEARCH INFORMATION * * *")};
  const std::vector<Item> con = {txt("* * * CONSTRAINED ONE-DIMENSIONAL SEARCH INFORMATION * * *")};
  if (r.sees_after_empty(5, uncon)) {
    r.empty(5, "unconstrained search");
    r.expect(uncon, "the unconstrained search heading");
    while (r.sees_after_empty(1, {bl(5), txt("ALPHA ="), E(14, 5)})) {
      r.empty(1, "search move");
      r.expect({bl(5), txt("ALPHA ="), E(14, 5)}, "a move's ALPHA");
      r.expect({bl(5), txt("X-VECTOR")}, "X-VECTOR");
      rows_of(r, ndv, 6, 5, {E(13, 5)}, "X in rows of six");
      // The width separates this line from the OBJ line that closes an iteration: here it is
      // E14.5, there E15.6, and a whole-line match cannot confuse them.
      if (r.sees_after_empty(1, {bl(5), txt("OBJ ="), E(14, 5)})) {
        r.empty(1, "search resume");
        r.expect({bl(5), txt("OBJ ="), E(14, 5)}, "a resume's OBJ");
      }
    }
    return true;
  }
  if (!r.sees_after_empty(5, con)) return false;
  r.empty(5, "constrained search");
  r.expect(con, "the constrained search heading");
  // Resumes and proposed designs may alternate freely. Every `continue` follows a block that was
  // seen and consumed, and the first thing that is neither leads to the closing line, which is
  // required.
  for (;;) {
    if (r.sees_after_empty(1, {bl(5), txt("OBJ ="), E(13, 5)})) {
      r.empty(1, "search resume");
      r.expect({bl(5), txt("OBJ ="), E(13, 5)}, "a resume's OBJ");
      if (ncon != 0) {
        r.empty(1, "search resume");
        r.expect({bl(5), txt("CONSTRAINT VALUES")}, "CONSTRAINT VALUES");
        rows_of(r, ncon, 8, 1, {E(12, 4)}, "G in rows of eight");
      }
      continue;
    }
    bool interp = false;
    // An interpolation line only introduces a proposed design, so the design must come right after
    // it. It is consumed here and the design is read further down in the same round.
    for (const char* t : {"TWO-POINT INTERPOLATION", "THREE-POINT INTERPOLATION"}) {
      if (r.sees_after_empty(1, {bl(5), txt(t)})) {
        r.empty(1, "interpolation");
        r.expect({bl(5), txt(t)}, t);
        interp = true;
        if (!r.sees_after_empty(2, {bl(5), txt("PROPOSED DESIGN")}))
          r.errors.push_back(r.where() + ": an interpolation line not followed by a proposed design");
      }
    }
    (void)interp;
    if (r.sees_after_empty(2, {bl(5), txt("PROPOSED DESIGN")})) {
      r.empty(2, "proposed design");
      r.expect({bl(5), txt("PROPOSED DESIGN")}, "PROPOSED DESIGN");
      r.expect({bl(5), txt("ALPHA ="), E(12, 5)}, "the proposed ALPHA");
      r.expect({bl(5), txt("X-VECTOR")}, "X-VECTOR");
      rows_of(r, ndv, 8, 1, {E(12, 4)}, "X in rows of eight");
      continue;
    }
    break;
  }
  r.empty(1, "end of search");
  r.expect({bl(5), txt("* * * END OF ONE-DIMENSIONAL SEARCH")}, "the end of the search");
  return true;
}

// One iteration, its blocks in the order the levels write them. Returns false
// when nothing of an iteration is there. iter: the iteration count so far.
bool iteration(Reader& r, long& iter) {
  const int level = r.shape.iprint;
  const long ndv = known_or(r.shape.ndv, 0), ncon = known_or(r.shape.ncon, 0);
  const std::size_t start = r.position();
  if (level >= 3) {
    // From level 3 on the heading is what makes an iteration, so its absence ends the caller's
    // loop with nothing consumed.
    if (!r.sees_after_empty(4, kIterationHeading)) return false;
    r.empty(4, "iteration heading");
    const long n = r.expect_int(kIterationHeading, "the iteration heading");
    // The numbers must run 1, 2, 3 without gaps. iter then takes the number as printed, and
    // final_block() compares it with the total.
    if (n != iter + 1) r.errors.push_back("iteration " + std::to_string(n) + " after " + std::to_string(iter));
    iter = n;
  }
  if (level >= 4 && ncon > 0) {
    r.empty(1, "thickness line");
    r.expect({bl(5), txt("CT ="), E(14, 5), bl(5), txt("CTL ="), E(14, 5), bl(5), txt("PHI ="), E(14, 5)},
             "the thickness line");
  }
  if (level >= 4 && r.sees_after_empty(1, {bl(5), txt("NEW SCALING VECTOR (SCAL)")})) {
    r.empty(1, "new scaling vector");
    r.expect({bl(5), txt("NEW SCALING VECTOR (SCAL)")}, "NEW SCALING VECTOR (SCAL)");
    rows_of(r, ndv, 7, 3, {E(13, 4)}, "SCAL in rows of seven");
  }
  if (level >= 3 && ncon != 0 &&
      r.sees_after_empty(1, {bl(5), txt("THERE ARE"), I(5), txt(" ACTIVE CONSTRAINTS")})) {
    // The two counts come as a pair: once the active constraints are listed, the violated ones
    // must follow, even if their count is 0.
    r.empty(1, "active constraints");
    there_are(r, " ACTIVE CONSTRAINTS", "CONSTRAINT NUMBERS ARE");
    r.empty(1, "violated constraints");
    there_are(r, " VIOLATED CONSTRAINTS", "CONSTRAINT NUMBERS ARE");
  }
  if (level >= 3 && known_or(r.shape.nside, 0) != 0 &&
      r.sees_after_empty(1, {bl(5), txt("THERE ARE"), I(5), txt(" ACTIVE SIDE CONSTRAINTS")})) {
    r.empty(1, "active side constraints");
    there_are(r, " ACTIVE SIDE CONSTRAINTS", kBoundsHeading);
  }
  if (level >= 4 && r.sees_after_empty(1, {bl(5), txt("GRADIENT OF OBJ")})) {
    r.empty(1, "gradient listing");
    r.expect({bl(5), txt("GRADIENT OF OBJ")}, "GRADIENT OF OBJ");
    indexed_rows_of_six(r, ndv, "DOBJ");
    if (r.sees_after_empty(1, {bl(5), txt("GRADIENTS OF ACTIVE AND VIOLATED CONSTRAINTS")})) {
      r.empty(1, "constraint gradients");
      r.expect({bl(5), txt("GRADIENTS OF ACTIVE AND VIOLATED CONSTRAINTS")}, "the constraint-gradient heading");
      // The number of gradients is not checked against the active and violated counts; the loop
      // takes headings of both kinds, in any mixture, as long as they come.
      while (r.sees({bl(5), txt("CONSTRAINT NUMBER"), I(5)}) ||
             r.sees({bl(5), txt("SIDE CONSTRAINT ON VARIABLE"), I(5)})) {
        const bool side = r.sees({bl(5), txt("SIDE CONSTRAINT ON VARIABLE"), I(5)});
        r.expect({bl(5), txt(side ? "SIDE CONSTRAINT ON VARIABLE" : "CONSTRAINT NUMBER"), I(5)}, "a gradient's heading");
        indexed_rows_of_six(r, ndv, "a constraint gradient");
        r.expect({txt(" ")}, "the single-blank line after a gradient");
      }
    }
  }
  if (level > 1 && r.sees_after_empty(2, {bl(5), txt("* * DIRECTION FINDING PROCESS DID NOT CONVERGE")})) {
    r.empty(2, "direction-finding warning");
    r.expect({bl(5), txt("* * DIRECTION FINDING PROCESS DID NOT CONVERGE")}, "the warning");
    r.expect({bl(5), txt("* * S-VECTOR MAY NOT BE VALID")}, "the warning's second line");
  }
  if (level >= 3 && r.sees_after_empty(1, {bl(5), txt("PUSH-OFF FACTORS, (THETA(I), I=1,NAC)")})) {
    r.empty(1, "push-off listing");
    r.expect({bl(5), txt("PUSH-OFF FACTORS, (THETA(I), I=1,NAC)")}, "the push-off heading");
    // The number of factors is not taken from the table, so it is counted from the rows, which are
    // then read again to check their indices.
    const long nac = count_indexed_six(r);
    indexed_rows_of_six(r, nac, "THETA");
    r.empty(1, "push-off listing");
    r.expect({bl(5), txt("CONSTRAINT PARAMETER, BETA ="), E(14, 5)}, "BETA");
  }
  if (level >= 3 && r.sees_after_empty(1, {bl(5), txt("SEARCH DIRECTION (S-VECTOR)")})) {
    r.empty(1, "direction listing");
    r.expect({bl(5), txt("SEARCH DIRECTION (S-VECTOR)")}, "the direction heading");
    indexed_rows_of_six(r, ndv, "S");
    r.empty(1, "direction listing");
    r.expect({bl(5), txt("ONE-DIMENSIONAL SEARCH")}, "ONE-DIMENSIONAL SEARCH");
    r.expect({bl(5), txt("INITIAL SLOPE ="), E(12, 4), bl(2), txt("PROPOSED ALPHA ="), E(12, 4)},
             "the slope and proposed alpha");
  }
  if (level >= 5) search_lines(r);
  if (level >= 3 && r.sees_after_empty(1, {bl(5), txt("CALCULATED ALPHA ="), E(14, 5)})) {
    r.empty(1, "step line");
    r.expect({bl(5), txt("CALCULATED ALPHA ="), E(14, 5)}, "the step line");
  }
  if (level >= 2) {
    const std::vector<Item> two = {bl(5), txt("ITER ="), I(5), bl(5), txt("OBJ ="), E(14, 5)};
    const std::vector<Item> more = {bl(5), txt("OBJ ="), E(15, 6)};
    // Level 2 writes no iteration heading, so its result line carries the number itself, after
    // four empty lines. Higher levels repeat only OBJ, after one empty line and in a wider field.
    // The wording differs as well: NO CHANGE IN OBJ at level 2, NO CHANGE ON OBJ above it.
    if (level == 2) {
      const bool same = r.sees_after_empty(4, concat(two, {bl(5), txt("NO CHANGE IN OBJ")}));
      // An iteration may end without a result line. It still counts if an earlier block was
      // consumed; otherwise false tells the caller that no iteration is left.
      if (!same && !r.sees_after_empty(4, two)) return r.position() != start;
      r.empty(4, "iteration result");
      const long n = r.expect_int(same ? concat(two, {bl(5), txt("NO CHANGE IN OBJ")}) : two, "the iteration result");
      if (n != iter + 1) r.errors.push_back("ITER = " + std::to_string(n) + " after " + std::to_string(iter));
      iter = n;
    } else {
      const bool same = r.sees_after_empty(1, concat(more, {bl(5), txt("NO CHANGE ON OBJ")}));
      if (!same && !r.sees_after_empty(1, more)) return r.position() != start;
      r.empty(1, "iteration result");
      r.expect(same ? concat(more, {bl(5), txt("NO CHANGE ON OBJ")}) : more, "the iteration's OBJ");
    }
    x_and_g(r, "the iteration result");
  }
  return r.position() != start;
}

// Runs after the initial design and the iterations, which it depends on: ncon is taken from the
// shape before x_and_g() is called here, and at level 1 it was the initial design that set it.
void final_block(Reader& r, long iter) {
  const long ncon = known_or(r.shape.ncon, 0);
  r.expect({txt("1")}, "the final block's \"1\"");
  r.empty(3, "final block");
  r.expect({bl(4), txt("FINAL OPTIMIZATION INFORMATION")}, "the final heading");
  r.empty(1, "final block");
  r.expect({bl(5), txt("OBJ ="), E(15, 6)}, "the final OBJ");
  x_and_g(r, "the final block");
  if (ncon != 0) {
    r.empty(1, "final block");
    there_are(r, " ACTIVE CONSTRAINTS", "CONSTRAINT NUMBERS ARE");
    r.empty(1, "final block");
    there_are(r, " VIOLATED CONSTRAINTS", "CONSTRAINT NUMBERS ARE");
  }
  const std::vector<Item> side = {bl(5), txt("THERE ARE"), I(5), txt(" ACTIVE SIDE CONSTRAINTS")};
  // With a table, NSIDE alone decides and a missing block is an error. At level 1 NSIDE is
  // unknown, so the block is accepted whether it is there or not.
  if (known_or(r.shape.nside, r.sees_after_empty(1, side) ? 1 : 0) != 0) {
    r.empty(1, "final block");
    there_are(r, " ACTIVE SIDE CONSTRAINTS", kBoundsHeading);
  }
  r.empty(1, "final block");
  r.expect({bl(5), txt("TERMINATION CRITERION")}, "TERMINATION CRITERION");
  // Several criteria may be met at once, so each line is optional, but they must keep this order
  // and at least one has to be there.
  int criteria = 0;
  if (r.sees({bl(10), txt("ITER EQUALS ITMAX")})) {
    r.expect({bl(10), txt("ITER EQUALS ITMAX")}, "ITER EQUALS ITMAX");
    ++criteria;
  }
  for (const char* t : {"ABS(1-OBJ(I-1)/OBJ(I)) LESS THAN DELFUN FOR",
                        "ABS(OBJ(I)-OBJ(I-1))   LESS THAN DABFUN FOR"}) {
    const std::vector<Item> line = {bl(10), txt(t), I(3), txt("ITERATIONS")};
    if (!r.sees(line)) continue;
    const long itrm = r.expect_int(line, t);
    // Compared only from level 2 on, because level 1 has no table to take ITRM from.
    if (r.shape.itrm && itrm != *r.shape.itrm) r.errors.push_back("the criterion's ITRM is not the table's");
    ++criteria;
  }
  if (criteria == 0) r.errors.push_back(r.where() + ": no termination criterion");
  r.empty(1, "final block");
  const long n = r.expect_int({bl(5), txt("NUMBER OF ITERATIONS ="), I(5)}, "NUMBER OF ITERATIONS");
  // Level 1 lists no iterations, so iter is still 0 there and has nothing to say about the total.
  if (r.shape.iprint >= 2 && n != iter) r.errors.push_back("NUMBER OF ITERATIONS is not the last iteration");
  r.empty(1, "final block");
  r.expect({bl(5), txt("OBJECTIVE FUNCTION WAS EVALUATED"), bl(8), I(5), bl(2), txt("TIMES")},
           "the objective count");
  if (ncon > 0) {
    r.empty(1, "final block");
    r.expect({bl(5), txt("CONSTRAINT FUNCTIONS WERE EVALUATED"), I(10), bl(2), txt("TIMES")},
             "the constraint count");
  }
  const std::vector<Item> grad = {bl(5), txt("GRADIENT OF OBJECTIVE WAS CALCULATED"), I(9), bl(2), txt("TIMES")};
  // Any NFDG other than 0 calls for this count, whereas the constraint-gradient count below needs
  // exactly 1 as well as constraints. With NFDG = 2 only the first of the two lines may appear. At
  // level 1 the look-ahead stands in for the missing value.
  if (known_or(r.shape.nfdg, r.sees_after_empty(1, grad) ? 1 : 0) != 0) {
    r.empty(1, "final block");
    r.expect(grad, "the gradient count");
  }
  const std::vector<Item> cgrad = {bl(5), txt("GRADIENTS OF CONSTRAINTS WERE CALCULATED"), I(5), bl(2), txt("TIMES")};
  if (ncon > 0 && known_or(r.shape.nfdg, r.sees_after_empty(1, cgrad) ? 1 : 0) == 1) {
    r.empty(1, "final block");
    r.expect(cgrad, "the constraint-gradient count");
  }
}

// A whole report at level iprint >= 1: banner, bound messages, the problem
// blocks of level 2, the initial design, the iterations, the final block.
std::vector<std::string> check_report(const std::string& text, int iprint) {
  Reader r(text, iprint);
  banner(r);
  while (bound_message(r)) {
  }
  if (iprint >= 2) {
    problem_heading_and_parameters(r);
    bounds_scale_linearity(r);
  }
  initial_design(r);
  long iter = 0;
  // Ends at the "1" that opens the final block, at the first error, or when iteration() consumes
  // nothing. Since it returns true only after moving the cursor, the loop cannot spin in place.
  while (r.errors.empty() && !r.sees({txt("1")}) && iteration(r, iter)) {
  }
  if (r.errors.empty()) final_block(r, iter);
  // Guards against extra lines at the end, which no expect() would otherwise look at.
  if (r.errors.empty() && !r.done()) r.errors.push_back(r.where() + ": a line no layout of the level accounts for");
  return r.errors;
}

TEST(ReportFixtureLayouts, EveryLineFitsTheLayoutsOfItsLevel) {
  // Without a fixed count, an empty or shortened fixture map would let the loop below pass with
  // little or nothing checked.
  ASSERT_EQ(fixtures().size(), 10u);
  for (const auto& [name, text] : fixtures()) {
    // The level is the single digit at the end of the name: "constrained_iprint2" is read at level
    // 2.
    const int iprint = name.back() - '0';
    const std::vector<std::string> errors = check_report(text, iprint);
    // Only the first error is shown, since those after it are often consequences of the same
    // fault.
    EXPECT_TRUE(errors.empty()) << name << ": " << (errors.empty() ? "" : errors.front());
  }
}

// The checker itself catches what it is for: a field one column narrower, a
// value of the wrong form, a block of a higher level, a line out of order.
TEST(ReportFixtureLayouts, TheCheckerRejectsWrongLines) {
  const std::string good = fixtures().at("constrained_iprint2");
  // Changes the first occurrence in a fresh copy, so each case differs from the good report in one
  // place. If the text is not found, the expectation fails by name instead of leaving a case that
  // tests nothing.
  const auto replace = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  struct Case { const char* what; std::string text; };
  // Each case breaks a different rule: the field width, normalisation (0.092500E+02 is the same
  // number as 0.925000E+01), the exact line length, the blocks allowed at a level, and the
  // presence of a required line.
  const Case cases[] = {
      {"an E15.6 written as E14.6", replace("     OBJ =   0.925000E+01", "     OBJ =  0.925000E+01")},
      {"an unnormalised mantissa", replace("     OBJ =   0.925000E+01", "     OBJ =   0.092500E+02")},
      {"a trailing blank", replace("     CONTROL PARAMETERS\n", "     CONTROL PARAMETERS \n")},
      {"an iteration heading at level 2",
       replace("\n\n\n\n     ITER =", "\n\n\n\n     BEGIN ITERATION NUMBER    1\n\n\n\n\n     ITER =")},
      {"a missing line", replace("     CONTROL PARAMETERS\n", "")},
  };
  // The unchanged report has to pass first; only then do the rejections below show that it is the
  // edits that are caught.
  EXPECT_TRUE(check_report(good, 2).empty());
  for (const Case& c : cases) EXPECT_FALSE(check_report(c.text, 2).empty()) << c.what;
}

}  // namespace
