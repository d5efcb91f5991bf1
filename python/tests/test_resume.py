"""minimize(..., resume=journal): a solve killed at any point continues from
its journal, analysing again nothing that had finished, and ends with the
result of a solve that was never killed."""

import json
import os
import shutil
import signal
import subprocess
import sys

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from problems import TRUSS_BOUNDS, TRUSS_X0, truss_all, truss_failing_in_a_corner, truss_weight
from saopt.plot import read_journal

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.dirname(HERE)

# The solve run by a child process: the analysis logs each design it starts,
# and the child is killed (SIGKILL, as a notebook kernel dies) in the middle
# of analysis K or right after analysis K was told, as KILL says.
CHILD = r"""
import json, os, signal, sys
import numpy as np
from scipy.optimize import NonlinearConstraint
import saopt
import problems

journal, log, kill, form, workers, batch = sys.argv[1:7]
where, at = kill.split(":")
at, workers = int(at), int(workers)
batch = None if batch == "None" else int(batch)
solver = os.getpid()

def analysis(x):
    with open(log, "a") as f:
        f.write(json.dumps(list(x)) + "\n")
    with open(log) as f:
        count = sum(1 for _ in f)
    if where == "analysis" and count >= at:  # workers append side by side
        os.kill(solver, signal.SIGKILL)  # from a worker process too
    return getattr(problems, form.split("/")[1])(x)

def callback(intermediate_result):
    if where == "callback" and intermediate_result.nfev == at:
        os.kill(os.getpid(), signal.SIGKILL)

if form.startswith("sized"):  # the number of stress values known from the bounds
    constraints = NonlinearConstraint(None, -np.inf, [2.0, 2.0, 2.0])
else:  # ... or from the first analysis
    constraints = NonlinearConstraint(None, -np.inf, 2.0)
res = saopt.minimize(analysis, problems.TRUSS_X0, bounds=problems.TRUSS_BOUNDS,
                     constraints=constraints, callback=callback, workers=workers, batch=batch,
                     resume=journal)
print(json.dumps({"designs": [h["x"].tolist() for h in res.history], "fun": res.fun,
                  "nfev": res.nfev, "nround": res.nround, "success": bool(res.success)}))
"""


def child(journal, log, kill, form, workers=1, batch=None):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([PACKAGE_DIR, HERE]))
    return subprocess.run([sys.executable, "-c", CHILD, str(journal), str(log), kill, form,
                           str(workers), str(batch)], env=env, capture_output=True, text=True,
                          timeout=240)


def designs(res):
    return [h["x"].tolist() for h in res.history]


def reference(form, batch=None):
    """The uninterrupted solve, without a journal, its rounds told serially."""
    fun = {"truss_all": truss_all, "truss_failing_in_a_corner": truss_failing_in_a_corner}
    return saopt.minimize(fun[form.split("/")[1]], TRUSS_X0, bounds=TRUSS_BOUNDS,
                          constraints=NonlinearConstraint(None, -np.inf, 2.0), batch=batch)


def started(log):
    with open(log) as f:
        return [tuple(json.loads(line)) for line in f]


# (name, where it is killed, at which analysis (a fraction of the solve's),
# the constraints' form and analysis, workers, batch)
KILLS = [
    ("in the first analysis", "analysis", 0.0, "from x0/truss_all", 1, None),
    ("in an analysis of the first run", "analysis", 0.2, "from x0/truss_all", 1, None),
    ("in an analysis of a later run", "analysis", 0.8, "sized/truss_all", 1, None),
    ("between analyses", "callback", 0.5, "sized/truss_all", 1, None),
    ("between analyses, with failed ones", "callback", 0.6,
     "from x0/truss_failing_in_a_corner", 1, None),
    ("between analyses, workers", "callback", 0.5, "from x0/truss_all", 2, 1),
    ("after the first batch, workers", "callback", 0.05, "from x0/truss_all", 2, 1),
    # Rounds of four: killed between two tells of a round, while a round's
    # analyses run in the pool, and in a round told serially.
    ("between the tells of a round, rounds of 4", "callback", 0.5, "from x0/truss_all", 4,
     None),
    ("in a round's analyses, rounds of 4", "analysis", 0.6, "sized/truss_all", 4, None),
    ("in a round told serially, rounds of 4", "analysis", 0.4,
     "from x0/truss_failing_in_a_corner", 1, 4),
]


