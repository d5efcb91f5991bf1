"""Progress while a solve's analyses run: the same status as saopt-run's
(time taken, analyses done and running, failures, the best acceptable
objective, the engine run going on), as records of the logger
"saopt.progress" every `period` seconds and at the end, and with disp a
display on sys.stderr: a line redrawn in place on a terminal, else a plain
line every period."""

import logging
import sys
import threading
import time

logger = logging.getLogger("saopt.progress")

__all__ = ["Progress", "status_text"]


def _elapsed(seconds):
    s = int(seconds)
    h, m, r = s // 3600, s // 60 % 60, s % 60
    return (f"{h}:{m:02d}" if h else f"{m}") + f":{r:02d}"


def status_text(state, elapsed):
    """'1:05 elapsed; 12 analyses done, 2 running, 1 failed; best acceptable
    objective 263.9; engine run 2', as saopt-run writes it; in rounds of more
    than one design, 'round 4; ' after the time (the rounds handed out so far)."""
    done = state["done"]
    text = f"{_elapsed(elapsed)} elapsed; "
    if state.get("parallel", 1) > 1:
        text += f"round {state.get('rounds', 0)}; "
    text += (f"{done} {'analysis' if done == 1 else 'analyses'} done, "
             f"{state['running']} running, {state['failed']} failed; ")
    best = state.get("best")
    text += "no acceptable design yet" if best is None else f"best acceptable objective {best:.7g}"
    if state.get("run"):
        text += f"; engine run {state['run']}"
    return text


class Progress:
    """The status of one solve; update() after every hand-out and tell."""

    PERIOD = 10.0  # seconds between records (and plain lines)
    REDRAW = 1.0   # seconds between redraws of a terminal's status line

    def __init__(self, disp, period=None, redraw=None):
        self.disp = bool(disp)
        self.period = self.PERIOD if period is None else period
        self.redraw = self.REDRAW if redraw is None else redraw
        self._start = time.monotonic()
        self._state = {"done": 0, "running": 0, "failed": 0, "best": None, "run": 0,
                       "parallel": 1, "rounds": 0}
        self._lock = threading.RLock()
        self._stop = threading.Event()
        self._thread = None
        self._shown = False  # a status line stands on the terminal
        self._last_record = None

    def _stream(self):
        return sys.stderr  # looked up each time: redirections made during a run apply

    def _terminal(self):
        stream = self._stream()
        try:
            return stream is not None and stream.isatty()
        except (AttributeError, ValueError):
            return False

    def update(self, **state):
        with self._lock:
            self._state.update(state)
            if self._thread is None and not self._stop.is_set():
                self._thread = threading.Thread(target=self._tick, name="saopt progress",
                                                daemon=True)
                self._thread.start()
            if self._shown:
                self._draw()

    def text(self):
        with self._lock:
            return status_text(self._state, time.monotonic() - self._start)

    def _tick(self):
        next_record = time.monotonic() + self.period
        while not self._stop.wait(self.redraw if self.disp and self._terminal() else
                                  min(self.period, self.redraw)):
            now = time.monotonic()
            with self._lock:
                if self.disp and self._terminal():
                    self._draw()
                if now >= next_record:
                    next_record = now + self.period
                    self._record(plain=self.disp and not self._terminal())

    def _record(self, plain):
        text = self.text()
        self._last_record = text
        logger.info("%s", text)
        if plain:
            stream = self._stream()
            if stream is not None:
                stream.write("saopt: " + text + "\n")

    def _draw(self):
        stream = self._stream()
        if stream is None:
            return
        stream.write("\r\033[K" + self.text()[:119])
        stream.flush()
        self._shown = True

    def clear(self):
        """Takes the status line away (before other output on the terminal);
        True when there was one, to be drawn again with restore()."""
        with self._lock:
            if not self._shown:
                return False
            stream = self._stream()
            if stream is not None:
                stream.write("\r\033[K")
                stream.flush()
            self._shown = False
            return True

    def restore(self, was_shown):
        with self._lock:
            if was_shown and not self._stop.is_set():
                self._draw()

    def stop(self):
        """Ends the ticks, with a last record of the status when there were
        any; a later update starts them again."""
        with self._lock:
            if self._stop.is_set():
                return
            self._stop.set()
            thread, self._thread = self._thread, None
        if thread is not None:
            thread.join()
            with self._lock:
                self.clear()
                self._record(plain=False)
        self._stop.clear()  # a solve that goes on in another solver (sizes found at x0)
