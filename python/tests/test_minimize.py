import math
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy.optimize import Bounds, NonlinearConstraint

import saopt
from saopt._solver import ACCEPTABLE, UPPER, Solver, default_option
from problems import (PRODUCT_BOUNDS, PRODUCT_OPT_F, PRODUCT_OPT_X, PRODUCT_X0, TRUSS_BOUNDS,
                      TRUSS_OPT_F, TRUSS_OPT_X, TRUSS_X0, product, product_budget, truss_all,
                      truss_stresses, truss_weight)

ALLOWED = NonlinearConstraint(truss_stresses, -np.inf, 2.0)
ALL_AT_ONCE = NonlinearConstraint(None, -np.inf, 2.0)


def feasible_best(history, maximise=False):
    """The best acceptable objective in a history, found independently."""
    values = [h["fun"] for h in history if h["feasible"] and not h["failed"]]
    return max(values) if maximise else min(values)


class Counting:
    """An analysis that counts its calls and remembers the designs."""

    def __init__(self, fun):
        self.fun, self.designs = fun, []

    def __call__(self, x):
        self.designs.append(np.array(x))
        return self.fun(x)


def test_truss_result_fields():
    fun = Counting(truss_weight)
    res = saopt.minimize(fun, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALLOWED,
                         options={"maxviol": 0.001})
    assert isinstance(res, saopt.OptimizeResult) and res.maxviol == 0.001
    assert res.success and res.status == 0 and res.outcome == "converged"
    assert res.engine_status in (1, 2, 4) and res.nruns >= 2  # confirmed by a continuation
    assert "acceptable" in res.message
    assert abs(res.fun - TRUSS_OPT_F) / TRUSS_OPT_F < 1e-3
    np.testing.assert_allclose(res.x, TRUSS_OPT_X, atol=1e-2)
    # The result is the design it claims, and the best acceptable one analysed.
    assert res.fun == truss_weight(res.x)
    np.testing.assert_array_equal(res.constr[0], truss_stresses(res.x))
    assert res.maxcv == max(0.0, np.max(truss_stresses(res.x) - 2.0))  # absolute, as scipy's
    assert res.maxcv <= 0.001
    assert res.fun == feasible_best(res.history)
    # nfev counts analyses: distinct designs, each analysed once.
    assert res.nfev == len(res.history) == len(fun.designs)
    assert len({d.tobytes() for d in fun.designs}) == len(fun.designs)
    assert 0 < res.nit < res.nfev and res.nfail == 0
    assert [h["nfev"] for h in res.history] == list(range(1, res.nfev + 1))
    assert repr(res.history) == f"<{res.nfev} analyses>"  # a printed result stays short
    for h, d in zip(res.history, fun.designs):
        np.testing.assert_array_equal(h["x"], d)
        assert h["fun"] == truss_weight(d)
        assert h["maxcv"] == max(0.0, np.max(truss_stresses(d) - 2.0))
        # Acceptable: within maxviol of each bound's scale and within maxcv (by
        # default maxviol) in the user's units.
        assert h["feasible"] == (np.max(truss_stresses(d) - 2.0) <= 0.001)
    finite = [h["best_fun"] for h in res.history if not math.isnan(h["best_fun"])]
    assert finite == sorted(finite, reverse=True) and finite[-1] == res.fun


