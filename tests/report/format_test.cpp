#include "report/format.h"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child.h"

namespace saopt::report {
namespace {

struct FieldCase {
  const char* layout;
  std::vector<Value> values;
  const char* expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Format, NumberAndTextFields) {
  const FieldCase cases[] = {
      // Integers.
      {"I3", {1000}, "***\n"},
      {"I5", {-12}, "  -12\n"},
      {"I1", {0}, "0\n"},
      {"I2", {-5}, "-5\n"},
      {"I1", {-5}, "*\n"},
      {"I11", {std::numeric_limits<int>::min()}, "-2147483648\n"},
      // Scientific, plain form.
      {"E14.5", {12.5}, "   0.12500E+02\n"},
      {"E15.6", {123.456}, "   0.123456E+03\n"},
      {"E12.4", {-0.0001234}, " -0.1234E-03\n"},
      {"E10.3", {0.99996}, " 0.100E+01\n"},  // rounding carries into the exponent
      {"E10.3", {0.0}, " 0.000E+00\n"},
      {"E10.3", {-0.0}, "-0.000E+00\n"},  // a negative zero keeps its sign
      {"1P,E10.3", {-0.0}, "-0.000E+00\n"},
      {"F6.2", {-0.0}, " -0.00\n"},
      {"E9.3", {-12.5}, "-.125E+02\n"},  // no room for the zero before the point
      {"E8.3", {-12.5}, "********\n"},
      {"E10.3", {1e-100}, " 0.100E-99\n"},
      {"E12.5", {1.2345e100}, " 0.12345+101\n"},  // three exponent digits drop the E
      {"E10.3", {3}, " 0.300E+01\n"},             // an int in a real field
      // Scientific, scaled form.
      {"1P,E10.3", {12.5}, " 1.250E+01\n"},
      {"1P,E13.6", {-0.0045}, "-4.500000E-03\n"},
      {"1P,E10.3", {9.9996}, " 1.000E+01\n"},
      {"1P,E10.3", {0.0}, " 0.000E+00\n"},
      {"1P,E11.4", {-1.2345e-100}, "-1.2345-100\n"},
      {"1PE9.3", {-12.5}, "*********\n"},
      {"1P,E10.3,0P,E10.3", {12.5, 12.5}, " 1.250E+01 0.125E+02\n"},
      {"1P,F6.2", {1.5}, "  1.50\n"},  // F fields are never scaled
      // Fixed point.
      {"F5.1", {0.5}, "  0.5\n"},
      {"F6.1", {123456.0}, "******\n"},
      {"F3.1", {0.5}, "0.5\n"},
      {"F2.1", {0.5}, ".5\n"},
      {"F3.1", {-0.5}, "-.5\n"},
      {"F8.3", {2.0005}, "   2.001\n"},  // 2.0005 is 2.00050000000000016... in binary
      {"F6.2", {2.675}, "  2.67\n"},    // and 2.675 is 2.67499999999999982...
      {"F6.2", {-1.005}, " -1.00\n"},
      {"F5.0", {3.7}, "   4.\n"},
      {"F6.2", {3}, "  3.00\n"},
      {"F5.1", {1e300}, "*****\n"},
      // Non-finite values.
      {"E10.3", {kInf}, "  Infinity\n"},
      {"F4.1", {-kInf}, "-Inf\n"},
      {"E10.3", {kNaN}, "       NaN\n"},
      {"I2", {kNaN}, "**\n"},
      // Texts.
      {"A16", {std::string_view("conval")}, "          conval\n"},
      {"A", {std::string_view("conval          ")}, "conval          \n"},
      {"A3", {std::string_view("conval")}, "con\n"},
      {"'it''s',I2", {7}, "it's 7\n"},
      {"I4", {std::string_view("ab")}, "****\n"},
      {"A4", {12}, "****\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(Layout(c.layout), c.values), c.expected) << c.layout;
  }
}

TEST(Format, LinesGroupsAndRunningOut) {
  std::vector<Value> nine;
  for (int i = 1; i <= 9; ++i) nine.emplace_back(double(i));
  std::vector<Value> sixteen;
  for (int i = 1; i <= 16; ++i) sixteen.emplace_back(i);
  const FieldCase cases[] = {
      // The layout starts over for each row of values.
      {"3X,7E13.4",
       nine,
       "      0.1000E+01   0.2000E+01   0.3000E+01   0.4000E+01   0.5000E+01   0.6000E+01"
       "   0.7000E+01\n"
       "      0.8000E+01   0.9000E+01\n"},
      {"5X,15I5",
       sixteen,
       "         1    2    3    4    5    6    7    8    9   10   11   12   13   14   15\n"
       "        16\n"},
      // Reuse starts at the last outermost group, with its repeat count.
      {"'A',2(I2),'B'", {1, 2, 3}, "A 1 2B\n 3\n"},
      {"2(I1,'-'),'|'", {1, 2, 3, 4, 5}, "1-2-|\n3-4-|\n5-\n"},
      {"'<',2('(',2(I1),')'),'>'", {1, 2, 3, 4, 5, 6}, "<(12)(34)>\n(56)(\n"},
      // Running out: texts up to the next value item are still written.
      {"'A',I2,'B',I2,'C'", {1}, "A 1B\n"},
      {"I2,' END'", {5}, " 5 END\n"},
      {"I5", {}, "\n"},
      {"'ABC'", {1}, "ABC\n"},  // nothing to consume the value: no endless reuse
      // Slashes and blanks.
      {"/,'X',/", {}, "\nX\n\n"},
      {"2/'X'", {}, "\n\nX\n"},
      {"//3X'X'X,'Y'", {}, "\n\n   X Y\n"},
      {"'1',I2", {4}, "1 4\n"},  // no carriage control
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(Layout(c.layout), c.values), c.expected) << c.layout;
  }
}

TEST(Format, MalformedLayoutsAreRejected) {
  for (const char* text : {"I", "E10", "E10.", "F5.5", "E10.0", "(I3", "I3)", "'abc", "Q5", "2P",
                           "0I3", "0(I3)"}) {
    EXPECT_THROW(Layout{text}, std::invalid_argument) << text;
  }
}

TEST(Format, ListDirectedLines) {
  const std::vector<Value> texts{std::string_view(" ERROR: The number of design variables"),
                                 std::string_view(" plus 1 designs are not orthogonal.")};
  EXPECT_EQ(format_list(texts),
            "  ERROR: The number of design variables plus 1 designs are not orthogonal.\n");
  const std::vector<Value> numbers{std::string_view("n ="), 5, 0.1, -2.5e300};
  EXPECT_EQ(format_list(numbers),
            " n =           5  1.0000000000000001E-01 -2.5000000000000001+300\n");
}

TEST(Format, WriteSendsTheFormattedLinesToStandardOutput) {
  static const Layout layout("3X,'  USER',I3,' = ',1P,E10.3");
  const std::string out = saopt::testing::capture_stdout([] {
    write(6, layout, {4, 12.5, 5, -1.0});
    write(9, layout, {7});
    write_list(6, {std::string_view("x"), 1});
    write_text(6, "abc\n");
  });
  EXPECT_EQ(out,
            "     USER  4 =  1.250E+01\n     USER  5 = -1.000E+00\n     USER  7 = \n"
            " x           1\nabc\n");
}

TEST(Format, WritesOfTwoThreadsDoNotMix) {
  static const Layout layout("'<',I6,'>',/,'[',I6,']'");
  constexpr int kWrites = 300;
  const std::string out = saopt::testing::capture_stdout([] {
    auto writer = [](int base) {
      for (int i = 0; i < kWrites; ++i) write(6, layout, {base + i, base + i});
    };
    std::thread a(writer, 0);
    std::thread b(writer, 100000);
    a.join();
    b.join();
  });
  // Each write is a '<n>' line followed at once by its '[n]' line.
  std::set<int> seen;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end1 = out.find('\n', pos);
    const std::size_t end2 = out.find('\n', end1 + 1);
    ASSERT_NE(end2, std::string::npos);
    const std::string first = out.substr(pos, end1 - pos);
    const std::string second = out.substr(end1 + 1, end2 - end1 - 1);
    ASSERT_EQ(first.size(), 8u) << first;
    ASSERT_EQ(first.front(), '<');
    ASSERT_EQ(second, "[" + first.substr(1, 6) + "]");
    seen.insert(std::stoi(first.substr(1, 6)));
    pos = end2 + 1;
  }
  EXPECT_EQ(seen.size(), std::size_t(2 * kWrites));
}

}  // namespace
}  // namespace saopt::report
