"""The tests' problems, from the shared table of analytic problems with
published optima (tests/support/test_problems.c, read through ctypes)."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import test_problems  # noqa: E402

# Three-bar truss: minimum weight at A = TRUSS_OPT_X, the stresses of bars 1
# to 3 at most 2.
TRUSS = test_problems.problem("three_bar_truss")
TRUSS_X0 = TRUSS.x0
TRUSS_BOUNDS = list(zip(TRUSS.lower, TRUSS.upper))
TRUSS_OPT_X = np.array(TRUSS.xopt)
TRUSS_OPT_F = TRUSS.fopt


def truss_weight(a):
    return TRUSS.objective_and_constraints(a)[0]


def truss_stresses(a):
    return np.array(TRUSS.objective_and_constraints(a)[1])


def truss_all(a):
    f, c = TRUSS.objective_and_constraints(a)
    return f, np.array(c)


# Maximise x1 * x2 subject to x1 + 2 x2 <= 4.
PRODUCT = test_problems.problem("product")
PRODUCT_X0 = PRODUCT.x0
PRODUCT_BOUNDS = list(zip(PRODUCT.lower, PRODUCT.upper))
PRODUCT_OPT_X = np.array(PRODUCT.xopt)
PRODUCT_OPT_F = PRODUCT.fopt


def product(x):
    return PRODUCT.objective_and_constraints(x)[0]


def product_budget(x):
    return PRODUCT.objective_and_constraints(x)[1][0]


def truss_failing_in_a_corner(a):
    """The truss, whose analysis fails for the thickest designs (picklable, so
    that worker processes can run it)."""
    import saopt

    if a[0] + a[1] > 1.15:
        raise saopt.AnalysisError("out of the analysis' range")
    return truss_all(a)
