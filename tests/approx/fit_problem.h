// Host memory for the fitting cycle's blocks, laid out like the work array
// (4-byte words, each block starting on an odd word so reals are misaligned),
// and random problems of several kinds for comparing the cycle with the
// surface-by-surface fit.
#pragma once

#include <cstdint>
#include <vector>

#include "approx/fit_cycle.h"
#include "base/views.h"

namespace saopt::testing {

class FitProblem {
 public:
  FitProblem(int ndv, int maxdes, int nresp);
  FitProblem(const FitProblem& other);
  FitProblem& operator=(const FitProblem&) = delete;

  int ndv, maxdes, nresp, ncoeff;
  int ndes = 0;
  approx::FitBlocks blocks;

  // Contents of every block, for bitwise comparison.
  const std::vector<Word>& words() const { return words_; }

 private:
  void lay_out();
  std::vector<Word> words_;
};

// Designs (one row per design) with their responses (one row per design),
// every weight 1, every history entry (0, -1).
FitProblem given_problem(int ndv, const std::vector<std::vector<double>>& designs,
                         const std::vector<std::vector<double>>& values);

// How the designs of a random problem are drawn.
enum class DesignPattern {
  General,       // values in ±[0.2, 3]
  WithZeros,     // as General, with some variables exactly 0
  ConstantVar,   // the last variable the same in every design
  FewPoints,     // drawn from a pool of a few distinct designs
  Large,         // values in [500, 3000]: reciprocal terms are tiny
  IntegerGrid,   // small integers, so that sums cancel exactly
  Coincident,    // all designs equal
};

// Designs 1..ndes, responses, history and weights, and garbage in coeff, h and
// ifail (so that entries a fit leaves alone show up in comparisons).
FitProblem random_problem(int ndv, int ndes, int nresp, DesignPattern pattern, std::uint64_t seed);

}  // namespace saopt::testing
