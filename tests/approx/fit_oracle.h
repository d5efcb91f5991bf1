// The fit and the fitting cycle written out step by step, one surface at a
// time, with term numbers from the index operations: the reference that the
// fast cycle must match bit for bit.
#pragma once

#include "approx/fit_cycle.h"
#include "base/instance_id.h"
#include "base/views.h"

namespace saopt::testing::oracle {

struct CycleStats {
  int refits_kind1 = 0;  // passes ended by a vanishing pivot of the direct kind
  int refits_kind2 = 0;  // ... of the reciprocal kind
  int flagged_terms = 0; // terms raised to the tolerance in the final pass's fits
};

double term_value(const RealVec& x, int i, int ndv, int kind, int iunit, InstanceId id);

void fitrsp(const RealVec& weights, const RealVec& y, const RealMat& designs, const RealVec& a,
            const RealVec& h, const IntVec& ifail, int kind, int ndes, int ndv, int nfit,
            double pivmin, int& restart, int iunit, InstanceId id);

bool fit_cycle(const approx::FitBlocks& blocks, int ndv, int ndes, int nresp,
               const approx::FitSettings& settings, int& nfit, int& ibest, int& irefit,
               approx::FewTerms few_terms = approx::FewTerms::Report, CycleStats* stats = nullptr);

}  // namespace saopt::testing::oracle
