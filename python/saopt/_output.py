"""Where the engine's report lines go: the logger "saopt" always, one record
per report block (the text the engine wrote in one call, without empty
records or blank lines at its ends), and sys.stdout line by line when the
caller asked for them (disp); and the solve's progress (saopt._progress).

The solver captures the lines the engine writes to the process's descriptor 1
during each call; the binding hands them on here, so that
contextlib.redirect_stdout, pytest's capsys and notebook cells see them like
any other Python output.
"""

import logging
import sys

from ._progress import Progress

logger = logging.getLogger("saopt")
logger.addHandler(logging.NullHandler())


class ReportLines:
    """Splits captured report text into lines, writes each complete one to
    sys.stdout (disp), and logs each block of them as one record."""

    def __init__(self, disp, keep=False):
        self.disp = bool(disp)
        self._partial = ""
        self._block = []
        self._kept = [] if keep else None
        self.progress = Progress(disp)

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

    def end_block(self):
        """The lines since the last block are one report block: one record,
        none when they are all blank."""
        block, self._block = self._block, []
        while block and not block[-1].strip():
            block.pop()
        first = next((i for i, line in enumerate(block) if line.strip()), len(block))
        if first < len(block):
            logger.info("%s", "\n".join(block[first:]))

    def flush(self):
        """Delivers a last line that had no line end, ends the block, and ends
        the progress of the solve."""
        if self._partial:
            line, self._partial = self._partial, ""
            self._deliver(line)
        self.end_block()
        self.progress.stop()

    def _deliver(self, line):
        if self._kept is not None:
            self._kept.append(line)
        self._block.append(line)
        if self.disp:
            out = sys.stdout  # looked up per line: redirections made during a run apply
            if out is not None:
                shown = self.progress.clear()
                out.write(line + "\n")
                self.progress.restore(shown)
