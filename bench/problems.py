"""Published constrained problems with known optima, for the solver benchmark.

The problems are rows of the table the tests use (tests/support/test_problems.c,
read from its shared library through ctypes, tests/support/test_problems.py):
an objective f(x), to be minimised, and constraint responses c_i(x), each
bounded above ("le", c_i <= b_i), below ("ge", c_i >= b_i) or held to its
bound ("eq", c_i = b_i), within simple bounds. The published form g_i(x) <= 0
of constraint i is c_i - b_i (le) or b_i - c_i (ge); of an equality,
h_i(x) = c_i - b_i = 0.

Hock-Schittkowski problems (W. Hock, K. Schittkowski, Test Examples for
Nonlinear Programming Codes, 1981) often leave variables unbounded; such a
variable gets finite bounds in the table, wide enough not to be active at the
optimum: the field `added` says which. Their start x0 is the published one;
None when it lies outside the bounds. The engineering designs have no
standard start.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import test_problems  # noqa: E402


class Problem:
    def __init__(self, name, source, analyse, lower, upper, cons, fstar, xstar,
                 x0=None, added="", xstar_slack=0.0):
        self.name, self.source, self.analyse = name, source, analyse
        self.lower, self.upper = list(lower), list(upper)
        self.cons = cons  # [("le" | "ge", bound)]
        self.fstar, self.xstar, self.x0, self.added = fstar, list(xstar), x0, added
        # How far the published optimal design, rounded to its published
        # digits, may violate a constraint (the self-check allows 1e-6 more).
        self.xstar_slack = xstar_slack

    @property
    def n(self):
        return len(self.lower)


def from_table(name):
    row = test_problems.problem(name)
    kinds = {test_problems.UPPER: "le", test_problems.LOWER: "ge", test_problems.EQUAL: "eq"}
    return Problem(row.name, row.reference, row.objective_and_constraints, row.lower, row.upper,
                   [(kinds[k], b) for k, b in zip(row.kinds, row.bounds)], row.fopt, row.xopt,
                   x0=row.x0 if row.x0_published else None, added=row.bounds_added,
                   xstar_slack=row.xopt_slack)


PROBLEMS = [from_table(name) for name in (
    "hs21", "hs24", "hs34", "hs35", "rosen_suzuki", "hs44", "hs65", "hs76", "hs100", "hs113",
    "three_bar_truss", "spring", "welded_beam", "pressure_vessel", "speed_reducer")]


def violation(problem, x, cons):
    """Largest violation of a constraint or a bound, each in the published form
    g <= 0 (|h| for an equality) divided by max(1, |b|)."""
    worst = 0.0
    for c, (kind, b) in zip(cons, problem.cons):
        g = c - b if kind == "le" else b - c if kind == "ge" else abs(c - b)
        worst = max(worst, g / max(1.0, abs(b)))
    for xi, lo, hi in zip(x, problem.lower, problem.upper):
        worst = max(worst, (lo - xi) / max(1.0, abs(lo)), (xi - hi) / max(1.0, abs(hi)))
    return worst


def scaled(problem, factor):
    """The problem in variables y = factor·x: the same problem to a
    scale-invariant optimizer, a test of how much the solver depends on the
    size of the numbers."""
    def analyse(y):
        return problem.analyse([v / factor for v in y])

    lo = [min(a * factor, b * factor) for a, b in zip(problem.lower, problem.upper)]
    hi = [max(a * factor, b * factor) for a, b in zip(problem.lower, problem.upper)]
    x0 = None if problem.x0 is None else [v * factor for v in problem.x0]
    return Problem(problem.name, problem.source, analyse, lo, hi, problem.cons, problem.fstar,
                   [v * factor for v in problem.xstar], x0=x0, added=problem.added,
                   xstar_slack=problem.xstar_slack)


def shifted(problem, factor):
    """The problem in variables y = x + factor·(upper - lower): the same
    problem moved far from zero against its ranges, a test of how much the
    solver depends on where the numbers lie."""
    shift = [factor * (b - a) for a, b in zip(problem.lower, problem.upper)]

    def analyse(y):
        return problem.analyse([v - s for v, s in zip(y, shift)])

    def move(x):
        return [v + s for v, s in zip(x, shift)]

    x0 = None if problem.x0 is None else move(problem.x0)
    return Problem(problem.name, problem.source, analyse, move(problem.lower), move(problem.upper),
                   problem.cons, problem.fstar, move(problem.xstar), x0=x0, added=problem.added,
                   xstar_slack=problem.xstar_slack)
