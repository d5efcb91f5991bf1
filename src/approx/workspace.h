// Scratch of the fitting cycle, sized once per run so that a step allocates nothing.
#pragma once

#include <array>
#include <vector>

#include "base/views.h"

namespace saopt::approx {

// Rows of the normal matrix accumulated together over one sweep of the designs.
inline constexpr int kStripRows = 4;

struct FitWorkspace {
  // Sizes every buffer for surfaces of up to ncoeff terms fitted to up to
  // maxdes designs with nresp responses. Called once at initialisation.
  void size_for(int ndv, int ncoeff, int maxdes, int nresp);

  int ncoeff = 0;
  int maxdes = 0;
  int nresp = 0;
  // Term values of the designs, design by design: phi[(d-1)·nfit + i-1] = φ_i(x_d).
  std::vector<double> phi;
  // Per kind (index kind-1): the normal matrix in band storage, row by row:
  // normal[(r-1)·nfit + b-1] = h(r, b), reduced in place.
  std::array<std::vector<double>, 2> normal;
  // Per kind: the tiny-diagonal flags of the normal matrix.
  std::array<std::vector<Word>, 2> tiny;
  // Per kind: the right-hand sides (then coefficients) of every response,
  // rhs[(j-1)·nfit + i-1].
  std::array<std::vector<double>, 2> rhs;
  // kStripRows rows of the normal matrix under accumulation.
  std::vector<double> strip;
};

}  // namespace saopt::approx
