import math
import subprocess
import sys
import os

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint

import saopt
from saopt.minimize import _Problem, _constraints
from problems import (PRODUCT_BOUNDS, PRODUCT_OPT_F, PRODUCT_OPT_X, PRODUCT_X0, TRUSS_BOUNDS,
                      TRUSS_OPT_F, TRUSS_OPT_X, TRUSS_X0, product, product_budget, truss_all,
                      truss_stresses, truss_weight)

ALLOWED = NonlinearConstraint(truss_stresses, -np.inf, 2.0)


def feasible_best(history, maximise=False):
    """The best acceptable objective in a history, found independently."""
    values = [h["fun"] for h in history if h["feasible"] and not h["failed"]]
    return max(values) if maximise else min(values)


def test_truss_result_fields():
    res = saopt.minimize(truss_weight, TRUSS_X0, TRUSS_BOUNDS, constraints=ALLOWED,
                         options={"maxdes": 40, "maxviol": 0.001})
    assert isinstance(res, saopt.OptimizeResult)
    assert res.success and res.status in (1, 2, 4)
    assert res.message == saopt.STATUS_MESSAGES[res.status]
    assert abs(res.fun - TRUSS_OPT_F) / TRUSS_OPT_F < 2e-3
    np.testing.assert_allclose(res.x, TRUSS_OPT_X, atol=1e-2)
    # The result is the design it claims, and the best acceptable one seen.
    assert res.fun == truss_weight(res.x)
    np.testing.assert_array_equal(res.constr[0], truss_stresses(res.x))
    assert res.maxcv == pytest.approx(max(0.0, np.max(truss_stresses(res.x) - 2.0)))
    assert res.maxcv <= 0.001 * 2.0
    assert res.fun == feasible_best(res.history)
    # Counts and history.
    assert res.nfev == len(res.history) and res.nfail == 0
    assert [h["nfev"] for h in res.history] == list(range(1, res.nfev + 1))
    assert res.nit == res.nfev - 3  # all but design 1, the two initial steps and the last
    np.testing.assert_array_equal(res.history[0]["x"], TRUSS_X0)
    for h in res.history:
        assert h["fun"] == truss_weight(h["x"])
        assert h["feasible"] == (np.max((truss_stresses(h["x"]) - 2.0) / 2.0) <= 0.001)
    best = [h["best_fun"] for h in res.history]
    finite = [b for b in best if not math.isnan(b)]
    assert finite == sorted(finite, reverse=True) and finite[-1] == res.fun


def test_last_design_is_not_returned_when_a_better_one_came_before():
    res = saopt.minimize(truss_weight, TRUSS_X0, TRUSS_BOUNDS, constraints=ALLOWED,
                         options={"maxdes": 40})
    last = res.history[-1]
    better_before = any(h["feasible"] and h["fun"] < last["fun"] for h in res.history[:-1])
    assert better_before or not last["feasible"] or res.fun == last["fun"]
    assert res.fun == feasible_best(res.history)


STRESS_AT_MOST_2 = ALLOWED
SLACK_AT_LEAST_0 = {"type": "ineq", "fun": lambda a: 2.0 - truss_stresses(a)}


@pytest.mark.parametrize("name, fun, constraints, reference", [
    ("all at once", truss_all, NonlinearConstraint(None, -np.inf, 2.0), STRESS_AT_MOST_2),
    ("one per bar", truss_weight,
     [NonlinearConstraint((lambda k: lambda a: truss_stresses(a)[k])(k), -np.inf, 2.0)
      for k in range(3)], STRESS_AT_MOST_2),
    ("array bounds", truss_weight, NonlinearConstraint(truss_stresses, -np.inf, [2.0] * 3),
     STRESS_AT_MOST_2),
    ("all at once, dict", lambda a: (truss_weight(a), 2.0 - truss_stresses(a)),
     {"type": "ineq"}, SLACK_AT_LEAST_0),
    ("nonlinear from 0", truss_weight,
     NonlinearConstraint(lambda a: 2.0 - truss_stresses(a), 0.0, np.inf), SLACK_AT_LEAST_0),
])
def test_equivalent_constraint_forms_give_the_same_run(name, fun, constraints, reference):
    expected = saopt.minimize(truss_weight, TRUSS_X0, TRUSS_BOUNDS, constraints=reference)
    res = saopt.minimize(fun, TRUSS_X0, Bounds([0.1, 0.1], [1.0, 1.0]), constraints=constraints)
    assert [h["x"].tolist() for h in res.history] == [h["x"].tolist() for h in expected.history]
    assert res.fun == expected.fun and res.status == expected.status


