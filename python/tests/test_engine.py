import math
import threading

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from problems import (PRODUCT_BOUNDS, PRODUCT_X0, TRUSS_BOUNDS, TRUSS_OPT_F, TRUSS_X0, product,
                      product_budget, truss_all, truss_stresses, truss_weight)

TRUSS_LIMITS = [("upper", 2.0)] * 3
ALL_AT_ONCE = NonlinearConstraint(None, -np.inf, [2.0] * 3)


def run_engine(engine, analyse, fail_at=()):
    """Drives an Engine to its end; returns the designs analysed."""
    designs, ids = [], []
    while not engine.done:
        x = engine.ask()
        designs.append(x)
        ids.append(engine.id)
        if len(designs) in fail_at:
            engine.tell_failure()
        else:
            f, g = analyse(x)
            engine.tell(f, g)
    assert ids == list(range(ids[0], ids[0] + len(ids)))  # numbered in order
    return designs


def test_ask_tell_reproduces_minimize_exactly():
    fail_at = {6}
    calls = []

    def analyse(x):
        calls.append(1)
        if len(calls) in fail_at:
            raise saopt.AnalysisError
        return truss_all(x)

    res = saopt.minimize(analyse, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE)
    with saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS) as engine:
        designs = run_engine(engine, truss_all, fail_at)
        assert [d.tolist() for d in designs] == [h["x"].tolist() for h in res.history]
        assert engine.status == res.engine_status and engine.nfev == res.nfev
        assert engine.nfail == res.nfail == 1 and engine.nit == res.nit
        assert engine.message == res.message and engine.success == res.success
        x, f, g, acceptable = engine.best()
        assert x.tolist() == res.x.tolist() and f == res.fun and acceptable
        np.testing.assert_array_equal(g, res.constr[0])
        assert engine.maxcv == res.maxcv


def test_two_engines_on_the_two_instances_at_once():
    def solo(instance, problem):
        with saopt.Engine(*problem["args"], instance=instance, **problem["kw"]) as engine:
            return [d.tolist() for d in run_engine(engine, problem["analyse"])]

    truss = {"args": (TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS), "kw": {}, "analyse": truss_all}
    prod = {"args": (PRODUCT_X0, PRODUCT_BOUNDS, [("upper", 4.0)]), "kw": {"sense": "max"},
            "analyse": lambda x: (product(x), [product_budget(x)])}
    alone_a = solo("primary", truss)
    alone_b = solo("secondary", prod)

    # Interleaved, one step each in turn.
    a = saopt.Engine(*truss["args"], instance="primary", **truss["kw"])
    b = saopt.Engine(*prod["args"], instance="secondary", **prod["kw"])
    assert (a.instance, b.instance) == ("primary", "secondary")
    with pytest.raises(saopt.InstanceBusy):
        saopt.Engine(*truss["args"], instance="auto", options={"instance_wait": 0})
    seen = {"a": [], "b": []}
    while not (a.done and b.done):
        for name, eng, problem in (("a", a, truss), ("b", b, prod)):
            if not eng.done:
                x = eng.ask()
                seen[name].append(x.tolist())
                eng.tell(*problem["analyse"](x))
    a.close()
    b.close()
    assert seen["a"] == alone_a and seen["b"] == alone_b

    # On two threads.
    out = {}
    threads = [threading.Thread(target=lambda k, i, p: out.__setitem__(k, solo(i, p)),
                                args=(k, i, p))
               for k, i, p in (("a", "primary", truss), ("b", "secondary", prod))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert out["a"] == alone_a and out["b"] == alone_b


def test_restart_from_designs_of_an_earlier_run():
    with saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS, options={"maxfev": 8}) as first:
        designs = run_engine(first, truss_all)
    stored = [(x, *truss_all(x)) for x in designs]
    with saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS, restart=stored) as engine:
        # The stored designs are answered from the store, not analysed again.
        assert engine.id == len(stored) + 1
        more = run_engine(engine, truss_all)
        assert not {d.tobytes() for d in more} & {d.tobytes() for d in designs}
        assert engine.nfev == len(designs) + len(more)
        x, f, g, acceptable = engine.best()
        assert engine.success and acceptable
        assert abs(f - TRUSS_OPT_F) / TRUSS_OPT_F < 1e-3


