"""Published constrained problems with known optima, for the solver benchmark.

Every problem is written from its published statement: an objective f(x), to
be minimised, and constraint responses c_i(x), each bounded above ("le",
c_i <= b_i) or below ("ge", c_i >= b_i), within simple bounds. The published
form g_i(x) <= 0 of constraint i is c_i - b_i (le) or b_i - c_i (ge); the
responses are chosen so that a host would hand them to an optimizer as they
stand (a stress and its allowed value, a Hock-Schittkowski g(x) >= 0).

Hock-Schittkowski problems (W. Hock, K. Schittkowski, Test Examples for
Nonlinear Programming Codes, 1981) often leave variables unbounded; such a
variable gets finite bounds here, wide enough not to be active at the
optimum: the field `added` says which. Their start x0 is the published one;
None when it lies outside the bounds. The engineering designs have no
standard start.
"""

import math

S2 = math.sqrt(2.0)
S3 = math.sqrt(3.0)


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


def hs21(x):
    return 0.01 * x[0] ** 2 + x[1] ** 2 - 100.0, [10.0 * x[0] - x[1] - 10.0]


def hs24(x):
    f = ((x[0] - 3.0) ** 2 - 9.0) * x[1] ** 3 / (27.0 * S3)
    return f, [x[0] / S3 - x[1], x[0] + S3 * x[1], -x[0] - S3 * x[1] + 6.0]


def hs34(x):
    return -x[0], [x[1] - math.exp(x[0]), x[2] - math.exp(x[1])]


def hs35(x):
    x1, x2, x3 = x
    f = (9.0 - 8.0 * x1 - 6.0 * x2 - 4.0 * x3 + 2.0 * x1 * x1 + 2.0 * x2 * x2 + x3 * x3
         + 2.0 * x1 * x2 + 2.0 * x1 * x3)
    return f, [3.0 - x1 - x2 - 2.0 * x3]


def hs43(x):
    x1, x2, x3, x4 = x
    f = x1 * x1 + x2 * x2 + 2.0 * x3 * x3 + x4 * x4 - 5.0 * x1 - 5.0 * x2 - 21.0 * x3 + 7.0 * x4
    return f, [
        8.0 - x1 * x1 - x2 * x2 - x3 * x3 - x4 * x4 - x1 + x2 - x3 + x4,
        10.0 - x1 * x1 - 2.0 * x2 * x2 - x3 * x3 - 2.0 * x4 * x4 + x1 + x4,
        5.0 - 2.0 * x1 * x1 - x2 * x2 - x3 * x3 - 2.0 * x1 + x2 + x4,
    ]


def hs44(x):
    x1, x2, x3, x4 = x
    f = x1 - x2 - x3 - x1 * x3 + x1 * x4 + x2 * x3 - x2 * x4
    return f, [
        8.0 - x1 - 2.0 * x2,
        12.0 - 4.0 * x1 - x2,
        12.0 - 3.0 * x1 - 4.0 * x2,
        8.0 - 2.0 * x3 - x4,
        8.0 - x3 - 2.0 * x4,
        5.0 - x3 - x4,
    ]


def hs65(x):
    x1, x2, x3 = x
    f = (x1 - x2) ** 2 + (x1 + x2 - 10.0) ** 2 / 9.0 + (x3 - 5.0) ** 2
    return f, [48.0 - x1 * x1 - x2 * x2 - x3 * x3]


def hs76(x):
    x1, x2, x3, x4 = x
    f = (x1 * x1 + 0.5 * x2 * x2 + x3 * x3 + 0.5 * x4 * x4 - x1 * x3 + x3 * x4
         - x1 - 3.0 * x2 + x3 - x4)
    return f, [
        5.0 - x1 - 2.0 * x2 - x3 - x4,
        4.0 - 3.0 * x1 - x2 - 2.0 * x3 + x4,
        x2 + 4.0 * x3 - 1.5,
    ]


