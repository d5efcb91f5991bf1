// A host work array with its own data-manager tables, for the tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/instance_id.h"
#include "base/views.h"
#include "datamgr/dispatcher.h"
#include "datamgr/tables.h"

namespace saopt::datamgr::test {

// What the host's memory holds before the data manager writes it.
inline constexpr Word kHostFill = 0x5A5A5A5A;

struct WorkArray {
  explicit WorkArray(int n, InstanceId which = InstanceId::Primary)
      : lenwork(n), id(which), words(std::size_t(n), kHostFill), t(std::make_unique<Tables>()) {}

  // One dispatcher call; returns what it leaves in handle.
  int dm(std::string_view op, std::string_view name = "x", int ilen = 0, int dlen = 0,
         int iunit = 6) {
    int handle = -7;
    datamr(*t, id, op, name, ilen, dlen, handle, words.data(), lenwork, iunit);
    return handle;
  }
  Word word(int i) const { return words[std::size_t(i - 1)]; }
  void set_word(int i, Word v) { words[std::size_t(i - 1)] = v; }
  RealVec reals(int start, int n) { return RealVec::in_words(words.data(), start, n); }
  IntVec ints(int start, int n) { return IntVec::in_words(words.data(), start, n); }

  std::vector<std::pair<int, int>> voids() const {
    std::vector<std::pair<int, int>> v;
    for (int k = 1; k <= t->nvoid; ++k) v.emplace_back(t->void_starts[k - 1], t->void_lengths[k - 1]);
    return v;
  }
  bool guards_at(int first, int n = kGuardWords) const {
    for (int i = first; i < first + n; ++i) {
      if (word(i) != kGuardWord) return false;
    }
    return true;
  }

  int lenwork;
  InstanceId id;
  std::vector<Word> words;
  std::unique_ptr<Tables> t;
};

// The whole output of a fatal error with the given message lines.
inline std::string fatal_output(const std::vector<std::string>& lines) {
  std::string s = " \n";
  for (const auto& l : lines) s += l + "\n";
  s += " \n" + std::string(14, ' ') + "***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";
  return s;
}

inline std::string padded(std::string_view name) {
  std::string s(name);
  s.resize(std::size_t(kNameLength), ' ');
  return s;
}

}  // namespace saopt::datamgr::test
