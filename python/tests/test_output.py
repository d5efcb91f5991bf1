"""The engine's report lines reach Python's sys.stdout (disp) and the logger
'saopt', never the process's descriptor 1 directly."""

import contextlib
import io
import logging
import os
import subprocess
import sys
import threading

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint

import saopt
from problems import TRUSS_BOUNDS, TRUSS_X0, truss_all

ALL_AT_ONCE = NonlinearConstraint(None, -np.inf, 2.0)
FAILED_LINE = "=====> Analysis Failed: Reducing Step Size 50%"
SUMMARY_LINE = "           ****** DESIGN #  1 - OBJECTIVE FUNCTION:  1.914E+02 ******"
CONTINUATION = " saopt solver: continuation 1 "
PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class FailingAt:
    def __init__(self, *at):
        self.at, self.calls = set(at), 0

    def __call__(self, x):
        self.calls += 1
        if self.calls in self.at:
            raise saopt.AnalysisError
        return truss_all(x)


def run(disp, fail_at=(5,), instance="auto"):
    return saopt.minimize(FailingAt(*fail_at), TRUSS_X0, bounds=TRUSS_BOUNDS,
                          constraints=ALL_AT_ONCE,
                          options={"disp": disp, "instance": instance})


def records(caplog):
    return [r.getMessage() for r in caplog.records if r.name == "saopt"]


def logged(caplog):
    """The lines of every report record, in order."""
    return [line for text in records(caplog) for line in text.split("\n")]


def test_quiet_run_writes_nothing_and_logs_the_engine_lines(capfd, caplog):
    caplog.set_level(logging.INFO, logger="saopt")
    res = run(disp=False)
    out = capfd.readouterr().out
    assert out == ""
    lines = logged(caplog)
    assert lines.count(FAILED_LINE) == res.nfail == 1
    assert sum(line.startswith(CONTINUATION) for line in lines) == 1
    assert not any("OBJECTIVE FUNCTION" in line for line in lines)  # no summaries unasked


def test_disp_writes_to_sys_stdout_what_it_logs(capfd, caplog):
    caplog.set_level(logging.INFO, logger="saopt")
    res = run(disp=True)
    out = capfd.readouterr().out.split("\n")
    # Each line once, in order; the records leave out the blank lines around
    # each block.
    assert out[-1] == "" and [line for line in out if line.strip()] == [
        line for line in logged(caplog) if line.strip()]
    assert SUMMARY_LINE in out and out.count(FAILED_LINE) == 1
    assert sum("- OBJECTIVE FUNCTION:" in line for line in out) >= res.nfev - res.nfail
    assert any(line.startswith(CONTINUATION) for line in out)


def test_one_record_per_report_block_and_no_empty_ones(caplog):
    caplog.set_level(logging.INFO, logger="saopt")
    res = saopt.minimize(FailingAt(5), TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                         options={"iprint": 1})
    texts = records(caplog)
    assert texts and all(t.strip() for t in texts)
    assert all(t.split("\n")[0].strip() and t.split("\n")[-1].strip() for t in texts)
    # A design summary is one record, not a record per line.
    # (Every fresh run of the trust region numbers its designs from 1 again.)
    summary = [t for t in texts if "DESIGN #  1 - OBJECTIVE FUNCTION" in t]
    assert summary and all(t.count("DESIGN #  1 - OBJECTIVE") == 1 and t.count("\n") >= 3
                           for t in summary)
    # At most one block per call into the engine: an ask and a tell per analysis.
    assert len(texts) <= 2 * res.nfev + 2
    assert len(logged(caplog)) > 2 * len(texts)


