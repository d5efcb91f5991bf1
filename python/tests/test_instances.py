"""The engine's two instances: claimed atomically, waited for when both are busy."""

import _thread
import threading
import time

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from problems import TRUSS_BOUNDS, TRUSS_X0, truss_all

ALL_AT_ONCE = NonlinearConstraint(None, -np.inf, 2.0)
LIMITS = [("upper", 2.0)] * 3


def designs(res):
    return [h["x"].tolist() for h in res.history]


class Slow:
    """The truss, taking a little time per analysis so that runs overlap;
    counts how many analyses run at once."""

    lock = threading.Lock()
    running = 0
    most = 0

    def __call__(self, x):
        with Slow.lock:
            Slow.running += 1
            Slow.most = max(Slow.most, Slow.running)
        time.sleep(0.002)
        with Slow.lock:
            Slow.running -= 1
        return truss_all(x)


def test_three_threads_on_auto_all_succeed():
    serial = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE)
    start = threading.Barrier(3)
    results, errors = {}, []

    def one(k):
        start.wait()
        try:
            results[k] = saopt.minimize(Slow(), TRUSS_X0, bounds=TRUSS_BOUNDS,
                                        constraints=ALL_AT_ONCE)
        except Exception as e:  # reported below, with the others
            errors.append(e)

    Slow.most = 0
    threads = [threading.Thread(target=one, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert Slow.most == 2  # two at once, never three: the third waited
    for res in results.values():
        assert res.success and designs(res) == designs(serial) and res.fun == serial.fun
    assert {res.instance for res in results.values()} == {"primary", "secondary"}


def test_waiting_for_an_instance():
    held = [saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, LIMITS, instance="auto") for _ in range(2)]
    assert sorted(e.instance for e in held) == ["primary", "secondary"]
    calls = []

    def counted(x):
        calls.append(1)
        return truss_all(x)

    # Not at all, and for a while: refused before any analysis.
    for wait in (0, 0.2):
        began = time.monotonic()
        with pytest.raises(saopt.InstanceBusy):
            saopt.minimize(counted, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                           options={"instance_wait": wait})
        assert time.monotonic() - began >= wait
    assert calls == []
    # As long as it takes: the run starts when an instance is released.
    freed = held.pop(1)
    name = freed.instance
    threading.Timer(0.2, freed.close).start()
    res = saopt.minimize(counted, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE)
    assert res.success and res.instance == name
    held[0].close()


def test_a_wait_can_be_interrupted():
    held = [saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, LIMITS) for _ in range(2)]
    # Should the wait not end, the instances are released later: the run then
    # completes instead of raising, and the test fails rather than hangs.
    fallback = threading.Timer(3.0, lambda: [engine.close() for engine in held])
    fallback.start()
    try:
        threading.Timer(0.3, _thread.interrupt_main).start()
        began = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE)
        assert time.monotonic() - began < 2.0
    finally:
        fallback.cancel()
        for engine in held:
            engine.close()
