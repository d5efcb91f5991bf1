#include "conmin/dirlp.h"

namespace saopt::conmin {

void dirlp(int m, int& NER, RealVec CWORK, IntVec MWORK, RealMat B) {
  NER = 1;
  const double eps = -1.0E-4;  // a usable pivot B(k,k) is at most eps
  double cbmin = 0.0;
  for (int k = 1; k <= m; ++k) {
    const double bkk = B(k, k);
    if (bkk < -1.0E-6) {
      const double r = CWORK(k) / bkk;
      if (r > cbmin) cbmin = r;
    }
    MWORK(k) = 0;
  }
  cbmin = cbmin * 1.0E-6;
  if (cbmin < 1.0E-10) cbmin = 1.0E-10;
  const int limit = 5 * m;
  int pivots = 0;
  for (;;) {
    ++pivots;
    if (pivots > limit) return;
    double cbmax = 0.9 * cbmin;
    int p = 0;
    for (int k = 1; k <= m; ++k) {
      const double ck = CWORK(k);
      const double bkk = B(k, k);
      if (ck > 0.0 || bkk > eps) continue;
      const double r = ck / bkk;
      if (r > cbmax) {
        cbmax = r;
        p = k;
      }
    }
    if (cbmax < cbmin || p == 0) break;

    // Exchange p between the two halves of the bookkeeping.
    const int jj = MWORK(p) != 0 ? p : p + m;
    const int kk = jj + m > 2 * m ? jj - m : jj + m;
    MWORK(kk) = p;
    MWORK(jj) = 0;

    const double bb = 1.0 / B(p, p);
    for (int l = 1; l <= m; ++l) B(p, l) *= bb;
    CWORK(p) = cbmax;
    B(p, p) = bb;
    for (int i = 1; i <= m; ++i) {
      if (i == p) continue;
      const double b = B(i, p);
      B(i, p) = 0.0;
      for (int l = 1; l <= m; ++l) B(i, l) -= b * B(p, l);
      CWORK(i) -= b * cbmax;
    }
  }
  NER = 0;
  // Column 1 of B holds c while u is read off the basis.
  for (int k = 1; k <= m; ++k) B(k, 1) = CWORK(k);
  for (int k = 1; k <= m; ++k) {
    const int basis = MWORK(k);
    double u = basis > 0 ? B.get(basis, 1) : 0.0;
    if (u < 0.0) u = 0.0;
    CWORK(k) = u;
  }
}

}  // namespace saopt::conmin
