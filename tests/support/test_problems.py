"""The table of analytic problems with published optima (test_problems.h),
read from the shared library saopt_test_problems through ctypes: the Python
tests and benchmarks use the problems the C tests use, not copies of them.

The library is SAOPT_TEST_PROBLEMS_LIBRARY, or else the newest one in a build
tree of this source tree built without sanitizers."""

import ctypes
import glob
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
LOWER, UPPER, EQUAL = -1, 1, 2  # constraint kinds: c >= bound, c <= bound, c = bound

_Analyse = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_double),
                            ctypes.POINTER(ctypes.c_double))
_Gradient = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_double),
                             ctypes.POINTER(ctypes.c_double))
_Reals = ctypes.POINTER(ctypes.c_double)


class _Entry(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("title", ctypes.c_char_p),
                ("reference", ctypes.c_char_p), ("ndv", ctypes.c_int), ("ncon", ctypes.c_int),
                ("nsys", ctypes.c_int), ("isense", ctypes.c_int), ("x0", _Reals),
                ("xlow", _Reals), ("xupp", _Reals), ("kind", ctypes.POINTER(ctypes.c_int)),
                ("bound", _Reals), ("target", _Reals), ("analyse", _Analyse),
                ("gradient", _Gradient), ("fopt", ctypes.c_double), ("xopt", _Reals),
                ("xopt_slack", ctypes.c_double), ("bounds_added", ctypes.c_char_p),
                ("x0_published", ctypes.c_int)]


def _sanitized(tree):
    # A sanitizer build's library loads only under its runtime.
    try:
        with open(os.path.join(tree, "CMakeCache.txt")) as cache:
            return any(line.startswith(("SAOPT_SANITIZE:BOOL=ON", "SAOPT_SANITIZE_THREAD:BOOL=ON"))
                       for line in cache)
    except OSError:
        return False


def library_path():
    path = os.environ.get("SAOPT_TEST_PROBLEMS_LIBRARY")
    if path:
        return path
    root = os.path.dirname(os.path.dirname(HERE))
    tail = ("tests", "libsaopt_test_problems.so")
    found = [f for f in (glob.glob(os.path.join(root, "build*", *tail))
                         + glob.glob(os.path.join(root, "build", "*", *tail)))
             if not _sanitized(os.path.dirname(os.path.dirname(f)))]
    if not found:
        raise FileNotFoundError("no libsaopt_test_problems.so: build the tests or set "
                                "SAOPT_TEST_PROBLEMS_LIBRARY")
    return max(found, key=os.path.getmtime)


class AnalysisFailed(Exception):
    pass


class Problem:
    """One row of the table. analyse(x) returns the ncon + nsys + 1 responses
    in the engine's order (constraints, identification responses, objective)."""

    def __init__(self, entry):
        self._entry = entry  # keeps the function pointer's owner alive
        n, m = entry.ndv, entry.ncon
        self.name = entry.name.decode()
        self.title = entry.title.decode()
        self.reference = entry.reference.decode()
        self.ndv, self.ncon, self.nsys, self.isense = n, m, entry.nsys, entry.isense
        self.nresp = m + entry.nsys + 1
        self.x0 = entry.x0[:n] if entry.x0 else None
        self.x0_published = bool(entry.x0_published)
        self.lower, self.upper = entry.xlow[:n], entry.xupp[:n]
        self.kinds = entry.kind[:m] if m else []
        self.bounds = entry.bound[:m] if m else []
        self.targets = entry.target[:entry.nsys] if entry.nsys else []
        self.fopt = entry.fopt if not math.isnan(entry.fopt) else None
        self.xopt = entry.xopt[:n] if entry.xopt else None
        self.xopt_slack = entry.xopt_slack
        self.bounds_added = entry.bounds_added.decode() if entry.bounds_added else ""
        self._analyse = entry.analyse

    def analyse(self, x):
        xs = (ctypes.c_double * self.ndv)(*x)
        r = (ctypes.c_double * self.nresp)()
        if not self._analyse(xs, r):
            raise AnalysisFailed(self.name)
        return r[:]

    def objective_and_constraints(self, x):
        """(objective, constraint responses) of a problem with an objective."""
        r = self.analyse(x)
        return r[self.ncon], r[:self.ncon]


_table = None


def _load():
    global _table
    if _table is None:
        lib = ctypes.CDLL(library_path())
        lib.saopt_test_problem_count.restype = ctypes.c_int
        lib.saopt_test_problem_at.restype = ctypes.POINTER(_Entry)
        lib.saopt_test_problem_at.argtypes = [ctypes.c_int]
        _table = {}
        for i in range(lib.saopt_test_problem_count()):
            p = Problem(lib.saopt_test_problem_at(i).contents)
            _table[p.name] = p
    return _table


def problems():
    """Every problem of the table, in its order."""
    return list(_load().values())


def problem(name):
    return _load()[name]
