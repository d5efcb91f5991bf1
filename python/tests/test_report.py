import json
import math
import os
import re
import subprocess

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from saopt._result_journal import journal_records
from saopt.plot import read_journal
from problems import TRUSS_BOUNDS, TRUSS_X0, truss_all, truss_failing_in_a_corner

needs_saopt_run = pytest.mark.skipif(not os.path.isfile(os.environ.get("SAOPT_RUN", "")),
                                     reason="saopt-run is not built in this tree")


def marks(page, plot_id):
    """Count of each kind of mark in one plot of the page."""
    svg = re.search(r'<svg class="plot" id="%s".*?</svg>' % plot_id, page, re.S).group(0)
    kinds = re.findall(r'<g class="mark (\w+)"', svg)
    return {k: kinds.count(k) for k in set(kinds)}


def truss_failing_once():
    calls = []

    def truss_failing(x):
        calls.append(1)
        if len(calls) == 5:
            raise saopt.AnalysisError
        return truss_all(x)

    return truss_failing


def test_journal_of_a_result_carries_the_solvers_verdicts():
    res = saopt.minimize(truss_failing_once(), TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0))
    records = journal_records(res)
    header, end = records[0], records[-1]
    assert [r["name"] for r in header["settings"]["responses"]] == [
        "constraint0[0]", "constraint0[1]", "constraint0[2]", "objective"]
    assert [v["lower"] for v in header["settings"]["variables"]] == [b[0] for b in TRUSS_BOUNDS]
    results = [r for r in records if r["type"] == "result"]
    assert len(results) == res.nfev and [r["ok"] for r in results].count(False) == 1
    for r, h in zip(results, res.history):
        v = r["verdict"]
        assert v["acceptable"] == h["feasible"] and v["run"] == h["run"] >= 1
        assert v["best"] == h["best"] and v["round"] == h["round"] >= 1
        if r["ok"]:
            assert v["objective"] == h["fun"] == r["responses"][-1]
            assert max(v["scaled"][:3]) == v["violation"] == h["violation"]
    assert end["best_eval"] == res.history[-1]["best"]
    assert res.history[-1]["best_fun"] == res.fun
    # The whole journal is JSON without NaN.
    for r in records:
        json.dumps(r, allow_nan=False)


@needs_saopt_run
def test_report_of_a_result_and_of_a_journal(tmp_path):
    res = saopt.minimize(truss_failing_once(), TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, 2.0),
                         options={"iprint": 1})
    path = saopt.report(res, tmp_path / "truss.html")
    assert os.fspath(path) == os.fspath(tmp_path / "truss.html")
    page = (tmp_path / "truss.html").read_text(encoding="utf-8")
    accepted = sum(1 for h in res.history if h["feasible"])
    failed = sum(1 for h in res.history if h["failed"])
    expected = {"acceptable": accepted, "failed": failed,
                "violated": res.nfev - accepted - failed}
    assert marks(page, "plot-objective") == expected
    assert marks(page, "plot-violation") == expected
    assert "Converged: " in page and f"{res.nfev} analyses (1 failed)" in page
    assert "DESIGN #  1" in page  # the engine's own reports, folded below
    # The same page from the journal it was drawn from.
    journal = tmp_path / "again.journal.jsonl"
    with open(journal, "w") as f:
        for r in journal_records(res):
            f.write(json.dumps(r) + "\n")
    written = saopt.report(journal)
    assert written == os.fspath(tmp_path / "again.journal.html")
    assert marks(open(written, encoding="utf-8").read(), "plot-objective") == expected
    with pytest.raises(ValueError, match="not a saopt-run journal"):
        (tmp_path / "bad.jsonl").write_text('{"type": "design"}\n')
        saopt.report(tmp_path / "bad.jsonl")
    with pytest.raises(ValueError, match="result of saopt.minimize"):
        saopt.report({"x": res.x})


def test_report_without_saopt_run(monkeypatch):
    monkeypatch.setenv("SAOPT_RUN", "/nonexistent/saopt-run")
    with pytest.raises(RuntimeError, match="needs the saopt-run program"):
        saopt.report("run.journal.jsonl")


@pytest.mark.parametrize("workers", [1, 2])
def test_a_resumable_solves_journal_carries_the_verdicts(tmp_path, workers):
    """minimize(resume=...) journals each result as it comes and the solver's
    verdict once it was told: saopt-run and the plots read them."""
    journal = tmp_path / f"solve{workers}.journal.jsonl"
    res = saopt.minimize(truss_failing_in_a_corner, TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(None, -np.inf, [2.0, 2.0, 2.0]),
                         resume=journal, workers=workers)
    history = read_journal(journal)["history"]
    assert len(history) == res.nfev
    for h, r in zip(history, res.history):
        assert h["status"] == ("failed" if r["failed"] else
                               "acceptable" if r["feasible"] else "violated")
        assert (h["run"], h["round"]) == (r["run"], r["round"])
        assert h["best_fun"] == r["best_fun"] or (math.isnan(h["best_fun"]) and
                                                  math.isnan(r["best_fun"]))
    if os.path.isfile(os.environ.get("SAOPT_RUN", "")):
        done = subprocess.run([os.environ["SAOPT_RUN"], "history", str(journal)],
                              capture_output=True, text=True, timeout=60)
        rows = [row.split(",") for row in done.stdout.splitlines()]
        at = rows[0].index("acceptable")
        assert [row[at] for row in rows[1:]] == [
            "yes" if r["feasible"] else "no" for r in res.history]
        page = open(saopt.report(journal), encoding="utf-8").read()
        assert marks(page, "plot-objective") == {
            k: v for k, v in (("acceptable", sum(r["feasible"] for r in res.history)),
                              ("failed", res.nfail),
                              ("violated", sum(not r["feasible"] and not r["failed"]
                                               for r in res.history))) if v}