@pytest.mark.parametrize("name, where, fraction, form, workers, batch", KILLS,
                         ids=[k[0] for k in KILLS])
def test_a_killed_solve_resumes_without_analysing_anything_twice(tmp_path, name, where,
                                                                 fraction, form, workers, batch):
    q = batch or workers
    ref = reference(form, q)
    assert ref.nfev > 15  # kills land well inside the solve
    at = max(1, round(fraction * ref.nfev))
    journal, log = tmp_path / "solve.journal.jsonl", tmp_path / "started"
    killed = child(journal, log, f"{where}:{at}", form, workers, batch)
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    before = started(log)
    resumed = child(journal, log, "none:0", form, workers, batch)
    assert resumed.returncode == 0, resumed.stderr
    out = json.loads(resumed.stdout)
    # The result of the solve that was never killed, analysis for analysis.
    assert out["designs"] == designs(ref) and out["fun"] == ref.fun
    assert out["nfev"] == ref.nfev and out["nround"] == ref.nround
    # Nothing that finished was analysed again: only the analyses the kill
    # cut short start twice (in rounds, the batch it cut off).
    all_started = started(log)
    again = [x for x in set(all_started) if all_started.count(x) > 1]
    if where == "analysis" and q == 1:
        assert again == [before[-1]] and len(all_started) == ref.nfev + 1
    elif where == "analysis":
        assert again and set(again) <= set(before[-q:])
        assert len(all_started) == ref.nfev + len(again)
    else:
        assert again == [] and len(all_started) == ref.nfev
    assert len(all_started) > len(before)  # the resumed solve did analyse
    # The journal reads as saopt-run's, with every analysis once.
    history = read_journal(journal)["history"]
    assert [h["x"] for h in history] == designs(ref)
    assert [h["fun"] for h in history] == [h["fun"] for h in ref.history]


def test_a_finished_journal_gives_its_result_without_analyses(tmp_path):
    journal = tmp_path / "j.jsonl"
    first = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS,
                           constraints=NonlinearConstraint(None, -np.inf, 2.0), resume=journal)
    size = journal.stat().st_size
    calls, seen = [], []
    again = saopt.minimize(lambda x: calls.append(1) or truss_all(x), TRUSS_X0,
                           bounds=TRUSS_BOUNDS, constraints=NonlinearConstraint(None, -np.inf, 2.0),
                           callback=lambda intermediate_result: seen.append(
                               intermediate_result.nfev), resume=journal)
    assert calls == [] and seen == list(range(1, first.nfev + 1))
    assert designs(again) == designs(first) and again.fun == first.fun
    assert again.success == first.success and again.nfev == first.nfev
    assert journal.stat().st_size == size  # nothing appended to a finished journal


@pytest.mark.parametrize("batch", [None, 4])
def test_the_journals_end_holds_the_rounds_readers_read(tmp_path, batch):
    from saopt._result_journal import journal_records
    journal = tmp_path / "j.jsonl"
    res = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=SIZED,
                         batch=batch, resume=journal)
    records = [json.loads(line) for line in journal.read_text().splitlines()]
    assert records[-1]["type"] == "end" and records[-1]["rounds"] == res.nround
    assert records[0]["settings"].get("parallel") == batch
    assert journal_records(res)[-1]["rounds"] == res.nround
    run = read_journal(journal)
    assert run["nround"] == res.nround
    assert (f"analyses in {res.nround} rounds" in run["title"]) == (batch is not None)


def test_a_solve_stopped_by_its_callback_goes_on_when_resumed(tmp_path):
    journal, calls = tmp_path / "j.jsonl", []
    ref = reference("from x0/truss_all")

    def stop_at_12(intermediate_result):
        if intermediate_result.nfev == 12:
            raise StopIteration

    def counted(x):
        calls.append(tuple(x))
        return truss_all(x)

    kwargs = {"bounds": TRUSS_BOUNDS, "constraints": NonlinearConstraint(None, -np.inf, 2.0),
              "resume": journal}
    stopped = saopt.minimize(counted, TRUSS_X0, callback=stop_at_12, **kwargs)
    assert stopped.status == 3 and stopped.nfev == 12
    res = saopt.minimize(counted, TRUSS_X0, **kwargs)
    assert designs(res) == designs(ref) and res.fun == ref.fun
    assert len(calls) == len(set(calls)) == ref.nfev