@pytest.mark.parametrize("constraint, sides", [
    ({"type": "ineq", "fun": lambda x: x[0]}, [("lower", 0.0)]),
    (NonlinearConstraint(lambda x: x[0], 1.0, 3.0), [("lower", 1.0), ("upper", 3.0)]),
    (NonlinearConstraint(lambda x: x, [-np.inf, 1.0], [2.0, np.inf]),
     [("upper", 2.0), ("lower", 1.0)]),
    (LinearConstraint([[1.0, 2.0]], -np.inf, 4.0), [("upper", 4.0)]),
])
def test_constraint_mapping_onto_bounded_responses(constraint, sides):
    problem = _Problem(lambda x: 0.0, (), _constraints(constraint))
    _, values = problem.analyse(np.array([1.5, 0.5]))
    problem.size(values)
    assert problem.engine_constraints() == sides
    if isinstance(constraint, LinearConstraint):
        np.testing.assert_array_equal(problem.responses(values), [2.5])


def test_maximisation():
    res = saopt.minimize(product, PRODUCT_X0, PRODUCT_BOUNDS, sense="max",
                         constraints=NonlinearConstraint(product_budget, -np.inf, 4.0))
    assert res.success
    assert abs(res.fun - PRODUCT_OPT_F) / PRODUCT_OPT_F < 1e-3
    np.testing.assert_allclose(res.x, PRODUCT_OPT_X, atol=1e-2)
    assert res.fun == feasible_best(res.history, maximise=True)
    # The same problem posed as a minimisation of the negated objective goes elsewhere
    # only through the sense: the maximum found is not a minimum of x1 x2.
    low = saopt.minimize(product, PRODUCT_X0, PRODUCT_BOUNDS,
                         constraints=NonlinearConstraint(product_budget, -np.inf, 4.0))
    assert low.fun < 0.1


class Failing:
    """Truss analysis that fails at the listed analysis numbers, in one way."""

    def __init__(self, at, how):
        self.at, self.how, self.calls = set(at), how, 0

    def __call__(self, a):
        self.calls += 1
        f, g = truss_all(a)
        if self.calls in self.at:
            if self.how == "raise":
                raise saopt.AnalysisError("solver diverged")
            if self.how == "nan objective":
                return math.nan, g
            if self.how == "-inf objective":  # would be the best value if it were taken
                return -math.inf, g
            if self.how == "inf constraint":
                g = g.copy()
                g[1] = math.inf
        return f, g


@pytest.mark.parametrize("how", ["raise", "nan objective", "-inf objective", "inf constraint"])
def test_failed_analyses(how):
    fun = Failing({5, 9}, how)
    res = saopt.minimize(fun, TRUSS_X0, TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0))
    assert res.nfail == 2 and res.nfev == fun.calls
    assert [h["nfev"] for h in res.history if h["failed"]] == [5, 9]
    failed = res.history[4]
    assert math.isnan(failed["fun"]) and not failed["feasible"] and failed["constr"] is None
    # The design after a failure is halfway back to the design before it.
    np.testing.assert_allclose(res.history[5]["x"],
                               0.5 * (res.history[3]["x"] + res.history[4]["x"]))
    assert res.success and math.isfinite(res.fun)
    assert abs(res.fun - TRUSS_OPT_F) / TRUSS_OPT_F < 5e-3
    # Each failure is reported the same way, whichever signal the host used.
    reference = saopt.minimize(Failing({5, 9}, "raise"), TRUSS_X0, TRUSS_BOUNDS,
                               constraints=NonlinearConstraint(None, -np.inf, 2.0))
    assert [h["x"].tolist() for h in res.history] == [h["x"].tolist() for h in
                                                      reference.history]


