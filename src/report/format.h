// Report lines. Every line the engine writes is given by a layout in the
// reports' own notation, e.g. "3X,'  USER',I3,' = ',1P,E10.3", parsed once into
// a Layout and then written with a list of values.
#pragma once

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
  // Parses the layout text; a malformed layout is a programming error.
  explicit Layout(std::string_view text);
  // Implementation-defined representation, filled by the parser.
  struct Item;
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

// The text that one write of `layout` with `values` produces: whole lines,
// each ended by '\n'.
std::string format(const Layout& layout, std::span<const Value> values);

// Writes one layout to report unit `iunit` and flushes at once; lines of two
// threads never mix.
void write(int iunit, const Layout& layout, std::span<const Value> values);
void write(int iunit, const Layout& layout, std::initializer_list<Value> values = {});

// A list-directed line: one blank, then the items in turn.
std::string format_list(std::span<const Value> values);
void write_list(int iunit, std::initializer_list<Value> values);

}  // namespace saopt::report
