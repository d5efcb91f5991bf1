#include "report/format.h"

#include "report/output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace saopt::report {

namespace {

using Kind = Layout::Item::Kind;

constexpr int kMaxWidth = 255;
constexpr int kMaxGroupDepth = 16;

// ---------------------------------------------------------------- parsing

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::vector<Layout::Item> parse() {
    std::vector<Layout::Item> items;
    std::vector<int> open;  // indices of the unclosed GroupOpen items
    while (true) {
      skip_separators();
      if (at_end()) break;
      const char c = s_[pos_];
      if (c == '\'' || c == '"') {
        Layout::Item it;
        it.kind = Kind::Text;
        it.text = quoted(c);
        items.push_back(std::move(it));
        continue;
      }
      if (c == '/') {
        ++pos_;
        push_slashes(items, 1);
        continue;
      }
      if (c == ')') {
        ++pos_;
        if (open.empty()) fail("unmatched ')'");
        Layout::Item it;
        it.kind = Kind::GroupClose;
        it.match = open.back();
        items[std::size_t(open.back())].match = int(items.size());
        open.pop_back();
        items.push_back(std::move(it));
        continue;
      }
      int n = 1;
      bool has_n = false;
      if (is_digit(c)) {
        n = number();
        has_n = true;
        skip_blanks();
        if (at_end()) fail("count without an item");
      }
      const char k = upper(s_[pos_]);
      if (k == '(') {
        ++pos_;
        if (n < 1) fail("group repeat below 1");
        if (int(open.size()) == kMaxGroupDepth) fail("groups nested too deep");
        Layout::Item it;
        it.kind = Kind::GroupOpen;
        it.count = n;
        open.push_back(int(items.size()));
        items.push_back(std::move(it));
        continue;
      }
      if (k == '/') {
        ++pos_;
        push_slashes(items, n);
        continue;
      }
      if (k == 'X') {
        ++pos_;
        Layout::Item it;
        it.kind = Kind::Blanks;
        it.count = n;
        items.push_back(std::move(it));
        continue;
      }
      if (k == 'P') {
        ++pos_;
        if (!has_n || (n != 0 && n != 1)) fail("scale factor other than 0P or 1P");
        Layout::Item it;
        it.kind = Kind::Scale;
        it.count = n;
        items.push_back(std::move(it));
        continue;
      }
      if (k == 'I' || k == 'F' || k == 'E' || k == 'A') {
        ++pos_;
        if (n < 1) fail("repeat count below 1");
        Layout::Item it;
        it.count = n;
        if (k == 'A') {
          it.kind = Kind::Alpha;
          it.w = at_end() || !is_digit(s_[pos_]) ? -1 : width();
        } else {
          it.kind = k == 'I' ? Kind::Int : k == 'F' ? Kind::Fixed : Kind::Exp;
          it.w = width();
          if (k != 'I') {
            if (at_end() || s_[pos_] != '.') fail("missing '.d'");
            ++pos_;
            if (at_end() || !is_digit(s_[pos_])) fail("missing digit count");
            it.d = number();
            if (it.d >= it.w) fail("digit count not below the width");
            if (k == 'E' && it.d < 1) fail("E field without digits");
          }
        }
        items.push_back(std::move(it));
        continue;
      }
      fail("unknown item");
    }
    if (!open.empty()) fail("unclosed '('");
    return items;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::invalid_argument(std::string("layout: ") + what + " at column " +
                                std::to_string(pos_ + 1) + " of \"" + std::string(s_) + "\"");
  }
  bool at_end() const { return pos_ >= s_.size(); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
  void skip_blanks() {
    while (!at_end() && s_[pos_] == ' ') ++pos_;
  }
  void skip_separators() {
    while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == ',')) ++pos_;
  }
  int number() {
    int v = 0;
    while (!at_end() && is_digit(s_[pos_])) {
      v = v * 10 + (s_[pos_] - '0');
      if (v > kMaxWidth * 100) fail("number too large");
      ++pos_;
    }
    return v;
  }
  int width() {
    if (at_end() || !is_digit(s_[pos_])) fail("missing width");
    const int w = number();
    if (w < 1 || w > kMaxWidth) fail("width out of range");
    return w;
  }
  std::string quoted(char q) {
    std::string out;
    ++pos_;
    while (true) {
      if (at_end()) fail("unterminated text");
      const char c = s_[pos_++];
      if (c == q) {
        if (!at_end() && s_[pos_] == q) {
          out.push_back(q);
          ++pos_;
          continue;
        }
        return out;
      }
      out.push_back(c);
    }
  }
  static void push_slashes(std::vector<Layout::Item>& items, int n) {
    if (!items.empty() && items.back().kind == Kind::Slash) {
      items.back().count += n;
      return;
    }
    Layout::Item it;
    it.kind = Kind::Slash;
    it.count = n;
    items.push_back(std::move(it));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------- sinks

// Collects the text in a string (format()).
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(char c) { out_.push_back(c); }
  void put(std::string_view s) { out_.append(s); }
  void fill(char c, int n) {
    if (n > 0) out_.append(std::size_t(n), c);
  }

 private:
  std::string& out_;
};