def hs100(x):
    x1, x2, x3, x4, x5, x6, x7 = x
    f = ((x1 - 10.0) ** 2 + 5.0 * (x2 - 12.0) ** 2 + x3 ** 4 + 3.0 * (x4 - 11.0) ** 2
         + 10.0 * x5 ** 6 + 7.0 * x6 * x6 + x7 ** 4 - 4.0 * x6 * x7 - 10.0 * x6 - 8.0 * x7)
    return f, [
        127.0 - 2.0 * x1 * x1 - 3.0 * x2 ** 4 - x3 - 4.0 * x4 * x4 - 5.0 * x5,
        282.0 - 7.0 * x1 - 3.0 * x2 - 10.0 * x3 * x3 - x4 + x5,
        196.0 - 23.0 * x1 - x2 * x2 - 6.0 * x6 * x6 + 8.0 * x7,
        -4.0 * x1 * x1 - x2 * x2 + 3.0 * x1 * x2 - 2.0 * x3 * x3 - 5.0 * x6 + 11.0 * x7,
    ]


def hs113(x):
    x1, x2, x3, x4, x5, x6, x7, x8, x9, x10 = x
    f = (x1 * x1 + x2 * x2 + x1 * x2 - 14.0 * x1 - 16.0 * x2 + (x3 - 10.0) ** 2
         + 4.0 * (x4 - 5.0) ** 2 + (x5 - 3.0) ** 2 + 2.0 * (x6 - 1.0) ** 2 + 5.0 * x7 * x7
         + 7.0 * (x8 - 11.0) ** 2 + 2.0 * (x9 - 10.0) ** 2 + (x10 - 7.0) ** 2 + 45.0)
    return f, [
        105.0 - 4.0 * x1 - 5.0 * x2 + 3.0 * x7 - 9.0 * x8,
        -10.0 * x1 + 8.0 * x2 + 17.0 * x7 - 2.0 * x8,
        8.0 * x1 - 2.0 * x2 - 5.0 * x9 + 2.0 * x10 + 12.0,
        -3.0 * (x1 - 2.0) ** 2 - 4.0 * (x2 - 3.0) ** 2 - 2.0 * x3 * x3 + 7.0 * x4 + 120.0,
        -5.0 * x1 * x1 - 8.0 * x2 - (x3 - 6.0) ** 2 + 2.0 * x4 + 40.0,
        -0.5 * (x1 - 8.0) ** 2 - 2.0 * (x2 - 4.0) ** 2 - 3.0 * x5 * x5 + x6 + 30.0,
        -x1 * x1 - 2.0 * (x2 - 2.0) ** 2 + 2.0 * x1 * x2 - 14.0 * x5 + 6.0 * x6,
        3.0 * x1 - 6.0 * x2 - 12.0 * (x9 - 8.0) ** 2 + 7.0 * x10,
    ]


def three_bar_truss(a):
    # Bar areas A1 (= A3) and A2 in cm^2; load P = 2 kN/cm^2 relative, length 100 cm.
    den = S2 * a[0] * a[0] + 2.0 * a[0] * a[1]
    return (2.0 * S2 * a[0] + a[1]) * 100.0, [
        2.0 * (S2 * a[0] + a[1]) / den,
        2.0 * a[1] / den,
        2.0 / (a[0] + S2 * a[1]),
    ]


def spring(x):
    d, dm, nc = x  # wire diameter, mean coil diameter, active coils
    return (nc + 2.0) * dm * d * d, [
        dm ** 3 * nc / (71785.0 * d ** 4),
        (4.0 * dm * dm - d * dm) / (12566.0 * (dm * d ** 3 - d ** 4)) + 1.0 / (5108.0 * d * d),
        140.45 * d / (dm * dm * nc),
        (d + dm) / 1.5,
    ]


