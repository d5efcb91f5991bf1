"""The report page of a run: saopt-run's, for a journal or a result of minimize.

The page is written once, by `saopt-run report` (C++, beside the journal
reader that resume uses); this module hands it a journal. A result of
minimize becomes a journal in saopt-run's format first, with the solver's
verdicts and the engine's reports, so that both hosts show the same page
from the same records.
"""

import os
import shutil
import subprocess
import tempfile

from . import _library
from ._result_journal import write_journal

__all__ = ["report", "find_saopt_run"]


def find_saopt_run():
    """The saopt-run program: SAOPT_RUN, else beside the solver library
    (PREFIX/bin for PREFIX/lib..., or a build tree's tools/saopt-run), else
    on PATH; None when there is none."""
    env = os.environ.get("SAOPT_RUN")
    if env:
        return env if os.path.isfile(env) else None
    names = ("saopt-run.exe", "saopt-run") if os.name == "nt" else ("saopt-run",)
    lib = getattr(_library.load(), "_name", "") or ""
    if os.sep in lib:
        here = os.path.dirname(os.path.realpath(lib))
        for up in (os.path.join(here, "..", "bin"), os.path.join(here, "..", "..", "bin"),
                   os.path.join(here, "..", "..", "tools", "saopt-run")):
            for name in names:
                path = os.path.normpath(os.path.join(up, name))
                if os.path.isfile(path) and os.access(path, os.X_OK):
                    return path
    return shutil.which("saopt-run")


def report(result_or_journal, path=None):
    """Writes the report page of a run and returns its path.

    result_or_journal: a result of minimize, or the path of a saopt-run
    journal. path: the HTML file to write; by default the journal's name with
    .html beside it, or for a result <problem>.html in the current directory.
    Needs the saopt-run program (see find_saopt_run)."""
    tool = find_saopt_run()
    if tool is None:
        raise RuntimeError("saopt.report needs the saopt-run program, which writes the page: "
                           "install it (Debian package saopt-run) or name it in SAOPT_RUN")
    with tempfile.TemporaryDirectory() as tmp:
        if isinstance(result_or_journal, (str, bytes, os.PathLike)):
            journal = os.fsdecode(result_or_journal)
        else:
            if not hasattr(result_or_journal, "get") or "description" not in result_or_journal:
                raise ValueError("saopt.report needs a result of saopt.minimize or the path of "
                                 "a journal")
            journal = os.path.join(tmp, "run.journal.jsonl")
            write_journal(result_or_journal, journal)
            with open(os.path.join(tmp, "run.journal.log"), "w", encoding="utf-8") as f:
                f.write(result_or_journal.get("reports") or "")
            if path is None:
                path = f"{result_or_journal.get('problem') or 'saopt'}.html"
        cmd = [tool, "report", journal] + ([] if path is None else ["-o", os.fspath(path)])
        done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode != 0:
            raise ValueError(done.stderr.strip().removeprefix("saopt-run: "))
        written = done.stdout.strip().removeprefix("report: ")
        return os.fspath(path) if path is not None else written