def test_a_run_whose_analyses_keep_failing_stops():
    calls = []

    def fun(x):
        calls.append(1)
        return (1.0 if len(calls) == 1 else math.nan), [5.0]

    res = saopt.minimize(fun, [0.5], [(0.0, 1.0)],
                         constraints=NonlinearConstraint(None, -np.inf, 2.0),
                         options={"maxdes": 10, "maxfail": 7})
    assert res.nfail == 7 and res.nfev == 8 and len(calls) == 8
    assert res.status == 0 and not res.success
    assert "7 failed analyses" in res.message and "no acceptable design" in res.message
    assert res.fun == 1.0 and res.x.tolist() == [0.5]


@pytest.mark.parametrize("how", ["raise", "nan objective"])
def test_failure_of_the_initial_design_is_refused(how):
    with pytest.raises(ValueError, match="initial design"):
        saopt.minimize(Failing({1}, how), TRUSS_X0, TRUSS_BOUNDS,
                       constraints=NonlinearConstraint(None, -np.inf, 2.0))


def test_callback_sees_every_analysis_and_stop_iteration_ends_cleanly():
    seen = []

    def callback(intermediate_result):
        seen.append(intermediate_result)
        if intermediate_result.nfev == 6:
            raise StopIteration

    res = saopt.minimize(Failing({4}, "raise"), TRUSS_X0, TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0), callback=callback)
    assert [r.nfev for r in seen] == [1, 2, 3, 4, 5, 6]
    assert seen[3].failed and math.isnan(seen[3].fun)
    for r, h in zip(seen, res.history):
        np.testing.assert_array_equal(r.x, h["x"])
        assert r.fun == h["fun"] or (math.isnan(r.fun) and math.isnan(h["fun"]))
    assert res.status == 0 and not res.success and res.nfev == 6
    assert "StopIteration" in res.message
    # The stopped run released its instance: the next run gets it.
    again = saopt.minimize(truss_all, TRUSS_X0, TRUSS_BOUNDS,
                           constraints=NonlinearConstraint(None, -np.inf, 2.0),
                           options={"instance": "primary"})
    assert again.success


def test_legacy_callback_receives_x():
    xs = []
    res = saopt.minimize(truss_all, TRUSS_X0, TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0),
                         callback=lambda xk: xs.append(xk))
    assert len(xs) == res.nfev
    np.testing.assert_array_equal(xs[-1], res.history[-1]["x"])


def test_result_without_scipy_is_a_dictionary_with_attributes():
    code = (
        "import sys; sys.modules['scipy'] = None; sys.modules['scipy.optimize'] = None\n"
        "import saopt\n"
        "r = saopt.minimize(lambda x: (x[0] - 0.3) ** 2 + 1.0, [0.9], [(0.0, 1.0)])\n"
        "assert isinstance(r, dict) and r.x[0] == r['x'][0] and r.fun == r['fun']\n"
        "assert abs(r.x[0] - 0.3) < 1e-2, r.x\n"
        "print(type(r).__module__, r.status, r.success)\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(__file__)))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split()[0] == "saopt.minimize"
    assert out.stdout.split()[2] == "True"


@pytest.mark.parametrize("options, reported", [
    ({"iprint": True}, True), ({"disp": 1}, True), ({}, False), ({"iprint": False}, False),
])
def test_report_switch(capfd, options, reported):
    res = saopt.minimize(truss_all, TRUSS_X0, TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0), options=options)
    out = capfd.readouterr().out
    assert ("****** DESIGN #  1 - OBJECTIVE FUNCTION:  1.914E+02 ******" in out) == reported
    assert (out.count("- OBJECTIVE FUNCTION:") == res.nfev) == reported
    assert ("**** END OF OUTPUT ****" in out) == reported
