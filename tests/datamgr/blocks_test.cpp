#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "datamgr/store.h"
#include "work_array.h"

namespace saopt::datamgr::test {
namespace {

using Voids = std::vector<std::pair<int, int>>;

TEST(DataManagerSetUp, FirstCallSetsUpTablesForLenwork) {
  struct Case {
    int lenwork, query;
  };
  const Case cases[] = {{100, 80}, {101, 80}, {50, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lenwork);
    WorkArray a(c.lenwork);
    EXPECT_EQ(a.dm("query"), c.query);
    EXPECT_EQ(a.voids(), (Voids{{1, c.lenwork - 10}}));
    EXPECT_TRUE(a.guards_at(c.lenwork - 9));
    EXPECT_EQ(a.word(c.lenwork - 10), kHostFill);
    EXPECT_EQ(a.t->count, 0);
    EXPECT_EQ(a.t->start(1), c.lenwork - 9);
    EXPECT_EQ(a.t->length(kDictionaryCapacity), 0);
  }
}

TEST(DataManagerInsert, BlockSizesRoundingAndZeroFill) {
  struct Case {
    int ilen, dlen;
    int length;         // signed size in words
    bool rounding_word; // the word after the data holds the guard value
  };
  const Case cases[] = {
      {1, 0, 12, true},   {2, 0, 12, false},   {3, 0, 14, true},   {0, 1, -12, false},
      {0, 3, -16, false}, {-5, 0, 16, true},   {0, -4, -18, false}, {-4, 0, 14, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ilen=" << c.ilen << " dlen=" << c.dlen);
    WorkArray a(200);
    const int w = std::abs(c.ilen) + 2 * std::abs(c.dlen);
    const int size = std::abs(c.length);
    EXPECT_EQ(a.dm("insert", "blk", c.ilen, c.dlen), 1);
    EXPECT_EQ(a.dm("insert", "next", 1, 0), 2);
    EXPECT_EQ(a.t->length(1), c.length);
    EXPECT_EQ(a.t->start(1), 1);
    EXPECT_EQ(a.t->start(2), 1 + size);
    EXPECT_TRUE(a.guards_at(size - 9));
    EXPECT_EQ(size - 10, c.rounding_word ? w + 1 : w);
    if (c.rounding_word) {
      EXPECT_EQ(a.word(w + 1), kGuardWord);
    }
    const bool zeroed = c.ilen < 0 || c.dlen < 0;
    for (int i = 1; i <= w; ++i) EXPECT_EQ(a.word(i), zeroed ? 0 : kHostFill) << "word " << i;
    EXPECT_EQ(a.voids(), (Voids{{1 + size + 12, 190 - size - 12}}));
    a.dm("check");  // returns: every guard word in place
  }
}

TEST(DataManagerDispatch, OperationTextsMatchByLeadingLettersInAnyCase) {
  for (const char* op : {"insert", "Insert", "INS", "i"}) {
    SCOPED_TRACE(op);
    WorkArray a(100);
    EXPECT_EQ(a.dm(op, "blk", 2, 0), 1);
    EXPECT_EQ(a.t->length(1), 12);
  }
  WorkArray a(100);
  a.dm("i", "blk", 2, 0);
  for (const char* op : {"locate", "L", "LOC"}) EXPECT_EQ(a.dm(op, "blk"), 1) << op;
  for (const char* op : {"query", "Q"}) EXPECT_EQ(a.dm(op), 68) << op;
  for (const char* op : {"check", "CH", "cHeck", "xyz", "c"}) EXPECT_EQ(a.dm(op, "blk"), 0) << op;
  EXPECT_EQ(a.t->count, 1);
  EXPECT_EQ(a.voids(), (Voids{{13, 78}}));
}

TEST(DataManagerNames, SixteenCharactersCaseSensitiveBlankPadded) {
  WorkArray a(200);
  EXPECT_EQ(a.dm("insert", "abcdefghijklmnop", 2, 0), 1);  // 16 characters fit
  EXPECT_EQ(a.dm("insert", "ABCDEFGHIJKLMNOP", 2, 0), 2);  // another name
  EXPECT_EQ(a.dm("locate", "abcdefghijklmnop"), 1);
  EXPECT_EQ(a.dm("locate", "ABCDEFGHIJKLMNOP"), 2);
  EXPECT_EQ(a.dm("insert", "ab", 2, 0), 3);
  EXPECT_EQ(a.dm("locate", "ab   "), 3);  // trailing blanks are the padding
  EXPECT_EQ(a.t->count, 3);
}

TEST(DataManagerInsert, DeletedNameReusesItsEntryAndHandle) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("insert", "b", 0, 2);
  EXPECT_EQ(a.dm("delete", "a"), 0);
  EXPECT_EQ(a.t->length(1), 0);
  EXPECT_EQ(a.t->start(1), 91);
  EXPECT_EQ(a.dm("insert", "a", 0, 1), 1);
  EXPECT_EQ(a.t->count, 2);
  EXPECT_EQ(a.t->start(1), 1);
  EXPECT_EQ(a.t->length(1), -12);
  EXPECT_EQ(a.dm("locate", "b"), 2);
}

// Blocks a, b, c (30, 20, 20 words) deleted between 12-word spacers leave the
// regions (1,30), (43,20), (75,20) and the tail (107,184).
WorkArray holes() {
  WorkArray a(300);
  a.dm("i", "a", 20);
  a.dm("i", "s1", 2);
  a.dm("i", "b", 10);
  a.dm("i", "s2", 2);
  a.dm("i", "c", 10);
  a.dm("i", "s3", 2);
  for (const char* n : {"a", "b", "c"}) a.dm("delete", n);
  return a;
}

TEST(DataManagerInsert, BestFitTakesSmallestRemainderFirstAmongEquals) {
  EXPECT_EQ(holes().voids(), (Voids{{1, 30}, {43, 20}, {75, 20}, {107, 184}}));
  struct Case {
    int ilen, start;
    Voids after;
  };
  const Case cases[] = {
      {10, 43, {{1, 30}, {75, 20}, {107, 184}}},
      {2, 43, {{1, 30}, {55, 8}, {75, 20}, {107, 184}}},
      {20, 1, {{43, 20}, {75, 20}, {107, 184}}},
      {22, 107, {{1, 30}, {43, 20}, {75, 20}, {139, 152}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ilen);
    WorkArray a = holes();
    const int h = a.dm("insert", "new", c.ilen, 0);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(a.t->start(h), c.start);
    EXPECT_EQ(a.voids(), c.after);
  }
}

TEST(DataManagerDelete, FreedWordsMergeWithNeighbouringRegions) {
  struct Case {
    std::vector<const char*> deleted;
    Voids after;
  };
  const Case cases[] = {
      {{"b"}, {{13, 12}, {49, 142}}},
      {{"b", "a"}, {{1, 24}, {49, 142}}},
      {{"a", "b"}, {{1, 24}, {49, 142}}},
      {{"b", "d"}, {{13, 12}, {37, 154}}},
      {{"a", "c", "b"}, {{1, 36}, {49, 142}}},
      {{"d", "b", "a", "c"}, {{1, 190}}},
  };
  for (const auto& c : cases) {
    WorkArray a(200);
    for (const char* n : {"a", "b", "c", "d"}) a.dm("insert", n, 2, 0);
    for (const char* n : c.deleted) {
      SCOPED_TRACE(n);
      EXPECT_EQ(a.dm("delete", n), 0);
      const int h = n[0] - 'a' + 1;
      EXPECT_EQ(a.t->length(h), 0);
      EXPECT_EQ(a.t->start(h), 191);
    }
    EXPECT_EQ(a.voids(), c.after);
    EXPECT_EQ(a.t->count, 4);
  }
  WorkArray full(100);
  full.dm("insert", "all", 80, 0);
  EXPECT_TRUE(full.voids().empty());
  full.dm("delete", "all");
  EXPECT_EQ(full.voids(), (Voids{{1, 90}}));
}

TEST(DataManagerReduce, ShrinksInPlaceAndFreesTheTail) {
  struct Case {
    int blen;          // integers of block b before the reduce
    const char* name;  // block reduced
    int ilen, dlen;
    int length;        // its signed size afterwards
    Voids after;
  };
  const Case cases[] = {
      {2, "a", 9, 0, 20, {{21, 10}, {43, 148}}},
      {2, "a", 0, 5, -20, {{21, 10}, {43, 148}}},
      {2, "a", 20, 0, 30, {{43, 148}}},
      {10, "b", 2, 0, 12, {{43, 148}}},
      {10, "b", -3, 0, 14, {{45, 146}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.ilen << " " << c.dlen);
    WorkArray a(200);
    a.dm("insert", "a", 20, 0);
    a.dm("insert", "b", c.blen, 0);
    const int h = c.name[0] == 'a' ? 1 : 2;
    EXPECT_EQ(a.dm("reduce", c.name, c.ilen, c.dlen), h);
    EXPECT_EQ(a.t->length(h), c.length);
    EXPECT_EQ(a.voids(), c.after);
    const int start = a.t->start(h), size = std::abs(c.length);
    EXPECT_TRUE(a.guards_at(start + size - 10));
    if (c.ilen % 2 != 0) {
      EXPECT_EQ(a.word(start + size - 11), kGuardWord);
    }
    a.dm("check");
  }
  WorkArray full(100);
  full.dm("insert", "all", 80, 0);
  full.dm("reduce", "all", 2, 0);
  EXPECT_EQ(full.voids(), (Voids{{13, 78}}));
}

// a (14 words), b (3 reals, 16 words), c (14), d (2 reals, 14) with known
// contents; a and c deleted.
WorkArray filled_with_holes(int lenwork) {
  WorkArray a(lenwork);
  a.dm("i", "a", 4);
  a.dm("i", "b", 0, 3);
  a.dm("i", "c", 3);
  a.dm("i", "d", 0, 2);
  const RealVec b = a.reals(15, 3);
  b.set(1, 1.5);
  b.set(2, -2.5);
  b.set(3, 3.25);
  const RealVec d = a.reals(45, 2);
  d.set(1, 7.0);
  d.set(2, 8.0);
  a.dm("delete", "a");
  a.dm("delete", "c");
  return a;
}

void expect_b_and_d_at(WorkArray& a, int bstart, int dstart) {
  EXPECT_EQ(a.t->start(2), bstart);
  EXPECT_EQ(a.t->start(4), dstart);
  const RealVec b = a.reals(bstart, 3), d = a.reals(dstart, 2);
  EXPECT_EQ(b.get(1), 1.5);
  EXPECT_EQ(b.get(2), -2.5);
  EXPECT_EQ(b.get(3), 3.25);
  EXPECT_EQ(d.get(1), 7.0);
  EXPECT_EQ(d.get(2), 8.0);
  EXPECT_TRUE(a.guards_at(bstart + 6));
  EXPECT_TRUE(a.guards_at(dstart + 4));
}

TEST(DataManagerCompact, MovesBlocksDownWithTheirContentsAndGuardWords) {
  WorkArray a = filled_with_holes(200);
  EXPECT_EQ(a.voids(), (Voids{{1, 14}, {31, 14}, {59, 132}}));
  EXPECT_EQ(a.dm("compact"), 0);
  expect_b_and_d_at(a, 1, 17);
  EXPECT_EQ(a.voids(), (Voids{{31, 160}}));
  EXPECT_TRUE(a.guards_at(191));
  a.dm("check");

  // Already compact: nothing moves.
  const std::vector<Word> before = a.words;
  a.dm("compact");
  EXPECT_EQ(a.words, before);
  EXPECT_EQ(a.voids(), (Voids{{31, 160}}));
}

TEST(DataManagerCompact, BlocksAfterTheLastFreeRegionMoveDownToo) {
  // a (4 integers, 14 words) then b filling the rest up to the final guard words.
  WorkArray a(100);
  a.dm("i", "a", 4);
  a.dm("i", "b", 66);
  EXPECT_TRUE(a.voids().empty());
  const IntVec b = a.ints(15, 66);
  for (int i = 1; i <= 66; ++i) b.set(i, 1000 + i);
  a.dm("delete", "a");
  EXPECT_EQ(a.voids(), (Voids{{1, 14}}));
  a.dm("compact");
  EXPECT_EQ(a.t->start(2), 1);
  EXPECT_EQ(a.voids(), (Voids{{77, 14}}));
  const IntVec moved = a.ints(1, 66);
  for (int i = 1; i <= 66; ++i) EXPECT_EQ(moved.get(i), 1000 + i) << i;
  EXPECT_TRUE(a.guards_at(67));
  EXPECT_TRUE(a.guards_at(91));
  a.dm("check");
}

TEST(DataManagerCompact, InsertCompactsWhenNoRegionIsLargeEnough) {
  WorkArray a = filled_with_holes(80);
  EXPECT_EQ(a.voids(), (Voids{{1, 14}, {31, 14}, {59, 12}}));
  EXPECT_EQ(a.dm("insert", "e", 20, 0), 5);
  expect_b_and_d_at(a, 1, 17);
  EXPECT_EQ(a.t->start(5), 31);
  EXPECT_EQ(a.voids(), (Voids{{61, 10}}));
  EXPECT_TRUE(a.guards_at(51));
  a.dm("check");
}

TEST(DataManagerInsert, BlockOfLenworkMinusTenWordsFits) {
  WorkArray a(100);
  EXPECT_EQ(a.dm("insert", "all", 80, 0), 1);
  EXPECT_EQ(a.t->length(1), 90);
  EXPECT_TRUE(a.voids().empty());
  EXPECT_EQ(a.dm("query"), -10);
  EXPECT_TRUE(a.guards_at(81, 20));
  a.dm("check");
}

TEST(DataManagerReset, UnitMinusTenMarksTablesForSetUpOnTheNextCall) {
  WorkArray a(100);
  a.dm("insert", "a", 4, 0);
  a.dm("insert", "b", 4, 0);
  EXPECT_EQ(a.dm("iniit", "dvar", 0, 0, kResetUnit), -7);  // handle not touched
  EXPECT_EQ(a.t->count, 0);
  a.lenwork = 60;
  EXPECT_EQ(a.dm("insert", "b", 0, 1), 1);
  EXPECT_EQ(a.t->start(1), 1);
  EXPECT_EQ(a.t->start(2), 51);
  EXPECT_EQ(a.voids(), (Voids{{13, 38}}));
  EXPECT_TRUE(a.guards_at(51));
}

TEST(DataManagerCheck, RoundingWordIsNotChecked) {
  WorkArray a(100);
  a.dm("insert", "a", 1, 0);
  a.set_word(2, 0);
  EXPECT_EQ(a.dm("check"), 0);
}

TEST(DataManagerNames, SecondaryInstanceRoutinesCarryASuffix) {
  struct Case {
    Routine r;
    const char *primary, *secondary;
  };
  const Case cases[] = {
      {Routine::Dispatcher, "datamr", "datamr1"}, {Routine::Insert, "datami", "datami1"},
      {Routine::Check, "datamx", "datamx1"},      {Routine::Locate, "dataml", "dataml1"},
      {Routine::Delete, "datamd", "datamd1"},     {Routine::Reduce, "datams", "datams1"},
      {Routine::Print, "datamp", "datamp1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routine_name(c.r, InstanceId::Primary), c.primary);
    EXPECT_EQ(routine_name(c.r, InstanceId::Secondary), c.secondary);
  }
}

}  // namespace
}  // namespace saopt::datamgr::test
