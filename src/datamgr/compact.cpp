#include "datamgr/compact.h"

#include <cstring>

namespace saopt::datamgr {

void compact(const Store& st) {
  Tables& t = st.tables;
  const int last_word = st.lenwork - kGuardWords;  // last word a block may use
  if (t.nvoid == 0) return;
  if (t.nvoid == 1 && t.void_starts[0] + t.void_lengths[0] - 1 == last_word) return;

  // After free region k, the words up to the next region (or to last_word)
  // move down by the free length of regions 1..k.
  int total = 0;
  for (int k = 1; k <= t.nvoid; ++k) {
    total += t.void_lengths[k - 1];
    const int first = t.void_starts[k - 1] + t.void_lengths[k - 1];
    const int last = k < t.nvoid ? t.void_starts[k] - 1 : last_word;
    if (last >= first) {
      const IntVec from = st.ints_at(first, last - first + 1);
      const IntVec to = st.ints_at(first - total, last - first + 1);
      std::memmove(to.data(), from.data(), std::size_t(last - first + 1) * sizeof(Word));
    }
    for (int e = 1; e <= t.count; ++e) {
      const int s = t.start(e);
      if (t.length(e) != 0 && s >= first && s <= last) t.starts[e - 1] = s - total;
    }
  }
  t.nvoid = 1;
  t.void_starts[0] = st.lenwork - total - (kGuardWords - 1);
  t.void_lengths[0] = total;
}

}  // namespace saopt::datamgr
