/*
 * Example host: the three-bar truss.
 *
 * Minimise the weight of a symmetric three-bar truss under a single load,
 * subject to the stresses in its bars. The problem is Schmit's (1960) classic,
 * in the form used by Ray and Saini, "Engineering design optimization using a
 * swarm with an intelligent information sharing among individuals",
 * Engineering Optimization 33 (2001): bar length L = 100 cm, load P = 2 kN/cm^2,
 * allowable stress 2 kN/cm^2; published optimum weight 263.8958 at cross
 * sections A1 = 0.78868, A2 = 0.40825 cm^2.
 *
 * The host owns the analysis (three stresses and the weight); the engine
 * decides which design to analyse next.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "saopt.h"

#define NDV 2
#define NCON 3
#define NRESP (NCON + 1)

static const double kLength = 100.0, kLoad = 2.0, kAllowable = 2.0;

/* One analysis: constraint responses (the bar stresses) first, then the objective. */
static void analyse(const double *a, double *resp) {
  const double s2 = sqrt(2.0);
  const double den = s2 * a[0] * a[0] + 2.0 * a[0] * a[1];
  resp[0] = kLoad * (s2 * a[0] + a[1]) / den; /* stress in bar 1 */
  resp[1] = kLoad * a[1] / den;                /* stress in bar 2 */
  resp[2] = kLoad / (a[0] + s2 * a[1]);        /* stress in bar 3 */
  resp[3] = (2.0 * s2 * a[0] + a[1]) * kLength;
}

int main(void) {
  double maxviol = 0.001, relconv = 1e-4, absconv = 1e-4, initstep = 0.0;
  int maxdes = 40, ndv = NDV, ncon = NCON, nsys = 0, nbytes = 0;
  int lenwork, isense = 0, nrst = 0, unused = 0, istat = 0, ifailed = 0, iprint = 1;
  int ctype[NRESP] = {1, 1, 1, 0};
  double x[NDV] = {0.5, 0.5}, xlow[NDV] = {0.1, 0.1}, xupp[NDV] = {1.0, 1.0};
  double bound[NCON] = {kAllowable, kAllowable, kAllowable};
  double target[1] = {0.0}, xrst[1] = {0.0}, rrst[1] = {0.0};
  double resp[NRESP], best[NDV] = {0.0, 0.0}, best_weight = 0.0;
  int analyses = 0, have_best = 0, i, *work;

#ifdef _WIN32
  /* Lines end in "\n" alone, as on every other system. */
  _setmode(_fileno(stdout), _O_BINARY);
#endif

  SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                            &nbytes);
  lenwork = nbytes / 4;
  work = (int *)malloc((size_t)lenwork * sizeof(int));
  if (work == NULL) return 1;
  SV_init_routine(work, &lenwork, &isense, x, xlow, xupp, bound, ctype, target, xrst, rrst, &ndv,
                  &ncon, &nsys, &nrst);

  while (istat == 0) {
    analyse(x, resp);
    ++analyses;
    /* Keep the lightest design whose stresses are within the allowable (plus the tolerance). */
    if (resp[0] <= kAllowable * (1.0 + maxviol) && resp[1] <= kAllowable * (1.0 + maxviol) &&
        resp[2] <= kAllowable * (1.0 + maxviol) && (!have_best || resp[3] < best_weight)) {
      have_best = 1;
      best_weight = resp[3];
      for (i = 0; i < NDV; ++i) best[i] = x[i];
    }
    SV_do_optimization(work, &unused, &isense, x, xlow, xupp, bound, ctype, target, &ndv, &ncon,
                       &nsys, resp, &istat, &ifailed, &iprint);
  }

  printf("three-bar truss: status %d, best design A1 = %.5f A2 = %.5f, weight %.4f, %d analyses\n",
         istat, best[0], best[1], best_weight, analyses);
  free(work);
  return have_best ? 0 : 1;
}