def welded_beam(x):
    h, l, t, b = x  # weld size, weld length, bar height, bar thickness (in)
    p, span, e, g = 6000.0, 14.0, 30e6, 12e6
    tau1 = p / (S2 * h * l)
    moment = p * (span + l / 2.0)
    r = math.sqrt(l * l / 4.0 + ((h + t) / 2.0) ** 2)
    polar = 2.0 * (S2 * h * l * (l * l / 12.0 + ((h + t) / 2.0) ** 2))
    tau2 = moment * r / polar
    tau = math.sqrt(tau1 * tau1 + 2.0 * tau1 * tau2 * l / (2.0 * r) + tau2 * tau2)
    sigma = 6.0 * p * span / (b * t * t)
    delta = 4.0 * p * span ** 3 / (e * t ** 3 * b)
    pc = (4.013 * e * math.sqrt(t * t * b ** 6 / 36.0) / (span * span)
          * (1.0 - t / (2.0 * span) * math.sqrt(e / (4.0 * g))))
    f = 1.10471 * h * h * l + 0.04811 * t * b * (14.0 + l)
    return f, [tau, sigma, h - b, 0.10471 * h * h + 0.04811 * t * b * (14.0 + l), h, delta, pc]


def pressure_vessel(x):
    ts, th, r, l = x  # shell and head thickness, inner radius, length (in)
    f = (0.6224 * ts * r * l + 1.7781 * th * r * r + 3.1661 * ts * ts * l
         + 19.84 * ts * ts * r)
    return f, [ts - 0.0193 * r, th - 0.00954 * r,
               math.pi * r * r * l + 4.0 / 3.0 * math.pi * r ** 3, l]


def speed_reducer(x):
    x1, x2, x3, x4, x5, x6, x7 = x  # face width, module, teeth, shaft lengths, diameters
    f = (0.7854 * x1 * x2 * x2 * (3.3333 * x3 * x3 + 14.9334 * x3 - 43.0934)
         - 1.508 * x1 * (x6 * x6 + x7 * x7) + 7.4777 * (x6 ** 3 + x7 ** 3)
         + 0.7854 * (x4 * x6 * x6 + x5 * x7 * x7))
    return f, [
        27.0 / (x1 * x2 * x2 * x3),
        397.5 / (x1 * x2 * x2 * x3 * x3),
        1.93 * x4 ** 3 / (x2 * x3 * x6 ** 4),
        1.93 * x5 ** 3 / (x2 * x3 * x7 ** 4),
        math.sqrt((745.0 * x4 / (x2 * x3)) ** 2 + 16.9e6) / (110.0 * x6 ** 3),
        math.sqrt((745.0 * x5 / (x2 * x3)) ** 2 + 157.5e6) / (85.0 * x7 ** 3),
        x2 * x3 / 40.0,
        5.0 * x2 / x1,
        x1 / (12.0 * x2),
        (1.5 * x6 + 1.9) / x4,
        (1.1 * x7 + 1.9) / x5,
    ]


HS = "Hock-Schittkowski 1981"

