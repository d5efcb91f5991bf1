// Report lines. Every line the engine writes is given by a layout in the
// reports' own notation, e.g. "3X,'  USER',I3,' = ',1P,E10.3", parsed once into
// a Layout and then written with a list of values.
//
// Layout items (commas between items are optional):
//   nX        n blanks (X alone is one blank)
//   'text'    the text as it stands; '' inside stands for one quote
//   /         ends the current line (n/ ends n lines)
//   Iw        integer, right-justified in w columns
//   Fw.d      fixed point, d digits after the point, rounded; the zero before
//             the point is dropped only when the field has no room for it
//   Ew.d      scientific, "0.ddd" then "E+xx", right-justified in w columns
//   1P / 0P   scale factor for the E fields that follow: 1P writes one digit
//             before the point and d after it ("1.250E+01"); 0P ends it.
//             F fields are never scaled.
//   Aw / A    a text in exactly w columns (right-justified when shorter, cut to
//             its first w characters when longer) / in its own full length
//   n(...)    the items between the brackets, n times over
//   nIw, nFw.d, nEw.d, nAw: the item n times over
//
// Writing: a write starts a new line; a value item consumes the next value.
// When the values run out, the write stops at the next value item or at the end
// of the layout. When the layout ends and values are left, the line is ended
// and the write goes on from the last bracketed group at the outermost level
// (with its repeat count), or from the start when there is no group. The last
// line is always ended. Every line ends with '\n'.
//
// Number conversion (std::to_chars, exact decimal rounding of the binary value,
// ties to even):
//   - A number that does not fit its field is written as w asterisks.
//   - An E field whose exponent needs three digits drops the letter E:
//     "0.12345+100", "1.2345-100" (1P). The field width is unchanged.
//   - A negative zero keeps its minus sign in E and F fields ("-0.000E+00",
//     "-0.00"): the sign is that of the binary value, as to_chars gives it,
//     and a report shows on which side zero was reached. This is deliberate.
//   - Infinities are written "Infinity" / "-Infinity", or "Inf" / "-Inf" when
//     the long form does not fit; a NaN is "NaN"; right-justified; asterisks
//     when even the short form does not fit.
//   - An int given to an F or E field is converted to double. A value of the
//     wrong kind otherwise (a text in a number field, a number in an A field)
//     fills the field with asterisks (an A field of its own length writes the
//     number as a list-directed item would).
//
// List-directed lines: one blank, then the items in turn. Texts stand as they
// are; an integer takes 12 columns, right-justified (as I12); a real takes 24
// columns as 1P,E24.16 (17 significant digits, enough to read the value back).
// Every number therefore starts with at least one blank.
//
// Units: the engine opens no file, so every unit number writes to the
// process's standard output. Each write produces whole lines, written with
// fwrite and flushed at once, under one process-wide lock, so the lines of two
// instances on two threads never mix.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace saopt::report {

// One value consumed by a value item (I, F, E, A) of a layout.
using Value = std::variant<int, double, std::string_view>;

class Layout {
 public:
  // Parses the layout text; a malformed layout is a programming error and
  // throws std::invalid_argument.
  explicit Layout(std::string_view text);

  struct Item {
    enum class Kind : unsigned char {
      Blanks,      // count = number of blanks
      Text,        // text
      Slash,       // count = number of line ends
      Int,         // w
      Fixed,       // w, d
      Exp,         // w, d
      Scale,       // count = scale factor (0 or 1)
      Alpha,       // w, or w = -1 for the text's own length
      GroupOpen,   // count = repeat; match = index of the GroupClose
      GroupClose,  // match = index of the GroupOpen
    };
    Kind kind = Kind::Blanks;
    int count = 1;   // repeat count of a value item, or the count named above
    int w = 0;
    int d = 0;
    int match = 0;
    std::string text;

    bool takes_value() const {
      return kind == Kind::Int || kind == Kind::Fixed || kind == Kind::Exp || kind == Kind::Alpha;
    }
  };
  const std::vector<Item>& items() const { return items_; }
  // Index of the item where a write resumes when the layout ends with values
  // left, and whether that part of the layout consumes any value.
  int reversion() const { return reversion_; }
  bool reversion_takes_value() const { return reversion_takes_value_; }

 private:
  std::vector<Item> items_;
  int reversion_ = 0;
  bool reversion_takes_value_ = false;
};

// The text that one write of `layout` with `values` produces: whole lines,
// each ended by '\n'.
std::string format(const Layout& layout, std::span<const Value> values);
std::string format(const Layout& layout, std::initializer_list<Value> values = {});

// Writes one layout to report unit `iunit` (standard output, whatever the
// number) and flushes at once; lines of two threads never mix.
void write(int iunit, const Layout& layout, std::span<const Value> values);
void write(int iunit, const Layout& layout, std::initializer_list<Value> values = {});

// Values get(1..n) in rows of PerRow, one write of `layout` per row; with
// `indexed`, each row starts with the position of its first value.
template <int PerRow, class Get>
void write_rows(int iunit, const Layout& layout, int n, bool indexed, Get get) {
  std::array<Value, PerRow + 1> vals;
  for (int first = 1; first <= n; first += PerRow) {
    const int last = first + PerRow - 1 < n ? first + PerRow - 1 : n;
    std::size_t c = 0;
    if (indexed) vals[c++] = first;
    for (int i = first; i <= last; ++i) vals[c++] = get(i);
    write(iunit, layout, std::span<const Value>(vals.data(), c));
  }
}

// A list-directed line: one blank, then the items in turn.
std::string format_list(std::span<const Value> values);
void write_list(int iunit, std::initializer_list<Value> values);

// Writes already formatted whole lines to report unit `iunit`, under the same
// lock as every other write, and flushes them.
void write_text(int iunit, std::string_view text);

}  // namespace saopt::report
