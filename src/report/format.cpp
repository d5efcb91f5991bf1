// Placeholder until the formatter lands.
#include "report/format.h"

namespace saopt::report {
struct Layout::Item {};
Layout::Layout(std::string_view) {}
std::string format(const Layout&, std::span<const Value>) { return {}; }
void write(int, const Layout&, std::span<const Value>) {}
void write(int, const Layout&, std::initializer_list<Value>) {}
std::string format_list(std::span<const Value>) { return {}; }
void write_list(int, std::initializer_list<Value>) {}
}  // namespace saopt::report
