import ctypes
import math
import threading

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from saopt import _library
from problems import (PRODUCT_BOUNDS, PRODUCT_X0, TRUSS_BOUNDS, TRUSS_OPT_F, TRUSS_X0, product,
                      product_budget, truss_all)

TRUSS_LIMITS = [("upper", 2.0)] * 3


def run_engine(engine, analyse, fail_at=()):
    """Drives an Engine to its end; returns the designs analysed."""
    designs = []
    while not engine.done:
        x = engine.ask()
        designs.append(x)
        if len(designs) in fail_at:
            engine.tell_failure()
        else:
            f, g = analyse(x)
            engine.tell(f, g)
    return designs


def test_ask_tell_reproduces_minimize_exactly():
    fail_at = {6}
    calls = []

    def analyse(x):
        calls.append(1)
        if len(calls) in fail_at:
            raise saopt.AnalysisError
        return truss_all(x)

    res = saopt.minimize(analyse, TRUSS_X0, TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0),
                         options={"maxdes": 30, "instance": "primary"})
    engine = saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS, options={"maxdes": 30})
    designs = run_engine(engine, truss_all, fail_at)
    assert [d.tolist() for d in designs] == [h["x"].tolist() for h in res.history]
    assert engine.status == res.status and engine.nfev == res.nfev
    assert engine.nfail == res.nfail == 1 and engine.nit == res.nit
    assert engine.message == res.message


def test_two_engines_on_the_two_instances_at_once():
    def solo(instance, problem):
        engine = saopt.Engine(*problem["args"], instance=instance, **problem["kw"])
        return [d.tolist() for d in run_engine(engine, problem["analyse"])]

    truss = {"args": (TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS), "kw": {"options": {"maxdes": 30}},
             "analyse": truss_all}
    prod = {"args": (PRODUCT_X0, PRODUCT_BOUNDS, [("upper", 4.0)]), "kw": {"sense": "max"},
            "analyse": lambda x: (product(x), [product_budget(x)])}
    alone_a = solo("primary", truss)
    alone_b = solo("secondary", prod)

    # Interleaved, one step each in turn.
    a = saopt.Engine(*truss["args"], instance="primary", **truss["kw"])
    b = saopt.Engine(*prod["args"], instance="secondary", **prod["kw"])
    with pytest.raises(ValueError, match="primary engine instance is in use"):
        saopt.Engine(*truss["args"], instance="primary", **truss["kw"])
    seen = {"a": [], "b": []}
    while not (a.done and b.done):
        for name, eng, problem in (("a", a, truss), ("b", b, prod)):
            if not eng.done:
                x = eng.ask()
                seen[name].append(x.tolist())
                eng.tell(*problem["analyse"](x))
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


def test_minimize_takes_the_free_instance():
    held = saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS, instance="primary")
    res = saopt.minimize(truss_all, TRUSS_X0, TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0))
    assert res.instance == "secondary" and res.success
    held.close()
    again = saopt.minimize(truss_all, TRUSS_X0, TRUSS_BOUNDS,
                           constraints=NonlinearConstraint(None, -np.inf, 2.0))
    assert again.instance == "primary"


def test_restart_from_designs_of_an_earlier_run():
    first = saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS, options={"maxdes": 30})
    designs = run_engine(first, truss_all)
    stored = [(x, *truss_all(x)) for x in designs[:6]]
    engine = saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, TRUSS_LIMITS, options={"maxdes": 30},
                          restart=stored)
    # The first design to analyse is the last restart design.
    np.testing.assert_array_equal(engine.ask(), designs[5])
    more = run_engine(engine, truss_all)
    assert engine.status in (1, 2, 4)
    best = min(truss_all(x)[0] for x in more if max(truss_all(x)[1]) <= 2.0 * 1.001)
    assert abs(best - TRUSS_OPT_F) / TRUSS_OPT_F < 2e-3


GOOD = dict(x0=TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=TRUSS_LIMITS)


