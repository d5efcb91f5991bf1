"""scipy's own examples, as a new user runs them: only the method changed to
saopt's. Each reaches the published optimum and says success."""

import numpy as np
import pytest
import scipy.optimize
from scipy.optimize import (Bounds, LinearConstraint, NonlinearConstraint, rosen, rosen_der,
                            rosen_hess)

import saopt
from problems import test_problems


def tutorial_rosenbrock_dicts():
    # The tutorial's constrained Rosenbrock, constraints as SLSQP takes them.
    cons = ({"type": "ineq", "fun": lambda x: np.array([1 - x[0] - 2 * x[1],
                                                        1 - x[0] ** 2 - x[1],
                                                        1 - x[0] ** 2 + x[1]])},
            {"type": "eq", "fun": lambda x: np.array([2 * x[0] + x[1] - 1])})
    return dict(fun=rosen, x0=np.array([0.5, 0]), constraints=cons,
                bounds=Bounds([0, -0.5], [1.0, 2.0])), [0.4149, 0.1701], 0.342717574


def tutorial_rosenbrock_objects():
    # The same as trust-constr takes it: linear and nonlinear constraint objects.
    linear = LinearConstraint([[1, 2], [2, 1]], [-np.inf, 1], [1, 1])
    nonlinear = NonlinearConstraint(lambda x: [x[0] ** 2 + x[1], x[0] ** 2 - x[1]], -np.inf, 1)
    return dict(fun=rosen, x0=np.array([0.5, 0]), constraints=[linear, nonlinear],
                bounds=Bounds([0, -0.5], [1.0, 2.0])), [0.4149, 0.1701], 0.342717574


def docstring_example():
    # minimize's docstring: SLSQP with three inequalities and half-open bounds.
    cons = ({"type": "ineq", "fun": lambda x: x[0] - 2 * x[1] + 2},
            {"type": "ineq", "fun": lambda x: -x[0] - 2 * x[1] + 6},
            {"type": "ineq", "fun": lambda x: -x[0] + 2 * x[1] + 2})
    return dict(fun=lambda x: (x[0] - 1) ** 2 + (x[1] - 2.5) ** 2, x0=(2, 0), constraints=cons,
                bounds=((0, None), (0, None))), [1.4, 1.7], 0.8


def cobyla_test_case():
    # COBYLA's test: an equality written as two opposite inequalities.
    def con1(x):
        return x[0] ** 2 + x[1] ** 2 - 25

    cons = ({"type": "ineq", "fun": con1}, {"type": "ineq", "fun": lambda x: -con1(x)})
    xs = [np.sqrt(25 - (2.0 / 3) ** 2), 2.0 / 3]
    return dict(fun=lambda x: x[0] ** 2 + abs(x[1]) ** 3, x0=[-2, 1], constraints=cons), xs, \
        xs[0] ** 2 + xs[1] ** 3


def maratos():
    # trust-constr's Maratos problem: a circle as an equality.
    return dict(fun=lambda x: 2 * (x[0] ** 2 + x[1] ** 2 - 1) - x[0], x0=[0.9, 0.4],
                constraints=NonlinearConstraint(lambda x: x[0] ** 2 + x[1] ** 2, 1, 1)), \
        [1.0, 0.0], -1.0


def tutorial_rosenbrock_slsqp_as_written():
    # The tutorial's SLSQP call whole: gradients, [eq, ineq] and its options.
    ineq = {"type": "ineq",
            "fun": lambda x: np.array([1 - x[0] - 2 * x[1], 1 - x[0] ** 2 - x[1],
                                       1 - x[0] ** 2 + x[1]]),
            "jac": lambda x: np.array([[-1.0, -2.0], [-2 * x[0], -1.0], [-2 * x[0], 1.0]])}
    eq = {"type": "eq", "fun": lambda x: np.array([2 * x[0] + x[1] - 1]),
          "jac": lambda x: np.array([2.0, 1.0])}
    return dict(fun=rosen, x0=np.array([0.5, 0]), jac=rosen_der, constraints=[eq, ineq],
                options={"ftol": 1e-9, "disp": True}, bounds=Bounds([0, -0.5], [1.0, 2.0])), \
        [0.4149, 0.1701], 0.342717574


def tutorial_rosenbrock_trust_constr_as_written():
    # The tutorial's trust-constr call whole: gradient and Hessians of the
    # objective and the constraint, and its verbose option.
    linear = LinearConstraint([[1, 2], [2, 1]], [-np.inf, 1], [1, 1])
    nonlinear = NonlinearConstraint(
        lambda x: [x[0] ** 2 + x[1], x[0] ** 2 - x[1]], -np.inf, 1,
        jac=lambda x: [[2 * x[0], 1], [2 * x[0], -1]],
        hess=lambda x, v: (v[0] + v[1]) * np.array([[2.0, 0.0], [0.0, 0.0]]))
    return dict(fun=rosen, x0=np.array([0.5, 0]), jac=rosen_der, hess=rosen_hess,
                constraints=[linear, nonlinear], options={"verbose": 1},
                bounds=Bounds([0, -0.5], [1.0, 2.0])), [0.4149, 0.1701], 0.342717574


