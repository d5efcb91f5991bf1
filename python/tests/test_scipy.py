"""scipy.optimize.minimize's conventions: the signature, the options, the
constraint forms and the custom-method interface."""

import warnings

import numpy as np
import pytest
import scipy.optimize
import scipy.sparse
from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, OptimizeWarning

import saopt
from saopt._problem import solver_options
from problems import TRUSS_BOUNDS, TRUSS_X0, truss_all, truss_stresses, truss_weight

ALLOWED = NonlinearConstraint(truss_stresses, -np.inf, 2.0)


def designs(res):
    return [h["x"].tolist() for h in res.history]


@pytest.fixture(scope="module")
def reference():
    """The truss run that every equivalent call must reproduce exactly."""
    return saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALLOWED)


def weight_scaled(a, factor):
    return truss_weight(a) * factor


def weight_and_gradient(a):
    return truss_weight(a), np.array([200.0 * np.sqrt(2.0), 100.0])


# (name, positional arguments after fun and x0, keyword arguments, fun, warning expected)
SIGNATURE_CASES = [
    ("args third positional", ((1.0,),), {}, weight_scaled, None),
    ("args not a tuple", (), {"args": 1.0}, weight_scaled, None),
    ("method None", (), {"method": None}, truss_weight, None),
    ("method saopt", (), {"method": "SAOPT"}, truss_weight, None),
    ("jac callable", (), {"jac": lambda a: np.zeros(2)}, truss_weight, "gradient"),
    ("jac True", (), {"jac": True}, weight_and_gradient, "gradient"),
    ("jac '2-point'", (), {"jac": "2-point"}, truss_weight, "gradient"),
    ("jac False", (), {"jac": False}, truss_weight, None),
    ("hess", (), {"hess": lambda a: np.eye(2)}, truss_weight, "Hessian"),
    ("hessp", (), {"hessp": lambda a, p: p}, truss_weight, "Hessian"),
    # Options of other methods are dropped with scipy's warning, not refused.
    ("unknown options", (), {"options": {"verbose": 2, "eps": 1e-8}}, truss_weight,
     "Unknown solver options: verbose, eps"),
]


@pytest.mark.parametrize("name, positional, keywords, fun, warning", SIGNATURE_CASES,
                         ids=[c[0] for c in SIGNATURE_CASES])
def test_scipy_signature(reference, name, positional, keywords, fun, warning):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = saopt.minimize(fun, TRUSS_X0, *positional, bounds=TRUSS_BOUNDS,
                             constraints=ALLOWED, **keywords)
    ours = [w for w in caught if issubclass(w.category, OptimizeWarning)]
    if warning is None:
        assert not ours
    else:
        assert len(ours) == 1 and warning in str(ours[0].message)
        assert ours[0].filename == __file__  # pointed at the caller
    assert designs(res) == designs(reference) and res.fun == reference.fun


# (options, tol) -> solver options
OPTION_CASES = [
    ({}, None, {"iprint": 0.0, "maxcv": 1e-4}),
    ({}, 1e-6, {"relconv": 1e-6, "absconv": 1e-6, "iprint": 0.0, "maxcv": 1e-4}),
    ({"ftol": 1e-7}, 1e-6, {"relconv": 1e-7, "absconv": 1e-7, "iprint": 0.0, "maxcv": 1e-4}),
    ({"relconv": 1e-3}, 1e-6, {"relconv": 1e-3, "absconv": 1e-6, "iprint": 0.0, "maxcv": 1e-4}),
    ({"maxfev": 80}, None, {"max_analyses": 80.0, "iprint": 0.0, "maxcv": 1e-4}),
    ({"maxiter": 50, "maxfev": 80}, None, {"max_analyses": 50.0, "iprint": 0.0, "maxcv": 1e-4}),
    ({"disp": True}, None, {"iprint": 1.0, "maxcv": 1e-4}),
    ({"disp": True, "iprint": 0}, None, {"iprint": 0.0, "maxcv": 1e-4}),
    ({"continuation": False, "max_failures": 3, "maxviol": 1e-4}, None,
     {"continuation": 0.0, "max_failures": 3.0, "maxviol": 1e-4, "iprint": 0.0, "maxcv": 1e-4}),
    ({"maxviol": 1e-3}, None, {"maxviol": 1e-3, "maxcv": 1e-3, "iprint": 0.0}),
    ({"maxcv": np.inf}, None, {"maxcv": np.inf, "iprint": 0.0}),
]


@pytest.mark.parametrize("options, tol, expected", OPTION_CASES)
def test_options_onto_the_solver(options, tol, expected):
    assert solver_options(options, tol)[0] == expected


