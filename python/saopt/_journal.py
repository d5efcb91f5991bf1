"""A result of minimize as a journal in saopt-run's format, so that every
view of a run (saopt-run's report page, its history) reads one kind of
record: the problem in the header's settings, then per analysis a design
and a result with the solver's verdict, then the end."""

import datetime
import json
import math

from ._solver import LOWER, OUTCOME_NAMES
from ._version import __version__

__all__ = ["describe_problem", "journal_records", "write_journal"]


def _name_of(con, component, kind):
    size = con.size or 1
    return f"c{con.index}" + (f"[{component}]" if size > 1 else "") + (
        ".lb" if kind == LOWER else ".ub")


def describe_problem(problem, maxviol):
    """The problem as a journal header's settings: variables x0, x1, ...
    with their bounds, the solver's constraints c<k>[.component].lb/.ub with
    kind, bound and scale (0: the solver's default), then the objective f."""
    variables = [{"name": f"x{i}", "initial": float(problem.x0[i]),
                  "lower": float(problem.xlow[i]), "upper": float(problem.xupp[i])}
                 for i in range(problem.ndv)]
    responses = [{"name": _name_of(c, comp, kind), "kind": "lower" if kind == LOWER else "upper",
                  "bound": float(bound), "scale": max(float(scale), 0.0)}
                 for c in problem.cons for (comp, kind, bound, scale) in c.sides]
    responses.append({"name": "f", "kind": "objective"})
    return {"maxviol": maxviol, "sense": "maximize" if problem.maximize else "minimize",
            "variables": variables, "responses": responses}


def _real(v):
    return float(v) if v is not None and math.isfinite(v) else None


def journal_records(result):
    """The records of a journal of result (from minimize)."""
    settings = result["description"]
    ncon = len(settings["responses"]) - 1
    records = [{"type": "header", "tool": "saopt-run", "version": __version__,
                "problem": str(result.get("problem") or "saopt"), "source": "saopt.minimize",
                "started": datetime.datetime.now(datetime.timezone.utc).strftime(
                    "%Y-%m-%dT%H:%M:%SZ"),
                "settings": settings}]
    for h in result["history"]:
        n = int(h["nfev"])
        records.append({"type": "design", "eval": n, "x": [float(v) for v in h["x"]]})
        rec = {"type": "result", "eval": n, "ok": not h["failed"]}
        if h["failed"]:
            rec["reason"] = "the analysis failed"
        else:
            rec["responses"] = [float(v) for v in h["resp"]]
        rec["verdict"] = {
            "objective": _real(h["fun"]), "violation": _real(h["violation"]),
            "scaled": [_real(v) for v in list(h["scaled"])[:ncon]] + [None],
            "acceptable": bool(h["feasible"]), "best": int(h["best"]) or None,
            "run": int(h["run"]), "round": int(h["round"])}
        records.append(rec)
    best = None
    for h in result["history"]:
        if h["nfev"] == result["history"][-1]["best"] and h["feasible"]:
            best = int(h["nfev"])
    outcome = result.get("outcome")
    records.append({"type": "end",
                    "status": OUTCOME_NAMES.index(outcome) if outcome in OUTCOME_NAMES else None,
                    "status_text": result.get("message", ""), "success": bool(result.get("success")),
                    "engine_status": result.get("engine_status"),
                    "engine_runs": result.get("nruns"), "analyses": result.get("nfev"),
                    "failures": result.get("nfail"), "best_eval": best})
    return records


def write_journal(result, path):
    """Writes the journal of result to path (JSON lines)."""
    with open(path, "w", encoding="utf-8") as f:
        for rec in journal_records(result):
            f.write(json.dumps(rec, allow_nan=False) + "\n")
    return path
