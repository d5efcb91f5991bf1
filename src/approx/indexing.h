// Term numbering of the response surfaces and band positions of their normal
// matrix. Each operation counts through rows up to a fixed limit; a number
// beyond the limit writes one line to `iunit` and ends the process (exit
// status 3, no banner). The line names the operation, with the secondary
// instance's spelling when `id` is Secondary.
#pragma once

#include "base/instance_id.h"

namespace saopt::approx {

// Rows 1..kMaxPackedRows of a packed lower triangle are reachable: positions
// up to kMaxPackedRows·(kMaxPackedRows+1)/2 = 501501.
inline constexpr int kMaxPackedRows = 1001;
// Pair columns q = 2..kMaxPairColumn of the cross terms are reachable: cross
// terms up to (kMaxPairColumn-1)·kMaxPairColumn/2 = 500500.
inline constexpr int kMaxPairColumn = 1001;

// Packed position t = r(r-1)/2 + c of the row-wise lower triangle, 1 <= c <= r:
// column c and row r.
void index1(int t, int& c, int& r, int iunit, InstanceId id);

// Variables (p, q) of second-order term k for ndv variables: k <= ndv is the
// square of variable k; k = ndv + m is the m-th pair p < q of the order
// (1,2), (1,3), (2,3), (1,4), ... with m = (q-1)(q-2)/2 + p.
void index2(int k, int ndv, int& p, int& q, int iunit, InstanceId id);

// Packed position t with entry (r, c): column c and band column b = r - c + 1.
void iband(int t, int& c, int& b, int iunit, InstanceId id);

}  // namespace saopt::approx
