// The direction-finding sub-problem.
#pragma once

#include "base/views.h"

namespace saopt::conmin {

// Solves the sub-problem of size m (matrix B(1..m, 1..m), vector c in
// CWORK(1..m)) by at most 5m pivots; CWORK(1..m) receives u >= 0. NER = 0
// when it was solved, 1 when the pivot limit was reached (CWORK then holds
// the unfinished values). MWORK(1..2m) keeps the basis bookkeeping.
void dirlp(int m, int& NER, RealVec CWORK, IntVec MWORK, RealMat B);

}  // namespace saopt::conmin
