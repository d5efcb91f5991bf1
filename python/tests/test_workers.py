"""Analyses in parallel, in scipy's workers convention. The solve goes in
rounds of the pool's size (batch= sets it): the same designs and result as
the same rounds analysed one design at a time, bit for bit; with rounds of one
design (batch=1), those of workers=1."""

import concurrent.futures
import contextlib
import multiprocessing

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from problems import (TRUSS_BOUNDS, truss_all, truss_failing_in_a_corner, truss_stresses,
                      truss_weight)

try:
    import distributed
except ImportError:  # Debian's python3-distributed
    distributed = None

needs_dask = pytest.mark.skipif(
    distributed is None, reason="dask.distributed is not installed (Debian: python3-distributed)")


@contextlib.contextmanager
def dask_client(threads_per_worker):
    """A client of a real LocalCluster of two worker processes."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=threads_per_worker,
                                  processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client

LIMITS = NonlinearConstraint(None, -np.inf, [2.0] * 3)  # three values: sized before x0
# (name, fun, x0, constraints): the last two have one bound for three values,
# which the analysis of x0 sizes.
CASES = [("truss", truss_all, [0.5, 0.5], LIMITS),
         ("failures", truss_failing_in_a_corner, [0.5, 0.5], LIMITS),
         ("sized at x0", truss_all, [0.5, 0.5], NonlinearConstraint(None, -np.inf, 2.0)),
         ("own function", truss_weight, [0.5, 0.5],
          NonlinearConstraint(truss_stresses, -np.inf, 2.0))]


def run(fun, x0, constraints=LIMITS, workers=1, batch=None):
    return saopt.minimize(fun, x0, bounds=TRUSS_BOUNDS, constraints=constraints,
                          workers=workers, batch=batch)


def assert_same_run(res, serial):
    assert [h["x"].tobytes() for h in res.history] == [h["x"].tobytes() for h in serial.history]
    assert [h["failed"] for h in res.history] == [h["failed"] for h in serial.history]
    assert res.x.tobytes() == serial.x.tobytes() and res.fun == serial.fun
    for key in ("nfev", "nit", "nfail", "status", "message", "nruns", "success"):
        assert res[key] == serial[key], key


class Recording:
    """A map-like callable over another one that records the batch sizes."""

    def __init__(self, map_):
        self.map, self.sizes = map_, []

    def __call__(self, func, designs):
        designs = list(designs)
        self.sizes.append(len(designs))
        return self.map(func, designs)


@pytest.fixture(scope="module")
def serial():
    return {name: run(fun, x0, cons) for name, fun, x0, cons in CASES}


@pytest.mark.parametrize("name, fun, x0, constraints", CASES, ids=[c[0] for c in CASES])
def test_process_pools(serial, name, fun, x0, constraints):
    assert_same_run(run(fun, x0, constraints, workers=2, batch=1), serial[name])
    with multiprocessing.Pool(2) as pool:
        recorded = Recording(pool.map)
        assert_same_run(run(fun, x0, constraints, workers=recorded), serial[name])
    # Design 1 and the two initial designs go out together.
    assert recorded.sizes[0] == 3 and sum(recorded.sizes) == serial[name].nfev
    with concurrent.futures.ProcessPoolExecutor(2) as executor:
        assert_same_run(run(fun, x0, constraints, workers=executor.map, batch=1), serial[name])


def test_the_failure_case_fails_after_the_initial_designs(serial):
    failed = [h["nfev"] for h in serial["failures"].history if h["failed"]]
    assert failed and min(failed) > 3


def test_a_failed_initial_design_in_parallel():
    # Designs analysed ahead take their ids when handed out, so after a failure
    # the history's order differs from the serial run's; the designs analysed
    # and the result do not.
    serial = run(truss_failing_in_a_corner, [0.5, 0.55])
    assert serial.history[1]["failed"] or serial.history[2]["failed"]
    res = run(truss_failing_in_a_corner, [0.5, 0.55], workers=2, batch=1)
    assert sorted(h["x"].tobytes() for h in res.history) == \
        sorted(h["x"].tobytes() for h in serial.history)
    assert res.x.tobytes() == serial.x.tobytes() and res.fun == serial.fun
    for key in ("nfev", "nit", "nfail", "status", "message", "nruns", "success"):
        assert res[key] == serial[key], key


@needs_dask
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_local_cluster(serial):
    with dask_client(threads_per_worker=1) as client:
        for name, fun, x0, constraints in CASES:
            recorded = Recording(client.map)
            assert_same_run(run(fun, x0, constraints, workers=recorded), serial[name])
            assert recorded.sizes[0] == 3
        # Closures travel too: dask pickles them itself.
        offset = 0.0
        res = run(lambda a: truss_all(a + offset), [0.5, 0.5], workers=client.map, batch=1)
        assert_same_run(res, serial["truss"])


# -- rounds of the pool's size ---------------------------------------------------

Q = 4  # the round size of the tests below


def solve_record(res):
    """Everything a solve is: the result's facts and every history record,
    reals by their bits (NaN included)."""
    def bits(v):
        if isinstance(v, np.ndarray):
            return ("array", v.tobytes())
        if isinstance(v, float):
            return ("real", np.float64(v).tobytes())
        if isinstance(v, (list, tuple)):
            return tuple(bits(e) for e in v)
        if isinstance(v, dict):
            return tuple((k, bits(v[k])) for k in sorted(v))
        return v
    facts = {k: v for k, v in res.items() if k not in ("history", "reports", "description")}
    return bits(facts), [bits(h) for h in res.history]


def assert_same_solve(res, ref):
    assert_same_run(res, ref)
    assert res.nround == ref.nround
    assert solve_record(res) == solve_record(ref)


@pytest.fixture(scope="module")
def told_serially():
    """Rounds of Q designs, each analysed one after another in this process."""
    return {name: run(fun, x0, cons, batch=Q) for name, fun, x0, cons in CASES}


def test_rounds_hold_up_to_q_designs(told_serially, serial):
    for name, res in told_serially.items():
        # Fewer rounds than analyses, none of more than Q designs: each round
        # is an engine run of its own in the verdicts.
        assert res.nround < res.nfev <= Q * res.nround, name
        per_run = {}
        for h in res.history:
            if h["run"] > 0:
                per_run[h["run"]] = per_run.get(h["run"], 0) + 1
        assert max(per_run.values()) <= Q, name
        assert serial[name].nround <= serial[name].nfev, name


# (name, what gives workers, batch): each solve is the one told serially.
POOLS = [("workers=4", lambda: 4, None),
         ("multiprocessing.Pool(4).map", lambda: multiprocessing.Pool(Q), None),
         ("ProcessPoolExecutor(4).map", lambda: concurrent.futures.ProcessPoolExecutor(Q), None),
         ("a pool of 2 with batch=4", lambda: multiprocessing.Pool(2), Q)]


@pytest.mark.parametrize("pool_name, make, batch", POOLS, ids=[p[0] for p in POOLS])
def test_rounds_of_the_pools_size_are_the_solve_told_serially(told_serially, pool_name, make,
                                                             batch):
    made = make()
    try:
        workers = made if isinstance(made, int) else made.map
        for name, fun, x0, constraints in CASES:
            res = run(fun, x0, constraints, workers=workers, batch=batch)
            assert res.description["parallel"] == Q, name  # the pool's size was found
            assert_same_solve(res, told_serially[name])
    finally:
        if not isinstance(made, int):
            made.__exit__(None, None, None)


def test_batch_of_one_is_the_default_solve_bit_for_bit(serial):
    for name, fun, x0, constraints in CASES:
        res = run(fun, x0, constraints, batch=1)
        assert_same_solve(res, serial[name])
        assert res.reports == serial[name].reports
        assert res.description == serial[name].description  # no parallel setting
        # With rounds of one design each design the solve used is a round.
        assert 1 <= res.nround <= res.nfev


@pytest.mark.parametrize("workers, batch, message", [
    (1, 0, "batch must be a whole number"), (1, 2.0, "batch must be a whole number"),
    (2, True, "batch must be a whole number"), (1, 1025, "parallel must be a whole number")])
def test_a_round_size_the_solver_cannot_take_is_refused(workers, batch, message):
    calls = []
    with pytest.raises(ValueError, match=message):
        run(lambda a: calls.append(1) or truss_all(a), [0.5, 0.5], workers=workers, batch=batch)
    assert calls == []


def test_a_map_of_unknown_size_gives_rounds_of_one_design(serial):
    with multiprocessing.Pool(2) as pool:
        res = run(truss_all, [0.5, 0.5], workers=Recording(pool.map))
    assert "parallel" not in res.description
    assert_same_solve(res, serial["truss"])


@needs_dask
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_local_cluster_of_four_threads_gives_rounds_of_four(told_serially):
    with dask_client(threads_per_worker=2) as client:
        client.wait_for_workers(2)
        for name, fun, x0, constraints in CASES:
            res = run(fun, x0, constraints, workers=client.map)
            assert res.description["parallel"] == Q, name  # the cluster's threads
            assert_same_solve(res, told_serially[name])


@pytest.mark.parametrize("name, fun, x0, constraints", CASES[2:], ids=[c[0] for c in CASES[2:]])
def test_callback_once_per_analysis_in_order(serial, name, fun, x0, constraints):
    seen = []
    res = saopt.minimize(fun, x0, bounds=TRUSS_BOUNDS, constraints=constraints, workers=2,
                         batch=1,
                         callback=lambda intermediate_result: seen.append(intermediate_result))
    assert [r.nfev for r in seen] == list(range(1, serial[name].nfev + 1))
    assert [r.x.tobytes() for r in seen] == [h["x"].tobytes() for h in res.history]


# A worker that dies: the call ends with WorkerError instead of waiting for
# ever, and the analyses told before are in its result. Each case runs in a
# child interpreter with a time limit, so that a hang fails the test.
KILL_SCRIPT = r"""
import json, os, signal, sys, concurrent.futures, multiprocessing
sys.path[:0] = sys.argv[3:]
import saopt
from problems import TRUSS_BOUNDS, truss_all
from test_workers import LIMITS

