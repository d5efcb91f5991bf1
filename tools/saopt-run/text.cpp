#include "text.h"

namespace saoptrun {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of `s`, 0 when there is
// none (overlong forms, surrogates and values above U+10FFFF included).
std::size_t sequence_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (!continuation(b(i))) return 0;
  }
  return n;
}

}  // namespace

std::string readable_text(std::string_view s, bool* escaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  bool any = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = sequence_length(s.substr(i));
    if (n == 0 || (c < 0x20 && c != '\t') || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      any = true;
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  if (escaped != nullptr) *escaped = any;
  return out;
}

std::string_view utf8_prefix(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t n = limit;
  // Back up over a sequence cut in two (at most three continuation bytes).
  for (int k = 0; k < 3 && n > 0 && continuation(static_cast<unsigned char>(s[n])); ++k) --n;
  return s.substr(0, n);
}

std::string_view utf8_suffix(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t from = s.size() - limit;
  for (int k = 0; k < 3 && from < s.size() && continuation(static_cast<unsigned char>(s[from])); ++k) ++from;
  return s.substr(from);
}

}  // namespace saoptrun
