#include "datamgr/blocks.h"

#include <string_view>

#include "datamgr/compact.h"

namespace saopt::datamgr {

namespace {

constexpr int kErrOutOfStorage = 8003;
constexpr int kErrZeroLength = 8004;
constexpr int kErrDictionaryFull = 8005;
constexpr int kErrNotInDictionary = 8006;
constexpr int kErrLargerThanArray = 8007;
constexpr int kErrCheckOverwrite = 8008;
constexpr int kErrBothLengths = 8009;
constexpr int kErrDeleted = 8010;
constexpr int kErrDeleteOverwrite = 8011;
constexpr int kErrInserted = 8012;
constexpr int kErrReduceGrows = 8014;
constexpr int kErrLocateNoBlock = 8015;

constexpr std::string_view kEndOfArray = "end_of_ivec";

int abs_int(int v) { return v < 0 ? -v : v; }

// First word of the final ten guard words.
int end_guard(const Store& st) { return st.lenwork - kGuardWords + 1; }

// Inserts the region (first, n) at position k of the void table.
void insert_region(Tables& t, int k, int first, int n) {
  for (int j = t.nvoid; j >= k; --j) {
    t.void_starts[j] = t.void_starts[j - 1];
    t.void_lengths[j] = t.void_lengths[j - 1];
  }
  t.void_starts[k - 1] = first;
  t.void_lengths[k - 1] = n;
  ++t.nvoid;
}

void remove_region(Tables& t, int k) {
  for (int j = k; j < t.nvoid; ++j) {
    t.void_starts[j - 1] = t.void_starts[j];
    t.void_lengths[j - 1] = t.void_lengths[j];
  }
  --t.nvoid;
}

// Inserts (first, n) before the first region that starts after it, or at the end.
void insert_in_order(Tables& t, int first, int n) {
  int k = 1;
  while (k <= t.nvoid && t.void_starts[k - 1] <= first) ++k;
  insert_region(t, k, first, n);
}

// Returns the freed words (first, n) of a deleted block, merging them with the
// regions that end just before and start just after them.
void free_block_words(Tables& t, int first, int n) {
  if (t.nvoid == 0) {
    insert_region(t, 1, first, n);
    return;
  }
  int before = 0, after = 0;
  for (int k = 1; k <= t.nvoid; ++k) {
    if (t.void_starts[k - 1] + t.void_lengths[k - 1] == first) before = k;
    if (t.void_starts[k - 1] == first + n) after = k;
  }
  if (before != 0 && after != 0) {
    t.void_lengths[before - 1] += n + t.void_lengths[after - 1];
    remove_region(t, after);
  } else if (before != 0) {
    t.void_lengths[before - 1] += n;
  } else if (after != 0) {
    t.void_starts[after - 1] = first;
    t.void_lengths[after - 1] += n;
  } else {
    insert_in_order(t, first, n);
  }
}

// Returns the freed tail (first, n) of a reduced block; only a region that
// starts where the tail ends can touch it.
void free_tail_words(Tables& t, int first, int n) {
  if (t.nvoid == 0) {
    insert_region(t, 1, first, n);
    return;
  }
  for (int k = 1; k <= t.nvoid; ++k) {
    if (t.void_starts[k - 1] == first + n) {
      t.void_starts[k - 1] = first;
      t.void_lengths[k - 1] += n;
      return;
    }
  }
  insert_in_order(t, first, n);
}

// Best fit: the region of at least s words with the smallest remainder, the
// first one among equals; 0 when none fits.
int best_fit(const Tables& t, int s) {
  int best = 0;
  for (int k = 1; k <= t.nvoid; ++k) {
    const int rem = t.void_lengths[k - 1] - s;
    if (rem >= 0 && (best == 0 || rem < t.void_lengths[best - 1] - s)) best = k;
  }
  return best;
}

}  // namespace

void set_up(const Store& st) {
  Tables& t = st.tables;
  BlockName blank;
  blank.fill(' ');
  t.names.fill(blank);
  t.starts.fill(end_guard(st));
  t.lengths.fill(0);
  t.void_starts.fill(0);
  t.void_lengths.fill(0);
  const IntVec w = st.words();
  for (int i = end_guard(st); i <= st.lenwork; ++i) {
    if (i >= 1) w.set(i, kGuardWord);
  }
  t.nvoid = 1;
  t.void_starts[0] = 1;
  t.void_lengths[0] = st.lenwork - kGuardWords;
}

int insert(const Store& st, const BlockName& name, int ilen, int dlen) {
  Tables& t = st.tables;
  const std::string_view bname = as_text(name);
  int h = find(t, name);
  if (h == 0) {
    if (t.count == kDictionaryCapacity) raise(st, kErrDictionaryFull, t.count, Routine::Insert, bname);
    ++t.count;
    t.names[t.count - 1] = name;
    h = t.count;
  } else if (t.length(h) != 0) {
    raise(st, kErrInserted, t.count, Routine::Insert, bname);
  }
  if (ilen != 0 && dlen != 0) raise(st, kErrBothLengths, t.count, Routine::Insert, bname);

  const long long w = data_words(ilen, dlen);
  if (w == 0) raise(st, kErrZeroLength, 0, Routine::Insert, bname);
  if (block_words(w) > st.lenwork - kGuardWords)
    raise(st, kErrLargerThanArray, st.lenwork, Routine::Insert, bname);
  const int s = int(block_words(w));
  t.lengths[h - 1] = ilen != 0 ? s : -s;

  if (t.nvoid == 0) raise(st, kErrOutOfStorage, st.lenwork, Routine::Insert, bname);
  int k = best_fit(t, s);
  if (k == 0) {
    compact(st);
    if (t.void_lengths[0] < s) raise(st, kErrOutOfStorage, st.lenwork, Routine::Insert, bname);
    k = 1;
  }

  const int start = t.void_starts[k - 1];
  t.starts[h - 1] = start;
  if (t.void_lengths[k - 1] == s) {
    remove_region(t, k);
  } else {
    t.void_starts[k - 1] += s;
    t.void_lengths[k - 1] -= s;
  }

  if (ilen < 0) st.ints_at(start, s - kGuardWords).fill(0);
  if (dlen < 0) st.reals_at(start, -dlen).fill(0.0);
  write_guards(st, start, s, ilen != 0 && abs_int(ilen) % 2 != 0);
  return h;
}

void check(const Store& st) {
  const Tables& t = st.tables;
  for (int e = 1; e <= t.count; ++e) {
    const int len = abs_int(t.length(e));
    if (len == 0) continue;
    if (!guards_intact(st, t.start(e) + len - kGuardWords)) {
      raise(st, kErrCheckOverwrite, st.lenwork, Routine::Check, as_text(t.names[e - 1]));
    }
  }
  if (!guards_intact(st, end_guard(st))) {
    raise(st, kErrCheckOverwrite, st.lenwork, Routine::Check, kEndOfArray);
  }
}

int locate(const Store& st, const BlockName& name) {
  const Tables& t = st.tables;
  const int h = find(t, name);
  if (h == 0) raise(st, kErrNotInDictionary, 0, Routine::Locate, as_text(name));
  if (t.length(h) == 0) raise(st, kErrLocateNoBlock, h, Routine::Locate, as_text(name));
  return h;
}

void delete_block(const Store& st, const BlockName& name) {
  Tables& t = st.tables;
  const int h = find(t, name);
  if (h == 0) raise(st, kErrNotInDictionary, t.count, Routine::Delete, as_text(name));
  if (t.length(h) == 0) raise(st, kErrDeleted, t.count, Routine::Delete, as_text(name));

  const int start = t.start(h), len = abs_int(t.length(h));
  free_block_words(t, start, len);
  if (!guards_intact(st, start + len - kGuardWords)) {
    raise(st, kErrDeleteOverwrite, t.count, Routine::Delete, as_text(name));
  }
  if (!guards_intact(st, end_guard(st))) {
    raise(st, kErrDeleteOverwrite, t.count, Routine::Delete, kEndOfArray);
  }
  t.starts[h - 1] = end_guard(st);
  t.lengths[h - 1] = 0;
}

int reduce(const Store& st, const BlockName& name, int ilen, int dlen) {
  Tables& t = st.tables;
  const std::string_view bname = as_text(name);
  const int h = find(t, name);
  if (h == 0) raise(st, kErrNotInDictionary, t.count, Routine::Reduce, bname);
  if (t.length(h) == 0) raise(st, kErrDeleted, t.count, Routine::Reduce, bname);
  if (ilen != 0 && dlen != 0) raise(st, kErrBothLengths, t.count, Routine::Reduce, bname);
  const long long w = data_words(ilen, dlen);
  if (w == 0) raise(st, kErrZeroLength, 0, Routine::Reduce, bname);

  const int old = abs_int(t.length(h));
  if (block_words(w) > old) raise(st, kErrReduceGrows, st.lenwork, Routine::Reduce, bname);
  const int s = int(block_words(w));
  if (s == old) return h;

  const int start = t.start(h);
  t.lengths[h - 1] = ilen != 0 ? s : -s;
  free_tail_words(t, start + s, old - s);
  write_guards(st, start, s, ilen != 0 && abs_int(ilen) % 2 != 0);
  return h;
}

int query(const Tables& t) {
  int f = 0;
  for (int k = 1; k <= t.nvoid; ++k) f += t.void_lengths[k - 1];
  if (f % 2 != 0) f -= 1;
  return f - kGuardWords;
}

}  // namespace saopt::datamgr
