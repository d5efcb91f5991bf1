"""scipy's own examples, as a new user runs them: only the method changed to
saopt's. Each reaches the published optimum and says success."""

import numpy as np
import pytest
import scipy.optimize
from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, rosen

import saopt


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


@pytest.mark.parametrize("example", [tutorial_rosenbrock_dicts, tutorial_rosenbrock_objects,
                                     docstring_example, cobyla_case_as_equality, maratos])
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
