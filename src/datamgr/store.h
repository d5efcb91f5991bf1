// What every data-manager operation works on: the instance's tables and the
// host's work array, with the unit for messages and the instance whose
// routine names the messages carry.
#pragma once

#include <span>
#include <string_view>

#include "base/instance_id.h"
#include "base/views.h"
#include "datamgr/tables.h"

namespace saopt::datamgr {

struct Store {
  Tables& tables;
  Word* work;   // the work array, words 1..lenwork
  int lenwork;
  int iunit;
  InstanceId id;

  IntVec words() const { return IntVec::in_words(work, 1, lenwork); }
  IntVec ints_at(int start, int n) const { return IntVec::in_words(work, start, n); }
  RealVec reals_at(int start, int n) const { return RealVec::in_words(work, start, n); }
};

// Data-manager routines, as their messages name them.
enum class Routine { Dispatcher, Insert, Check, Locate, Delete, Reduce, Print };
std::string_view routine_name(Routine r, InstanceId id);

// The data manager's forwarding entry to the error reporter; the real array is
// part of its argument list only and is not passed on.
[[noreturn]] void dmfatal(int ierr, std::span<const int> ivals, std::span<const double> rvals,
                          std::string_view rname, std::string_view bname, int iunit);

// Raises error `ierr` of routine `r` with one integer value.
[[noreturn]] void raise(const Store& st, int ierr, int ival, Routine r, std::string_view bname);

inline std::string_view as_text(const BlockName& name) {
  return std::string_view(name.data(), name.size());
}

// Entry number of `name` among entries 1..count, or 0.
int find(const Tables& t, const BlockName& name);

// True when the ten words first..first+9 all hold the guard value.
bool guards_intact(const Store& st, int first);

// Guard words after a block of s words at `start`: its last ten words, and the
// rounding word of an integer block with an odd count.
void write_guards(const Store& st, int start, int s, bool odd_int_block);

// Data words and size in words of a block of |ilen| integers or |dlen| reals,
// in 64 bits: 2|dlen| (or |INT_MIN|) may not fit in 32.
inline long long data_words(int ilen, int dlen) {
  const long long i = ilen, d = dlen;
  return (i < 0 ? -i : i) + kWordsPerReal * (d < 0 ? -d : d);
}
inline long long block_words(long long w) { return (w % 2 != 0 ? w + 1 : w) + kGuardWords; }

}  // namespace saopt::datamgr
