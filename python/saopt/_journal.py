"""A solve's journal, in saopt-run's format, so that a solve that was killed
(a notebook kernel that died, a KeyboardInterrupt, a bug in the analysis)
continues where it stopped without analysing anything again.

The file is JSON lines, each written with one write and synced: a header
(tool "saopt-run", host "python", the settings with one variable "x[i]" per
design variable and the solver's responses in its order, constraints then
the objective, and the number of values of each constraint), then each
design before its analysis ("design": eval, x), each result after it
("result": eval, ok, responses or reason, seconds; "interrupted" when the
analysis did not end), once the solver was told a result its verdict
("verdict": eval, verdict), and at the end of a solve an "end" record. saopt-run's
history, its report and saopt.plot_history read it as one of saopt-run's.

Resuming gives every journaled analysis back to the solver in the order of
the evaluations (failures as failures), which then answers those designs from
its store and replays the solve exactly; designs whose analysis never ended
are analysed again under their numbers. Records this module does not know,
and fields it does not use (such as the solver's verdicts), are read past.
"""

import copy
import hashlib
import json
import os
import time

import numpy as np

from ._solver import LOWER, default_option
from ._version import __version__

try:
    import fcntl
except ImportError:  # Windows: no lock
    fcntl = None

__all__ = ["Journal"]

_HEADER_START = b'{"type":"header"'
# Options that change what a solve analyses; the others (iprint) do not.
_IGNORED_OPTIONS = ("iprint",)


class JournalError(ValueError):
    """The journal cannot be used for this solve."""


def _utc_now():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def _line(record):
    return (json.dumps(record, separators=(",", ":"), allow_nan=False) + "\n").encode("utf-8")


def _reals(values):
    return [float(v) for v in values]


class _Entry:
    """What the journal says about one evaluation."""

    def __init__(self, x):
        self.x = x
        self.result = None  # None: no result; else (ok, responses or None, reason)
        self.stopped_run = False  # its failure stopped the solve: analysed again

    def unfinished(self):
        return self.result is None or self.stopped_run


def _read(path):
    """(header or None, {eval: _Entry}, finished, bytes of complete lines)."""
    with open(path, "rb") as f:
        data = f.read()
    good = data.rfind(b"\n") + 1  # a last line without its end was cut off: dropped
    lines = data[:good].split(b"\n")[:-1]
    if not lines:
        if data and not (data.startswith(_HEADER_START) or _HEADER_START.startswith(data)):
            raise JournalError(f"{path} exists and is not a journal; name another file")
        return None, {}, False, 0
    try:
        header = json.loads(lines[0])
    except ValueError:
        header = None
    if not (isinstance(header, dict) and header.get("type") == "header"
            and header.get("tool") == "saopt-run"):
        raise JournalError(f"{path} exists and is not a journal; name another file")
    entries, finished = {}, False
    for number, raw in enumerate(lines[1:], start=2):
        try:
            finished = _apply(entries, json.loads(raw), finished)
        except (ValueError, KeyError, TypeError) as e:
            raise JournalError(f"{path}:{number}: damaged record ({e})") from None
    return header, entries, finished, good


def _apply(entries, r, finished):
    kind = r["type"]
    if kind == "design":
        entries[int(r["eval"])] = _Entry(np.array(_reals(r["x"])))
    elif kind == "result":
        e = entries.get(int(r["eval"]))
        if e is None:
            raise ValueError(f"result of evaluation {r['eval']} before its design")
        e.stopped_run = False
        if r.get("interrupted", False):
            e.result = None
        elif r["ok"]:
            e.result = (True, np.array(_reals(r["responses"])), "")
        else:
            e.result = (False, None, str(r.get("reason", "")))
    elif kind == "discard":
        for k in [k for k in entries if k >= int(r["from"])]:
            del entries[k]
    elif kind == "stopped":
        e = entries.get(int(r.get("eval", 1)))
        if e is not None:
            e.stopped_run = True
    elif kind == "end":
        finished = True
    return finished


