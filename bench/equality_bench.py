#!/usr/bin/python3
"""Equality-constrained problems: saopt against scipy's SLSQP and trust-constr.

The problems are the rows of the tests' table of problems
(tests/support/test_problems.c, read from its shared library through ctypes:
build the tests first) that have an equality among their constraints:
Hock-Schittkowski problems with equalities (W. Hock, K. Schittkowski, Test
Examples for Nonlinear Programming Codes, 1981), some beside inequalities and
bounds, and the equality-constrained problems of scipy's tutorial and tests.
Each runs from its start, within the table's bounds, through saopt.minimize
and scipy.optimize.minimize with the same constraint dicts: a response c with
bound b is 'eq' c - b, 'ineq' b - c (bounded above) or c - b (below).

Analyses are distinct designs: every method evaluates through one cache keyed
on the design's bytes, so the objective and the constraints at one design are
one analysis. A run is solved when every equality holds within 1e-4 and every
inequality and bound within 1e-4, each in its own units, and f is within
1e-4 max(1, |f*|) of f* or better.

    /usr/bin/python3 bench/equality_bench.py [--problems hs26,hs47] [--budget N]
        [--report hs26 [--iprint 1]]   # saopt's solver lines of those runs (and the engine's)
    SAOPT_SOLVER_LIBRARY=... as for the binding
"""

import argparse
import math
import os
import statistics
import sys
import warnings

import numpy as np
from scipy.optimize import minimize as scipy_minimize

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import saopt  # noqa: E402
import test_problems  # noqa: E402

TOL = 1e-4
BUDGET = 2000
METHODS = ["saopt", "SLSQP", "trust-constr"]


def equality_rows():
    return [p for p in test_problems.problems() if test_problems.EQUAL in p.kinds]


class Cache:
    """The row's analysis, once per distinct design."""

    def __init__(self, row):
        self.row, self.memo = row, {}

    def __call__(self, x):
        x = np.asarray(x, dtype=float)
        key = x.tobytes()
        if key not in self.memo:
            self.memo[key] = self.row.analyse(x)
        return self.memo[key]

    @property
    def analyses(self):
        return len(self.memo)


def constraint_values(row, r):
    """(equality residuals c - b, inequality values >= 0) of responses r."""
    eqs, ineqs = [], []
    for k, (kind, b) in enumerate(zip(row.kinds, row.bounds)):
        if kind == test_problems.EQUAL:
            eqs.append(r[k] - b)
        else:
            ineqs.append(b - r[k] if kind == test_problems.UPPER else r[k] - b)
    return eqs, ineqs


def scipy_form(row, cache):
    """(f to minimise, constraint dicts, bounds): a maximised objective negated."""
    sign = -1.0 if row.isense else 1.0

    def f(x):
        return sign * cache(x)[row.ncon]

    cons = []
    if any(k == test_problems.EQUAL for k in row.kinds):
        cons.append({"type": "eq", "fun": lambda x: np.array(constraint_values(row, cache(x))[0])})
    if any(k != test_problems.EQUAL for k in row.kinds):
        cons.append({"type": "ineq",
                     "fun": lambda x: np.array(constraint_values(row, cache(x))[1])})
    return f, cons, list(zip(row.lower, row.upper))


def solved(row, x):
    r = row.analyse(x)
    eqs, ineqs = constraint_values(row, r)
    if any(abs(h) > TOL for h in eqs) or any(g < -TOL for g in ineqs):
        return False
    if any(v < lo - TOL or v > hi + TOL for v, lo, hi in zip(x, row.lower, row.upper)):
        return False
    f, slack = r[row.ncon], TOL * max(1.0, abs(row.fopt))
    return f >= row.fopt - slack if row.isense else f <= row.fopt + slack


def run(method, row, budget, iprint):
    """(x, f, success flag, analyses, message, saopt's report lines when iprint is not None)."""
    cache = Cache(row)
    f, cons, bounds = scipy_form(row, cache)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if method == "saopt":
            opts = {"maxfev": budget, "iprint": iprint or 0}
            res = saopt.minimize(lambda x: cache(x)[row.ncon], row.x0, bounds=bounds,
                                 constraints=cons, options=opts,
                                 sense="max" if row.isense else "min")
            lines = res.reports.splitlines() if iprint is not None else []
        else:
            res = scipy_minimize(f, row.x0, method=method, bounds=bounds, constraints=cons,
                                 options={"maxiter": budget})
            lines = []
    x = np.asarray(res.x, dtype=float)
    return x, row.analyse(x)[row.ncon], bool(res.success), cache.analyses, str(res.message), lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--problems", help="comma-separated names of the table's rows")
    ap.add_argument("--methods", default=",".join(METHODS),
                    help="comma-separated, of " + ", ".join(METHODS))
    ap.add_argument("--budget", type=int, default=int(os.environ.get("EQ_BUDGET", BUDGET)),
                    help="analyses (saopt's maxfev) and scipy's maxiter")
    ap.add_argument("--report", default="",
                    help="comma-separated problems whose saopt solver lines are printed")
    ap.add_argument("--iprint", type=int, default=0,
                    help="the engine's report level in those runs: their report lines too")
    args = ap.parse_args()
    rows = equality_rows()
    if args.problems:
        wanted = args.problems.split(",")
        rows = [r for r in rows if r.name in wanted]
    reported = set(filter(None, args.report.split(",")))
    methods = args.methods.split(",")

    totals = {m: {"solved": 0, "false": 0, "unsaid": 0, "analyses": []} for m in methods}
    both = []  # analyses of saopt and SLSQP on problems both solved
    header = f"{'problem':24} {'n':>2} {'eq':>2} {'in':>2}"
    for m in methods:
        header += f" | {m:>12} {'f':>11} {'anal':>5}"
    print(header)
    details = []
    for row in rows:
        neq = sum(k == test_problems.EQUAL for k in row.kinds)
        line = f"{row.name:24} {row.ndv:>2} {neq:>2} {row.ncon - neq:>2}"
        got = {}
        for m in methods:
            iprint = args.iprint if m == "saopt" and row.name in reported else None
            x, fx, ok, n, message, lines = run(m, row, args.budget, iprint)
            good = solved(row, x)
            t = totals[m]
            t["solved"] += good
            t["false"] += ok and not good
            t["unsaid"] += good and not ok
            if good:
                t["analyses"].append(n)
            got[m] = (good, n)
            mark = ("yes" if good else "no") + ("/said" if ok else "/not")
            line += f" | {mark:>12} {fx:>11.6g} {n:>5}"
            if m == "saopt" and (not good or not ok or lines):
                details.append((row.name, message, lines))
        if "saopt" in got and "SLSQP" in got and got["saopt"][0] and got["SLSQP"][0]:
            both.append((got["saopt"][1], got["SLSQP"][1]))
        print(line, flush=True)
    print()
    for m in methods:
        t = totals[m]
        med = statistics.median(t["analyses"]) if t["analyses"] else math.nan
        print(f"{m:13} solved {t['solved']}/{len(rows)}, false successes {t['false']}, "
              f"solved but not said {t['unsaid']}, median analyses when solved {med:g}")
    if both:
        ratios = [a / b for a, b in both]
        print(f"saopt/SLSQP analyses on the {len(both)} problems both solved: median "
              f"{statistics.median(ratios):.3g}, range {min(ratios):.3g} to {max(ratios):.3g}")
    for name, message, lines in details:
        print(f"\n{name}: saopt: {message}")
        for text in lines:
            print("   " + text.rstrip("\n"))


if __name__ == "__main__":
    main()
