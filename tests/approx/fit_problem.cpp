/*
 * Builds self-contained fitting problems whose blocks are views into one word buffer owned by the
 * object. The constructor sizes the buffer from the dimensions and then places the views, and a
 * copy repeats the placement on its own buffer. Two factories fill the blocks, one from given
 * tables and one from a seeded generator, and set the number of designs in use, which may be
 * smaller than the capacity.
 */
#include "fit_problem.h"

#include <cmath>
#include <random>

#include "approx/terms.h"

namespace saopt::testing {

FitProblem::FitProblem(int ndv_, int maxdes_, int nresp_)
    : ndv(ndv_), maxdes(maxdes_), nresp(nresp_), ncoeff(approx::full_terms(ndv_)) {
  const int reals = maxdes + maxdes * nresp + ndv * maxdes + ncoeff * nresp * 2 + ncoeff * ncoeff +
                    2 * maxdes;
  // Seven blocks each take one gap word and the first word is skipped, so the 16 spare words cover
  // the layout. Zero filling makes the gaps equal in two problems, and a stray write into one
  // shows up when the buffers are compared.
  words_.assign(std::size_t(2 * reals + ncoeff + 16), 0);
  lay_out();
}

FitProblem::FitProblem(const FitProblem& o)
    : ndv(o.ndv), maxdes(o.maxdes), nresp(o.nresp), ncoeff(o.ncoeff), ndes(o.ndes),
      words_(o.words_) {
  // The views must be placed afresh: copied ones would still point into the other object's buffer,
  // so fitting the copy would overwrite the source.
  lay_out();
}

void FitProblem::lay_out() {
  int next = 2;  // 1-based word; odd word offsets misalign the reals
  auto take = [&](int nwords) {
    const int start = next;
    // The extra word separates neighbours: a weight block for 3 designs takes words 2 to 7, and
    // the next block starts at 9.
    next += nwords + 1;
    return start;
  };
  Word* w = words_.data();
  blocks.weight = RealVec::in_words(w, take(2 * maxdes), maxdes);
  blocks.value = RealMat::in_words(w, take(2 * maxdes * nresp), maxdes, nresp);
  blocks.dvar = RealMat::in_words(w, take(2 * ndv * maxdes), ndv, maxdes);
  blocks.coeff = RealArr3::in_words(w, take(2 * ncoeff * nresp * 2), ncoeff, nresp, 2);
  blocks.h = RealVec::in_words(w, take(2 * ncoeff * ncoeff), ncoeff * ncoeff);
  blocks.ifail = IntVec::in_words(w, take(ncoeff), ncoeff);
  blocks.histry = RealMat::in_words(w, take(2 * 2 * maxdes), 2, maxdes);
}

FitProblem given_problem(int ndv, const std::vector<std::vector<double>>& designs,
                         const std::vector<std::vector<double>>& values) {
  const int ndes = int(designs.size());
  // The first row sets the number of responses, so there must be at least one design and later
  // rows must be as long.
  const int nresp = int(values.front().size());
  FitProblem p(ndv, ndes, nresp);
  p.ndes = ndes;
  for (int d = 1; d <= ndes; ++d) {
    for (int v = 1; v <= ndv; ++v) p.blocks.dvar(v, d) = designs[std::size_t(d - 1)][std::size_t(v - 1)];
    for (int j = 1; j <= nresp; ++j) p.blocks.value(d, j) = values[std::size_t(d - 1)][std::size_t(j - 1)];
    p.blocks.weight(d) = 1.0;
    p.blocks.histry(1, d) = 0.0;
    p.blocks.histry(2, d) = -1.0;
  }
  return p;
}

FitProblem random_problem(int ndv, int ndes, int nresp, DesignPattern pattern,
                          std::uint64_t seed) {
  // Two designs of spare capacity make the leading dimension differ from ndes, so code that
  // confuses the two reads wrong entries.
  FitProblem p(ndv, ndes + 2, nresp);
  p.ndes = ndes;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small_int(-3, 4);
  auto magnitude = [&] { return 0.2 + 2.8 * unit(rng); };
  auto signed_value = [&] { return unit(rng) < 0.25 ? -magnitude() : magnitude(); };

  std::vector<double> pool(std::size_t(3 * ndv));
  for (double& v : pool) v = signed_value();
  const double fixed = signed_value();
  for (int d = 1; d <= ndes; ++d) {
    // The pick is drawn once per design, so FewPoints copies a whole pool design instead of mixing
    // variables from several.
    const int pick = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int v = 1; v <= ndv; ++v) {
      double x = 0.0;
      switch (pattern) {
        case DesignPattern::General: x = signed_value(); break;
        case DesignPattern::WithZeros: x = unit(rng) < 0.2 ? 0.0 : signed_value(); break;
        case DesignPattern::ConstantVar: x = v == ndv ? fixed : signed_value(); break;
        case DesignPattern::FewPoints: x = pool[std::size_t(pick * ndv + v - 1)]; break;
        case DesignPattern::Large: x = 500.0 + 2500.0 * unit(rng); break;
        case DesignPattern::IntegerGrid: x = small_int(rng); break;
        case DesignPattern::Coincident: x = pool[std::size_t(v - 1)]; break;
      }
      p.blocks.dvar(v, d) = x;
    }
  }
  for (int d = 1; d <= ndes; ++d) {
    p.blocks.histry(1, d) = 10.0 * unit(rng) - 5.0;
    p.blocks.histry(2, d) = unit(rng) - 0.7;
    for (int j = 1; j <= nresp; ++j) {
      double y = 0.5 * j;
      for (int v = 1; v <= ndv; ++v) {
        const double x = p.blocks.dvar(v, d);
        // For j = 1, v = 2 and x = 3 this adds 2·9 - 2·3 = 12.
        y += (j % 3 + 1) * x * x - v * x;
      }
      p.blocks.value(d, j) = y + 0.1 * unit(rng);
    }
  }
  // A weight of -1 is a placeholder that a caller must replace before fitting directly.
  for (int i = 1; i <= p.maxdes; ++i) p.blocks.weight(i) = -1.0;
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= nresp; ++j)
      for (int i = 1; i <= p.ncoeff; ++i) p.blocks.coeff(i, j, k) = 1e6 * unit(rng);
  for (int i = 1; i <= p.ncoeff * p.ncoeff; ++i) p.blocks.h(i) = 1e6 * unit(rng);
  for (int i = 1; i <= p.ncoeff; ++i) p.blocks.ifail(i) = 7;
  return p;
}

}  // namespace saopt::testing