def test_tol_reaches_the_solver():
    loose = saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALLOWED,
                           tol=1e-2, options={"continuation": False})
    tight = saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALLOWED,
                           tol=1e-8, options={"continuation": False})
    assert loose.nfev < tight.nfev


STRESS_AT_MOST_2 = ALLOWED
SLACK_AT_LEAST_0 = {"type": "ineq", "fun": lambda a: 2.0 - truss_stresses(a)}
LINEAR_A = np.array([[1.0, 1.0], [1.0, -1.0]])
LINEAR_AS_NONLINEAR = NonlinearConstraint(lambda a: LINEAR_A @ a, [0.9, -np.inf], [np.inf, 0.3])


@pytest.mark.parametrize("name, fun, constraints, reference", [
    ("all at once", truss_all, NonlinearConstraint(None, -np.inf, 2.0), STRESS_AT_MOST_2),
    ("one per bar", truss_weight,
     [NonlinearConstraint((lambda k: lambda a: truss_stresses(a)[k])(k), -np.inf, 2.0)
      for k in range(3)], STRESS_AT_MOST_2),
    ("array bounds", truss_weight, NonlinearConstraint(truss_stresses, -np.inf, [2.0] * 3),
     STRESS_AT_MOST_2),
    ("all at once, dict", lambda a: (truss_weight(a), 2.0 - truss_stresses(a)),
     {"type": "ineq"}, SLACK_AT_LEAST_0),
    ("upper-case type", truss_weight, {"type": "INEQ", "fun": lambda a: 2.0 - truss_stresses(a)},
     SLACK_AT_LEAST_0),
    ("tuple of one dict", truss_weight, (SLACK_AT_LEAST_0,), SLACK_AT_LEAST_0),
    ("nonlinear from 0", truss_weight,
     NonlinearConstraint(lambda a: 2.0 - truss_stresses(a), 0.0, np.inf), SLACK_AT_LEAST_0),
    ("dense linear", truss_weight, LinearConstraint(LINEAR_A, [0.9, -np.inf], [np.inf, 0.3]),
     LINEAR_AS_NONLINEAR),
    ("sparse linear", truss_weight,
     LinearConstraint(scipy.sparse.csr_matrix(LINEAR_A), [0.9, -np.inf], [np.inf, 0.3]),
     LINEAR_AS_NONLINEAR),
])
def test_equivalent_constraint_forms_give_the_same_run(name, fun, constraints, reference):
    expected = saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS,
                              constraints=reference)
    res = saopt.minimize(fun, TRUSS_X0, bounds=Bounds([0.1, 0.1], [1.0, 1.0]),
                         constraints=constraints)
    assert designs(res) == designs(expected)
    assert res.fun == expected.fun and res.status == expected.status


def test_two_sided_constraint_gives_both_bounds():
    # 0.5 <= x0 + x1 <= 0.8 with the objective pushing towards both sides in turn.
    for sense, total in (("min", 0.5), ("max", 0.8)):
        res = saopt.minimize(lambda x: x[0] + 2.0 * x[1], [0.3, 0.3], bounds=[(0.0, 1.0)] * 2,
                             constraints=NonlinearConstraint(lambda x: x[0] + x[1], 0.5, 0.8),
                             sense=sense)
        assert res.success
        assert res.constr[0][0] == pytest.approx(total, rel=2e-3)


def test_scipy_method():
    seen = []
    res = scipy.optimize.minimize(truss_weight, TRUSS_X0, method=saopt.scipy_method,
                                  bounds=TRUSS_BOUNDS, constraints=ALLOWED, tol=1e-6,
                                  callback=lambda xk: seen.append(xk),
                                  options={"maxfev": 150})
    ours = saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALLOWED,
                          tol=1e-6, options={"maxfev": 150})
    assert type(res) is scipy.optimize.OptimizeResult
    assert res.success and designs(res) == designs(ours) and res.fun == ours.fun
    assert res.nfev == ours.nfev == len(seen) and res.status == 0 and res.message
    # scipy hands jac through: accepted with the warning, as by saopt.minimize.
    with pytest.warns(OptimizeWarning, match="gradient"):
        scipy.optimize.minimize(weight_and_gradient, TRUSS_X0, method=saopt.scipy_method,
                                jac=True, bounds=TRUSS_BOUNDS, constraints=ALLOWED)
    # Unknown options warn at the caller's line, through scipy's minimize too.
    with pytest.warns(OptimizeWarning, match="^Unknown solver options: verbose$") as w:
        scipy.optimize.minimize(truss_weight, TRUSS_X0, method=saopt.scipy_method,
                                bounds=TRUSS_BOUNDS, constraints=ALLOWED,
                                options={"verbose": 3, "maxfev": 150})
    assert [x.filename for x in w if issubclass(x.category, OptimizeWarning)] == [__file__]