@pytest.mark.parametrize("batch", [None, 4])
def test_progress_is_logged_and_displayed(capfd, caplog, monkeypatch, batch):
    """The solve's status through the logger saopt.progress, and with disp on
    sys.stderr: plain lines when it is no terminal; in rounds of more than one
    design, the rounds handed out."""
    import saopt._progress as progress

    caplog.set_level(logging.INFO, logger="saopt")
    monkeypatch.setattr(progress.Progress, "PERIOD", 0.05)
    monkeypatch.setattr(progress.Progress, "REDRAW", 0.02)

    def slow(x):
        import time
        time.sleep(0.02)
        return truss_all(x)

    res = saopt.minimize(slow, TRUSS_X0, bounds=TRUSS_BOUNDS, constraints=ALL_AT_ONCE,
                         options={"disp": True, "maxfev": 20}, batch=batch)
    status = [r.getMessage() for r in caplog.records if r.name == "saopt.progress"]
    assert len(status) >= 3
    final = status[-1]
    rounds = f"round {res.nround}; " if batch else ""
    assert final.startswith("0:0") and \
        f" elapsed; {rounds}{res.nfev} analyses done, 0 running, 0 failed; " in final
    assert all(("; round " in s) == bool(batch) for s in status)
    assert f"best acceptable objective {res.fun:.7g}" in final or "no acceptable" in final
    assert "; engine run " in final
    err = capfd.readouterr().err
    shown = [line for line in err.split("\n") if line.startswith("saopt: 0:0")]
    assert len(shown) >= 2 and "\033[" not in err
    assert all(" running, " in line for line in shown)


def test_progress_on_a_terminal_is_one_line_redrawn():
    import io
    import saopt._progress as progress

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    screen = Terminal()
    p = progress.Progress(True, period=60.0, redraw=0.01)
    real, sys.stderr = sys.stderr, screen
    try:
        p.update(done=3, running=1, failed=1, best=2.5, run=2)
        import time
        time.sleep(0.1)
        was = p.clear()
        screen.write("a report line\n")
        p.restore(was)
        p.stop()
    finally:
        sys.stderr = real
    text = screen.getvalue()
    assert "\r\033[K0:00 elapsed; 3 analyses done, 1 running, 1 failed; best acceptable " \
           "objective 2.5; engine run 2" in text
    assert "\r\033[Ka report line\n" in text and text.endswith("\r\033[K")
    assert "\n" not in text.replace("a report line\n", "")  # no line of its own


def test_redirect_stdout_takes_the_lines(capfd):
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        run(disp=True)
    assert capfd.readouterr().out == ""
    assert SUMMARY_LINE in buffer.getvalue().split("\n")


def test_lines_of_a_run_on_a_thread(capfd):
    buffer = io.StringIO()
    done = []
    with contextlib.redirect_stdout(buffer):
        t = threading.Thread(target=lambda: done.append(run(disp=True)))
        t.start()
        t.join()
    assert done and done[0].success
    assert capfd.readouterr().out == ""
    assert buffer.getvalue().split("\n").count(FAILED_LINE) == 1


def test_two_runs_on_two_threads_keep_their_own_lines(capfd, caplog):
    caplog.set_level(logging.INFO, logger="saopt")
    results = {}

    def one(name, fail_at):
        results[name] = run(disp=False, fail_at=fail_at)

    threads = [threading.Thread(target=one, args=(name, fail_at), name=name)
               for name, fail_at in (("two failures", (4, 9)), ("three failures", (5, 7, 11)))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert capfd.readouterr().out == ""
    for name, failures in (("two failures", 2), ("three failures", 3)):
        mine = [r.getMessage() for r in caplog.records if r.threadName == name]
        assert mine.count(FAILED_LINE) == results[name].nfail == failures


def test_notebook_like_stdout_without_a_descriptor():
    # A notebook's sys.stdout is a Python object with no file descriptor behind it.
    code = ("import io, sys, numpy as np, saopt\n"
            "from scipy.optimize import NonlinearConstraint\n"
            "sys.path.insert(0, 'tests')\n"
            "from problems import truss_all\n"
            "real, sys.stdout = sys.stdout, io.StringIO()\n"
            "saopt.minimize(truss_all, [0.5, 0.5], bounds=[(0.1, 1.0)] * 2,\n"
            "               constraints=NonlinearConstraint(None, -np.inf, 2.0),\n"
            "               options={'disp': True})\n"
            "text, sys.stdout = sys.stdout.getvalue(), real\n"
            "print(len(text.splitlines()) > 20, 'DESIGN #  1' in text)\n")
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         timeout=60, cwd=PACKAGE_DIR)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "True True\n"
