// Scratch of the fitting cycle, sized once per run so that a step allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "base/views.h"

namespace saopt::approx {

// Terms per panel of the packed term values: the normal matrix is accumulated
// in blocks of kPanel × kPanel entries.
inline constexpr int kPanel = 4;
// Pivot rows eliminated together.
inline constexpr int kReduceBlock = 8;
// Designs whose term values are held at a time: the fit streams the designs
// through its sums in chunks of this many, so that its scratch does not grow
// with the number of designs.
inline constexpr int kChunk = 128;

struct FitWorkspace {
  // Sizes every buffer for surfaces of up to ncoeff terms fitted to up to
  // maxdes designs with nresp responses. Called once at initialisation.
  void size_for(int ncoeff, int maxdes, int nresp);
  // The bytes size_for(ncoeff, maxdes, nresp) asks for:
  //   8·(2·P·C + 8·ncoeff + ncoeff² + 4·ncoeff·⌈nresp/2⌉) + 4·ncoeff,
  // P = ncoeff rounded up to a multiple of kPanel, C = min(kChunk, maxdes).
  static std::size_t bytes_for(int ncoeff, int maxdes, int nresp);
  // The bytes the buffers hold now.
  std::size_t bytes_held() const;

  int chunk = 1;  // designs per chunk
  // Term values of one chunk of designs, in panels of kPanel terms, each panel
  // design by design: panels[(p·nd + e)·kPanel + k] = φ_i of the chunk's
  // design e, i = p·kPanel + k + 1 (0 beyond nfit); wpanels holds φ_i·w_d in
  // the same places.
  std::vector<double> panels;
  std::vector<double> wpanels;
  // The normal matrix of the kind being fitted, in band storage row by row:
  // normal[(r-1)·nfit + b-1] = h(r, b), reduced in place.
  std::vector<double> normal;
  // Pivot rows of the elimination's current block, as they were before their
  // multipliers replaced them.
  std::vector<double> pivot_rows;
  // The tiny-diagonal flags of that normal matrix.
  std::vector<Word> tiny;
  // Per kind (index kind-1): right-hand sides, then coefficients, of responses
  // 2q+1 and 2q+2 interleaved: rhs[(q·nfit + i-1)·2 + lane].
  std::array<std::vector<double>, 2> rhs;
};

}  // namespace saopt::approx
