// Failure spheres: failed designs are remembered as sphere centres, and later
// designs are kept out of the spheres.
//
// Distances are normalised: D(a, b) = sqrt(sum over v with xlow(v) != xupp(v)
// of ((a(v) - b(v)) / (xupp(v) - xlow(v)))^2).
//
// The sphere table `fsphere` is (ndv + 1) x maxfail: column k holds the centre
// of sphere k in rows 1..ndv and its radius in row ndv + 1. A radius of 0
// contains nothing. Designs are ndv reals.
#pragma once

#include "base/views.h"

namespace saopt::failure {

// Error numbers raised here (all fatal).
inline constexpr int kErrNotInside = 8017;      // the design to move is not in the sphere
inline constexpr int kErrTooManyFailed = 8019;  // nfail > maxfail

// Relative tolerance of the collinearity and surface tests.
inline constexpr double kSphereTolerance = 1.0E-8;

double fsphdist(const RealVec& a, const RealVec& b, const RealVec& xlow, const RealVec& xupp,
                int ndv);

// Records the failed design x (p: the design analysed before it). While the
// table has room, x becomes the centre of a new sphere nfail + 1. When it is
// full, x replaces the centre farthest from p (the first on ties) if that
// centre is farther from p than x is; otherwise x is not recorded. Radii are
// left for fsphrad. nfail > maxfail is fatal (8019).
void fsphcen(const RealVec& p, const RealVec& x, const RealMat& fsphere, const RealVec& xlow,
             const RealVec& xupp, int ndv, int& nfail, int maxfail, int iunit);

// x := (p + x)/2, and with level > 0 the line
// "=====> Analysis Failed: Reducing Step Size 50%".
void fsphhalv(const RealVec& p, const RealVec& x, int ndv, int level, int iunit);

// Radius of each sphere 1..nfail := half the distance from its centre to the
// nearest of designs 1..ndes (columns of dvar, ndv x maxdes).
void fsphrad(const RealMat& dvar, const RealMat& fsphere, const RealVec& xlow,
             const RealVec& xupp, int ndv, int ndes, int nfail);

// Moves x, which lies in sphere k, along the ray from p onto the point where
// the ray first meets the sphere's surface, then sets that sphere's radius to
// 0. A surface point computed beyond x (rounding) leaves x where it is. When
// the design is then off the surface by a relative 1e-8 (no point of the ray
// rounds onto it), x becomes p instead. Fatal when x is not in the sphere
// (8017).
void surfpoint(const RealVec& p, const RealVec& x, const RealMat& fsphere, const RealVec& xlow,
               const RealVec& xupp, int k, int ndv, int iunit);

// Moves x out of every sphere 1..nfail that strictly contains it, in passes
// over the spheres until a pass moves nothing; each sphere moves x at most
// once. With level > 0 and a move, writes an empty line and
// "    =====> Design Moved Away From Previous Failure Points".
void fsphaway(const RealVec& p, const RealVec& x, const RealMat& fsphere, const RealVec& xlow,
              const RealVec& xupp, int ndv, int nfail, int level, int iunit);

}  // namespace saopt::failure
