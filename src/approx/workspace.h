// Scratch of the fitting cycle, sized once per run so that a step allocates nothing.
#pragma once

#include <array>
#include <vector>

#include "base/views.h"

namespace saopt::approx {

// Terms per panel of the packed term values: the normal matrix is accumulated
// in blocks of kPanel × kPanel entries.
inline constexpr int kPanel = 4;
// Pivot rows eliminated together.
inline constexpr int kReduceBlock = 8;

struct FitWorkspace {
  // Sizes every buffer for surfaces of up to ncoeff terms fitted to up to
  // maxdes designs with nresp responses. Called once at initialisation.
  void size_for(int ncoeff, int maxdes, int nresp);

  // Term values in panels of kPanel terms, each panel design by design:
  // panels[((p·ndes) + d-1)·kPanel + k] = φ_i(x_d), i = p·kPanel + k + 1
  // (0 beyond nfit); wpanels holds φ_i(x_d)·w_d in the same places.
  std::vector<double> panels;
  std::vector<double> wpanels;
  // Per kind (index kind-1): the normal matrix in band storage, row by row:
  // normal[(r-1)·nfit + b-1] = h(r, b), reduced in place.
  std::array<std::vector<double>, 2> normal;
  // Pivot rows of the elimination's current block, as they were before their
  // multipliers replaced them.
  std::vector<double> pivot_rows;
  // Per kind: the tiny-diagonal flags of the normal matrix.
  std::array<std::vector<Word>, 2> tiny;
  // Per kind: right-hand sides, then coefficients, of responses 2q+1 and 2q+2
  // interleaved: rhs[(q·nfit + i-1)·2 + lane].
  std::array<std::vector<double>, 2> rhs;
};

}  // namespace saopt::approx