def _response_names(problem):
    """The journal's name of each of the solver's constraint responses."""
    names = []
    for c in problem.cons:
        two_sided = {i for i, *_ in c.sides if sum(1 for j, *_ in c.sides if j == i) > 1}
        for i, kind, _, _ in c.sides:
            name = f"constraint{c.index}" + (f"[{i}]" if c.size > 1 else "")
            if i in two_sided:
                name += "_lower" if kind == LOWER else "_upper"
            names.append(name)
    return names


def settings_of(problem, opts):
    """The header's settings: everything that decides what the solve analyses."""
    out = {"maxviol": opts["maxviol"] if "maxviol" in opts else default_option("maxviol")}
    for name in sorted(opts):
        if name not in out and name not in _IGNORED_OPTIONS:
            out[name] = opts[name]
    out["sense"] = "maximize" if problem.maximize else "minimize"
    out["variables"] = [{"name": f"x[{i}]", "initial": float(problem.x0[i]),
                         "lower": float(problem.xlow[i]), "upper": float(problem.xupp[i])}
                        for i in range(problem.ndv)]
    responses = [{"name": name, "kind": "lower" if kind == LOWER else "upper",
                  "bound": bound, "scale": scale}
                 for name, (kind, bound, scale) in zip(_response_names(problem), problem.sides())]
    responses.append({"name": "objective", "kind": "objective"})
    out["responses"] = responses
    return out


def _difference(old, new, where="settings"):
    """The first setting in which two settings differ, as text; None if equal."""
    if isinstance(old, dict) and isinstance(new, dict):
        for key in list(old) + [k for k in new if k not in old]:
            if key not in old or key not in new:
                shown = [repr(d[key]) if key in d else "not set" for d in (old, new)]
                return f"{where}.{key}: {shown[0]} in the journal, {shown[1]} now"
            found = _difference(old[key], new[key], f"{where}.{key}")
            if found:
                return found
        return None
    if isinstance(old, list) and isinstance(new, list):
        if len(old) != len(new):
            return f"{where}: {len(old)} entries in the journal, {len(new)} now"
        for i, (a, b) in enumerate(zip(old, new)):
            found = _difference(a, b, f"{where}[{i}]")
            if found:
                return found
        return None
    return None if old == new else f"{where}: {old!r} in the journal, {new!r} now"


