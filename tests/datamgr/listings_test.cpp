#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "datamgr/listings.h"
#include "work_array.h"

namespace saopt::datamgr::test {
namespace {

std::string blanks(int n) { return std::string(std::size_t(n), ' '); }

TEST(DataManagerListings, DictionaryListsLiveBlocksThenFreeRegions) {
  WorkArray a(100);
  a.dm("insert", "a", 3, 0);   // 14 words at 1
  a.dm("insert", "bb", 0, 7);  // 24 words at 15
  a.dm("insert", "c", 1, 0);   // 12 words at 39
  a.dm("delete", "a");
  const std::string out = saopt::testing::capture_stdout([&] { EXPECT_EQ(a.dm("dict"), 0); });
  const std::string expected =
      "\n\n" + blanks(17) + "D A T A   M A N A G E R   D I C T I O N A R Y\n\n" +
      blanks(9) + " Data Block Name     Pointer    Length\n" +
      blanks(9) + "-----------------   ---------  --------\n\n" +
      blanks(10) + "bb              " + "   " + "      15" + "   " + "      24\n" +
      blanks(10) + "c               " + "   " + "      39" + "   " + "      12\n" +
      "\n\n" + blanks(17) + "D A T A   M A N A G E R   V O I D   T A B L E\n\n" +
      blanks(9) + "  Pointer    Length\n" +
      blanks(9) + " ---------  --------\n\n" +
      blanks(10) + "       1" + "   " + "      14\n" +
      blanks(10) + "      51" + "   " + "      40\n";
  EXPECT_EQ(out, expected);
}

TEST(DataManagerListings, EmptyTablesListNothing) {
  const Tables t;
  EXPECT_EQ(saopt::testing::capture_stdout([&] { list_dictionary(t, 6); }), "");
}

TEST(DataManagerListings, BlockPrintRowsAndLength) {
  const std::string real_row1 =
      "    1 >  1.500000E+00 -2.250000E+00  0.000000E+00  1.000000E-03  4.000000E+05\n\n";
  // A short row ends at its first missing value; the blank before it is written.
  const std::string real_row6 = "    6 >  6.000000E+00 -7.000000E+00 \n";
  struct Case {
    int ilen, dlen;
    std::vector<Word> ints;  // integer contents
    std::string expected;
  };
  const std::string head = "\n DATA BLOCK: blk             ,  Length = ";
  const Case cases[] = {
      {0, 7, {}, head + "       7\n\n" + real_row1 + real_row6},
      {3, 0, {5, -6, 7}, head + "       3\n\n" + "    1 >        5       -6        7 \n"},
      {2, 0, {5, kGuardWord}, head + "       1\n\n" + "    1 >        5 \n"},
      {9, 0, {1, 2, 3, 4, 5, 6, 7, 8, 123456},
       head + "       9\n\n" + "    1 >        1        2        3        4        5        6"
                               "        7        8\n\n" +
           "    9 >   123456 \n"},
      {8, 0, {1, 2, 3, 4, 5, 6, 7, -8},
       head + "       8\n\n" + "    1 >        1        2        3        4        5        6"
                               "        7       -8\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ilen << " " << c.dlen);
    WorkArray a(100);
    a.dm("insert", "pad", 1, 0);
    const int h = a.dm("insert", "blk", c.ilen, c.dlen);
    const int start = a.t->start(h);
    if (c.dlen > 0) {
      const double v[] = {1.5, -2.25, 0.0, 1e-3, 4e5, 6.0, -7.0};
      for (int i = 1; i <= 7; ++i) a.reals(start, 7).set(i, v[i - 1]);
    }
    for (std::size_t i = 0; i < c.ints.size(); ++i) a.set_word(start + int(i), c.ints[i]);
    int got = 0;
    const std::string out = saopt::testing::capture_stdout([&] { got = a.dm("PRINT", "blk"); });
    EXPECT_EQ(got, h);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace saopt::datamgr::test
