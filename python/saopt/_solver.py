"""One solve of the solver layer, through its C interface.

A thin object over one saopt_solver handle: arrays in and out as numpy
vectors, negative return codes as Python exceptions carrying the solver's own
message, and the engine's captured report lines handed to a ReportLines after
every call that can run the engine.
"""

import ctypes
import time

import numpy as np

from . import _instances, _library
from ._instances import INSTANCE_NAMES
from ._output import ReportLines

# Return values of ask.
DONE, ANALYSE, WAIT = 0, 1, 2
# Error codes.
EINVAL, ESTATE, EBUSY, EID = -1, -2, -3, -4
# Constraint kinds.
LOWER, UPPER, FREE, EQUAL = -1, 1, 0, 2
# Outcomes.
(RUNNING, CONVERGED, NO_PROGRESS, DESIGN_LIMIT, BUDGET, FAILURES, STOPPED, FIRST_FAILED,
 INFEASIBLE) = range(9)
OUTCOME_NAMES = ("running", "converged", "no further progress", "design limit",
                 "analysis budget", "failed analyses", "stopped", "first analysis failed",
                 "infeasible")
# Flags of an analysis (TAKEN: its verdict's, the solve took the result in).
FAILED, ACCEPTABLE, CACHED, TAKEN = 1, 2, 4, 8
# Integer facts.
INFO_ANALYSES, INFO_FAILURES, INFO_RUNS, INFO_ENGINE_STATUS = 1, 2, 3, 4
INFO_STEPS, INFO_BEST, INFO_INSTANCE, INFO_CACHE_HITS, INFO_ROUNDS = 5, 6, 7, 8, 9
# Real facts of the best design.
VALUE_OBJECTIVE, VALUE_MAXCV, VALUE_VIOLATION, VALUE_REGION = 1, 2, 3, 4

_REPORT_CHUNK = 65536
# The solver waits for a free instance in slices of this many seconds, so that
# Python sees a KeyboardInterrupt between them.
_WAIT_SLICE = 0.25


def default_option(name):
    """The solver's default of an option that does not depend on the
    problem's size (results and plots show maxviol)."""
    solver = Solver(1, 0)
    try:
        return solver.get_option(name)
    finally:
        solver.close()


class InstanceBusy(RuntimeError):
    """No engine instance became free within the time allowed."""


def _doubles(values, n):
    """A C double array of n values (at least one, so that no pointer is empty)."""
    out = np.zeros(max(n, 1))
    out[:n] = np.asarray(values, dtype=float).reshape(-1)[:n]
    return out


def _ptr(array):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