// Writes to standard output through a fixed buffer; the caller holds the lock.
class StdoutSink {
 public:
  void put(char c) {
    if (len_ == buf_.size()) drain();
    buf_[len_++] = c;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  void fill(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
  void flush() {
    drain();
    std::fflush(stdout);
  }

 private:
  void drain() {
    if (len_ > 0) std::fwrite(buf_.data(), 1, len_, stdout);
    len_ = 0;
  }
  std::array<char, 4096> buf_{};
  std::size_t len_ = 0;
};

// ---------------------------------------------------------------- fields

template <class Sink>
void right_justify(Sink& s, std::string_view text, int w) {
  if (int(text.size()) > w) {
    s.fill('*', w);
    return;
  }
  s.fill(' ', w - int(text.size()));
  s.put(text);
}

template <class Sink>
void put_int(Sink& s, int v, int w) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  right_justify(s, std::string_view(buf, std::size_t(r.ptr - buf)), w);
}

template <class Sink>
void put_nonfinite(Sink& s, double v, int w) {
  if (std::isnan(v)) {
    right_justify(s, "NaN", w);
    return;
  }
  const bool neg = v < 0;
  const std::string_view lng = neg ? "-Infinity" : "Infinity";
  const std::string_view sht = neg ? "-Inf" : "Inf";
  right_justify(s, int(lng.size()) <= w ? lng : sht, w);
}

template <class Sink>
void put_fixed(Sink& s, double v, int w, int d) {
  if (!std::isfinite(v)) {
    put_nonfinite(s, v, w);
    return;
  }
  char buf[kMaxWidth + 8];
  const auto r = std::to_chars(buf, buf + kMaxWidth + 1, v, std::chars_format::fixed, d);
  if (r.ec != std::errc()) {  // longer than any field
    s.fill('*', w);
    return;
  }
  std::size_t n = std::size_t(r.ptr - buf);
  if (d == 0) buf[n++] = '.';
  std::string_view text(buf, n);
  if (int(n) > w) {
    // Drop the optional zero before the point: "0.5" -> ".5", "-0.5" -> "-.5".
    const std::size_t z = text[0] == '-' ? 1 : 0;
    if (text.size() > z + 1 && text[z] == '0' && text[z + 1] == '.') {
      for (std::size_t i = z; i + 1 < n; ++i) buf[i] = buf[i + 1];
      text = std::string_view(buf, n - 1);
    }
  }
  right_justify(s, text, w);
}

template <class Sink>
void put_exp(Sink& s, double v, int w, int d, int scale) {
  if (!std::isfinite(v)) {
    put_nonfinite(s, v, w);
    return;
  }
  // Significant digits: d in the plain form 0.ddd, d+1 in the scaled form d.ddd.
  const int ndig = scale == 1 ? d + 1 : d;
  char buf[kMaxWidth + 16];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                               ndig - 1);
  if (r.ec != std::errc()) {
    s.fill('*', w);
    return;
  }
  // buf holds "D.DDDe+XX" (or "De+XX" for one digit): gather the digits and
  // the decimal exponent of the leading digit.
  char digits[kMaxWidth + 2];
  int nd = 0;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  ++p;
  const bool eneg = *p == '-';
  ++p;
  int e10 = 0;
  for (; p < r.ptr; ++p) e10 = e10 * 10 + (*p - '0');
  if (eneg) e10 = -e10;
  // 0.DDD x 10^(e10+1) in the plain form, D.DDD x 10^e10 in the scaled form.
  int exponent = v == 0 ? 0 : (scale == 1 ? e10 : e10 + 1);
  const int aexp = exponent < 0 ? -exponent : exponent;
  if (aexp > 999) {
    s.fill('*', w);
    return;
  }
  char out[kMaxWidth + 16];
  int n = 0;
  if (std::signbit(v)) out[n++] = '-';
  // Length of the form without the optional zero: sign, point, d digits, a
  // leading digit when scaled, and four exponent characters.
  const int needed = n + 1 + d + (scale == 1 ? 1 : 0) + 4;
  if (needed > w) {
    s.fill('*', w);
    return;
  }
  if (scale == 1) {
    out[n++] = digits[0];
    out[n++] = '.';
    for (int i = 1; i < nd; ++i) out[n++] = digits[i];
  } else {
    if (needed < w) out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < nd; ++i) out[n++] = digits[i];
  }
  if (aexp <= 99) out[n++] = 'E';
  out[n++] = exponent < 0 ? '-' : '+';
  if (aexp > 99) out[n++] = char('0' + aexp / 100);
  out[n++] = char('0' + aexp / 10 % 10);
  out[n++] = char('0' + aexp % 10);
  right_justify(s, std::string_view(out, std::size_t(n)), w);
}

constexpr int kListIntWidth = 12;
constexpr int kListRealWidth = 24;
constexpr int kListRealDigits = 16;

