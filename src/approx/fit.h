// Weighted least-squares fit of one response surface, and the pieces of it
// that the fitting cycle shares between responses.
//
// The normal matrix N (nfit × nfit, symmetric) is kept in band storage:
// h(r, b) = N(r, r + b - 1), column 1 the diagonal. The host's block "h" holds it
// column by column with leading dimension nfit; the scratch of the pieces below
// holds it row by row (nb[(r-1)·nfit + b-1]) so that the elimination walks
// memory in order. Positions with r + b - 1 > nfit are outside N and stay zero.
//
// Right-hand sides are handled two responses at a time, interleaved
// (a2[(i-1)·2 + lane]); each lane goes through exactly the operations of a
// single fit.
#pragma once

#include "approx/workspace.h"
#include "base/instance_id.h"
#include "base/views.h"

namespace saopt::approx {

// fitrsp: fits the kind-`kind` surface a(1..nfit) of the response y(1..ndes)
// over the designs 1..ndes (columns of `designs`, already scaled) with weights
// weights(1..ndes). restart := 0 on success; restart := 1 when a pivot of the
// elimination is at or below pivmin, a then holds the right-hand side. On
// return h holds the reduced (or partly reduced) normal matrix and ifail(i) = 1
// for every term whose diagonal was raised to the tolerance (its coefficient
// is 0). Term numbers beyond the index limits end the process.
void fitrsp(const RealVec& weights, const RealVec& y, const RealMat& designs, const RealVec& a,
            const RealVec& h, const IntVec& ifail, int kind, int ndes, int ndv, int nfit,
            double pivmin, int& restart, int iunit, InstanceId id, FitWorkspace& ws);

// Ends the process, as the index operations do, when terms 1..nfit of ndv
// variables or the packed positions of their normal matrix exceed the limits.
void check_term_limits(int ndv, int ndes, int nfit, int iunit, InstanceId id);

// The kind-`kind` normal matrix into ws.normal, N(c, r) = Σ_d φ_c(x_d)·w_d·φ_r(x_d),
// and the right-hand sides of responses 1..nresp (columns of values) into
// ws.rhs[kind-1] in pairs, Σ_d w_d·y_d·φ_i(x_d): each sum over d = 1..ndes in
// order. The designs stream through ws.panels a chunk at a time.
void build_system(const RealMat& designs, const RealVec& weights, const RealMat& values,
                  int nresp, int ndes, int ndv, int nfit, int kind, FitWorkspace& ws);

// τ = 1e-8 · mean |N(i, i)|; every diagonal below τ in magnitude is raised to τ
// and flagged in tiny (tiny[i-1] = 1), the others get 0.
void flag_tiny_diagonal(double* nb, int nfit, Word* tiny);

// Symmetric band elimination without pivoting, rows in order. Returns false as
// soon as a pivot is at or below pivmin in magnitude, with every row before it
// eliminated. pivot_rows: kReduceBlock·nfit reals of scratch.
bool reduce_normal(double* nb, int nfit, double pivmin, double* pivot_rows);

// Solves npairs consecutive pairs (pair q at a2 + q·2·nfit), both lanes of
// each, with the reduced matrix: forward reduction, back substitution, then
// zero coefficients for the flagged terms.
void solve_pairs(const double* nb, const Word* tiny, int nfit, double* a2, int npairs);

// Host blocks: h(1..nfit²) := nb column by column; ifail(1..nfit) := tiny.
void store_matrix(const double* nb, const Word* tiny, int nfit, const RealVec& h,
                  const IntVec& ifail);

// out(1..n) := lane `lane` of a2.
void store_lane(const double* a2, int lane, int n, const RealVec& out);

// build_system, then the flags of the tiny diagonal into ws.tiny and the
// reduction of ws.normal. Returns false when the elimination meets a pivot at
// or below pivmin.
bool prepare_system(const RealMat& designs, const RealVec& weights, const RealMat& values,
                    int nresp, int ndes, int ndv, int nfit, int kind, double pivmin,
                    FitWorkspace& ws);

}  // namespace saopt::approx