def test_maximisation():
    res = saopt.minimize(product, PRODUCT_X0, bounds=PRODUCT_BOUNDS, sense="max",
                         constraints=NonlinearConstraint(product_budget, -np.inf, 4.0))
    assert res.success
    assert abs(res.fun - PRODUCT_OPT_F) / PRODUCT_OPT_F < 1e-3
    np.testing.assert_allclose(res.x, PRODUCT_OPT_X, atol=1e-2)
    assert res.fun == feasible_best(res.history, maximise=True)
    low = saopt.minimize(product, PRODUCT_X0, bounds=PRODUCT_BOUNDS,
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
    res = saopt.minimize(fun, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE)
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
    reference = saopt.minimize(Failing({5, 9}, "raise"), TRUSS_X0, bounds=TRUSS_BOUNDS,
                               constraints=ALL_AT_ONCE)
    assert [h["x"].tolist() for h in res.history] == [h["x"].tolist() for h in
                                                      reference.history]


def test_a_run_whose_analyses_keep_failing_stops():
    calls = []

    def fun(x):
        calls.append(1)
        return (1.0 if len(calls) == 1 else math.nan), [5.0]

    res = saopt.minimize(fun, [0.5], bounds=[(0.0, 1.0)], constraints=ALL_AT_ONCE,
                         options={"max_failures": 7})
    assert res.nfail == 7 and res.nfev == 8 and len(calls) == 8
    assert res.outcome == "failed analyses" and not res.success
    assert res.status == 5
    assert res.fun == 1.0 and res.x.tolist() == [0.5] and res.maxcv == 3.0


@pytest.mark.parametrize("how", ["raise", "nan objective"])
def test_failure_of_the_initial_design_is_refused(how):
    with pytest.raises(ValueError, match="initial design"):
        saopt.minimize(Failing({1}, how), TRUSS_X0, bounds=TRUSS_BOUNDS,
                       constraints=ALL_AT_ONCE)


@pytest.mark.parametrize("options, status, outcome", [
    ({"maxfev": 12}, 1, "analysis budget"),
    ({"maxiter": 12, "maxfev": 30}, 1, "analysis budget"),
    ({"maxdes": 6, "continuation": False}, 1, "design limit"),
])
def test_limits_are_not_success(options, status, outcome):
    fun = Counting(truss_all)
    res = saopt.minimize(fun, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                         options=options)
    assert not res.success and res.status == status and res.outcome == outcome
    assert res.nfev == len(fun.designs) <= 12
    assert res.engine_status == (3 if outcome == "design limit" else res.engine_status)


def test_infeasible_problem_is_not_success():
    # x1 + x2 >= 3 cannot hold in the unit box.
    res = saopt.minimize(lambda x: x[0] + x[1], [0.5, 0.5], bounds=[(0.0, 1.0)] * 2,
                         constraints={"type": "ineq", "fun": lambda x: x[0] + x[1] - 3.0})
    assert not res.success and res.status == 4 and res.outcome == "infeasible"
    assert "infeasible" in res.message
    assert res.maxcv == pytest.approx(3.0 - res.x.sum()) and res.maxcv >= 1.0


def test_callback_sees_every_analysis_and_stop_iteration_ends_cleanly():
    seen = []

    def callback(intermediate_result):
        seen.append(intermediate_result)
        if intermediate_result.nfev == 6:
            raise StopIteration

    res = saopt.minimize(Failing({4}, "raise"), TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=ALL_AT_ONCE, callback=callback)
    assert [r.nfev for r in seen] == [1, 2, 3, 4, 5, 6]
    assert seen[3].failed and math.isnan(seen[3].fun) and seen[3].constr is None
    for r, h in zip(seen, res.history):
        np.testing.assert_array_equal(r.x, h["x"])
        assert r.fun == h["fun"] or (math.isnan(r.fun) and math.isnan(h["fun"]))
        assert r.maxcv == h["maxcv"] or (math.isnan(r.maxcv) and math.isnan(h["maxcv"]))
    # best_* follow the best acceptable design so far.
    for k, r in enumerate(seen):
        kept = [h for h in res.history[: k + 1] if h["feasible"]]
        if kept:
            assert r.best_fun == min(h["fun"] for h in kept)
        else:
            assert r.best_x is None and math.isnan(r.best_fun)
    assert res.status == 3 and res.outcome == "stopped" and not res.success
    assert res.nfev == 6
    # The stopped run released its instance: the next run gets it.
    again = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                           options={"instance": "primary", "instance_wait": 0})
    assert again.success


def test_one_argument_callback_receives_x():
    xs = []
    res = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                         callback=lambda xk: xs.append(xk))
    assert len(xs) == res.nfev
    np.testing.assert_array_equal(xs[-1], res.history[-1]["x"])


def test_function_returning_none_is_a_type_error_naming_it():
    def forgot_to_return(x):
        x[0] + x[1]

    def stresses_without_return(x):
        truss_stresses(x)

    with pytest.raises(TypeError, match="forgot_to_return returned None"):
        saopt.minimize(forgot_to_return, TRUSS_X0, bounds=TRUSS_BOUNDS)
    with pytest.raises(TypeError, match="stresses_without_return returned None"):
        saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS,
                       constraints={"type": "ineq", "fun": stresses_without_return})
    # Also when it happens later than at x0.
    calls = []

    def later(x):
        calls.append(1)
        return None if len(calls) == 3 else truss_weight(x)

    with pytest.raises(TypeError, match="later returned None"):
        saopt.minimize(later, TRUSS_X0, bounds=TRUSS_BOUNDS)
    assert len(calls) == 3


def test_scaled_constraint_bound_near_zero():
    # A start on the constraint (c(x0) = 0 up to rounding) must not make it stiff.
    res = saopt.minimize(lambda x: (x[0] - 2.0) ** 2 + (x[1] - 1.0) ** 2, [1.0, 0.0],
                         bounds=Bounds([-3.0, -3.0], [3.0, 3.0]),
                         constraints={"type": "ineq", "fun": lambda x: 1.0 - x[0] - x[1]})
    assert res.success
    np.testing.assert_allclose(res.x, [1.0, 0.0], atol=1e-2)
    assert res.fun == pytest.approx(2.0, rel=1e-3)