template <class Sink>
void put_list_item(Sink& s, const Value& v) {
  if (const auto* i = std::get_if<int>(&v)) {
    put_int(s, *i, kListIntWidth);
  } else if (const auto* x = std::get_if<double>(&v)) {
    put_exp(s, *x, kListRealWidth, kListRealDigits, 1);
  } else {
    s.put(std::get<std::string_view>(v));
  }
}

template <class Sink>
void put_value(Sink& s, const Layout::Item& it, const Value& v, int scale) {
  switch (it.kind) {
    case Kind::Int:
      if (const auto* i = std::get_if<int>(&v))
        put_int(s, *i, it.w);
      else
        s.fill('*', it.w);
      return;
    case Kind::Fixed:
    case Kind::Exp: {
      double x;
      if (const auto* dp = std::get_if<double>(&v))
        x = *dp;
      else if (const auto* ip = std::get_if<int>(&v))
        x = double(*ip);
      else {
        s.fill('*', it.w);
        return;
      }
      if (it.kind == Kind::Fixed)
        put_fixed(s, x, it.w, it.d);
      else
        put_exp(s, x, it.w, it.d, scale);
      return;
    }
    case Kind::Alpha: {
      const auto* t = std::get_if<std::string_view>(&v);
      if (it.w < 0) {
        put_list_item(s, v);
      } else if (t == nullptr) {
        s.fill('*', it.w);
      } else if (int(t->size()) >= it.w) {
        s.put(t->substr(0, std::size_t(it.w)));
      } else {
        s.fill(' ', it.w - int(t->size()));
        s.put(*t);
      }
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------- writing

template <class Sink>
void run(Sink& s, const Layout& layout, std::span<const Value> values) {
  const auto& items = layout.items();
  const int nitems = int(items.size());
  std::array<int, kMaxGroupDepth> left{};  // repeats still to do per open group
  int depth = 0;
  std::size_t next = 0;
  int scale = 0;
  int i = 0;
  while (true) {
    if (i == nitems) {
      if (next == values.size() || !layout.reversion_takes_value()) break;
      s.put('\n');
      i = layout.reversion();
      depth = 0;
      continue;
    }
    const Layout::Item& it = items[std::size_t(i)];
    switch (it.kind) {
      case Kind::Blanks:
        s.fill(' ', it.count);
        break;
      case Kind::Text:
        s.put(it.text);
        break;
      case Kind::Slash:
        s.fill('\n', it.count);
        break;
      case Kind::Scale:
        scale = it.count;
        break;
      case Kind::GroupOpen:
        left[std::size_t(depth++)] = it.count;
        break;
      case Kind::GroupClose:
        if (--left[std::size_t(depth - 1)] > 0) {
          i = it.match + 1;
          continue;
        }
        --depth;
        break;
      default:
        for (int r = 0; r < it.count; ++r) {
          if (next == values.size()) {
            s.put('\n');
            return;
          }
          put_value(s, it, values[next++], scale);
        }
        break;
    }
    ++i;
  }
  s.put('\n');
}

template <class Sink>
void run_list(Sink& s, std::span<const Value> values) {
  s.put(' ');
  for (const Value& v : values) put_list_item(s, v);
  s.put('\n');
}

}  // namespace

std::mutex& output_lock() {
  // Guards the one resource the instances share: the process's standard output.
  static std::mutex m;
  return m;
}

Layout::Layout(std::string_view text) : items_(Parser(text).parse()) {
  for (int i = 0; i < int(items_.size()); ++i) {
    if (items_[std::size_t(i)].kind == Item::Kind::GroupOpen) {
      reversion_ = i;
      i = items_[std::size_t(i)].match;  // skip the inner groups
    }
  }
  for (std::size_t i = std::size_t(reversion_); i < items_.size(); ++i)
    if (items_[i].takes_value()) reversion_takes_value_ = true;
}

std::string format(const Layout& layout, std::span<const Value> values) {
  std::string out;
  StringSink s(out);
  run(s, layout, values);
  return out;
}

std::string format(const Layout& layout, std::initializer_list<Value> values) {
  return format(layout, std::span<const Value>(values.begin(), values.size()));
}

void write(int /*iunit*/, const Layout& layout, std::span<const Value> values) {
  const std::lock_guard<std::mutex> hold(output_lock());
  StdoutSink s;
  run(s, layout, values);
  s.flush();
}

void write(int iunit, const Layout& layout, std::initializer_list<Value> values) {
  write(iunit, layout, std::span<const Value>(values.begin(), values.size()));
}

std::string format_list(std::span<const Value> values) {
  std::string out;
  StringSink s(out);
  run_list(s, values);
  return out;
}

void write_list(int /*iunit*/, std::initializer_list<Value> values) {
  const std::lock_guard<std::mutex> hold(output_lock());
  StdoutSink s;
  run_list(s, std::span<const Value>(values.begin(), values.size()));
  s.flush();
}

void write_text(int /*iunit*/, std::string_view text) {
  const std::lock_guard<std::mutex> hold(output_lock());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace saopt::report