def test_identification_run():
    # Responses y = (x0 + x1, x0 - x1) matching targets (1.2, 0.4): x = (0.8, 0.4).
    with saopt.Engine([0.5, 0.5], [(0.0, 1.0)] * 2, targets=[1.2, 0.4]) as engine:
        while not engine.done:
            x = engine.ask()
            engine.tell([x[0] + x[1], x[0] - x[1]])
        x, y, _, _ = engine.best()
        np.testing.assert_allclose(x, [0.8, 0.4], atol=2e-3)
        np.testing.assert_allclose(y, [x[0] + x[1], x[0] - x[1]])


GOOD = dict(x0=TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=TRUSS_LIMITS)


@pytest.mark.parametrize("change, message", [
    ({"options": {"maxdes": 3}}, "maxdes"),
    ({"options": {"maxviol": -0.1}}, "maxviol"),
    ({"options": {"relconv": math.nan}}, "relconv.*finite"),
    ({"options": {"instance": "primary"}}, "Engine\\(..., instance=...\\)"),
    ({"x0": [0.5, math.nan]}, "x0\\[1\\].*finite"),
    ({"x0": [[0.5, 0.5], [0.5, 0.5]]}, "one-dimensional"),
    ({"bounds": [(0.1, 1.0), (0.6, 0.5)]}, "variable 1.*must not exceed its upper"),
    ({"constraints": [("upper", math.inf)]}, "bound of constraint 0.*finite"),
    ({"constraints": [("same", 1.0)]}, "kind must be"),
    ({"sense": "maximum"}, "sense"),
    ({"instance": "third"}, "instance"),
    ({"restart": [([0.5, 0.5], 1.0, [1.0, 1.0])]}, "restart design 0.*3 constraint"),
])
def test_engine_checks(change, message):
    with pytest.raises(ValueError, match=message):
        saopt.Engine(**{**GOOD, **change})
    # A refused engine holds no instance: both are free.
    with saopt.Engine(**GOOD, instance="primary", options={"instance_wait": 0}), \
            saopt.Engine(**GOOD, instance="secondary", options={"instance_wait": 0}):
        pass


def test_unknown_option_warns_and_is_dropped():
    with pytest.warns(saopt.OptimizeWarning, match="^Unknown solver options: maxdesign$") as w:
        engine = saopt.Engine(**GOOD, options={"maxdesign": 10, "maxdes": 20})
    assert len(w) == 1 and w[0].filename == __file__
    with engine:
        x = engine.ask()
        engine.tell(truss_weight(x), truss_stresses(x))
        assert engine.nfev == 1


def test_tell_checks():
    engine = saopt.Engine(**GOOD)
    with pytest.raises(ValueError, match="3 constraint value"):
        engine.tell(1.0, [1.0])
    assert engine.nfev == 0
    engine.tell(*truss_all(engine.ask()))
    assert engine.nfev == 1 and not engine.done and engine.outcome == "running"
    engine.close()
    for use in (engine.ask, engine.best, lambda: engine.message):
        with pytest.raises(RuntimeError, match="closed"):
            use()


def test_stop_ends_the_solve_and_keeps_its_results():
    with saopt.Engine(**GOOD) as engine:
        instance = engine.instance
        for _ in range(4):
            engine.tell(*truss_all(engine.ask()))
        engine.stop()
        assert engine.done and engine.outcome == "stopped" and not engine.success
        assert engine.nfev == 4
        with pytest.raises(RuntimeError, match="has ended"):
            engine.ask()
        # The stopped solve released its instance, before the engine is closed.
        saopt.Engine(**GOOD, instance=instance, options={"instance_wait": 0}).close()


def test_engine_with_an_equality():
    # min x1^2 + x2^2 with x1 + x2 = 1: 0.5 at (0.5, 0.5).
    eng = saopt.Engine([0.0, 1.0], [(-2.0, 2.0)] * 2, constraints=[("equal", 1.0)])
    while not eng.done:
        x = eng.ask()
        eng.tell(x[0] ** 2 + x[1] ** 2, [x[0] + x[1]])
    x, f, g, acceptable = eng.best()
    assert eng.success and acceptable, eng.message
    assert abs(g[0] - 1.0) <= 1e-4 and f == pytest.approx(0.5, rel=1e-3)
