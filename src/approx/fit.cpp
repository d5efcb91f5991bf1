#include "approx/fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

#include "approx/indexing.h"
#include "approx/lanes.h"
#include "approx/terms.h"

namespace saopt::approx {

namespace {

// Relative to the mean diagonal magnitude, so the threshold follows the scale of the matrix.
inline constexpr double kDiagonalTolerance = 1e-8;

// Rounds up, so a partly filled panel counts as a whole one: with kPanel 4, nfit 5 gives (5 + 3) /
// 4 = 2, and nfit 0 gives 0.
inline int panel_count(int nfit) { return (nfit + kPanel - 1) / kPanel; }

// Adds the products of designs d0 .. d0+nd-1 (a chunk of term values in
// panels P, rows, and Q, columns, Q >= P) to the entries (c, r), c <= r <= nfit,
// of nb, design by design in order: every entry is the one running sum over
// all designs, whatever the chunks.
void normal_block(const double* panels, const double* wpanels, int nd, int nfit, int P, int Q,
                  double* nb) {
  static_assert(kPanel == 4);
  const auto entry = [&](int k, int l) -> double* {
    const int c = P * kPanel + k + 1, r = Q * kPanel + l + 1;
    return c <= nfit && r >= c && r <= nfit ? nb + std::ptrdiff_t(c - 1) * nfit + (r - c)
                                            : nullptr;
  };
  double* at[kPanel][kPanel];
  double start[kPanel][kPanel];
  for (int k = 0; k < kPanel; ++k)
    for (int l = 0; l < kPanel; ++l) {
      at[k][l] = entry(k, l);
      start[k][l] = at[k][l] != nullptr ? *at[k][l] : 0.0;
    }
  const double* __restrict wc = wpanels + std::ptrdiff_t(P) * nd * kPanel;
  const double* __restrict pr = panels + std::ptrdiff_t(Q) * nd * kPanel;
  Lanes2 s00 = Lanes2{start[0][0], start[0][1]}, s01 = Lanes2{start[0][2], start[0][3]};
  Lanes2 s10 = Lanes2{start[1][0], start[1][1]}, s11 = Lanes2{start[1][2], start[1][3]};
  Lanes2 s20 = Lanes2{start[2][0], start[2][1]}, s21 = Lanes2{start[2][2], start[2][3]};
  Lanes2 s30 = Lanes2{start[3][0], start[3][1]}, s31 = Lanes2{start[3][2], start[3][3]};
  for (int d = 0; d < nd; ++d) {
    const Lanes2 r0 = load2(pr);
    const Lanes2 r1 = load2(pr + 2);
    const Lanes2 t0 = splat2(wc[0]);
    const Lanes2 t1 = splat2(wc[1]);
    const Lanes2 t2 = splat2(wc[2]);
    const Lanes2 t3 = splat2(wc[3]);
    s00 += t0 * r0;
    s01 += t0 * r1;
    s10 += t1 * r0;
    s11 += t1 * r1;
    s20 += t2 * r0;
    s21 += t2 * r1;
    s30 += t3 * r0;
    s31 += t3 * r1;
    wc += kPanel;
    pr += kPanel;
  }
  const Lanes2 sums[kPanel][2] = {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
  for (int k = 0; k < kPanel; ++k)
    for (int l = 0; l < kPanel; ++l)
      if (at[k][l] != nullptr) *at[k][l] = sums[k][l / 2][l % 2];
}

// Term values of designs d0+1 .. d0+nd, and the same times the design's
// weight, in panels of kPanel terms, each panel design by design:
// panels[(p·nd + d-d0-1)·kPanel + k] = φ_i(x_d), i = p·kPanel + k + 1 (0 beyond nfit).
void chunk_terms(const RealMat& designs, const RealVec& weights, int d0, int nd, int ndv,
                 int nfit, int kind, double* panels, double* wpanels) {
  const int npanel = panel_count(nfit);
  for (int e = 0; e < nd; ++e) {
    const int d = d0 + e + 1;
    const RealVec x = designs.col(d);
    const double w = weights(d);
    auto put = [&](int i, double value) {
      const int p = (i - 1) / kPanel;
      const std::ptrdiff_t at = (std::ptrdiff_t(p) * nd + e) * kPanel + (i - 1) % kPanel;
      panels[at] = value;
      wpanels[at] = value * w;
    };
    put(1, 1.0);
    for_each_term(ndv, nfit, [&](int i, int p, int q) {
      put(i, q == 0 ? linear_term(x(p), kind) : second_term(x(p), x(q), kind));
    });
    for (int i = nfit + 1; i <= npanel * kPanel; ++i) put(i, 0.0);
  }
}

// Adds w_d·y_d·φ_i(x_d) of designs d0+1 .. d0+nd, in order, to a2 (y0 in lane
// 0, y1 in lane 1).
void rhs_block(const double* panels, const RealVec& weights, const RealVec& y0, const RealVec& y1,
               int d0, int nd, int nfit, double* a2) {
  const int npanel = panel_count(nfit);
  for (int P = 0; P < npanel; ++P) {
    Lanes2 sums[kPanel];
    for (int k = 0; k < kPanel; ++k) {
      const int i = P * kPanel + k + 1;
      sums[k] = i <= nfit ? load2(a2 + std::ptrdiff_t(i - 1) * 2) : splat2(0.0);
    }
    const double* __restrict pp = panels + std::ptrdiff_t(P) * nd * kPanel;
    Lanes2 s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
    for (int d = d0 + 1; d <= d0 + nd; ++d) {
      const double w = weights(d);
      const Lanes2 t = Lanes2{w * y0(d), w * y1(d)};
      s0 += t * splat2(pp[0]);
      s1 += t * splat2(pp[1]);
      s2 += t * splat2(pp[2]);
      s3 += t * splat2(pp[3]);
      pp += kPanel;
    }
    const Lanes2 out[kPanel] = {s0, s1, s2, s3};
    for (int k = 0; k < kPanel; ++k) {
      const int i = P * kPanel + k + 1;
      if (i <= nfit) store2(a2 + std::ptrdiff_t(i - 1) * 2, out[k]);
    }
  }
}

}  // namespace

void check_term_limits(int ndv, int ndes, int nfit, int iunit, InstanceId id) {
  int p = 0, q = 0;
  // The right-hand side evaluates every term before the matrix is built.
  if (ndes >= 1 && nfit > ndv + 1) index2(nfit - ndv - 1, ndv, p, q, iunit, id);
  const long long n = nfit, last = n * (n + 1) / 2;
  if (nfit >= 1) index1(int(std::min<long long>(last, INT_MAX)), p, q, iunit, id);
}

void flag_tiny_diagonal(double* nb, int nfit, Word* tiny) {
  double sum = 0.0;
  for (int i = 0; i < nfit; ++i) sum = sum + std::fabs(nb[std::ptrdiff_t(i) * nfit]);
  // Diagonals 4, 2 and 0 give tau = 2e-8, and the third is raised to it. If all are zero, tau is 0
  // and the strict comparison flags none, which leaves the decision to the pivot test in
  // reduce_normal.
  const double tau = sum / nfit * kDiagonalTolerance;
  for (int i = 0; i < nfit; ++i) {
    double& diag = nb[std::ptrdiff_t(i) * nfit];
    tiny[i] = 0;
    if (std::fabs(diag) < tau) {
      tiny[i] = 1;
      diag = tau;
    }
  }
}

// Entries that are exactly zero are skipped. Only positions inside N are
// visited: those outside are zero and would stay zero.
//
// Rows are eliminated in blocks of kReduceBlock pivot rows: the block's own
// rows are updated as each pivot is reached, the rows below the block once per
// block with the updates of all its pivots, applied to every entry in pivot
// order. Each entry thus sees the same subtractions in the same order as with
// one pivot row at a time. pivot_rows keeps the block's rows as they were when
// they became pivots (their multipliers replace them in nb).
namespace {

// Applies the updates of pivot rows k0..k1 to rows kend+1..nfit.
void update_below(double* nb, int nfit, int k0, int k1, int kend, const double* pivot_rows) {
  // Happens when the first row of a block is itself refused as a pivot: there are no updates to
  // apply.
  if (k1 < k0) return;
  double c[kReduceBlock];
  const double* src[kReduceBlock];
  for (int t = kend + 1; t <= nfit; ++t) {
    int active = 0;
    for (int k = k0; k <= k1; ++k) {
      const double* orig = pivot_rows + std::ptrdiff_t(k - k0) * nfit;
      if (orig[t - k] == 0.0) continue;  // h(k, m) with m = t - k + 1
      // The multiplier comes from nb, where reduce_normal has already divided it by the pivot,
      // while the row it scales comes from the saved copy.
      c[active] = nb[std::ptrdiff_t(k - 1) * nfit + (t - k)];
      src[active] = orig + (t - k);
      ++active;
    }
    if (active == 0) continue;
    double* __restrict rowt = nb + std::ptrdiff_t(t - 1) * nfit;
    const int n = nfit - t + 1;
    int l = 0;
    // Eight entries stay in local vectors while all active pivots are applied, so the row is
    // loaded and stored once per block. A row of 13 entries takes one pass of eight, two of two
    // and one single entry.
    for (; l + 8 <= n; l += 8) {
      Lanes2 x0 = load2(rowt + l), x1 = load2(rowt + l + 2);
      Lanes2 x2 = load2(rowt + l + 4), x3 = load2(rowt + l + 6);
      for (int a = 0; a < active; ++a) {
        const Lanes2 ca = splat2(c[a]);
        const double* s = src[a] + l;
        x0 = x0 - ca * load2(s);
        x1 = x1 - ca * load2(s + 2);
        x2 = x2 - ca * load2(s + 4);
        x3 = x3 - ca * load2(s + 6);
      }
      store2(rowt + l, x0);
      store2(rowt + l + 2, x1);
      store2(rowt + l + 4, x2);
      store2(rowt + l + 6, x3);
    }
    for (; l + 2 <= n; l += 2) {
      Lanes2 x = load2(rowt + l);
      for (int a = 0; a < active; ++a) x = x - splat2(c[a]) * load2(src[a] + l);
      store2(rowt + l, x);
    }
    for (; l < n; ++l) {
      double x = rowt[l];
      for (int a = 0; a < active; ++a) x = x - c[a] * src[a][l];
      rowt[l] = x;
    }
  }
}

}  // namespace

bool reduce_normal(double* nb, int nfit, double pivmin, double* pivot_rows) {
  for (int k0 = 1; k0 <= nfit; k0 += kReduceBlock) {
    const int kend = std::min(k0 + kReduceBlock - 1, nfit);
    for (int k = k0; k <= kend; ++k) {
      double* __restrict rowk = nb + std::ptrdiff_t(k - 1) * nfit;
      if (std::fabs(rowk[0]) <= pivmin) {
        // Rows below the block still lack the updates of the pivots accepted before row k.
        // Applying them now leaves the matrix as a row-by-row elimination would at this point.
        update_below(nb, nfit, k0, k - 1, kend, pivot_rows);
        return false;
      }
      const int inside = nfit - k + 1;  // band columns of row k inside N
      // Must come before the loop below, which overwrites these entries with multipliers that
      // update_below can't use as row values.
      std::copy(rowk, rowk + inside, pivot_rows + std::ptrdiff_t(k - k0) * nfit);
      for (int m = 2; m <= inside; ++m) {
        const double hkm = rowk[m - 1];
        if (hkm == 0.0) continue;
        const double c = hkm / rowk[0];
        // Target rows inside the block are needed as pivots soon and are updated at once; those
        // further down wait for update_below.
        if (k + m - 1 <= kend) {
          double* __restrict rowt = nb + std::ptrdiff_t(k + m - 2) * nfit;
          const double* __restrict from = rowk + (m - 1);
          const int n = inside - m + 1;  // band columns of row k+m-1 inside N
          for (int l = 0; l < n; ++l) rowt[l] = rowt[l] - c * from[l];
        }
        // Stored only after the update, because from[0] is this same entry and must still hold the
        // undivided value. For rows (4, 2) and (3), c = 0.5, the second pivot becomes 3 - 0.5 * 2
        // = 2, and row 1 ends as (4, 0.5).
        rowk[m - 1] = c;
      }
    }
    update_below(nb, nfit, k0, kend, kend, pivot_rows);
  }
  return true;
}

namespace {

// Solves G pairs side by side (independent chains for the back substitution);
// pair g starts at a2 + g·2·nfit.
template <int G>
void solve_group(const double* nb, const Word* tiny, int nfit, double* a2) {
  auto at = [a2, nfit](int g, int i) {
    return a2 + (std::ptrdiff_t(g) * nfit + (i - 1)) * 2;
  };
  // Forward pass: the rows below are updated with the value of row k before its division by the
  // pivot, as the multipliers are already divided. With the reduced rows (4, 0.5) and (2),
  // right-hand side (8, 8) becomes (8, 4) and then (2, 2).
  for (int k = 1; k <= nfit; ++k) {
    const double* rowk = nb + std::ptrdiff_t(k - 1) * nfit;
    Lanes2 ak[G];
    for (int g = 0; g < G; ++g) ak[g] = load2(at(g, k));
    const int inside = nfit - k + 1;
    for (int m = 2; m <= inside; ++m) {
      const double hkm = rowk[m - 1];
      if (hkm == 0.0) continue;
      const Lanes2 h = splat2(hkm);
      for (int g = 0; g < G; ++g)
        store2(at(g, k + m - 1), load2(at(g, k + m - 1)) - h * ak[g]);
    }
    const Lanes2 pivot = splat2(rowk[0]);
    for (int g = 0; g < G; ++g) store2(at(g, k), ak[g] / pivot);
  }
  // Back substitution starts one row above the last, which has no later terms to subtract. The
  // example continues with 2 - 0.5 * 2 = 1, giving the solution (1, 2).
  for (int k = nfit - 1; k >= 1; --k) {
    const double* rowk = nb + std::ptrdiff_t(k - 1) * nfit;
    const int inside = nfit - k + 1;
    Lanes2 ak[G];
    for (int g = 0; g < G; ++g) ak[g] = load2(at(g, k));
    for (int m = 2; m <= inside; ++m) {
      const double hkm = rowk[m - 1];
      if (hkm == 0.0) continue;
      const Lanes2 h = splat2(hkm);
      for (int g = 0; g < G; ++g) ak[g] = ak[g] - h * load2(at(g, k + m - 1));
    }
    for (int g = 0; g < G; ++g) store2(at(g, k), ak[g]);
  }
  // Comes last, so the terms before a flagged one were computed with its solved value and are not
  // adjusted afterwards.
  for (int i = 1; i <= nfit; ++i)
    if (tiny[i - 1] == 1)
      for (int g = 0; g < G; ++g) store2(at(g, i), splat2(0.0));
}

}  // namespace

void solve_pairs(const double* nb, const Word* tiny, int nfit, double* a2, int npairs) {
  constexpr int kGroup = 4;
  int q = 0;
  // Groups of four are taken first and the switch solves the one to three pairs left over: 7 pairs
  // run as 4 and 3. The group size is a template argument, so each case needs its own call.
  for (; q + kGroup <= npairs; q += kGroup)
    solve_group<kGroup>(nb, tiny, nfit, a2 + std::ptrdiff_t(q) * nfit * 2);
  switch (npairs - q) {
    case 3: solve_group<3>(nb, tiny, nfit, a2 + std::ptrdiff_t(q) * nfit * 2); break;
    case 2: solve_group<2>(nb, tiny, nfit, a2 + std::ptrdiff_t(q) * nfit * 2); break;
    case 1: solve_group<1>(nb, tiny, nfit, a2 + std::ptrdiff_t(q) * nfit * 2); break;
    default: break;
  }
}

void store_matrix(const double* nb, const Word* tiny, int nfit, const RealVec& h,
                  const IntVec& ifail) {
  // Transposes from row order to the host's column order: with nfit 3, row 1, band column 2 moves
  // from nb[1] to h(4).
  for (int b = 1; b <= nfit; ++b)
    for (int r = 1; r <= nfit; ++r)
      h.set((b - 1) * nfit + r, nb[std::ptrdiff_t(r - 1) * nfit + (b - 1)]);
  for (int i = 1; i <= nfit; ++i) ifail.set(i, tiny[i - 1]);
}

void store_lane(const double* a2, int lane, int n, const RealVec& out) {
  for (int i = 1; i <= n; ++i) out.set(i, a2[std::ptrdiff_t(i - 1) * 2 + lane]);
}

void build_system(const RealMat& designs, const RealVec& weights, const RealMat& values,
                  int nresp, int ndes, int ndv, int nfit, int kind, FitWorkspace& ws) {
  double* nb = ws.normal.data();
  double* a2 = ws.rhs[kind - 1].data();
  const int npanel = panel_count(nfit), npairs = (nresp + 1) / 2;
  std::fill(nb, nb + std::ptrdiff_t(nfit) * nfit, 0.0);
  std::fill(a2, a2 + std::ptrdiff_t(npairs) * nfit * 2, 0.0);
  for (int d0 = 0; d0 < ndes; d0 += ws.chunk) {
    const int nd = std::min(ws.chunk, ndes - d0);
    chunk_terms(designs, weights, d0, nd, ndv, nfit, kind, ws.panels.data(), ws.wpanels.data());
    for (int P = 0; P < npanel; ++P)
      for (int Q = P; Q < npanel; ++Q)
        normal_block(ws.panels.data(), ws.wpanels.data(), nd, nfit, P, Q, nb);
    for (int q = 0; q < npairs; ++q) {
      const RealVec y0 = values.col(2 * q + 1);
      const RealVec y1 = 2 * q + 2 <= nresp ? values.col(2 * q + 2) : y0;
      rhs_block(ws.panels.data(), weights, y0, y1, d0, nd, nfit,
                a2 + std::ptrdiff_t(q) * nfit * 2);
    }
  }
}

bool prepare_system(const RealMat& designs, const RealVec& weights, const RealMat& values,
                    int nresp, int ndes, int ndv, int nfit, int kind, double pivmin,
                    FitWorkspace& ws) {
  build_system(designs, weights, values, nresp, ndes, ndv, nfit, kind, ws);
  flag_tiny_diagonal(ws.normal.data(), nfit, ws.tiny.data());
  return reduce_normal(ws.normal.data(), nfit, pivmin, ws.pivot_rows.data());
}

void fitrsp(const RealVec& weights, const RealVec& y, const RealMat& designs, const RealVec& a,
            const RealVec& h, const IntVec& ifail, int kind, int ndes, int ndv, int nfit,
            double pivmin, int& restart, int iunit, InstanceId id, FitWorkspace& ws) {
  check_term_limits(ndv, ndes, nfit, iunit, id);
  restart = 0;
  const RealMat values(y.data(), y.size(), 1);
  const bool reduced =
      prepare_system(designs, weights, values, 1, ndes, ndv, nfit, kind, pivmin, ws);
  double* a2 = ws.rhs[kind - 1].data();
  if (reduced) solve_pairs(ws.normal.data(), ws.tiny.data(), nfit, a2, 1);
  else restart = 1;
  store_lane(a2, 0, nfit, a);
  store_matrix(ws.normal.data(), ws.tiny.data(), nfit, h, ifail);
}

namespace {

struct WorkspaceSizes {
  std::size_t panel, pivot, normal, tiny, rhs;  // entries of each buffer
  int chunk;
};

WorkspaceSizes workspace_sizes(int ncoeff, int maxdes, int nresp) {
  const std::size_t n = std::size_t(std::max(ncoeff, 0));
  const std::size_t padded = std::size_t(panel_count(int(n))) * kPanel;
  const int chunk = std::max(1, std::min(kChunk, maxdes));
  const std::size_t pairs = std::size_t((std::max(nresp, 1) + 1) / 2);
  return {padded * std::size_t(chunk), std::size_t(kReduceBlock) * n, n * n, n, 2 * n * pairs,
          chunk};
}

}  // namespace

// Fresh buffers of exactly the sizes asked for: a run holds what its own
// sizes need, not what a larger run of the instance once needed.
void FitWorkspace::size_for(int ncoeff, int maxdes, int nresp) {
  const WorkspaceSizes z = workspace_sizes(ncoeff, maxdes, nresp);
  chunk = z.chunk;
  panels = std::vector<double>(z.panel, 0.0);
  wpanels = std::vector<double>(z.panel, 0.0);
  pivot_rows = std::vector<double>(z.pivot, 0.0);
  normal = std::vector<double>(z.normal, 0.0);
  tiny = std::vector<Word>(z.tiny, 0);
  for (auto& r : rhs) r = std::vector<double>(z.rhs, 0.0);
}

std::size_t FitWorkspace::bytes_for(int ncoeff, int maxdes, int nresp) {
  const WorkspaceSizes z = workspace_sizes(ncoeff, maxdes, nresp);
  return sizeof(double) * (2 * z.panel + z.pivot + z.normal + 2 * z.rhs) + sizeof(Word) * z.tiny;
}

std::size_t FitWorkspace::bytes_held() const {
  std::size_t b = sizeof(double) * (panels.capacity() + wpanels.capacity() +
                                    pivot_rows.capacity() + normal.capacity());
  for (const auto& r : rhs) b += sizeof(double) * r.capacity();
  return b + sizeof(Word) * tiny.capacity();
}

}  // namespace saopt::approx