def maratos_as_written():
    # trust-constr's test as it runs it: from 60 degrees on the circle, with
    # the derivatives it gives (which saopt does without).
    rads = 60 / 180 * np.pi
    circle = NonlinearConstraint(lambda x: x[0] ** 2 + x[1] ** 2, 1, 1,
                                 lambda x: [[2 * x[0], 2 * x[1]]],
                                 lambda x, v: 2 * v[0] * np.eye(2))
    return dict(fun=lambda x: 2 * (x[0] ** 2 + x[1] ** 2 - 1) - x[0],
                x0=[np.cos(rads), np.sin(rads)], jac=lambda x: np.array([4 * x[0] - 1, 4 * x[1]]),
                hess=lambda x: 4 * np.eye(2), bounds=None, constraints=circle), [1.0, 0.0], -1.0


def cobyla_case_as_equality():
    kwargs, xs, fs = cobyla_test_case()
    kwargs["constraints"] = {"type": "eq", "fun": kwargs["constraints"][0]["fun"]}
    return kwargs, xs, fs


def check_optimum(res, xstar, fstar):
    # COBYLA's case is symmetric in x0: either sign is its optimum.
    # Near a smooth optimum f is flat: 1e-4 in f is about 1e-2 in x.
    np.testing.assert_allclose(np.abs(res.x), np.abs(xstar), atol=5e-2)
    # An acceptable design may violate a constraint by maxviol (1e-4), which
    # moves the objective by about as much relative to its gradients.
    assert res.fun == pytest.approx(fstar, rel=5e-4, abs=1e-6)
    assert res.maxcv <= 1e-4  # in the problem's own units


@pytest.mark.filterwarnings("ignore:.*(gradient|Hessian|Unknown solver options)")
@pytest.mark.parametrize("example", [tutorial_rosenbrock_dicts, tutorial_rosenbrock_objects,
                                     tutorial_rosenbrock_slsqp_as_written,
                                     tutorial_rosenbrock_trust_constr_as_written,
                                     docstring_example, cobyla_case_as_equality, maratos,
                                     maratos_as_written])
def test_scipy_example_with_only_the_method_changed(example):
    kwargs, xstar, fstar = example()
    res = scipy.optimize.minimize(method=saopt.scipy_method, **kwargs)
    assert res.success, res.message
    check_optimum(res, xstar, fstar)


def test_an_equality_as_two_opposite_inequalities_is_never_a_false_success():
    # COBYLA's test as written: the band between the two inequalities has no
    # width, which the engine's feasible directions cannot follow along the
    # circle; the result may fall short, but then it says so.
    kwargs, xstar, fstar = cobyla_test_case()
    res = scipy.optimize.minimize(method=saopt.scipy_method, **kwargs)
    if res.success:
        check_optimum(res, xstar, fstar)
    else:
        assert res.status != 0 and "confirm" in res.message or res.status in (1, 4)


def test_the_docstrings_unconstrained_example_is_an_honest_result():
    # minimize's first docstring example (Nelder-Mead, tol 1e-6) in five
    # variables: saopt's default budget may end it short of (1, ..., 1), and
    # then it says so; success only at the optimum.
    x0 = [1.3, 0.7, 0.8, 1.9, 1.2]
    res = scipy.optimize.minimize(rosen, x0, method=saopt.scipy_method, tol=1e-6)
    if res.success:
        np.testing.assert_allclose(res.x, np.ones(5), atol=1e-2)
    else:
        assert res.status == 1 and "budget" in res.message
        assert res.fun < rosen(x0) / 100
    assert res.fun == rosen(res.x)


EQUALITY_ROWS = [p for p in test_problems.problems() if test_problems.EQUAL in p.kinds]


@pytest.mark.parametrize("row", EQUALITY_ROWS, ids=[p.name for p in EQUALITY_ROWS])
@pytest.mark.parametrize("maxfev", [60, 2000])
def test_equality_problems_never_claim_success_with_an_unmet_equality(row, maxfev):
    # The table's equality-constrained problems (Hock-Schittkowski's, scipy's
    # tutorial and tests), stopped early and run to the end: a success has
    # every equality, inequality and bound within the tolerance, and maxcv
    # is the largest violation of the design returned.
    def values(x):
        r = row.analyse(x)
        eq = [r[k] - b for k, (kind, b) in enumerate(zip(row.kinds, row.bounds))
              if kind == test_problems.EQUAL]
        ineq = [b - r[k] if kind == test_problems.UPPER else r[k] - b
                for k, (kind, b) in enumerate(zip(row.kinds, row.bounds))
                if kind != test_problems.EQUAL]
        return r[row.ncon], eq, ineq

    cons = [{"type": "eq", "fun": lambda x: values(x)[1]}]
    if row.ncon > len(cons[0]["fun"](row.x0)):
        cons.append({"type": "ineq", "fun": lambda x: values(x)[2]})
    res = saopt.minimize(lambda x: values(x)[0], row.x0, bounds=list(zip(row.lower, row.upper)),
                         constraints=cons, sense="max" if row.isense else "min",
                         options={"maxfev": maxfev})
    _, eq, ineq = values(res.x)
    worst = max([abs(h) for h in eq] + [-g for g in ineq] + [0.0])
    assert res.maxcv == pytest.approx(worst, rel=1e-12, abs=1e-300)
    if res.success:
        assert worst <= 1e-4 and res.status == 0
    else:
        assert res.status != 0
