#!/usr/bin/env python3
"""Analyses needed by saopt.minimize, scipy's COBYLA and SLSQP on test problems.

For every problem with a published optimum f*, each method runs from the same
start design, and every analysis (one design: the objective and all the
constraints at once) is recorded in order. An analysis is counted once per
distinct design, however many of its values a method asks for, so the
finite-difference gradients of SLSQP count as the analyses they need. The
table shows the number of the first analysis that is feasible (every
constraint within 1e-4 of its bound, relative to the bound's magnitude when
it exceeds 1) and has |f - f*| <= 1e-3 |f*| (1e-3 when f* = 0), or "-" when
the method never got there, whether the method claimed success (and did so
falsely, without getting there), and the median ratio of saopt's count to
COBYLA's over the problems both solved. saopt runs with the solver's
defaults, maxviol at the feasibility tolerance and a budget of 500 analyses.

    SAOPT_SOLVER_LIBRARY=build/native/src/solver/libsaopt_solver.so \
        python3 bench/compare_scipy.py
"""

import math
import os
import statistics
import sys

import numpy as np
from scipy.optimize import NonlinearConstraint
from scipy.optimize import minimize as scipy_minimize

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import saopt  # noqa: E402
import test_problems  # noqa: E402

ACCURACY = 1e-3
FEASIBILITY = 1e-4


class Problem:
    """A row of the tests' table of problems (tests/support/test_problems.c)
    in a box and from a start of this comparison's own: analyse(x) ->
    (f, [c_1..c_m]); each c_i bounded by (kind, bound)."""

    def __init__(self, name, x0, bounds):
        row = test_problems.problem(name)
        self.name, self.analyse, self.x0, self.bounds = row.title, row.objective_and_constraints, \
            x0, bounds
        self.sides = [("upper" if k == test_problems.UPPER else "lower", b)
                      for k, b in zip(row.kinds, row.bounds)]
        self.fstar, self.source = row.fopt, row.reference


PROBLEMS = [
    Problem("three_bar_truss", [0.5, 0.5], [(0.1, 1.0)] * 2),
    Problem("rosen_suzuki", [1.0, 1.0, 1.0, 0.0], [(-3.0, 3.0)] * 4),
    Problem("spring", [0.1, 0.5, 10.0], [(0.05, 2.0), (0.25, 1.3), (2.0, 15.0)]),
    Problem("hs21", [10.0, -1.0], [(2.0, 50.0), (-50.0, 50.0)]),
    Problem("hs35", [0.5, 0.5, 0.5], [(0.0, 3.0)] * 3),
    Problem("hs100", [1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0], [(-5.0, 5.0)] * 7),
    Problem("rosenbrock", [-1.2, 1.0], [(-2.0, 2.0)] * 2),
]


class Recorder:
    """Analyses designs once each and remembers them in order."""

    def __init__(self, problem):
        self.problem, self.memo, self.trace = problem, {}, []

    def __call__(self, x):
        key = tuple(float(v) for v in x)
        if key not in self.memo:
            with np.errstate(all="ignore"):
                try:
                    f, c = self.problem.analyse(np.array(key))
                except (ZeroDivisionError, OverflowError, ValueError):
                    f, c = math.nan, [math.nan] * len(self.problem.sides)
            self.memo[key] = (float(f), [float(v) for v in c])
            self.trace.append((key, self.memo[key]))
        return self.memo[key]

    def reached(self):
        """Number of the first analysis that is feasible and accurate, or None."""
        p = self.problem
        tol = ACCURACY * (abs(p.fstar) if p.fstar != 0.0 else 1.0)
        for n, (x, (f, c)) in enumerate(self.trace, start=1):
            if not math.isfinite(f) or abs(f - p.fstar) > tol:
                continue
            if any(not lo <= xi <= hi for xi, (lo, hi) in zip(x, p.bounds)):
                continue
            if all(feasible(v, kind, b) for v, (kind, b) in zip(c, p.sides)):
                return n
        return None


