#!/usr/bin/python3
"""Equality-constrained problems: saopt against scipy's SLSQP and trust-constr.

Hock-Schittkowski problems with equality constraints (W. Hock, K.
Schittkowski, Test Examples for Nonlinear Programming Codes, 1981) and the
constrained Rosenbrock example of scipy's tutorial, each from its published
start, through saopt.minimize and scipy.optimize.minimize with the same
constraint dicts. A run is solved when every equality holds within 1e-4 (in
the constraint's own units), every inequality and bound within 1e-4, and
f <= f* + 1e-4 max(1, |f*|).

    /usr/bin/python3 bench/equality_bench.py   # SAOPT_SOLVER_LIBRARY=... as for the binding
"""

import math
import os
import sys
import warnings

import numpy as np
from scipy.optimize import minimize as scipy_minimize, rosen

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import saopt  # noqa: E402

TOL = 1e-4
BUDGET = 2000


def eq(fun):
    return {"type": "eq", "fun": fun}


def ineq(fun):
    return {"type": "ineq", "fun": fun}


# name, f, x0, constraints, bounds, f*
PROBLEMS = [
    ("hs6", lambda x: (1 - x[0]) ** 2, [-1.2, 1.0],
     [eq(lambda x: 10 * (x[1] - x[0] ** 2))], None, 0.0),
    ("hs7", lambda x: math.log(1 + x[0] ** 2) - x[1], [2.0, 2.0],
     [eq(lambda x: (1 + x[0] ** 2) ** 2 + x[1] ** 2 - 4)], None, -math.sqrt(3.0)),
    ("hs26", lambda x: (x[0] - x[1]) ** 2 + (x[1] - x[2]) ** 4, [-2.6, 2.0, 2.0],
     [eq(lambda x: (1 + x[1] ** 2) * x[0] + x[2] ** 4 - 3)], None, 0.0),
    ("hs27", lambda x: 0.01 * (x[0] - 1) ** 2 + (x[1] - x[0] ** 2) ** 2, [2.0, 2.0, 2.0],
     [eq(lambda x: x[0] + x[2] ** 2 + 1)], None, 0.04),
    ("hs28", lambda x: (x[0] + x[1]) ** 2 + (x[1] + x[2]) ** 2, [-4.0, 1.0, 1.0],
     [eq(lambda x: x[0] + 2 * x[1] + 3 * x[2] - 1)], None, 0.0),
    ("hs39", lambda x: -x[0], [2.0, 2.0, 2.0, 2.0],
     [eq(lambda x: x[1] - x[0] ** 3 - x[2] ** 2), eq(lambda x: x[0] ** 2 - x[1] - x[3] ** 2)],
     None, -1.0),
    ("hs40", lambda x: -x[0] * x[1] * x[2] * x[3], [0.8] * 4,
     [eq(lambda x: x[0] ** 3 + x[1] ** 2 - 1), eq(lambda x: x[0] ** 2 * x[3] - x[2]),
      eq(lambda x: x[3] ** 2 - x[1])], None, -0.25),
    ("hs48", lambda x: (x[0] - 1) ** 2 + (x[1] - x[2]) ** 2 + (x[3] - x[4]) ** 2,
     [3.0, 5.0, -3.0, 2.0, -2.0],
     [eq(lambda x: sum(x) - 5), eq(lambda x: x[2] - 2 * (x[3] + x[4]) + 3)], None, 0.0),
    ("hs71", lambda x: x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2], [1.0, 5.0, 5.0, 1.0],
     [ineq(lambda x: x[0] * x[1] * x[2] * x[3] - 25), eq(lambda x: sum(v * v for v in x) - 40)],
     [(1.0, 5.0)] * 4, 17.0140173),
    # scipy's tutorial: Rosenbrock with linear, nonlinear and an equality constraint.
    ("tutorial", rosen, [0.5, 0.0],
     [ineq(lambda x: 1 - x[0] - 2 * x[1]), ineq(lambda x: 1 - x[0] ** 2 - x[1]),
      ineq(lambda x: 1 - x[0] ** 2 + x[1]), eq(lambda x: 2 * x[0] + x[1] - 1)],
     [(0.0, 1.0), (-0.5, 2.0)], 0.342717574),
]


def solved(x, f, cons, bounds, fstar):
    x = np.asarray(x, dtype=float)
    for c in cons:
        v = np.atleast_1d(c["fun"](x))
        if c["type"] == "eq" and np.max(np.abs(v)) > TOL:
            return False
        if c["type"] == "ineq" and np.min(v) < -TOL:
            return False
    if bounds is not None:
        for v, (lo, hi) in zip(x, bounds):
            if v < lo - TOL or v > hi + TOL:
                return False
    return f <= fstar + TOL * max(1.0, abs(fstar))


def run(method, name, f, x0, cons, bounds):
    calls = [0]

    def counted(x):
        calls[0] += 1
        return f(x)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if method == "saopt":
            res = saopt.minimize(counted, x0, bounds=bounds, constraints=cons,
                                 options={"maxfev": int(os.environ.get("EQ_BUDGET", BUDGET))})
            return res.x, res.fun, bool(res.success), res.nfev
        res = scipy_minimize(counted, x0, method=method, bounds=bounds, constraints=cons,
                             options={"maxiter": BUDGET})
        return res.x, float(f(res.x)), bool(res.success), calls[0]


def main():
    methods = ["saopt", "SLSQP", "trust-constr"]
    totals = {m: [0, 0, 0] for m in methods}  # solved, false successes, unconfirmed optima
    print(f"{'problem':10} " + " ".join(f"{m:>26}" for m in methods))
    for name, f, x0, cons, bounds, fstar in PROBLEMS:
        cells = []
        for m in methods:
            x, fx, ok, n = run(m, name, f, x0, cons, bounds)
            good = solved(x, fx, cons, bounds, fstar)
            totals[m][0] += good
            totals[m][1] += ok and not good
            totals[m][2] += good and not ok
            mark = ("yes" if good else "no") + ("/said" if ok else "/not")
            cells.append(f"{mark:>9} {fx:>10.6g} {n:>5}")
        print(f"{name:10} " + " ".join(f"{c:>26}" for c in cells))
    print()
    for m in methods:
        s, fs, un = totals[m]
        print(f"{m:13} solved {s}/{len(PROBLEMS)}, false successes {fs}, solved but not said {un}")


if __name__ == "__main__":
    main()