class Solver:
    """A solve of ndv variables, ncon constraint responses and nsys
    identification responses; the engine's report lines go to report.
    owner: what made it, as messages name it ("the Engine created at ...")."""

    def __init__(self, ndv, ncon, nsys=0, report=None, owner="a solve"):
        self._lib = _library.load()
        self.ndv, self.ncon, self.nsys = ndv, ncon, nsys
        self.nresp = ncon + max(nsys, 1)
        self.report = report if report is not None else ReportLines(False)
        self._h = self._lib.saopt_solver_new(ndv, ncon, nsys)
        if not self._h:
            why = self._lib.saopt_solver_error(None).decode("utf-8", "replace")
            raise ValueError(f"the solver refuses the sizes ndv = {ndv}, ncon = {ncon}, "
                             f"nsys = {nsys}: {why}")
        self._x = np.zeros(ndv)
        self._resp = np.zeros(max(self.nresp, 1))
        self._id = ctypes.c_int(0)
        self._buf = ctypes.create_string_buffer(_REPORT_CHUNK)
        self._outstanding = 0  # handed out, not yet told
        self._wait = 0.0
        self.owner = owner
        self._wanted = -1  # the instance asked for; -1 either
        self._claimed = False  # the first ask has claimed an instance
        self.parallel = 1  # the round size, as the solver has it

    # -- errors and reports -------------------------------------------------------

    def error(self):
        return self._lib.saopt_solver_error(self._h).decode("utf-8", "replace")

    def _check(self, rc):
        if rc >= 0:
            return rc
        text = self.error()
        if rc == EBUSY:
            raise InstanceBusy(text or "both engine instances are in use")
        if rc == EINVAL:
            raise ValueError(text)
        raise RuntimeError(text or f"solver error {rc}")

    def take_reports(self):
        """Hands the engine's captured lines on; called after every engine call."""
        while True:
            n = self._lib.saopt_solver_take_report(self._h, self._buf, _REPORT_CHUNK)
            if n <= 0:
                break
            self.report.write(self._buf.raw[:n].decode("utf-8", "replace"))
        self.report.end_block()

    def _engine_call(self, fn, *args):
        try:
            return fn(self._h, *args)
        finally:
            self.take_reports()

    # -- set-up --------------------------------------------------------------------

    def set_variables(self, x0, xlow, xupp):
        n = self.ndv
        self._check(self._lib.saopt_solver_set_variables(
            self._h, _ptr(_doubles(x0, n)), _ptr(_doubles(xlow, n)), _ptr(_doubles(xupp, n))))

    def set_constraint(self, i, kind, bound, scale=0.0):
        self._check(self._lib.saopt_solver_set_constraint(self._h, i, kind, float(bound),
                                                          float(scale)))

    def set_targets(self, targets):
        self._check(self._lib.saopt_solver_set_targets(self._h,
                                                       _ptr(_doubles(targets, self.nsys))))

    def set_sense(self, maximize):
        self._check(self._lib.saopt_solver_set_sense(self._h, 1 if maximize else 0))

    def set_option(self, name, value):
        self._check(self._lib.saopt_solver_set_option(self._h, name.encode(), float(value)))

    def get_option(self, name):
        """The option's value: the one set, or the solver's default."""
        value = ctypes.c_double(0.0)
        self._check(self._lib.saopt_solver_get_option(self._h, name.encode(), ctypes.byref(value)))
        return value.value

    def failure_reason(self, id_):
        """Why analysis id_ counts as failed, "" when it did not fail."""
        return self._lib.saopt_solver_failure_reason(self._h, id_).decode("utf-8", "replace")

    def set_instance_wait(self, seconds):
        """How long the first ask waits for a free engine instance; < 0 as
        long as it takes."""
        self._wait = seconds
        self.set_option("instance_wait",
                        _WAIT_SLICE if seconds < 0 else min(seconds, _WAIT_SLICE))

    def describe(self, x0, xlow, xupp, sides, maximize, options, instance, wait, targets=None):
        """The whole problem: design space, (kind, bound, scale) per
        constraint, sense, targets, solver options, and the engine instance
        with its wait; the engine's reports are always captured."""
        self.set_variables(x0, xlow, xupp)
        for i, (kind, bound, scale) in enumerate(sides):
            self.set_constraint(i, kind, bound, scale)
        if targets is not None and len(targets):
            self.set_targets(targets)
        self.set_sense(maximize)
        for name, value in options.items():
            self.set_option(name, value)
        self.set_option("capture", 1)
        self.parallel = int(self.get_option("parallel"))
        self.set_option("instance", instance)
        self._wanted = int(instance)
        self.set_instance_wait(wait)

    def add_analysis(self, x, resp):
        """A design analysed before the solve (resp None: its analysis failed)."""
        r = None if resp is None else _ptr(_doubles(resp, self.nresp))
        self._check(self._lib.saopt_solver_add_analysis(self._h, _ptr(_doubles(x, self.ndv)),
                                                        r))

    # -- the loop ------------------------------------------------------------------

    def ask(self):
        """(code, x, id): code ANALYSE with a design to analyse, WAIT, or DONE."""
        if not self._claimed:
            refused = _instances.never_free(self._wanted)
            if refused:
                raise InstanceBusy(refused)
        began = time.monotonic()
        while True:
            try:
                code = self._check(self._engine_call(self._lib.saopt_solver_ask, _ptr(self._x),
                                                     ctypes.byref(self._id)))
                break
            except InstanceBusy:
                if 0.0 <= self._wait <= time.monotonic() - began:
                    raise
        if not self._claimed:
            self._claimed = True
            _instances.claimed(self.info(INFO_INSTANCE), self, self.owner)
        if code == ANALYSE:
            self._outstanding += 1
            self._show_progress()
            return code, self._x.copy(), self._id.value
        return code, None, 0

    def tell(self, id_, resp):
        self._resp[: self.nresp] = resp
        self._check(self._engine_call(self._lib.saopt_solver_tell, id_, _ptr(self._resp)))
        self._told()

    def tell_failure(self, id_):
        self._check(self._engine_call(self._lib.saopt_solver_tell_failure, id_))
        self._told()

    def _told(self):
        self._outstanding = max(self._outstanding - 1, 0)
        self._show_progress()

    def _show_progress(self):
        """The solve's state, for the progress records and display."""
        best_id = self._lib.saopt_solver_best(self._h, None, None)
        acceptable = best_id > 0 and self._lib.saopt_solver_analysis(
            self._h, best_id, None, None, None, None) & ACCEPTABLE
        self.report.progress.update(
            done=self.info(INFO_ANALYSES), running=self._outstanding,
            failed=self.info(INFO_FAILURES), run=self.info(INFO_RUNS),
            parallel=self.parallel, rounds=self.info(INFO_ROUNDS),
            best=self.value(VALUE_OBJECTIVE) if acceptable else None)

    def stop(self):
        self._check(self._engine_call(self._lib.saopt_solver_stop))

    # -- results -------------------------------------------------------------------

    def outcome(self):
        return self._lib.saopt_solver_outcome(self._h)

    def success(self):
        return bool(self._lib.saopt_solver_success(self._h))

    def message(self):
        return self._lib.saopt_solver_message(self._h).decode("utf-8", "replace")

    def info(self, what):
        return self._lib.saopt_solver_info(self._h, what)

    def value(self, what):
        return self._lib.saopt_solver_value(self._h, what)

    def holds_instance(self):
        """Whether the solve holds its engine instance: from its first ask
        to its end."""
        return bool(self._h) and self._claimed and self.outcome() == RUNNING

    def instance(self):
        slot = self.info(INFO_INSTANCE)
        return INSTANCE_NAMES[slot] if slot in (0, 1) else None

    def best(self):
        """(id, x, resp) of the best design; id 0 before any analysis."""
        x, resp = np.zeros(self.ndv), np.zeros(max(self.nresp, 1))
        id_ = self._lib.saopt_solver_best(self._h, _ptr(x), _ptr(resp))
        return id_, x, resp[: self.nresp]

    def analysis(self, id_):
        """(flags, x, resp, objective, violation) of analysis id; resp is None
        when it failed."""
        x, resp = np.zeros(self.ndv), np.zeros(max(self.nresp, 1))
        obj, viol = ctypes.c_double(0.0), ctypes.c_double(0.0)
        flags = self._check(self._lib.saopt_solver_analysis(
            self._h, id_, _ptr(x), _ptr(resp), ctypes.byref(obj), ctypes.byref(viol)))
        kept = None if flags & FAILED else resp[: self.nresp].copy()
        return flags, x, kept, obj.value, viol.value

    def verdict(self, id_):
        """The solver's verdict on analysis id: a dict of flags, objective,
        violation (the largest scaled constraint value), scaled (each
        constraint's value in its scale; NaN where free or failed), best (the
        id of the best design once the solve took this result in, 0 when it
        did not), run (the engine run that first needed it) and round."""
        obj, viol = ctypes.c_double(0.0), ctypes.c_double(0.0)
        scaled = np.zeros(max(self.ncon, 1))
        best, run, round_ = ctypes.c_int(0), ctypes.c_int(0), ctypes.c_int(0)
        flags = self._check(self._lib.saopt_solver_verdict(
            self._h, id_, ctypes.byref(obj), ctypes.byref(viol), _ptr(scaled), ctypes.byref(best),
            ctypes.byref(run), ctypes.byref(round_)))
        return {"flags": flags, "objective": obj.value, "violation": viol.value,
                "scaled": scaled[: self.ncon].copy(), "best": best.value, "run": run.value,
                "round": round_.value}

    def close(self):
        """Ends the solve, releasing its engine instance."""
        h = getattr(self, "_h", None)
        if h:
            _instances.released(self)
            self.take_reports()
            self._h = None
            self._lib.saopt_solver_free(h)
            self.report.flush()

    def __del__(self):
        try:
            self.close()
        except Exception:  # the interpreter is shutting down
            pass
