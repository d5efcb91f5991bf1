#include "approx/fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "approx/indexing.h"
#include "approx/terms.h"

namespace saopt::approx {

namespace {

inline constexpr double kDiagonalTolerance = 1e-8;

// Rows c0..c0+kStripRows-1 of the normal matrix, columns c0..nfit: s_k[r-c0]
// accumulates φ_c·w·φ_r for c = c0+k (entries with r < c are not used).
void accumulate_strip(const double* phi, const RealVec& weights, int ndes, int nfit, int c0,
                      double* strip) {
  const int width = nfit - c0 + 1;
  double* __restrict s0 = strip;
  double* __restrict s1 = strip + width;
  double* __restrict s2 = strip + 2 * width;
  double* __restrict s3 = strip + 3 * width;
  for (int d = 1; d <= ndes; ++d) {
    const double* __restrict row = phi + std::ptrdiff_t(d - 1) * nfit + (c0 - 1);
    const double w = weights(d);
    const double t0 = row[0] * w;
    const double t1 = row[1] * w;
    const double t2 = row[2] * w;
    const double t3 = row[3] * w;
    for (int r = 0; r < width; ++r) {
      const double p = row[r];
      s0[r] += t0 * p;
      s1[r] += t1 * p;
      s2[r] += t2 * p;
      s3[r] += t3 * p;
    }
  }
}

void accumulate_row(const double* phi, const RealVec& weights, int ndes, int nfit, int c,
                    double* strip) {
  const int width = nfit - c + 1;
  double* __restrict s = strip;
  for (int d = 1; d <= ndes; ++d) {
    const double* __restrict row = phi + std::ptrdiff_t(d - 1) * nfit + (c - 1);
    const double t = row[0] * weights(d);
    for (int r = 0; r < width; ++r) s[r] += t * row[r];
  }
}

}  // namespace

void check_term_limits(int ndv, int ndes, int nfit, int iunit, InstanceId id) {
  int p = 0, q = 0;
  // The right-hand side evaluates every term before the matrix is built.
  if (ndes >= 1 && nfit > ndv + 1) index2(nfit - ndv - 1, ndv, p, q, iunit, id);
  const long long last = (long long)nfit * (nfit + 1) / 2;
  if (nfit >= 1) index1(int(std::min<long long>(last, INT_MAX)), p, q, iunit, id);
}

void design_terms(const RealMat& designs, int ndes, int ndv, int nfit, int kind, double* phi) {
  for (int d = 1; d <= ndes; ++d)
    term_values(designs.col(d), ndv, nfit, kind, phi + std::ptrdiff_t(d - 1) * nfit);
}

void build_normal(const double* phi, const RealVec& weights, int ndes, int nfit, double* nb,
                  double* strip) {
  std::fill(nb, nb + std::ptrdiff_t(nfit) * nfit, 0.0);
  for (int c0 = 1; c0 <= nfit; c0 += kStripRows) {
    const int width = nfit - c0 + 1;
    const int rows = std::min(kStripRows, width);
    std::fill(strip, strip + std::ptrdiff_t(kStripRows) * width, 0.0);
    if (rows == kStripRows) {
      accumulate_strip(phi, weights, ndes, nfit, c0, strip);
    } else {
      for (int k = 0; k < rows; ++k)
        accumulate_row(phi, weights, ndes, nfit, c0 + k, strip + std::ptrdiff_t(k) * width + k);
    }
    for (int k = 0; k < rows; ++k) {
      const int c = c0 + k;
      std::memcpy(nb + std::ptrdiff_t(c - 1) * nfit, strip + std::ptrdiff_t(k) * width + k,
                  sizeof(double) * std::size_t(width - k));
    }
  }
}

void flag_tiny_diagonal(double* nb, int nfit, Word* tiny) {
  double sum = 0.0;
  for (int i = 0; i < nfit; ++i) sum = sum + std::fabs(nb[std::ptrdiff_t(i) * nfit]);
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
bool reduce_normal(double* nb, int nfit, double pivmin) {
  for (int k = 1; k <= nfit; ++k) {
    double* __restrict rowk = nb + std::ptrdiff_t(k - 1) * nfit;
    if (std::fabs(rowk[0]) <= pivmin) return false;
    const int inside = nfit - k + 1;  // band columns of row k inside N
    for (int m = 2; m <= inside; ++m) {
      const double hkm = rowk[m - 1];
      if (hkm == 0.0) continue;
      const double c = hkm / rowk[0];
      double* __restrict rowt = nb + std::ptrdiff_t(k + m - 2) * nfit;
      const int n = inside - m + 1;  // band columns of row k+m-1 inside N
      const double* __restrict src = rowk + (m - 1);
      for (int l = 0; l < n; ++l) rowt[l] = rowt[l] - c * src[l];
      rowk[m - 1] = c;
    }
  }
  return true;
}

void build_rhs(const double* phi, const RealVec& weights, const RealVec& y, int ndes, int nfit,
               double* a) {
  double* __restrict out = a;
  std::fill(out, out + nfit, 0.0);
  for (int d = 1; d <= ndes; ++d) {
    const double* __restrict row = phi + std::ptrdiff_t(d - 1) * nfit;
    const double t = weights(d) * y(d);
    for (int i = 0; i < nfit; ++i) out[i] += t * row[i];
  }
}

void solve_reduced(const double* nb, const Word* tiny, int nfit, double* a) {
  for (int k = 1; k <= nfit; ++k) {
    const double* rowk = nb + std::ptrdiff_t(k - 1) * nfit;
    const double ak = a[k - 1];
    const int inside = nfit - k + 1;
    for (int m = 2; m <= inside; ++m) {
      const double hkm = rowk[m - 1];
      if (hkm != 0.0) a[k + m - 2] = a[k + m - 2] - hkm * ak;
    }
    a[k - 1] = a[k - 1] / rowk[0];
  }
  for (int k = nfit - 1; k >= 1; --k) {
    const double* rowk = nb + std::ptrdiff_t(k - 1) * nfit;
    const int inside = nfit - k + 1;
    double ak = a[k - 1];
    for (int m = 2; m <= inside; ++m) {
      const double hkm = rowk[m - 1];
      if (hkm != 0.0) ak = ak - hkm * a[k + m - 2];
    }
    a[k - 1] = ak;
  }
  for (int i = 0; i < nfit; ++i)
    if (tiny[i] == 1) a[i] = 0.0;
}

void store_matrix(const double* nb, const Word* tiny, int nfit, const RealVec& h,
                  const IntVec& ifail) {
  for (int b = 1; b <= nfit; ++b)
    for (int r = 1; r <= nfit; ++r)
      h.set((b - 1) * nfit + r, nb[std::ptrdiff_t(r - 1) * nfit + (b - 1)]);
  for (int i = 1; i <= nfit; ++i) ifail.set(i, tiny[i - 1]);
}

void store_coefficients(const double* a, int n, const RealVec& out) {
  for (int i = 1; i <= n; ++i) out.set(i, a[i - 1]);
}

bool prepare_normal(const RealMat& designs, const RealVec& weights, int ndes, int ndv, int nfit,
                    int kind, double pivmin, FitWorkspace& ws) {
  double* nb = ws.normal[kind - 1].data();
  design_terms(designs, ndes, ndv, nfit, kind, ws.phi.data());
  build_normal(ws.phi.data(), weights, ndes, nfit, nb, ws.strip.data());
  flag_tiny_diagonal(nb, nfit, ws.tiny[kind - 1].data());
  return reduce_normal(nb, nfit, pivmin);
}

void fitrsp(const RealVec& weights, const RealVec& y, const RealMat& designs, const RealVec& a,
            const RealVec& h, const IntVec& ifail, int kind, int ndes, int ndv, int nfit,
            double pivmin, int& restart, int iunit, InstanceId id, FitWorkspace& ws) {
  check_term_limits(ndv, ndes, nfit, iunit, id);
  restart = 0;
  const bool reduced = prepare_normal(designs, weights, ndes, ndv, nfit, kind, pivmin, ws);
  double* coef = ws.rhs[kind - 1].data();
  build_rhs(ws.phi.data(), weights, y, ndes, nfit, coef);
  if (reduced) solve_reduced(ws.normal[kind - 1].data(), ws.tiny[kind - 1].data(), nfit, coef);
  else restart = 1;
  store_coefficients(coef, nfit, a);
  store_matrix(ws.normal[kind - 1].data(), ws.tiny[kind - 1].data(), nfit, h, ifail);
}

void FitWorkspace::size_for(int /*ndv*/, int ncoeff_, int maxdes_, int nresp_) {
  ncoeff = ncoeff_;
  maxdes = maxdes_;
  nresp = nresp_;
  const std::size_t n = std::size_t(ncoeff_ > 0 ? ncoeff_ : 0);
  const std::size_t d = std::size_t(maxdes_ > 0 ? maxdes_ : 0);
  const std::size_t r = std::size_t(nresp_ > 0 ? nresp_ : 0);
  phi.assign(n * d, 0.0);
  for (int k = 0; k < 2; ++k) {
    normal[k].assign(n * n, 0.0);
    tiny[k].assign(n, 0);
    rhs[k].assign(n * r, 0.0);
  }
  strip.assign(std::size_t(kStripRows) * n, 0.0);
}

}  // namespace saopt::approx
