"""Ask/tell access to one engine instance.

The engine ends the whole process on a fatal error, so everything that can be
checked before a call is checked here and reported as a ValueError instead.
"""

import ctypes
import math
import threading
import weakref

import numpy as np

from . import _library

__all__ = ["Engine", "AnalysisError", "STATUS_MESSAGES", "bytes_needed", "run_options"]

INT32_MAX = 2**31 - 1

# The engine's surfaces have at most this many terms (the row limit of its
# packed normal matrix).
MAX_FIT_TERMS = 1001

# Response kinds of the engine.
LOWER, UPPER, MONITOR = -1, 1, 0
_KIND_NAMES = {"lower": LOWER, "upper": UPPER, "none": MONITOR, -1: LOWER, 1: UPPER, 0: MONITOR}

STATUS_MESSAGES = {
    0: "the run was stopped before the engine ended it",
    1: "the objective has converged",
    2: "no further progress can be made",
    3: "the maximum number of designs has been reached",
    4: "the design variables have converged",
}

_INSTANCES = {"primary": 0, "secondary": 1, 0: 0, 1: 1}
_INSTANCE_NAMES = ("primary", "secondary")
_owners = [None, None]
_owners_lock = threading.Lock()

_OPTION_NAMES = ("maxviol", "relconv", "absconv", "initstep", "maxdes", "iprint", "disp")


class AnalysisError(Exception):
    """Raised by an analysis function whose analysis of a design failed."""


def default_maxdes(ndv):
    """Design limit used when none is given."""
    return max(50, 10 * (ndv + 2))


def run_options(options, ndv):
    """The engine's run parameters from an options mapping, checked.

    Keys: maxviol (allowed constraint violation as a fraction of the bound),
    relconv, absconv (a multiple of the first objective's magnitude),
    initstep (fraction of each variable's range; <= 0 selects the default
    step), maxdes (designs at most, at least ndv + 2), iprint or disp (the
    engine's report switch).
    """
    options = dict(options or {})
    unknown = sorted(set(options) - set(_OPTION_NAMES))
    if unknown:
        raise ValueError(f"unknown option(s) {', '.join(map(repr, unknown))}; "
                         f"known: {', '.join(_OPTION_NAMES)}")
    out = {"maxviol": 0.001, "relconv": 1e-4, "absconv": 1e-4, "initstep": 0.0,
           "maxdes": default_maxdes(ndv), "iprint": False}
    for name in ("maxviol", "relconv", "absconv", "initstep"):
        if name in options:
            value = _real(options[name], name)
            if name != "initstep" and value < 0.0:
                raise ValueError(f"option {name!r} must not be negative, got {value!r}")
            out[name] = value
    if "maxdes" in options:
        out["maxdes"] = _integer(options["maxdes"], "maxdes")
    if out["maxdes"] < ndv + 2:
        raise ValueError(f"option 'maxdes' must be at least ndv + 2 = {ndv + 2} "
                         f"(the initial designs and one approximate step), got {out['maxdes']}")
    if out["maxdes"] > INT32_MAX:
        raise ValueError(f"option 'maxdes' must fit a 32-bit integer, got {out['maxdes']}")
    for name in ("iprint", "disp"):
        if name in options:
            out["iprint"] = bool(options[name])
    return out


def bytes_needed(ndv, ncon, nsys, maxdes):
    """The engine's work-memory answer, in exact integer arithmetic."""
    ncon1 = max(ncon, 1)
    nresp = ncon + nsys + 1
    ncoeff = ndv + ndv * (ndv + 1) // 2 + 1
    n1 = ndv + 2
    n2 = ncon1 + 2 * ndv
    n3 = n2 + 1
    n4 = max(n3, ndv)
    n5 = 2 * n4
    lenwk = n1 + 2 * ndv + n1 * n3 + 2 * n2 + n3 * n3 + n4
    leniwk = 2 * (n2 + n2 % 2) + (n5 + n5 % 2)
    words = leniwk + ncoeff + nresp + 2 * ndv
    reals = (ndv * maxdes + ncon1 + 2 * ndv + lenwk + 2 * maxdes + maxdes + nresp * maxdes
             + ndv + ndv + ncoeff * ncoeff + 2 * ncoeff * nresp + 2 * nresp + 2 * ndv + ndv
             + (ndv + 1) * (ndv * ndv + 10) + nresp)
    return 4 * words + 8 * reals + 1228


