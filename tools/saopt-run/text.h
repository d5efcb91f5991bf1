// Text that an analysis produced (its last output line, words of its results
// file) made fit for the journal and the terminal: valid UTF-8 without
// control characters, and of bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace saoptrun {

// What readable_text says after a text it had to escape.
inline constexpr std::string_view kEscapedNote = " (bytes that are not UTF-8 text are shown as \\xHH)";

// `s` with every byte that is not part of a valid UTF-8 sequence, and every
// control character but the tab, written as \xHH; `escaped` (when given) says
// whether any was.
std::string readable_text(std::string_view s, bool* escaped = nullptr);

// The longest prefix of `s` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, std::size_t limit);
// The same for the longest suffix.
std::string_view utf8_suffix(std::string_view s, std::size_t limit);

}  // namespace saoptrun
