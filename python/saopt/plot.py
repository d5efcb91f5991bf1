"""Convergence plots of a run, from a result of minimize or a saopt-run journal."""

import json
import math
import os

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

_TYPE_KEYS = ("type", "record", "kind", "event")


def _record_type(rec):
    for k in _TYPE_KEYS:
        if isinstance(rec.get(k), str):
            return rec[k].lower()
    return ""


def _number(value):
    try:
        v = float(value)
    except (TypeError, ValueError):
        return math.nan
    return v


def read_journal(path):
    """The analyses of a saopt-run journal as history records.

    The journal is JSON lines: a header (the settings and the responses with
    their kinds and bounds), then a record per proposed design and a record per
    result. A last line cut off by a crash is ignored. Each history record has
    nfev, x, fun, maxcv, feasible, failed and best_fun.
    """
    records = []
    with open(path, "r", encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines):
        if not line.strip():
            continue
        try:
            rec = json.loads(line)
        except json.JSONDecodeError:
            if number >= len(lines) - 2:  # the last line, written when the run stopped
                break
            raise ValueError(f"{path}: line {number + 1} is not a JSON record") from None
        if isinstance(rec, dict):
            records.append(rec)
    if not records:
        raise ValueError(f"{path}: the journal holds no record")
    header = next((r for r in records if _record_type(r) == "header"), records[0])
    settings = header.get("settings", header)
    maxviol = _number(settings.get("maxviol", 0.001))
    sense = str(settings.get("sense", "min")).lower()
    maximise = sense.startswith("max")
    responses = _response_table(header)

    designs = {}
    history = []
    best = None
    first = None
    for rec in records:
        kind = _record_type(rec)
        key = _eval_id(rec)
        if kind in ("design", "propose", "proposed", "proposal"):
            designs[key] = rec.get("x", rec.get("variables"))
            continue
        if kind not in ("result", "analysis", "evaluation", "response", "responses"):
            continue
        failed = _failed(rec)
        values = _response_values(rec, responses)
        fun = _objective(rec, values, responses)
        if not failed and not math.isfinite(fun):
            failed = True
        entry = {"nfev": len(history) + 1, "x": rec.get("x", designs.get(key)),
                 "failed": failed, "fun": math.nan if failed else fun}
        if failed:
            entry.update(maxcv=math.nan, feasible=False)
        else:
            if first is None:
                first = values
            viol, cmax = _violation(values, responses, first)
            maxcv = _number(rec.get("maxcv", rec.get("violation", viol)))
            feasible = rec.get("feasible")
            entry.update(maxcv=maxcv,
                         feasible=bool(feasible) if feasible is not None else cmax <= maxviol)
            if entry["feasible"] and (best is None or (fun >= best if maximise else fun <= best)):
                best = fun
        entry["best_fun"] = math.nan if best is None else best
        history.append(entry)
    return history


def _eval_id(rec):
    for k in ("eval", "evaluation", "id", "n", "design"):
        if k in rec and not isinstance(rec[k], (dict, list)):
            return rec[k]
    return None


def _failed(rec):
    if "failed" in rec:
        return bool(rec["failed"])
    status = rec.get("status", rec.get("outcome"))
    if isinstance(status, str):
        return status.lower() not in ("ok", "success", "succeeded", "done")
    return False


def _response_table(header):
    """[(name, kind, bound)] with kind 'objective', 'upper', 'lower', 'target' or ''."""
    table = []
    for r in header.get("responses", header.get("settings", {}).get("responses", [])) or []:
        if not isinstance(r, dict):
            continue
        kind = str(r.get("kind", r.get("type", ""))).lower()
        if "obj" in kind:
            kind = "objective"
        elif "upper" in kind or kind in ("max", "<="):
            kind = "upper"
        elif "lower" in kind or kind in ("min", ">="):
            kind = "lower"
        elif "target" in kind or "ident" in kind:
            kind = "target"
        bound = _number(r.get("bound", r.get("target", math.nan)))
        table.append((r.get("name"), kind, bound))
    return table


def _response_values(rec, table):
    """The responses of a result record in the header's order (NaN when absent)."""
    values = rec.get("responses", rec.get("values"))
    if isinstance(values, dict):
        return [_number(values.get(name)) for name, _, _ in table]
    if isinstance(values, list):
        out = [_number(v if not isinstance(v, dict) else v.get("value")) for v in values]
        return out + [math.nan] * (len(table) - len(out))
    return [math.nan] * len(table)


def _objective(rec, values, table):
    for k in ("objective", "fun", "obj"):
        if k in rec:
            return _number(rec[k])
    targets = [(v, b) for v, (_, kind, b) in zip(values, table) if kind == "target"]
    if targets:
        total = 0.0
        for y, t in targets:
            s = t if abs(t) > 1e-11 else (abs(t) + 1e-10 if t != 0.0 else 1.0)
            total += ((y - t) / s) ** 2
        return total
    for v, (_, kind, _) in zip(values, table):
        if kind == "objective":
            return v
    return math.nan


def _violation(values, table, first):
    """(largest absolute violation, largest normalised violation)."""
    worst, cmax = 0.0, -math.inf
    seen = False
    for v, r1, (_, kind, b) in zip(values, first, table):
        if kind == "upper":
            worst = max(worst, v - b)
            g = (v - b) / abs(b) if abs(b) > 1e-4 else (
                (v - b) / (abs(b) + 1e-4) if b != 0.0 else v / (abs(r1) if r1 else 1e-4))
        elif kind == "lower":
            worst = max(worst, b - v)
            g = (b - v) / abs(b) if abs(b) > 1e-4 else (
                (b - v) / (abs(b) + 1e-4) if b != 0.0 else -v / (abs(r1) if r1 else 1e-4))
        else:
            continue
        seen = True
        cmax = max(cmax, g)
    return worst, (cmax if seen else 0.0)
