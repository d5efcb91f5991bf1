"""Where the engine's report lines go: the logger "saopt" always, and
sys.stdout when the caller asked for them (disp).

The solver captures the lines the engine writes to the process's descriptor 1
during each call; the binding hands them on here, so that
contextlib.redirect_stdout, pytest's capsys and notebook cells see them like
any other Python output.
"""

import logging
import sys

logger = logging.getLogger("saopt")
logger.addHandler(logging.NullHandler())


class ReportLines:
    """Splits captured report text into lines and delivers each complete one."""

    def __init__(self, disp, keep=False):
        self.disp = bool(disp)
        self._partial = ""
        self._kept = [] if keep else None

    def kept(self):
        """The lines delivered so far, as one text ("" unless kept)."""
        return "".join(line + "\n" for line in self._kept or ())

    def write(self, text):
        if not text:
            return
        lines = (self._partial + text).split("\n")
        self._partial = lines.pop()
        for line in lines:
            self._deliver(line)

    def flush(self):
        """Delivers a last line that had no line end."""
        if self._partial:
            line, self._partial = self._partial, ""
            self._deliver(line)

    def _deliver(self, line):
        if self._kept is not None:
            self._kept.append(line)
        logger.info("%s", line)
        if self.disp:
            out = sys.stdout  # looked up per line: redirections made during a run apply
            if out is not None:
                out.write(line + "\n")
