"""Analyses run concurrently, in scipy's `workers` convention.

workers is 1 (analyse in this process, one design at a time), an int N > 1 or
-1 (a pool of N processes, or of one per CPU, made for the call and closed
after it), or a map-like callable, workers(func, designs), such as
multiprocessing.Pool.map, concurrent.futures.Executor.map or a
dask.distributed Client's map (whose futures are waited for). Everything sent
to another process is pickled: the functions must be importable there (a
module-level function, not a lambda), except where the map pickles closures
itself (dask).

The pool's size is the solve's round size (the solver's option parallel):
the number of designs handed out together, each depending only on the
results of earlier rounds. It is known for an int, a multiprocessing.Pool's
map (its processes), a concurrent.futures executor's map (its max_workers)
and a dask.distributed Client's map (the cluster's threads when the solve
starts); for another map-like callable it is 1 unless batch says otherwise.

A worker process that dies (killed, or ended by a crash in the analysis)
raises WorkerError instead of leaving the call waiting for results that will
never come: a multiprocessing.Pool's map (the pool of an int is one) is
watched for workers that end with a nonzero exit code, and a broken
concurrent.futures executor reports it itself. (A multiprocessing.Pool rather
than a ProcessPoolExecutor for an int: the executor's workers outlive a
killed caller, holding its output open.)
"""

import concurrent.futures
import multiprocessing.pool
import numbers
import os

__all__ = ["WorkerError", "Workers", "round_size"]

# How often a multiprocessing pool's workers are looked at while a map runs.
_WATCH_SECONDS = 0.1


class WorkerError(RuntimeError):
    """A worker process ended while it analysed, so the analyses handed to it
    are lost. result: the solve's OptimizeResult with the analyses told
    before (None when there were none)."""

    def __init__(self, message, result=None):
        super().__init__(message)
        self.result = result


def _resolved(item):
    """The value of a future (concurrent.futures, dask.distributed), else the item."""
    if type(item).__name__ == "Future" and callable(getattr(item, "result", None)):
        return item.result()
    return item


def _watched_map(pool, func, designs):
    """pool.map(func, designs) on a multiprocessing.Pool, raising WorkerError
    when one of its workers dies: the pool replaces the worker but not its
    task, so the map would wait forever."""
    watched = list(getattr(pool, "_pool", ()))
    pending = pool.map_async(func, designs)
    while not pending.ready():
        pending.wait(_WATCH_SECONDS)
        dead = [p for p in watched if p.exitcode not in (None, 0)]
        if dead and not pending.ready():
            raise WorkerError(
                f"a worker process of the multiprocessing pool ended with exit code "
                f"{dead[0].exitcode} while the analyses ran; the pool cannot finish them")
        watched += [p for p in getattr(pool, "_pool", ()) if p not in watched]
    return pending.get()


def _size_of_map(map_):
    """The number of analyses a map-like callable runs at once, None when it
    cannot be known."""
    owner = getattr(map_, "__self__", None)
    if getattr(map_, "__name__", "") != "map" or owner is None:
        return None
    if isinstance(owner, multiprocessing.pool.Pool):
        return getattr(owner, "_processes", None)
    if isinstance(owner, concurrent.futures.Executor):
        return getattr(owner, "_max_workers", None)
    nthreads = getattr(owner, "nthreads", None)  # a dask.distributed Client
    if type(owner).__name__ == "Client" and callable(nthreads):
        return sum(nthreads().values()) or None
    return None


def round_size(workers, batch):
    """The solve's round size: batch when given (an int >= 1), else the
    size of the pool (1 when it cannot be known)."""
    if batch is not None:
        if not isinstance(batch, numbers.Integral) or isinstance(batch, bool) or batch < 1:
            raise ValueError(f"batch must be a whole number of designs per round, at least 1, "
                             f"got {batch!r}")
        return int(batch)
    return workers.size or 1


class Workers:
    def __init__(self, workers):
        self.size = None  # analyses at once, when known
        self._own = False  # the pool is made here, and closed here
        self._broken = False
        self._map = None
        self._pool = None  # a multiprocessing.Pool whose map the caller gave
        if callable(workers):
            self._map = workers
            owner = getattr(workers, "__self__", None)
            if isinstance(owner, multiprocessing.pool.Pool) and \
                    getattr(workers, "__name__", "") == "map":
                self._pool = owner
            self.size = _size_of_map(workers)
            self.serial = False
        elif isinstance(workers, numbers.Integral) and not isinstance(workers, bool):
            n = (os.cpu_count() or 1) if workers == -1 else int(workers)
            if n < 1:
                raise ValueError(f"workers must be a positive number of processes, -1 (one per "
                                 f"CPU) or a map-like callable, got {workers!r}")
            self.serial = n == 1
            self._processes = self.size = n
        else:
            raise TypeError(f"workers must be an int or a map-like callable such as "
                            f"multiprocessing.Pool.map, got {type(workers).__name__}")

    def map(self, func, designs):
        """[func(x) for x in designs], computed by the workers."""
        if self.serial:
            return [func(x) for x in designs]
        if self._map is None:
            self._pool = multiprocessing.Pool(self._processes)
            self._map, self._own = self._pool.map, True
        try:
            if self._pool is not None:
                return _watched_map(self._pool, func, list(designs))
            return [_resolved(r) for r in self._map(func, list(designs))]
        except WorkerError:
            self._broken = True
            raise
        except concurrent.futures.process.BrokenProcessPool as e:
            raise WorkerError(f"a worker process ended while the analyses ran ({e}); the "
                              f"pool cannot finish them") from e

    def close(self):
        if self._own:
            if self._broken:  # its lost tasks would keep close and join waiting
                self._pool.terminate()
            else:
                self._pool.close()
            self._pool.join()
            self._pool = self._map = None
            self._own = False
