// The data manager's dictionary and void table, kept per instance.
#pragma once

#include <array>

namespace saopt::datamgr {

inline constexpr int kNameLength = 16;
inline constexpr int kDictionaryCapacity = 1111;
inline constexpr int kVoidCapacity = 1111;
// Value of every guard word: the ten words after each block, the rounding word
// of an odd-length integer block, and the last ten words of the work array.
inline constexpr int kGuardWord = 123456789;
inline constexpr int kGuardWords = 10;

using BlockName = std::array<char, kNameLength>;  // blank-padded

struct Tables {
  // Dictionary entries 1..count; count = 0 means the tables are not set up.
  int count = 0;
  std::array<BlockName, kDictionaryCapacity> names{};
  // Word of the block's first word (lenwork - 9 for an entry without a block).
  std::array<int, kDictionaryCapacity> starts{};
  // Block size in words with rounding and guard words: > 0 integers, < 0
  // reals, 0 no block.
  std::array<int, kDictionaryCapacity> lengths{};

  // Free regions 1..nvoid as (first word, words), sorted by first word. One
  // spare slot: n blocks separate at most n + 1 regions.
  int nvoid = 0;
  std::array<int, kVoidCapacity + 1> void_starts{};
  std::array<int, kVoidCapacity + 1> void_lengths{};

  // 1-based accessors of the columns through which the engine finds a block.
  int start(int h) const { return starts[h - 1]; }
  int length(int h) const { return lengths[h - 1]; }
};

}  // namespace saopt::datamgr