class Journal:
    """A solve's journal: read when the file holds one, appended to, locked
    for the solve."""

    def __init__(self, path, problem, opts):
        self.path = os.fspath(path)
        self._opts = opts
        self._name = problem.name
        flags = os.O_RDWR | os.O_CREAT | os.O_APPEND | getattr(os, "O_BINARY", 0)  # no \r\n
        self._fd = os.open(self.path, flags, 0o644)
        try:
            self._lock()
            header, self._entries, self.finished, good = _read(self.path)
            if os.fstat(self._fd).st_size != good:
                os.ftruncate(self._fd, good)  # a line cut off, or a header never finished
            self._header = header
            self.sizes = None if header is None else self._sizes_of(header)
        except BaseException:
            os.close(self._fd)
            raise
        self._next_eval = max(self._entries, default=0) + 1
        # The journal's designs whose analysis never ended, to be analysed again.
        self._again = {k: e.x for k, e in self._entries.items() if e.unfinished()}
        self._shape = None  # the problem, sized, once the header is written
        self._pending = []  # designs handed out before the header could be written
        self._first_eval = None
        self._batch = []    # the evaluations of the designs analysed last, in order
        self._eval_of = {}  # the solver's ids of the analyses, to evaluations

    def _lock(self):
        if fcntl is None:
            return
        try:
            fcntl.flock(self._fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise JournalError(f"the journal {self.path} is in use by another solve; one "
                               f"solve writes a journal at a time") from None

    def _sizes_of(self, header):
        sizes = header.get("constraint_sizes")
        if header.get("host") != "python" or not isinstance(sizes, list):
            raise JournalError(f"{self.path} is a journal of saopt-run, not of a Python "
                               f"solve; resume it with saopt-run --resume")
        return [int(n) for n in sizes]

    def close(self):
        if self._fd is not None:
            os.close(self._fd)  # releases the lock
            self._fd = None

    def _write(self, record):
        data = _line(record)
        done = 0
        while done < len(data):
            done += os.write(self._fd, data[done:])
        os.fsync(self._fd)

    # -- the problem --------------------------------------------------------------

    def fix_sizes(self, problem):
        """A resumed solve takes its constraints' numbers of values from the
        journal, and must be the journal's problem with the same options."""
        if self.sizes is None:
            return
        if len(self.sizes) != len(problem.cons):
            raise JournalError(self._other_problem(f"{len(self.sizes)} constraints in the "
                                                   f"journal, {len(problem.cons)} now"))
        problem.fix_sizes([np.zeros(n) for n in self.sizes])
        found = _difference(self._header.get("settings"), settings_of(problem, self._opts))
        if found:
            raise JournalError(self._other_problem(found))
        nresp = problem.ncon_responses() + 1
        for eval_, e in sorted(self._entries.items()):
            if e.x.size != problem.ndv:
                raise JournalError(f"{self.path}: the design of evaluation {eval_} has "
                                   f"{e.x.size} values; the problem has {problem.ndv} variables")
            if e.result is not None and e.result[0] and e.result[1].size != nresp:
                raise JournalError(f"{self.path}: the result of evaluation {eval_} has "
                                   f"{e.result[1].size} responses; the problem has {nresp}")
        self._shape = problem

    def _other_problem(self, what):
        return (f"the journal {self.path} is of another problem or other options ({what}); "
                f"resuming needs the same problem, bounds, constraints and options: name a "
                f"new journal to start afresh")

    def _begin(self, shape):
        """Writes the header, and the designs handed out before it."""
        self._shape = shape
        settings = settings_of(shape, self._opts)
        digest = hashlib.sha256(json.dumps(settings, sort_keys=True).encode()).hexdigest()
        self._write({"type": "header", "tool": "saopt-run", "version": __version__,
                     "host": "python", "problem": self._name, "digest": f"sha256:{digest}",
                     "started": _utc_now(), "settings": settings,
                     "constraint_sizes": [c.size for c in shape.cons]})
        for eval_, x in self._pending:
            self._write({"type": "design", "eval": eval_, "x": _reals(x)})
        self._pending = []

    # -- giving back ------------------------------------------------------------

    def give_back(self, solver):
        """Hands every finished analysis to the solver, in the order of the
        evaluations; returns how many."""
        if self._header is not None and not self.finished:
            self._write({"type": "resume", "time": _utc_now()})
        n = 0
        for eval_, e in sorted(self._entries.items()):
            if e.unfinished():
                continue
            ok, resp, _ = e.result
            solver.add_analysis(e.x, resp if ok else None)
            n += 1
            self._eval_of[n] = eval_
            if self._first_eval is None:
                self._first_eval = eval_
        return n

    # -- analyses ----------------------------------------------------------------

    def _eval_for(self, x):
        """The evaluation of a design handed out: an unfinished one of the
        journal with this design, else a new one."""
        for eval_, known in sorted(self._again.items()):
            if np.array_equal(known, x):
                del self._again[eval_]
                self._entries[eval_].stopped_run = False
                return eval_, False
        if self.finished or self._again:
            self._write({"type": "divergence", "x": _reals(x)})
            raise RuntimeError(f"the solve asked for a design that the journal {self.path} "
                               f"does not hold ({list(x)!r}), where the journal says another "
                               f"came: it cannot be replayed further; name a new journal")
        eval_ = self._next_eval
        self._next_eval += 1
        self._entries[eval_] = _Entry(np.array(x, dtype=float))
        return eval_, True

    def _designs(self, designs, shape_known):
        evals = []
        for x in designs:
            eval_, new = self._eval_for(x)
            if self._first_eval is None:
                self._first_eval = eval_
            if new and shape_known:
                self._write({"type": "design", "eval": eval_, "x": _reals(x)})
            elif new:
                self._pending.append((eval_, x))
            evals.append(eval_)
        return evals

    def analyse(self, pool, func, designs, problem, sized):
        """pool.map(func, designs), journaled: each design before its
        analysis, each result after it, an analysis that did not end as
        interrupted. sized: the problem's constraints have their numbers of
        values (else the first analysis gives them, and the header waits
        for it)."""
        if self._shape is None and sized:
            self._begin(problem)
        evals = self._designs(designs, self._shape is not None)
        self._batch = evals
        began = time.monotonic()
        try:
            outs = pool.map(func, designs)
        except BaseException as e:
            self._interrupted(evals, e, began)
            raise
        seconds = time.monotonic() - began
        try:
            if self._shape is None:
                shape = _sized_copy(problem, outs[0])
                if shape is None:
                    return outs  # the first analysis failed, which ends the solve
                self._begin(shape)
            for eval_, out in zip(evals, outs):
                self._result(eval_, out, seconds)
        except BaseException as e:
            self._interrupted(evals, e, began)
            raise
        return outs

    def _result(self, eval_, out, seconds):
        split = self._shape.split(out)
        resp = self._shape.responses(split)
        if resp is None:
            reason = "AnalysisError" if split is None else "a value is not finite"
            record = {"type": "result", "eval": eval_, "ok": False, "reason": reason}
            self._entries[eval_].result = (False, None, reason)
        else:
            record = {"type": "result", "eval": eval_, "ok": True, "responses": _reals(resp)}
            self._entries[eval_].result = (True, resp, "")
        record["seconds"] = seconds
        self._write(record)

    def told(self, k, id_, verdict):
        """The solver was told the k-th result of the last batch, as its
        id_: the solver's verdict on it, its best design named by evaluation.
        A record of its own, since the result is journaled as soon as the
        batch returns (a solve killed between two tells of a batch loses no
        analysis)."""
        eval_ = self._batch[k]
        self._eval_of[id_] = eval_
        if self._shape is not None:
            self._write({"type": "verdict", "eval": eval_,
                         "verdict": dict(verdict, best=self._eval_of.get(verdict["best"]))})

    def _interrupted(self, evals, error, began):
        """Analyses that did not end (an exception in the analysis or in
        what it returned, a KeyboardInterrupt): analysed again on resume."""
        if self._shape is None:
            return  # nothing of this solve is journaled yet
        reason = f"stopped: {type(error).__name__}: {error}"
        for eval_ in evals:
            if self._entries[eval_].result is None:
                self._write({"type": "result", "eval": eval_, "ok": False, "interrupted": True,
                             "reason": reason, "seconds": time.monotonic() - began})

    # -- the end -----------------------------------------------------------------

    def first_failed(self):
        """The analysis of the first design failed: a resumed solve analyses
        it again."""
        if self._shape is not None and self._first_eval is not None:
            self._write({"type": "stopped", "eval": self._first_eval,
                         "reason": "the analysis of the first design failed"})

    def end(self, result, outcome, best_x):
        """The solve ended on its own: its outcome, and the best acceptable
        design's evaluation."""
        if self.finished or self._shape is None:
            return
        best = None
        if best_x is not None:
            best = max((k for k, e in self._entries.items()
                        if e.result is not None and np.array_equal(e.x, best_x)), default=None)
        self._write({"type": "end", "status": outcome, "status_text": result.message,
                     "success": bool(result.success), "engine_status": result.engine_status,
                     "engine_runs": result.nruns, "analyses": result.nfev,
                     "rounds": result.nround,
                     "failures": result.nfail, "best_eval": best})
        self.finished = True


def _sized_copy(problem, out):
    """A copy of the problem with the constraints' numbers of values of its
    first analysis (the solve sizes its own problem); None when it failed."""
    split = problem.split(out)
    if split is None:
        return None
    shape = copy.copy(problem)
    shape.cons = [copy.copy(c) for c in problem.cons]
    shape.fix_sizes(split[1])
    return shape


class JournaledWorkers:
    """The solve's workers, with every analysis journaled."""

    def __init__(self, workers, journal, problem, sized):
        self._workers, self._journal, self._problem = workers, journal, problem
        self._sized = sized
        self.serial = workers.serial

    def map(self, func, designs):
        return self._journal.analyse(self._workers, func, list(designs), self._problem,
                                     self._sized)

    def told(self, k, id_, verdict):
        self._journal.told(k, id_, verdict)

    def close(self):
        self._workers.close()
