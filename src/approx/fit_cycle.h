// The fitting cycle of an optimization step: both surfaces of every response
// fitted to the designs so far, with one term less and a fresh weighting each
// time a fit meets a vanishing pivot; and the change of every surface to
// unscaled design variables around the start design.
#pragma once

#include "approx/workspace.h"
#include "base/instance_id.h"
#include "base/views.h"

namespace saopt::approx {

// The blocks of the work array the cycle reads and writes.
struct FitBlocks {
  RealVec weight;  // maxdes: weights of the designs, written by the weighting
  RealMat value;   // maxdes × nresp: value(d, j) = response j of design d
  RealMat dvar;    // ndv × maxdes: designs 1..ndes, divided by the scale factors
  RealArr3 coeff;  // ncoeff × nresp × 2: coeff(·, j, kind), written
  RealVec h;       // ncoeff²: band matrix of the last surface fitted, written
  IntVec ifail;    // ncoeff: tiny-diagonal flags of the last surface fitted, written
  RealMat histry;  // 2 × maxdes: (objective, largest normalised constraint) per design
};

struct FitSettings {
  int isense = 0;         // 1: larger objectives are better
  double maxviol = 0.0;   // acceptable largest normalised constraint
  double pivmin = 1e-8;   // smallest acceptable pivot of the elimination
  int iunit = 6;          // report unit
  InstanceId id = InstanceId::Primary;
};

// What the cycle does when the term count has fallen below 2 after the two
// fits of a response.
enum class FewTerms {
  Report,  // write the non-fatal line and go on with the next response
  Return,  // return false at once (the caller raises its own error)
};

// Fits coeff(1..nfit, j, k) for j = 1..nresp, k = 1, 2 to designs 1..ndes.
// nfit in: the term count to start from (at most ncoeff); out: the count the
// cycle ended with. ibest: the best design of the last weighting. irefit: 1
// while the last fit asked for fewer terms, 0 once all fits succeeded.
// Coefficients, h and ifail end exactly as when every surface is fitted in turn
// by fitrsp, response by response, kind 1 before kind 2, restarting from
// response 1 after each refit. Returns false only with FewTerms::Return.
bool fit_cycle(const FitBlocks& blocks, int ndv, int ndes, int nresp, const FitSettings& settings,
               int& nfit, int& ibest, int& irefit, FitWorkspace& ws,
               FewTerms few_terms = FewTerms::Report);

// unscrsp on both surfaces of responses 1..nresp, with design xref as the
// reference of the zero guard.
void unscale_surfaces(const RealArr3& coeff, const RealVec& dvscal, const RealVec& xref, int ndv,
                      int nfit, int nresp);

// rspapp(j, kind) := surface `kind` of response j at x, for j = 1..nresp
// (rspapp is nresp × 2).
void predict_surfaces(const RealArr3& coeff, const RealVec& x, int ndv, int nfit, int nresp,
                      const RealMat& rspapp);

}  // namespace saopt::approx