def _real(value, what):
    try:
        v = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a real number, got {value!r}") from None
    if not math.isfinite(v):
        raise ValueError(f"{what} must be finite, got {v!r}")
    return v


def _integer(value, what):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        if isinstance(value, float) and value.is_integer():
            return int(value)
        raise ValueError(f"{what} must be an integer, got {value!r}")
    return int(value)


def _finite_vector(values, n, what):
    a = np.array(values, dtype=float).reshape(-1) if np.ndim(values) else np.array([values], float)
    if n is not None and a.size != n:
        raise ValueError(f"{what} must have {n} value(s), got {a.size}")
    bad = np.flatnonzero(~np.isfinite(a))
    if bad.size:
        raise ValueError(f"{what}[{bad[0]}] is not a finite number ({a[bad[0]]!r})")
    return a


def check_design_space(x0, bounds):
    """x0 as a vector and bounds as (lower, upper) vectors, checked."""
    x = np.array(x0, dtype=float)
    if x.ndim > 1:
        raise ValueError(f"x0 must be one-dimensional, got shape {x.shape}")
    x = x.reshape(-1)
    ndv = x.size
    if ndv < 1:
        raise ValueError("x0 must hold at least one design variable")
    x = _finite_vector(x, ndv, "x0")
    if bounds is None:
        raise ValueError("bounds are required: the engine scales every variable by its range")
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):
        low = np.broadcast_to(np.asarray(bounds.lb, dtype=float), (ndv,))
        upp = np.broadcast_to(np.asarray(bounds.ub, dtype=float), (ndv,))
    else:
        pairs = list(bounds)
        if len(pairs) != ndv:
            raise ValueError(f"bounds must hold {ndv} (low, high) pairs, got {len(pairs)}")
        try:
            low = np.array([np.nan if p[0] is None else p[0] for p in pairs], dtype=float)
            upp = np.array([np.nan if p[1] is None else p[1] for p in pairs], dtype=float)
        except (TypeError, IndexError):
            raise ValueError("bounds must be (low, high) pairs or a Bounds object") from None
    for i in range(ndv):
        if not (math.isfinite(low[i]) and math.isfinite(upp[i])):
            raise ValueError(f"the bounds of variable {i} must both be finite, "
                             f"got ({low[i]!r}, {upp[i]!r})")
        if not low[i] < upp[i]:
            raise ValueError(f"the lower bound of variable {i} must be below its upper bound, "
                             f"got ({low[i]!r}, {upp[i]!r})")
        if not low[i] <= x[i] <= upp[i]:
            raise ValueError(f"x0[{i}] = {x[i]!r} lies outside its bounds "
                             f"({low[i]!r}, {upp[i]!r})")
    return x, np.array(low, dtype=float), np.array(upp, dtype=float)


def _target_scale(t):
    """The magnitude an identification response's deviation from its target t
    is measured in."""
    if abs(t) > 1e-11:
        return t
    return abs(t) + 1e-10 if t != 0.0 else 1.0


def _normalised(bound, r, kind, r1):
    """Normalised constraint value: positive when violated, in units of |bound|
    (of design 1's response r1 when the bound is 0)."""
    if kind not in (LOWER, UPPER):
        return r
    diff = bound - r if kind == LOWER else r - bound
    if abs(bound) > 1e-4:
        return diff / abs(bound)
    if bound != 0.0:
        return diff / (abs(bound) + 1e-4)
    return diff / abs(r1) if r1 != 0.0 else diff / 1e-4


