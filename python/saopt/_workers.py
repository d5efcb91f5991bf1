"""Analyses run concurrently, in scipy's `workers` convention.

workers is 1 (analyse in this process, one design at a time), an int N > 1 or
-1 (a multiprocessing pool of N processes, or of one per CPU, made for the
call and closed after it), or a map-like callable, workers(func, designs),
such as multiprocessing.Pool.map, concurrent.futures.Executor.map or a
dask.distributed Client's map (whose futures are waited for). Everything sent
to another process is pickled: the functions must be importable there (a
module-level function, not a lambda), except where the map pickles closures
itself (dask).
"""

import multiprocessing
import numbers
import os

__all__ = ["Workers"]


def _resolved(item):
    """The value of a future (concurrent.futures, dask.distributed), else the item."""
    if type(item).__name__ == "Future" and callable(getattr(item, "result", None)):
        return item.result()
    return item


class Workers:
    def __init__(self, workers):
        self._pool = None
        self._map = None
        if callable(workers):
            self._map = workers
            self.serial = False
        elif isinstance(workers, numbers.Integral) and not isinstance(workers, bool):
            n = (os.cpu_count() or 1) if workers == -1 else int(workers)
            if n < 1:
                raise ValueError(f"workers must be a positive number of processes, -1 (one per "
                                 f"CPU) or a map-like callable, got {workers!r}")
            self.serial = n == 1
            self._processes = n
        else:
            raise TypeError(f"workers must be an int or a map-like callable such as "
                            f"multiprocessing.Pool.map, got {type(workers).__name__}")

    def map(self, func, designs):
        """[func(x) for x in designs], computed by the workers."""
        if self.serial:
            return [func(x) for x in designs]
        if self._map is None:
            self._pool = multiprocessing.Pool(self._processes)
            self._map = self._pool.map
        return [_resolved(r) for r in self._map(func, list(designs))]

    def close(self):
        if self._pool is not None:
            self._pool.close()
            self._pool.join()
            self._pool = self._map = None
