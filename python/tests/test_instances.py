"""The engine's two instances: claimed atomically, waited for when both are
busy elsewhere, refused at once when only the calling thread could free them."""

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


def engines_of_another_thread(n):
    """n Engines opened on a thread of their own, as another solve holds
    them; closed later from anywhere."""
    out = []
    opener = threading.Thread(target=lambda: out.extend(
        saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, LIMITS) for _ in range(n)))
    opener.start()
    opener.join()
    assert len(out) == n
    return out


def test_waiting_for_an_instance():
    held = engines_of_another_thread(2)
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
    held = engines_of_another_thread(2)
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


# -- waits that only the calling thread could end -----------------------------------


def open_engine(instance="auto"):
    return saopt.Engine(TRUSS_X0, TRUSS_BOUNDS, LIMITS, instance=instance)  # OPENED


OPENED = f"the Engine created at {__file__}:" + str(
    next(n for n, line in enumerate(open(__file__), 1) if line.rstrip().endswith("# OPENED")))


def finished(engine):
    """Drives the engine's solve to its end, which frees its instance."""
    while not engine.done:
        x = engine.ask()
        f, g = truss_all(x)
        engine.tell(f, g)
    return engine


# (name, instances held here by Engines, the instance asked for, the holders
# named in the refusal, or None: the solve runs)
HELD_HERE = [
    ("both, auto", ["auto", "auto"], "auto", ["primary", "secondary"]),
    ("both, primary asked", ["auto", "auto"], "primary", ["primary"]),
    ("the primary, the primary asked", ["primary"], "primary", ["primary"]),
    ("the primary, auto", ["primary"], "auto", None),
    ("the secondary, the primary asked", ["secondary"], "primary", None),
    ("both, one of them ended", ["auto", "ended"], "auto", None),
]


@pytest.mark.parametrize("name, held, wanted, named", HELD_HERE, ids=[c[0] for c in HELD_HERE])
def test_a_wait_only_this_thread_could_end_is_refused_at_once(name, held, wanted, named):
    engines = [finished(open_engine()) if h == "ended" else open_engine(h) for h in held]
    calls = []
    # Should the wait be entered after all, the engines are closed later: the
    # solve then runs instead of raising, and the test fails rather than hangs.
    fallback = threading.Timer(3.0, lambda: [engine.close() for engine in engines])
    fallback.start()

    def counted(x):
        calls.append(1)
        return truss_all(x)

    try:
        began = time.monotonic()
        if named is None:
            res = saopt.minimize(counted, TRUSS_X0, bounds=TRUSS_BOUNDS,
                                 constraints=ALL_AT_ONCE, options={"instance": wanted})
            assert res.success and calls
            return
        with pytest.raises(saopt.InstanceBusy) as refused:
            saopt.minimize(counted, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                           options={"instance": wanted})  # instance_wait None: forever
        assert time.monotonic() - began < 0.2 and calls == []
        message = str(refused.value)
        assert "held by this thread" in message and "never end" in message
        for instance in named:
            assert f"the {instance} by {OPENED}" in message
        assert message.count("the Engine created at") == len(named)
    finally:
        fallback.cancel()
        for engine in engines:
            engine.close()


def test_a_minimize_inside_an_analysis_is_named():
    """A minimize whose analysis runs another minimize, with an Engine open:
    the inner one finds both instances held by its own thread."""
    inner = []

    def outer_analysis(x):
        if not inner:
            with pytest.raises(saopt.InstanceBusy) as refused:
                saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS,
                               constraints=ALL_AT_ONCE)
            inner.append(str(refused.value))
        return truss_all(x)

    problem = {"bounds": TRUSS_BOUNDS, "constraints": ALL_AT_ONCE}
    with open_engine() as engine:
        fallback = threading.Timer(3.0, engine.close)  # as above: fail, never hang
        fallback.start()
        try:
            res = saopt.minimize(outer_analysis, TRUSS_X0, **problem)  # OUTER
        finally:
            fallback.cancel()
    assert res.success and inner
    line = next(n for n, text in enumerate(open(__file__), 1) if text.rstrip().endswith("# OUTER"))
    assert OPENED in inner[0]
    assert f"the minimize(outer_analysis) called at {__file__}:{line}" in inner[0]


def test_a_third_engine_on_the_same_thread_is_refused_at_once():
    with open_engine() as first, open_engine() as second:
        fallback = threading.Timer(3.0, lambda: (first.close(), second.close()))  # never hang
        fallback.start()
        began = time.monotonic()
        try:
            with pytest.raises(saopt.InstanceBusy, match="both engine instances are held by "
                                                         "this thread"):
                open_engine()
        finally:
            fallback.cancel()
        assert time.monotonic() - began < 0.2
    with open_engine() as engine:  # closed, they hold nothing
        assert engine.instance == "primary"