def feasible(value, kind, bound):
    tol = FEASIBILITY * max(1.0, abs(bound))
    if not math.isfinite(value):
        return False
    return value <= bound + tol if kind == "upper" else value >= bound - tol


def scipy_constraints(problem, rec, with_bounds):
    cons = []
    for i, (kind, b) in enumerate(problem.sides):
        sign = 1.0 if kind == "lower" else -1.0
        cons.append({"type": "ineq",
                     "fun": (lambda i, s, b: lambda x: s * (rec(x)[1][i] - b))(i, sign, b)})
    if with_bounds:  # COBYLA takes the bounds as constraints
        for j, (lo, hi) in enumerate(problem.bounds):
            cons.append({"type": "ineq", "fun": (lambda j, lo: lambda x: x[j] - lo)(j, lo)})
            cons.append({"type": "ineq", "fun": (lambda j, hi: lambda x: hi - x[j])(j, hi)})
    return cons


def run_saopt(problem):
    rec = Recorder(problem)
    lb = [b if k == "lower" else -np.inf for k, b in problem.sides]
    ub = [b if k == "upper" else np.inf for k, b in problem.sides]
    if problem.sides:  # one analysis gives the objective and every constraint
        fun, cons = rec, [NonlinearConstraint(None, lb, ub)]
    else:
        fun, cons = (lambda x: rec(x)[0]), []
    res = saopt.minimize(fun, problem.x0, bounds=problem.bounds, constraints=cons,
                         options={"maxviol": FEASIBILITY, "maxfev": 500})
    return rec, res.success


def run_cobyla(problem):
    rec = Recorder(problem)
    res = scipy_minimize(lambda x: rec(x)[0], problem.x0, method="COBYLA",
                         constraints=scipy_constraints(problem, rec, True),
                         options={"maxiter": 3000, "tol": 1e-8})
    return rec, res.success


def run_slsqp(problem):
    rec = Recorder(problem)
    res = scipy_minimize(lambda x: rec(x)[0], problem.x0, method="SLSQP",
                         bounds=problem.bounds, constraints=scipy_constraints(problem, rec, False),
                         options={"maxiter": 500, "ftol": 1e-12})
    return rec, res.success


def main():
    methods = [("saopt", run_saopt), ("COBYLA", run_cobyla), ("SLSQP", run_slsqp)]
    rows = []
    for p in PROBLEMS:
        counts = {}
        for name, run in methods:
            rec, success = run(p)
            counts[name] = (rec.reached(), len(rec.trace), success)
        rows.append((p, counts))

    def cell(c):
        claim = ("!" if c[0] is None else "+") if c[2] else " "
        return f"{c[0] if c[0] is not None else '-':>6} /{c[1]:>5}{claim}"

    print(f"analyses to a feasible design within {ACCURACY:g} of the optimum "
          f"(first such analysis / analyses in the whole run; + success claimed, "
          f"! success claimed falsely)\n")
    print(f"{'problem':<27}{'n':>3}{'m':>3}  {'f*':>12}  " +
          "".join(f"{name:>14}" for name, _ in methods))
    for p, counts in rows:
        print(f"{p.name:<27}{len(p.x0):>3}{len(p.sides):>3}  {p.fstar:>12.7g}  " +
              "".join(f"{cell(counts[name]):>14}" for name, _ in methods))
    print()
    for name in ("saopt", "SLSQP"):
        ratios = [c[name][0] / c["COBYLA"][0] for _, c in rows
                  if c[name][0] is not None and c["COBYLA"][0] is not None]
        if ratios:
            print(f"median ratio {name} / COBYLA: {statistics.median(ratios):.2f} "
                  f"over {len(ratios)} problems solved by both")
        else:
            print(f"median ratio {name} / COBYLA: no problem solved by both")
    for name, _ in methods:
        solved = sum(c[name][0] is not None for _, c in rows)
        false = sum(c[name][0] is None and c[name][2] for _, c in rows)
        print(f"{name}: solved {solved} of {len(rows)}, false successes {false}")


if __name__ == "__main__":
    main()
