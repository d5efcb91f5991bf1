// Text from an analysis made fit for the journal, and the last line of its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "analysis.h"
#include "text.h"

namespace saoptrun {
namespace {
namespace fs = std::filesystem;

// Checks the text helpers with byte strings whose expected result is written out, and the log
// reader with a real temporary file that is rewritten for each row. The cases sit at the edges:
// malformed UTF-8, cuts inside a character, and lines that meet the start of the tail window.
TEST(ReadableText, EscapesEveryByteThatIsNotUtf8Text) {
  struct Row {
    std::string in, out;
    bool escaped;
  };
  // The last row gives its length, 13, because a plain C string would end at the embedded NUL.
  const std::vector<Row> rows = {
      {"plain text\tand a tab", "plain text\tand a tab", false},
      {"r\xC3\xA9sultat \xE2\x82\xAC \xF0\x9F\x98\x80", "r\xC3\xA9sultat \xE2\x82\xAC \xF0\x9F\x98\x80", false},
      {"r\xE9sultat", "r\\xE9sultat", true},                          // Latin-1
      {"\xC0\x80", "\\xC0\\x80", true},                               // overlong NUL
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", true},                      // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", true},             // above U+10FFFF
      {"cut \xE2\x82", "cut \\xE2\\x82", true},                       // a sequence cut off
      {std::string("nul\0esc\x1B[31m\x7F", 13), "nul\\x00esc\\x1B[31m\\x7F", true},
  };
  for (const Row& r : rows) {
    // Starts as the opposite of the expected flag, so the call must write it in both cases.
    bool escaped = !r.escaped;
    EXPECT_EQ(readable_text(r.in, &escaped), r.out) << r.out;
    EXPECT_EQ(escaped, r.escaped) << r.out;
  }
}

TEST(ReadableText, PrefixesAndSuffixesNeverCutASequence) {
  const std::string s = "ab\xE2\x82\xAC" "cd";  // a, b, the euro sign, c, d
  // The euro sign fills bytes 2 to 4, so a limit of 3 or 4 falls inside it and drops it whole.
  EXPECT_EQ(utf8_prefix(s, 3), "ab");
  EXPECT_EQ(utf8_prefix(s, 4), "ab");
  EXPECT_EQ(utf8_prefix(s, 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(utf8_prefix(s, 99), s);
  EXPECT_EQ(utf8_suffix(s, 3), "cd");
  EXPECT_EQ(utf8_suffix(s, 5), "\xE2\x82\xAC" "cd");
}

TEST(LastLine, IsReadFromTheEndOfTheLogAndCapped) {
  const fs::path log = fs::temp_directory_path() / ("saopt-run-last-line-" + std::to_string(::getpid()));
  const std::string window(kLogTailBytes, 'x');
  struct Row {
    const char* what;
    std::string text, last;
  };
  // In the "z" row the file has 11 bytes before the window, so log_tail reads from offset 10,
  // finds the line end there and reports the first line as whole.
  const std::vector<Row> rows = {
      {"empty", "", ""},
      {"blank lines after it", "first\nthe last one\r\n  \n\t\n\n", "the last one"},
      {"no line end", "first\nsecond", "second"},
      {"long", std::string(200, 'a') + "\n", std::string(160, 'a') + "..."},
      {"whole line at the window's start", std::string(10, 'y') + "\n" + "z" + std::string(kLogTailBytes - 1, '\n'),
       "z"},
      {"longer than the window", "start\n" + std::string(10, 'y') + window, "..." + std::string(160, 'x')},
      {"cut inside a sequence", "\n" + std::string(159, 'a') + "\xE2\x82\xAC", std::string(159, 'a') + "..."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The unnamed stream truncates the file, then closes at the end of the statement, so last_line
    // sees just this row's bytes.
    std::ofstream(log, std::ios::binary) << r.text;
    EXPECT_EQ(last_line(log), r.last);
  }
  fs::remove(log);
  EXPECT_EQ(last_line(log), "");
}

}  // namespace
}  // namespace saoptrun