def test_result_without_scipy_is_a_dictionary_with_attributes():
    code = (
        "import sys; sys.modules['scipy'] = None; sys.modules['scipy.optimize'] = None\n"
        "import saopt\n"
        "r = saopt.minimize(lambda x: (x[0] - 0.3) ** 2 + 1.0, [0.9], bounds=[(0.0, 1.0)])\n"
        "assert isinstance(r, dict) and r.x[0] == r['x'][0] and r.fun == r['fun']\n"
        "assert abs(r.x[0] - 0.3) < 1e-2, r.x\n"
        "print(type(r).__module__, r.status, r.success)\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(__file__)))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["saopt.minimize", "0", "True"]


def test_default_maxviol_is_the_solvers():
    # One upper bound of 1 (scale 1): a violation just below the default is
    # acceptable, one just above is not.
    d = default_option("maxviol")
    solver = Solver(1, 1)
    solver.set_variables([0.5], [0.0], [1.0])
    solver.set_constraint(0, UPPER, 1.0)
    for excess, acceptable in ((0.9 * d, True), (1.1 * d, False)):
        code, x, id_ = solver.ask()
        solver.tell(id_, [1.0 + excess, 0.0])
        assert bool(solver.analysis(id_)[0] & ACCEPTABLE) == acceptable
    solver.close()
    res = saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALLOWED)
    assert res.maxviol == d


# The problems users write: missing bounds, a start outside them, a fixed
# variable, x0 as a column.
def rosen(x):
    return 100.0 * (x[1] - x[0] ** 2) ** 2 + (1.0 - x[0]) ** 2


@pytest.mark.parametrize("name, x0, bounds, xstar", [
    ("no bounds", [-1.2, 1.0], None, [1.0, 1.0]),
    ("one side missing", [-1.2, 1.0], [(None, 2.0), (-5.0, None)], [1.0, 1.0]),
    ("optimum beyond the first box", [0.0, 0.0], None, [1.0, 1.0]),
    ("x0 a column", np.array([[-1.2], [1.0]]), [(-2.0, 2.0)] * 2, [1.0, 1.0]),
    ("a fixed variable", [-1.2, 1.0, 0.5], [(-2.0, 2.0), (-2.0, 2.0), (0.5, 0.5)],
     [1.0, 1.0, 0.5]),
])
def test_problems_as_users_write_them(name, x0, bounds, xstar):
    calls = []

    def fun(x):
        calls.append(np.array(x))
        return rosen(x)

    res = saopt.minimize(fun, x0, bounds=bounds, options={"maxfev": 2000})
    assert res.success, (name, res.message)
    np.testing.assert_allclose(res.x, xstar, atol=2e-2)
    assert res.region < 0.01  # the final trust region is small, and says so
    if name == "a fixed variable":
        assert all(c[2] == 0.5 for c in calls)


def test_start_outside_the_bounds_is_moved_in_with_a_warning():
    with pytest.warns(saopt.OptimizeWarning, match=r"x0\[0\] = 3.0 lies outside.*moved to 2.0"):
        res = saopt.minimize(rosen, [3.0, 1.0], bounds=[(-2.0, 2.0)] * 2, options={"maxfev": 2000})
    assert res.history[0]["x"].tolist() == [2.0, 1.0]
    assert res.success


def test_success_never_comes_with_maxcv_above_the_tolerance():
    # A constraint bound of 34: acceptance relative to it would allow 3.4e-3.
    res = saopt.minimize(lambda x: -x[0] - x[1], [1.0, 1.0], bounds=[(0.0, 40.0)] * 2,
                         constraints=NonlinearConstraint(lambda x: x[0] ** 2 + x[1] ** 2,
                                                         -np.inf, 34.0 ** 2 / 2))
    assert res.success and res.maxcv <= 1e-4
    assert res.fun == pytest.approx(-34.0, rel=1e-4)


def test_a_value_that_overflows_its_constraint_scale_is_a_failed_analysis():
    # 1 + (g - 0)/0.5 is -inf for g = -1e308: the engine could not take it.
    def overflowing(limit):
        return {"type": "ineq", "scale": 0.5,
                "fun": lambda x: -1e308 if x[0] < limit else 1.0 - x[0]}

    with pytest.raises(ValueError, match=r"x0 failed \(constraint 0: .*overflows 1 \+ \(r - b\)/scale"):
        saopt.minimize(lambda x: (x[0] - 0.3) ** 2, [0.5], bounds=[(0.0, 1.0)],
                       constraints=overflowing(0.6))
    res = saopt.minimize(lambda x: (x[0] - 0.3) ** 2, [0.5], bounds=[(0.0, 1.0)],
                         constraints=overflowing(0.45))
    failed = [h for h in res.history if h["failed"]]
    assert failed and res.nfail == len(failed)
    assert all(h["x"][0] < 0.45 for h in failed)
    assert res.x[0] >= 0.45
