"""Convergence plots of a run, from a result of minimize or a saopt-run journal."""

import json
import math
import os

from .engine import LOWER, UPPER, _normalised, _target_scale

__all__ = ["plot_history", "read_journal"]


def plot_history(result_or_journal, path):
    """Writes the plot to path (the format follows its extension) and returns path."""
    if isinstance(result_or_journal, (str, bytes, os.PathLike)):
        history, title = read_journal(result_or_journal), os.path.basename(
            os.fsdecode(result_or_journal))
    else:
        history = _history_of(result_or_journal)
        title = str(_get(result_or_journal, "message", "") or "")
    if not history:
        raise ValueError("the run has no analysed design to plot")

    from matplotlib.figure import Figure  # no pyplot: no display and no global figure state
    from matplotlib.ticker import MaxNLocator

    n = [h["nfev"] for h in history]
    fun = [h["fun"] if not h["failed"] else math.nan for h in history]
    best = [h.get("best_fun", math.nan) for h in history]
    viol = [h["maxcv"] if not h["failed"] else math.nan for h in history]
    failed = [h["nfev"] for h in history if h["failed"]]

    fig = Figure(figsize=(8, 4.5), dpi=100)
    ax = fig.add_subplot(1, 1, 1)
    ax.plot(n, fun, "o-", color="tab:blue", lw=1, ms=4, label="objective")
    ax.step(n, best, where="post", color="tab:green", lw=2, label="best acceptable objective")
    if failed:
        ax.plot(failed, [0.0] * len(failed), "x", color="tab:red", ms=8,
                transform=ax.get_xaxis_transform(), clip_on=False, label="failed analysis")
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_xlabel("analysis")
    ax.set_ylabel("objective")
    ax.grid(True, alpha=0.3)
    ax2 = ax.twinx()
    ax2.plot(n, viol, "s--", color="tab:orange", lw=1, ms=3, label="largest violation")
    ax2.set_ylabel("largest constraint violation")
    ax2.set_ylim(bottom=0.0)
    handles = ax.get_legend_handles_labels()
    handles2 = ax2.get_legend_handles_labels()
    # Above the axes, so that it never hides a curve.
    ax.legend(handles[0] + handles2[0], handles[1] + handles2[1], loc="lower left",
              bbox_to_anchor=(0.0, 1.01), ncol=4, fontsize="small", frameon=False)
    if title:
        fig.suptitle(title, fontsize="medium")
    fig.tight_layout()
    fig.savefig(path)
    return path


def _get(obj, key, default=None):
    if isinstance(obj, dict):
        return obj.get(key, default)
    return getattr(obj, key, default)


def _history_of(result):
    history = _get(result, "history")
    if history is None:
        raise ValueError("plot_history needs a result of saopt.minimize (with its history) "
                         "or the path of a journal")
    return list(history)


# -- journals -------------------------------------------------------------------


def read_journal(path):
    """The analyses of a saopt-run journal as history records.

    The journal is JSON lines: a header (type "header", tool "saopt-run", with
    the settings: maxviol, sense and the responses with their kinds and
    bounds), then for every evaluation a "design" record (eval, x) and a
    "result" record (eval, ok, responses in the header's order). A "discard"
    record drops the evaluations from its "from" on (designs analysed ahead
    that the engine did not propose); a resumed run records evaluations again
    under the same numbers. A last line cut off by a crash is ignored. Each
    history record has nfev, x, fun, maxcv, feasible, failed and best_fun.
    """
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    lines = text.split("\n")
    if lines and lines[-1] != "":
        lines = lines[:-1]  # no line end: cut off while it was written
    records = []
    for number, line in enumerate(lines, start=1):
        if not line.strip():
            continue
        try:
            rec = json.loads(line)
        except json.JSONDecodeError:
            raise ValueError(f"{path}:{number}: damaged record") from None
        if not isinstance(rec, dict):
            raise ValueError(f"{path}:{number}: a record must be a JSON object")
        records.append(rec)
    if not records or records[0].get("type") != "header" or records[0].get("tool") != "saopt-run":
        raise ValueError(f"{path} is not a saopt-run journal")
    settings = records[0].get("settings", {})
    maxviol = float(settings.get("maxviol", 0.001))
    maximise = str(settings.get("sense", "minimize")).lower().startswith("max")
    table = [(r.get("kind", ""), float(r.get("bound", r.get("target", math.nan))))
             for r in settings.get("responses", [])]

    entries = {}
    for rec in records[1:]:
        kind = rec.get("type")
        if kind == "design":
            entries[int(rec["eval"])] = {"x": rec.get("x"), "result": None}
        elif kind == "result":
            entry = entries.setdefault(int(rec["eval"]), {"x": None, "result": None})
            entry["result"] = rec
        elif kind == "discard":
            start = int(rec["from"])
            for k in [k for k in entries if k >= start]:
                del entries[k]

    history, best, first = [], None, None
    for eval_ in sorted(entries):
        rec = entries[eval_]["result"]
        if rec is None:
            continue  # analysis unfinished when the journal ends
        values = [float(v) for v in rec.get("responses", [])] if rec.get("ok") else None
        failed = values is None or len(values) != len(table) or not all(
            math.isfinite(v) for v in values)
        entry = {"nfev": len(history) + 1, "eval": eval_, "x": entries[eval_]["x"],
                 "failed": failed}
        if failed:
            entry.update(fun=math.nan, maxcv=math.nan, feasible=False)
        else:
            if first is None:
                first = values
            fun = _objective(values, table)
            maxcv, cmax = _violation(values, table, first)
            entry.update(fun=fun, maxcv=maxcv, feasible=cmax <= maxviol)
            if entry["feasible"] and (best is None or (fun >= best if maximise else fun <= best)):
                best = fun
        entry["best_fun"] = math.nan if best is None else best
        history.append(entry)
    return history


def _objective(values, table):
    """The response of kind objective, or in an identification run the sum of
    squared relative deviations from the targets."""
    targets = [(v, t) for v, (kind, t) in zip(values, table) if kind == "target"]
    if targets:
        total = 0.0
        for y, t in targets:
            total += ((y - t) / _target_scale(t)) ** 2
        return total
    for v, (kind, _) in zip(values, table):
        if kind == "objective":
            return v
    return math.nan


def _violation(values, table, first):
    """(largest absolute violation, largest normalised violation)."""
    worst, cmax, seen = 0.0, -math.inf, False
    for v, r1, (kind, b) in zip(values, first, table):
        if kind == "upper":
            worst = max(worst, v - b)
            g = _normalised(b, v, UPPER, r1)
        elif kind == "lower":
            worst = max(worst, b - v)
            g = _normalised(b, v, LOWER, r1)
        else:
            continue
        seen = True
        cmax = max(cmax, g)
    return worst, (cmax if seen else 0.0)
