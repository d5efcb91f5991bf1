"""pytest plugin for CTest, which runs each pytest test in a run of its own:
a run whose tests were all skipped exits with CTest's skip code, so that the
test is reported as skipped rather than passed."""

SKIP_RETURN_CODE = 77

_counts = {"ran": 0, "skipped": 0}


def pytest_runtest_logreport(report):
    if report.skipped and not hasattr(report, "wasxfail"):
        _counts["skipped"] += 1
    elif report.when == "call":
        _counts["ran"] += 1


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _counts["skipped"] and not _counts["ran"]:
        session.exitstatus = SKIP_RETURN_CODE
