"""A result of minimize as a journal in saopt-run's format, with the solver's
verdict on every analysis, so that every view of a run (saopt-run's report
page, its history) reads one kind of record: the problem in the header's
settings (saopt._journal's, as a resumable solve's journal has them), then
per analysis a design and a result with its verdict, then the end."""

import datetime
import json
import math

from ._solver import OUTCOME_NAMES
from ._version import __version__

__all__ = ["journal_records", "verdict_record", "write_journal"]


def _real(v):
    return float(v) if v is not None and math.isfinite(v) else None


def verdict_record(objective, violation, scaled, acceptable, best, run, round_):
    """A result's "verdict" as saopt-run journals it: the objective response
    last, so no scaled value; best an id here (None: none)."""
    return {"objective": _real(objective), "violation": _real(violation),
            "scaled": [_real(v) for v in scaled] + [None], "acceptable": bool(acceptable),
            "best": int(best) or None, "run": int(run), "round": int(round_)}


def journal_records(result):
    """The records of a journal of result (from minimize)."""
    settings = result["description"]
    ncon = len(settings["responses"]) - 1
    records = [{"type": "header", "tool": "saopt-run", "version": __version__,
                "host": "python", "problem": str(result.get("problem") or "saopt"),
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
        rec["verdict"] = verdict_record(h["fun"], h["violation"], list(h["scaled"])[:ncon],
                                        h["feasible"], h["best"], h["run"], h["round"])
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
                    "rounds": result.get("nround"),
                    "failures": result.get("nfail"), "best_eval": best})
    return records


def write_journal(result, path):
    """Writes the journal of result to path (JSON lines)."""
    with open(path, "w", encoding="utf-8") as f:
        for rec in journal_records(result):
            f.write(json.dumps(rec, allow_nan=False) + "\n")
    return path