class Engine:
    """One run of one engine instance, driven by the host's own loop.

        eng = Engine(x0, bounds, constraints=[('upper', 2.0)])
        while not eng.done:
            x = eng.ask()
            try:
                f, g = analyse(x)
            except AnalysisError:
                eng.tell_failure()
            else:
                eng.tell(f, [g])

    constraints: (kind, bound) per constraint response, kind 'upper' (the
    response must not exceed the bound), 'lower' (must not fall below it) or
    'none' (carried along, not bounded). targets: the targets of a
    system-identification run; tell then takes the identification responses
    in place of the objective. restart: earlier designs as (x, fun,
    constraints) triples, loaded as designs 1..n; the first design to analyse
    is then the last of them.

    The instance ('primary' or 'secondary') is held from construction until
    the run ends or close() is called; two Engine objects cannot share one.
    The engine keeps one value from run to run in an instance (the objective
    its convergence test saved last), so a run can differ slightly from the
    same run in a fresh process.
    """

    def __init__(self, x0, bounds, constraints=(), targets=(), sense="min", options=None,
                 instance="primary", restart=None):
        if sense not in ("min", "max"):
            raise ValueError(f"sense must be 'min' or 'max', got {sense!r}")
        if instance not in _INSTANCES:
            raise ValueError(f"instance must be 'primary' or 'secondary', got {instance!r}")
        x, low, upp = check_design_space(x0, bounds)
        ndv = x.size
        kinds, cbounds = [], []
        for i, item in enumerate(constraints):
            try:
                kind, bound = item
            except (TypeError, ValueError):
                raise ValueError(f"constraint {i} must be a (kind, bound) pair, got {item!r}") \
                    from None
            if kind not in _KIND_NAMES:
                raise ValueError(f"constraint {i}: kind must be 'upper', 'lower' or 'none', "
                                 f"got {kind!r}")
            kinds.append(_KIND_NAMES[kind])
            cbounds.append(_real(bound, f"the bound of constraint {i}"))
        ncon = len(kinds)
        tgt = _finite_vector(list(targets), None, "targets") if len(targets) else np.zeros(0)
        nsys = tgt.size
        opts = run_options(options, ndv)
        maxdes = opts["maxdes"]
        nbytes = bytes_needed(ndv, ncon, nsys, maxdes)
        if nbytes > INT32_MAX:
            raise ValueError(f"the problem needs {nbytes} bytes of work memory, more than the "
                             f"engine can address ({INT32_MAX}); lower maxdes or the number "
                             f"of variables or responses")
        ncoeff = 1 + ndv + ndv * (ndv + 1) // 2
        if min(maxdes, ncoeff) > MAX_FIT_TERMS:
            raise ValueError(f"{ndv} design variables with maxdes = {maxdes} would fit surfaces "
                             f"of more than {MAX_FIT_TERMS} terms; lower maxdes to at most "
                             f"{MAX_FIT_TERMS}")
        self.ndv, self.ncon, self.nsys, self.nresp = ndv, ncon, nsys, ncon + nsys + 1
        self.sense, self.options = sense, opts
        self.kinds = np.array(kinds, dtype=np.int32)
        self.bounds = np.array(cbounds, dtype=float)
        self.targets = tgt
        self.xlow, self.xupp = low, upp
        self.x0 = x.copy()

        rst_x, rst_r = self._restart_arrays(restart, maxdes)
        nrst = rst_x.shape[1]

        self._slot = _INSTANCES[instance]
        self.instance = _INSTANCE_NAMES[self._slot]
        with _owners_lock:
            owner = _owners[self._slot]
            if owner is not None and owner() is not None:
                raise ValueError(f"the {self.instance} engine instance is in use by another "
                                 f"run; finish or close() it, or use the other instance")
            _owners[self._slot] = weakref.ref(self)
        self._held = True
        try:
            self._start(x, maxdes, nbytes, rst_x, rst_r, nrst)
        except BaseException:
            self.close()
            raise

    # -- set-up ----------------------------------------------------------------

    def _restart_arrays(self, restart, maxdes):
        designs = list(restart or ())
        nrst = len(designs)
        if nrst >= maxdes:
            raise ValueError(f"{nrst} restart designs need maxdes above {nrst}, got {maxdes}")
        xs = np.zeros((self.ndv, max(nrst, 1)), order="F")
        rs = np.zeros((self.nresp, max(nrst, 1)), order="F")
        for j, item in enumerate(designs):
            try:
                xj, fj, cj = item
            except (TypeError, ValueError):
                raise ValueError(f"restart design {j} must be an (x, fun, constraints) triple") \
                    from None
            xs[:, j] = _finite_vector(xj, self.ndv, f"restart design {j}")
            resp = self._responses(fj, cj, f"restart design {j}")
            if resp is None:
                raise ValueError(f"restart design {j} has a response that is not finite")
            rs[:, j] = resp
        for j in range(nrst):
            for k in range(j):
                if np.array_equal(xs[:, j], xs[:, k]):
                    raise ValueError(f"restart designs {k} and {j} are identical")
        if nrst >= self.ndv + 2:
            # The engine fits a surface to designs 1..nrst-1 at once: they must
            # determine at least a linear surface in the scaled variables.
            scale = np.where(self.x0 == 0.0, 1.0, np.abs(self.x0))
            z = xs[:, : nrst - 1] / scale[:, None]
            m = np.vstack([np.ones(nrst - 1), z]).T
            sv = np.linalg.svd(m, compute_uv=False)
            if sv[-1] <= 1e-6 * sv[0]:
                raise ValueError(f"restart designs 0..{nrst - 2} do not determine a linear "
                                 f"response surface in all {self.ndv} variables; provide designs "
                                 f"that vary every variable independently")
        return xs[:, :nrst], rs[:, :nrst]

    def _start(self, x, maxdes, nbytes, rst_x, rst_r, nrst):
        lib = _library.load()
        suffix = "_sub" if self._slot else ""
        self._ask_fn = getattr(lib, "SV_ask_num_bytes_to_alloc" + suffix)
        self._init_fn = getattr(lib, "SV_init_routine" + suffix)
        self._step_fn = getattr(lib, "SV_do_optimization" + suffix)

        o = self.options
        c_int, c_dbl = ctypes.c_int, ctypes.c_double
        self._maxviol, self._relconv = c_dbl(o["maxviol"]), c_dbl(o["relconv"])
        self._absconv, self._initstep = c_dbl(o["absconv"]), c_dbl(o["initstep"])
        self._maxdes = c_int(maxdes)
        self._ndv, self._ncon, self._nsys = c_int(self.ndv), c_int(self.ncon), c_int(self.nsys)
        self._nbytes = c_int(0)
        self._isense = c_int(1 if self.sense == "max" else 0)
        self._unused = c_int(0)
        self._istat, self._ifailed = c_int(0), c_int(0)
        self._iprint = c_int(1 if o["iprint"] else 0)

        # Arrays the engine reads on every step, padded so that no pointer is empty.
        def dbl(a, n):
            out = np.zeros(max(n, 1))
            out[:n] = np.asarray(a, dtype=float).reshape(-1, order="F")[:n]
            return out

        self._x = dbl(x, self.ndv)
        self._xlow, self._xupp = dbl(self.xlow, self.ndv), dbl(self.xupp, self.ndv)
        self._bound = dbl(self.bounds, self.ncon)
        ctype = np.zeros(self.nresp, dtype=np.int32)
        ctype[: self.ncon] = self.kinds
        self._ctype = ctype
        self._target = dbl(self.targets, self.nsys)
        self._xrst = dbl(rst_x, self.ndv * nrst)
        self._rrst = dbl(rst_r, self.nresp * nrst)
        self._resp = np.zeros(self.nresp)
        self._nrst = c_int(nrst)

        self._ask_fn(*map(ctypes.byref, (self._maxviol, self._relconv, self._absconv,
                                         self._initstep, self._maxdes, self._ndv, self._ncon,
                                         self._nsys, self._nbytes)))
        if self._nbytes.value != nbytes:
            raise RuntimeError(f"the engine asks for {self._nbytes.value} bytes of work memory, "
                               f"the binding expected {nbytes}; binding and library differ")
        self._lenwork = c_int((nbytes + 3) // 4)
        self._work = np.zeros(self._lenwork.value, dtype=np.int32)

        p = _pointer
        self._step_args = (
            p(self._work), ctypes.byref(self._unused), ctypes.byref(self._isense), p(self._x),
            p(self._xlow), p(self._xupp), p(self._bound), p(self._ctype), p(self._target),
            ctypes.byref(self._ndv), ctypes.byref(self._ncon), ctypes.byref(self._nsys),
            p(self._resp), ctypes.byref(self._istat), ctypes.byref(self._ifailed),
            ctypes.byref(self._iprint))
        self._init_fn(p(self._work), ctypes.byref(self._lenwork), ctypes.byref(self._isense),
                      p(self._x), p(self._xlow), p(self._xupp), p(self._bound), p(self._ctype),
                      p(self._target), p(self._xrst), p(self._rrst), ctypes.byref(self._ndv),
                      ctypes.byref(self._ncon), ctypes.byref(self._nsys),
                      ctypes.byref(self._nrst))

        # Mirror of the engine's design slot: the first design analysed is
        # design 1, or the last restart design.
        self._ndes = max(nrst, 1)
        if nrst:
            self._x[: self.ndv] = rst_x[:, nrst - 1]
            self._first = rst_r[:, 0].copy()
        else:
            self._first = None
        self.status = 0
        self.nfev = 0
        self.nfail = 0
        self.nit = 0

    # -- the loop ----------------------------------------------------------------

    @property
    def done(self):
        """True once the engine has ended the run (status 1 to 4)."""
        return self.status != 0

    @property
    def message(self):
        return STATUS_MESSAGES[self.status]

    def ask(self):
        """The design the engine wants analysed next (a copy)."""
        if self.done:
            raise RuntimeError(f"the run has ended ({self.message}); start a new Engine")
        if not self._held:
            raise RuntimeError("the engine was closed")
        return self._x[: self.ndv].copy()

    def tell(self, fun, constraints=()):
        """Hands the responses of the design from ask() to the engine.

        fun is the objective (in an identification run, the identification
        responses); constraints the constraint responses in the order they
        were declared. A value that is not finite makes the analysis a failed
        one. Returns the status: 0 to go on, 1 to 4 when the run has ended.
        """
        self.ask()  # the same checks
        return self._step(self._responses(fun, constraints, "the responses"))

    def tell_failure(self):
        """Reports that the analysis of the design from ask() failed."""
        self.ask()
        return self._step(None)

    def _responses(self, fun, constraints, what):
        """The engine's response vector, or None when a value is not finite."""
        c = np.asarray(constraints, dtype=float).reshape(-1)
        if c.size != self.ncon:
            raise ValueError(f"{what}: {self.ncon} constraint value(s) expected, got {c.size}")
        f = np.asarray(fun, dtype=float).reshape(-1)
        nobj = self.nsys if self.nsys else 1
        if f.size != nobj:
            raise ValueError(f"{what}: {nobj} objective/identification value(s) expected, "
                             f"got {f.size}")
        resp = np.zeros(self.nresp)
        resp[: self.ncon] = c
        resp[self.ncon: self.ncon + nobj] = f
        if not np.all(np.isfinite(resp)):
            return None
        return resp

    def _step(self, resp):
        if resp is None:
            if self._ndes <= 1:
                raise ValueError("the analysis of the initial design must succeed: the engine "
                                 "cannot recover from a failure of its first design")
            self._ifailed.value = 1
        else:
            self._resp[:] = resp
            self._ifailed.value = 0
            if self._ndes == 1:
                self._first = resp.copy()  # the engine's design 1, which zero bounds refer to
        self._istat.value = 0
        self._step_fn(*self._step_args)
        self.nfev += 1
        if resp is None:
            self.nfail += 1
        else:
            self._ndes += 1
            if self._istat.value == 0 and self._ndes >= self.ndv + 2:
                self.nit += 1  # a design from an approximate problem
        self.status = self._istat.value
        if self.done:
            self.close()
        return self.status

    # -- helpers -------------------------------------------------------------------

    def objective(self, fun):
        """The objective the engine computes from fun (identification runs: the
        sum of squared relative deviations from the targets)."""
        if not self.nsys:
            return float(fun)
        y = np.asarray(fun, dtype=float).reshape(-1)
        total = 0.0
        for yi, ti in zip(y, self.targets):
            total += ((yi - ti) / _target_scale(ti)) ** 2
        return total

    def normalised_violation(self, constraints):
        """Largest normalised constraint value, as the engine computes it
        (positive when violated, in units of the bound's magnitude; 0 without
        constraints). A design is acceptable when it is at most maxviol."""
        if not self.ncon:
            return 0.0
        c = np.asarray(constraints, dtype=float).reshape(-1)
        r1 = self._first if self._first is not None else c
        return max(_normalised(self.bounds[i], c[i], self.kinds[i], r1[i])
                   for i in range(self.ncon))

    def violation(self, constraints):
        """Largest absolute violation of the bounded constraints (0 when all hold)."""
        c = np.asarray(constraints, dtype=float).reshape(-1)
        worst = 0.0
        for i in range(self.ncon):
            if self.kinds[i] == LOWER:
                worst = max(worst, self.bounds[i] - c[i])
            elif self.kinds[i] == UPPER:
                worst = max(worst, c[i] - self.bounds[i])
        return float(worst)

    def close(self):
        """Releases the instance; the run cannot go on afterwards."""
        if getattr(self, "_held", False):
            with _owners_lock:
                owner = _owners[self._slot]
                if owner is not None and owner() in (self, None):
                    _owners[self._slot] = None
            self._held = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # the interpreter is shutting down
            pass


def _pointer(array):
    kind = ctypes.c_int if array.dtype == np.int32 else ctypes.c_double
    return array.ctypes.data_as(ctypes.POINTER(kind))