def test_a_failing_analysis_is_journaled_as_interrupted_and_analysed_again(tmp_path):
    """A bug in the analysis ends the solve; once it is fixed the solve goes on,
    analysing again only the design it stopped at."""
    journal = tmp_path / "j.jsonl"
    ref = saopt.minimize(truss_weight, TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=NonlinearConstraint(lambda a: truss_all(a)[1], -np.inf, 2.0))
    calls = []

    def buggy(x):
        calls.append(tuple(x))
        if len(calls) == 12:
            raise KeyError("a bug")
        return truss_weight(x)

    with pytest.raises(KeyError):
        saopt.minimize(buggy, TRUSS_X0, bounds=TRUSS_BOUNDS, resume=journal,
                       constraints=NonlinearConstraint(lambda a: truss_all(a)[1], -np.inf, 2.0))
    records = [json.loads(line) for line in journal.read_text().splitlines()]
    assert records[-1]["interrupted"] is True and records[-1]["eval"] == 12
    assert "KeyError" in records[-1]["reason"]
    fixed = []
    res = saopt.minimize(lambda x: fixed.append(tuple(x)) or truss_weight(x), TRUSS_X0,
                         bounds=TRUSS_BOUNDS, resume=journal,
                         constraints=NonlinearConstraint(lambda a: truss_all(a)[1], -np.inf, 2.0))
    assert designs(res) == designs(ref) and res.fun == ref.fun
    assert fixed[0] == calls[-1] and len(calls) - 1 + len(fixed) == ref.nfev


def test_a_torn_last_line_is_dropped(tmp_path):
    journal = tmp_path / "j.jsonl"
    killed = child(journal, tmp_path / "log", "callback:9", "sized/truss_all")
    assert killed.returncode == -signal.SIGKILL
    with open(journal, "a") as f:
        f.write('{"type":"design","eval":10,"x":[0.7')  # the write a crash cut off
    resumed = child(journal, tmp_path / "log", "none:0", "sized/truss_all")
    assert resumed.returncode == 0, resumed.stderr
    lines = journal.read_text().splitlines()
    assert all(json.loads(line) for line in lines)
    assert [json.loads(line)["type"] for line in lines].count("resume") == 1


def journal_of_a_killed_solve(tmp_path):
    journal = tmp_path / "j.jsonl"
    assert child(journal, tmp_path / "log", "callback:10", "sized/truss_all").returncode == \
        -signal.SIGKILL
    return journal


SIZED = NonlinearConstraint(None, -np.inf, [2.0, 2.0, 2.0])

# (name, change to the resumed call, what the refusal names)
OTHER_PROBLEMS = [
    ("other bounds", {"bounds": [(0.1, 1.0), (0.1, 2.0)]},
     r"settings.variables\[1\].upper: 1.0 in the journal, 2.0 now"),
    ("other x0", {"x0": [0.6, 0.5]}, r"settings.variables\[0\].initial"),
    ("another option", {"options": {"maxdes": 30}}, "settings.maxdes: not set in the journal, 30.0 now"),
    ("another constraint bound", {"constraints": NonlinearConstraint(None, -np.inf,
                                                                     [2.0, 2.0, 2.5])},
     r"settings.responses\[2\].bound"),
    ("another constraint", {"constraints": [SIZED, {"type": "ineq", "fun": lambda x: x[0]}]},
     "1 constraints in the journal, 2 now"),
    ("maximised", {"sense": "max"}, "settings.sense"),
    ("another round size", {"batch": 2}, "settings.parallel: not set in the journal, 2 now"),
]


@pytest.mark.parametrize("name, change, message", OTHER_PROBLEMS,
                         ids=[c[0] for c in OTHER_PROBLEMS])
def test_a_journal_of_another_problem_is_refused(tmp_path, name, change, message):
    journal = journal_of_a_killed_solve(tmp_path)
    before = journal.read_bytes()
    args = {"x0": TRUSS_X0, "bounds": TRUSS_BOUNDS, "constraints": SIZED, **change}
    calls = []
    with pytest.raises(ValueError, match=message):
        saopt.minimize(lambda x: calls.append(1) or truss_all(x), args.pop("x0"),
                       resume=journal, **args)
    assert calls == [] and journal.read_bytes() == before