PROBLEMS = [
    Problem("hs21", HS, hs21, [2.0, -50.0], [50.0, 50.0], [("ge", 0.0)],
            -99.96, [2.0, 0.0]),
    Problem("hs24", HS, hs24, [0.0, 0.0], [10.0, 10.0], [("ge", 0.0)] * 3,
            -1.0, [3.0, S3], x0=[1.0, 0.5], added="x <= 10"),
    Problem("hs34", HS, hs34, [0.0, 0.0, 0.0], [100.0, 100.0, 10.0], [("ge", 0.0)] * 2,
            -0.834032445, [0.834032445, 2.302585093, 10.0], x0=[0.0, 1.05, 2.9]),
    Problem("hs35", HS, hs35, [0.0] * 3, [10.0] * 3, [("ge", 0.0)],
            1.0 / 9.0, [4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0], x0=[0.5] * 3, added="x <= 10"),
    Problem("hs43", "Rosen-Suzuki; " + HS, hs43, [-5.0] * 4, [5.0] * 4, [("ge", 0.0)] * 3,
            -44.0, [0.0, 1.0, 2.0, -1.0], x0=[0.0] * 4, added="-5 <= x <= 5"),
    Problem("hs44", HS, hs44, [0.0] * 4, [10.0] * 4, [("ge", 0.0)] * 6,
            -15.0, [0.0, 3.0, 0.0, 4.0], x0=[0.0] * 4, added="x <= 10"),
    Problem("hs65", HS, hs65, [-4.5, -4.5, -5.0], [4.5, 4.5, 5.0], [("ge", 0.0)],
            0.9535288567, [3.650461821, 3.65046168, 4.6204170507]),
    Problem("hs76", HS, hs76, [0.0] * 4, [10.0] * 4, [("ge", 0.0)] * 3,
            -4.681818181, [0.2727273, 2.090909, 0.0, 0.5454545], x0=[0.5] * 4,
            added="x <= 10"),
    Problem("hs100", HS, hs100, [-10.0] * 7, [10.0] * 7, [("ge", 0.0)] * 4,
            680.6300573,
            [2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227],
            x0=[1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0], added="-10 <= x <= 10"),
    Problem("hs113", HS, hs113, [-10.0] * 10, [20.0] * 10, [("ge", 0.0)] * 8,
            24.3062091,
            [2.171996, 2.363683, 8.773926, 5.095984, 0.9906548, 1.430574, 1.321644,
             9.828726, 8.280092, 8.375927],
            x0=[2.0, 3.0, 5.0, 5.0, 1.0, 2.0, 7.0, 3.0, 6.0, 10.0], added="-10 <= x <= 20",
            xstar_slack=2e-5),
    Problem("three_bar_truss", "Ray and Saini 2001", three_bar_truss, [0.0, 0.0], [1.0, 1.0],
            [("le", 2.0)] * 3, 263.8958434, [0.78867513, 0.40824828]),
    Problem("spring", "Arora 1989; Coello 2000", spring, [0.05, 0.25, 2.0], [2.0, 1.3, 15.0],
            [("ge", 1.0), ("le", 1.0), ("ge", 1.0), ("le", 1.0)],
            0.0126652, [0.051689061, 0.356717736, 11.288966]),
    Problem("welded_beam", "Ragsdell and Phillips 1976; Coello 2000", welded_beam,
            [0.1, 0.1, 0.1, 0.1], [2.0, 10.0, 10.0, 2.0],
            [("le", 13600.0), ("le", 30000.0), ("le", 0.0), ("le", 5.0), ("ge", 0.125),
             ("le", 0.25), ("ge", 6000.0)],
            1.724852, [0.20572964, 3.47048867, 9.03662391, 0.20572964]),
    Problem("pressure_vessel", "Sandgren 1990; Kannan and Kramer 1994 (continuous)",
            pressure_vessel, [0.0, 0.0, 10.0, 10.0], [99.0, 99.0, 200.0, 200.0],
            [("ge", 0.0), ("ge", 0.0), ("ge", 1296000.0), ("le", 240.0)],
            5885.3328, [0.7781686, 0.3846491, 40.3196187, 200.0]),
    # The published optimum is kept as f*; this statement's own optimum is
    # 2994.4711 at the same design (x5 = 7.71532), 1.6e-5 above it.
    Problem("speed_reducer", "Golinski 1973", speed_reducer,
            [2.6, 0.7, 17.0, 7.3, 7.3, 2.9, 5.0], [3.6, 0.8, 28.0, 8.3, 8.3, 3.9, 5.5],
            [("le", 1.0)] * 11,
            2994.4245, [3.5, 0.7, 17.0, 7.3, 7.71532, 3.35021, 5.28665], xstar_slack=1e-5),
]


def violation(problem, x, cons):
    """Largest violation of a constraint or a bound, each in the published form
    g <= 0 divided by max(1, |b|)."""
    worst = 0.0
    for c, (kind, b) in zip(cons, problem.cons):
        g = c - b if kind == "le" else b - c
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
