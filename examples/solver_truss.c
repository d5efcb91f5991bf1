/*
 * Example host of the solver layer: the three-bar truss of three_bar_truss.c
 * (published optimum weight 263.8958 at A1 = 0.78868, A2 = 0.40825 cm^2),
 * solved through saopt_solver.h. The loop is all a host writes.
 */
#include <math.h>
#include <stdio.h>

#include "saopt_solver.h"

static void analyse(const double *a, double *resp) {
  const double s2 = sqrt(2.0), den = s2 * a[0] * a[0] + 2.0 * a[0] * a[1];
  resp[0] = 2.0 * (s2 * a[0] + a[1]) / den; /* bar stresses, at most 2 */
  resp[1] = 2.0 * a[1] / den;
  resp[2] = 2.0 / (a[0] + s2 * a[1]);
  resp[3] = (2.0 * s2 * a[0] + a[1]) * 100.0; /* weight */
}

int main(void) {
  const double x0[2] = {0.5, 0.5}, lo[2] = {0.1, 0.1}, hi[2] = {1.0, 1.0};
  double x[2], resp[4];
  int i, id, ok;
  saopt_solver *s = saopt_solver_new(2, 3, 0);

  saopt_solver_set_variables(s, x0, lo, hi);
  for (i = 0; i < 3; ++i) saopt_solver_set_constraint(s, i, SAOPT_SOLVER_UPPER, 2.0, 0.0);
  while (saopt_solver_ask(s, x, &id) == SAOPT_SOLVER_ANALYSE) {
    analyse(x, resp);
    saopt_solver_tell(s, id, resp);
  }
  if (*saopt_solver_error(s)) fprintf(stderr, "%s\n", saopt_solver_error(s));

  saopt_solver_best(s, x, resp);
  printf("%s\n", saopt_solver_message(s));
  printf("weight %.4f at A1 = %.5f, A2 = %.5f after %d analyses\n", resp[3], x[0], x[1],
         saopt_solver_info(s, SAOPT_SOLVER_INFO_ANALYSES));
  ok = saopt_solver_success(s);
  saopt_solver_free(s);
  return ok ? 0 : 1;
}