@pytest.mark.parametrize("name, text, message", [
    ("not a journal", "eval,status\n1,ok\n", "is not a journal"),
    ("another tool's JSON lines", '{"type": "header", "tool": "other"}\n', "is not a journal"),
    ("saopt-run's own", '{"type":"header","tool":"saopt-run","settings":{}}\n',
     "saopt-run --resume"),
    ("a damaged record", 2, r"j.jsonl:3: damaged record"),
    ("a result of the wrong size", 4, "the result of evaluation 2 has 3 responses; the problem "
                                      "has 4"),
    ("a design of the wrong size", 3, "the design of evaluation 2 has 3 values"),
])
def test_files_that_cannot_be_resumed_are_left_alone(tmp_path, name, text, message):
    journal = journal_of_a_killed_solve(tmp_path)
    if isinstance(text, int):  # a record of the journal spoilt, found by its type and eval
        lines = journal.read_text().splitlines(keepends=True)
        kind, eval_, spoilt = {2: ("result", 1, '{"type":"result","eval":1,"ok":tru}\n'),
                               3: ("design", 2, '{"type":"design","eval":2,"x":[0.61,0.5,0.5]}\n'),
                               4: ("result", 2, '{"type":"result","eval":2,"ok":true,'
                                                '"responses":[1,2,3]}\n')}[text]
        at = next(i for i, line in enumerate(lines)
                  if (json.loads(line).get("type"), json.loads(line).get("eval")) == (kind, eval_))
        lines[at] = spoilt
        text = "".join(lines)
    journal.write_text(text)
    with pytest.raises(ValueError, match=message):
        saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=SIZED,
                       resume=journal)
    assert journal.read_text() == text


def test_a_journal_in_use_is_refused(tmp_path):
    journal = tmp_path / "j.jsonl"
    refused = []

    def callback(intermediate_result):
        if not refused:
            with pytest.raises(ValueError, match="in use by another solve") as e:
                saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=SIZED,
                               resume=journal)
            refused.append(str(e.value))

    res = saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=SIZED,
                         callback=callback, resume=journal)
    assert refused and res.success


def test_a_solve_that_departs_from_its_journal_is_stopped(tmp_path):
    """A journal that says the solve ended where it had not cannot be replayed."""
    journal = journal_of_a_killed_solve(tmp_path)
    with open(journal, "a") as f:
        f.write('{"type":"end"}\n')
    with pytest.raises(RuntimeError, match="cannot be replayed further"):
        saopt.minimize(truss_all, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=SIZED,
                       resume=journal)
    assert json.loads(journal.read_text().splitlines()[-1])["type"] == "divergence"


@pytest.mark.skipif(not os.path.isfile(os.environ.get("SAOPT_RUN", "")),
                    reason="saopt-run not built (SAOPT_RUN)")
def test_saopt_run_reads_the_journal(tmp_path):
    journal = tmp_path / "j.jsonl"
    res = saopt.minimize(truss_failing_in_a_corner, TRUSS_X0, bounds=TRUSS_BOUNDS,
                         constraints=SIZED, resume=journal)
    done = subprocess.run([os.environ["SAOPT_RUN"], "history", str(journal)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    rows = done.stdout.splitlines()
    assert rows[0].startswith("eval,status,x[0],x[1],constraint0[0],constraint0[1],"
                              "constraint0[2],objective,")
    assert len(rows) == res.nfev + 1
    statuses = [r.split(",")[1] for r in rows[1:]]
    assert statuses == ["failed" if h["failed"] else "ok" for h in res.history]
    assert "failed" in statuses
    # saopt-run refuses to resume it: it is not a problem file's run.
    copy = tmp_path / "copy.jsonl"
    shutil.copyfile(journal, copy)
    done = subprocess.run([os.environ["SAOPT_RUN"], "--resume", str(copy)],
                          capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert done.returncode == 2 and copy.read_bytes() == journal.read_bytes()
    assert "journal of a Python solve" in done.stderr and "resume=" in done.stderr
