// Numbers in the solver's messages, through exact conversions so that every
// platform writes the same text.
#pragma once

#include <charconv>
#include <string>

namespace saopt::solver {

inline std::string text(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

inline std::string text(int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Seven significant digits, for report lines.
inline std::string short_text(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
  return std::string(buf, r.ptr);
}

}  // namespace saopt::solver
