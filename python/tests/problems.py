"""Analytic test problems with published optima."""

import math

import numpy as np

S2 = math.sqrt(2.0)

# Three-bar truss (Schmit 1960; Ray and Saini 2001): minimum weight 263.8958 at
# A = (0.78868, 0.40825), stresses of bars 1 to 3 at most 2.
TRUSS_X0 = [0.5, 0.5]
TRUSS_BOUNDS = [(0.1, 1.0), (0.1, 1.0)]
TRUSS_OPT_X = np.array([0.78868, 0.40825])
TRUSS_OPT_F = 263.8958


def truss_weight(a):
    return (2.0 * S2 * a[0] + a[1]) * 100.0


def truss_stresses(a):
    den = S2 * a[0] * a[0] + 2.0 * a[0] * a[1]
    return np.array([2.0 * (S2 * a[0] + a[1]) / den, 2.0 * a[1] / den,
                     2.0 / (a[0] + S2 * a[1])])


def truss_all(a):
    return truss_weight(a), truss_stresses(a)


# Maximise x1 * x2 subject to x1 + 2 x2 <= 4 in [0.2, 4]^2: optimum 2 at (2, 1).
PRODUCT_X0 = [0.5, 0.5]
PRODUCT_BOUNDS = [(0.2, 4.0), (0.2, 4.0)]
PRODUCT_OPT_X = np.array([2.0, 1.0])
PRODUCT_OPT_F = 2.0


def product(x):
    return x[0] * x[1]


def product_budget(x):
    return x[0] + 2.0 * x[1]


def truss_failing_in_a_corner(a):
    """The truss, whose analysis fails for the thickest designs (picklable, so
    that worker processes can run it)."""
    import saopt

    if a[0] + a[1] > 1.15:
        raise saopt.AnalysisError("out of the analysis' range")
    return truss_all(a)