COUNT = sys.argv[2] + ".count"

def dies_at_the_sixth(a):
    # Every analysis in a worker leaves a byte; the sixth kills its worker.
    with open(COUNT, "ab") as f:
        f.write(b".")
    if os.path.getsize(COUNT) == 6:
        os.kill(os.getpid(), signal.SIGKILL)
    return truss_all(a)

how = sys.argv[1]
journal = sys.argv[2] + ".journal.jsonl" if how == "journal" else None
try:
    if how in ("int", "journal"):
        saopt.minimize(dies_at_the_sixth, [0.5, 0.5], bounds=TRUSS_BOUNDS, constraints=LIMITS,
                       workers=2, batch=1, resume=journal)
    elif how == "pool":
        with multiprocessing.Pool(2) as pool:
            saopt.minimize(dies_at_the_sixth, [0.5, 0.5], bounds=TRUSS_BOUNDS,
                           constraints=LIMITS, workers=pool.map, batch=1)
    else:
        with concurrent.futures.ProcessPoolExecutor(2) as ex:
            saopt.minimize(dies_at_the_sixth, [0.5, 0.5], bounds=TRUSS_BOUNDS,
                           constraints=LIMITS, workers=ex.map, batch=1)
    print(json.dumps({"raised": None}))
except saopt.WorkerError as e:
    r = e.result
    got = {"raised": str(e), "nfev": None if r is None else r.nfev,
           "x": None if r is None else [h["x"].tolist() for h in r.history]}
    if journal:  # the same call again goes on from the journal
        res = saopt.minimize(dies_at_the_sixth, [0.5, 0.5], bounds=TRUSS_BOUNDS,
                             constraints=LIMITS, workers=2, batch=1, resume=journal)
        got["resumed"] = [h["x"].tolist() for h in res.history]
        got["fun"] = res.fun
    print(json.dumps(got))
"""


@pytest.mark.parametrize("how", ["int", "pool", "executor", "journal"])
def test_a_dead_worker_raises_with_the_analyses_told(tmp_path, serial, how):
    import json
    import os
    import subprocess
    import sys
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", KILL_SCRIPT, how, str(tmp_path / "calls")] +
                         [here, os.path.dirname(here)], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ))
    assert out.returncode == 0, out.stderr
    got = json.loads(out.stdout.strip().splitlines()[-1])
    assert got["raised"] and "worker" in got["raised"]
    # Design 1 and the two initial designs, then one at a time: five analyses
    # came back before the sixth killed its worker; they are the serial run's.
    whole = [h["x"].tolist() for h in serial["truss"].history]
    assert got["nfev"] is not None and 3 <= got["nfev"] <= 5
    assert got["x"] == whole[:got["nfev"]]
    if how == "journal":
        assert got["resumed"] == whole and got["fun"] == serial["truss"].fun