@pytest.mark.parametrize("change, message", [
    ({"options": {"maxdes": 3}}, "maxdes.*at least ndv \\+ 2 = 4"),
    ({"options": {"maxdes": 0}}, "maxdes"),
    ({"options": {"maxdes": 2.5}}, "maxdes.*integer"),
    ({"options": {"maxviol": -0.1}}, "maxviol.*negative"),
    ({"options": {"relconv": math.nan}}, "relconv.*finite"),
    ({"options": {"maxdesign": 10}}, "unknown option.*maxdesign"),
    ({"x0": [0.5, math.nan]}, "x0\\[1\\].*finite"),
    ({"x0": [0.5]}, "bounds must hold 1"),
    ({"x0": [[0.5, 0.5]]}, "one-dimensional"),
    ({"x0": [0.05, 0.5]}, "x0\\[0\\].*outside"),
    ({"bounds": [(0.1, 1.0), (0.5, 0.5)]}, "variable 1.*below its upper"),
    ({"bounds": [(0.1, 1.0), (None, 1.0)]}, "variable 1.*finite"),
    ({"bounds": [(0.1, math.inf), (0.1, 1.0)]}, "variable 0.*finite"),
    ({"bounds": None}, "bounds are required"),
    ({"constraints": [("upper", math.inf)]}, "bound of constraint 0.*finite"),
    ({"constraints": [("equal", 1.0)]}, "kind must be"),
    ({"sense": "maximum"}, "sense"),
    ({"instance": "third"}, "instance"),
    ({"x0": np.full(60, 0.5), "bounds": [(0.0, 1.0)] * 60, "constraints": [],
      "options": {"maxdes": 2000}}, "more than 1001 terms"),
    ({"x0": np.full(40, 0.5), "bounds": [(0.0, 1.0)] * 40, "constraints": [],
      "options": {"maxdes": 10**8}}, "bytes of work memory"),
    ({"restart": [(TRUSS_X0, 1.0, [1.0, 1.0, 1.0])] * 4, "options": {"maxdes": 4}},
     "4 restart designs need maxdes above 4"),
    ({"restart": [([0.5, 0.5], 1.0, [1.0, 1.0, 1.0]), ([0.5, 0.5], 2.0, [1.0, 1.0, 1.0])]},
     "restart designs 0 and 1 are identical"),
    ({"restart": [([0.5, 0.5], math.nan, [1.0, 1.0, 1.0])]}, "restart design 0.*not finite"),
    ({"restart": [([0.5, 0.5], 1.0, [1.0, 1.0])]}, "restart design 0.*3 constraint"),
    ({"restart": [([0.2 * k, 0.2 * k], 1.0, [1.0] * 3) for k in range(1, 5)]},
     "do not determine a linear response surface"),
])
def test_checks_that_replace_fatal_engine_errors(change, message):
    kwargs = {**GOOD, **change}
    with pytest.raises(ValueError, match=message):
        saopt.Engine(**kwargs)
    # A refused run holds no instance.
    saopt.Engine(**GOOD).close()


@pytest.mark.parametrize("change, message", [
    ({"options": {"maxdes": 3}}, "at least ndv \\+ 2"),
    ({"constraints": {"type": "eq", "fun": lambda x: x[0]}}, "equality"),
    ({"constraints": NonlinearConstraint(lambda x: x[0], 1.0, 1.0)}, "equality"),
    ({"constraints": NonlinearConstraint(lambda x: x[0], -np.inf, np.inf)}, "neither bound"),
    ({"constraints": [{"type": "ineq"}, {"type": "ineq"}]}, "array bounds"),
    ({"options": {"maxfail": 0}}, "maxfail"),
    ({"options": {"instance": "both"}}, "instance"),
])
def test_minimize_checks(change, message):
    calls = []
    kwargs = {"fun": lambda x: calls.append(1) or x[0], "x0": [0.5, 0.5],
              "bounds": [(0.0, 1.0)] * 2, **change}
    with pytest.raises(ValueError, match=message):
        saopt.minimize(**kwargs)
    assert len(calls) <= 1  # refused before the run, or at the first analysis


def test_tell_checks():
    engine = saopt.Engine(**GOOD)
    with pytest.raises(ValueError, match="initial design must succeed"):
        engine.tell_failure()
    with pytest.raises(ValueError, match="3 constraint value"):
        engine.tell(1.0, [1.0])
    assert engine.nfev == 0
    engine.tell(*truss_all(engine.ask()))
    assert engine.nfev == 1 and engine.status == 0
    engine.close()
    with pytest.raises(RuntimeError, match="closed"):
        engine.ask()


@pytest.mark.parametrize("ndv, ncon, nsys, maxdes, nbytes", [
    (2, 1, 0, 10, 3588), (3, 0, 0, 20, 5408), (1, 0, 0, 5, 2244),
    (7, 4, 2, 60, None), (12, 0, 3, 200, None), (5, 9, 0, 33, None),
])
def test_work_memory_as_the_library_answers(ndv, ncon, nsys, maxdes, nbytes):
    lib = _library.load()
    d = [ctypes.c_double(v) for v in (0.001, 1e-4, 1e-4, 0.0)]
    i = [ctypes.c_int(v) for v in (maxdes, ndv, ncon, nsys, 0)]
    # The secondary instance: no run of these tests is active there now.
    lib.SV_ask_num_bytes_to_alloc_sub(*map(ctypes.byref, d + i))
    assert saopt.bytes_needed(ndv, ncon, nsys, maxdes) == i[4].value
    if nbytes is not None:
        assert i[4].value == nbytes
