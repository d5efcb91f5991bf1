/*
 * Turns a running number into a place in a triangle by walking its rows or columns until one ends
 * at or after that number. index1 and iband share this search, while index2 handles squares
 * directly and searches only for pairs. A failed search ends in limit_exceeded, which does not
 * return.
 */
#include "approx/indexing.h"

#include <string_view>

#include "report/fatal.h"
#include "report/format.h"

namespace saopt::approx {

namespace {

const report::Layout& text_line() {
  static const report::Layout layout("A");
  return layout;
}

[[noreturn]] void limit_exceeded(std::string_view line, int iunit) {
  report::write(iunit, text_line(), {line});
  report::stop_process();
}

// Row r and column c of packed position t; false beyond the last row.
bool packed_entry(int t, int& c, int& r) {
  int last = 1;  // last position of row `row`
  for (int row = 1; row <= kMaxPackedRows; ++row) {
    if (t <= last) {
      r = row;
      c = t - (last - row);
      return true;
    }
    // Rows end at 1, 3, 6, ..., so position 5 gives r = 3 and c = 5 - (6 - 3) = 2.
    last += row + 1;
  }
  return false;
}

}  // namespace

void index1(int t, int& c, int& r, int iunit, InstanceId id) {
  if (!packed_entry(t, c, r))
    limit_exceeded(instance_name(id, " Error in index1", " Error in index1_1"), iunit);
}

void index2(int k, int ndv, int& p, int& q, int iunit, InstanceId id) {
  if (k <= ndv) {
    p = k;
    q = k;
    return;
  }
  const int m = k - ndv;
  for (int col = 2; col <= kMaxPairColumn; ++col) {
    if (m <= (col - 1) * col / 2) {
      q = col;
      // For ndv 3 and k 8, m is 5; column 4 ends at 6, so p = 5 - 3 = 2 and the pair is (2, 4).
      p = m - (col - 2) * (col - 1) / 2;
      return;
    }
  }
  limit_exceeded(instance_name(id, " Error in index2", " Error in index2_1"), iunit);
}

void iband(int t, int& c, int& b, int iunit, InstanceId id) {
  int r = 0;
  if (!packed_entry(t, c, r))
    limit_exceeded(instance_name(id, " Error in iband", " Error in iband1"), iunit);
  b = r - c + 1;
}

}  // namespace saopt::approx
