"""Progress of a long import or export on a terminal: the stage and the share
of the work done, on one line of standard error that is rewritten in place and
cleared at the end. Nothing shows for a command done within a couple of
seconds, nor when standard error is not a terminal."""
from __future__ import annotations

import sys
import threading
import time

DELAY = 2.0      # seconds before anything shows
INTERVAL = 0.5   # seconds between updates

# "stream": the standard error the command started with, which progress keeps
# writing to while meshio's own output is held back.
_state = {"title": "", "stage": "", "share": 0.0, "shown": False, "stop": None, "started": 0.0, "stream": None}
_lock = threading.Lock()


def _show(final: bool = False) -> None:
    with _lock:
        if final:
            if _state["shown"]:
                _state["stream"].write("\r\033[K")
                _state["stream"].flush()
            return
        elapsed = time.monotonic() - _state["started"]
        line = f"meshkit: {_state['title']}: {_state['stage']}, {int(100 * _state['share'])}% done, {elapsed:.0f} s"
        _state["stream"].write("\r\033[K" + line)
        _state["stream"].flush()
        _state["shown"] = True


def _watch(stop: threading.Event) -> None:
    if stop.wait(DELAY):
        return
    while True:
        _show()
        if stop.wait(INTERVAL):
            return


def start(title: str) -> None:
    """Begins a command's progress; shown only on a terminal."""
    try:
        terminal = sys.stderr.isatty()
    except (AttributeError, ValueError):
        terminal = False
    if not terminal:
        return
    _state.update(title=title, stage="starting", share=0.0, shown=False, started=time.monotonic(),
                  stream=sys.stderr)
    stop = threading.Event()
    _state["stop"] = stop
    threading.Thread(target=_watch, args=(stop,), daemon=True).start()


def stage(name: str, share: float = 0.0) -> None:
    """The stage now under way and the share of the whole done before it (0 to 1)."""
    with _lock:
        _state["stage"] = name
        _state["share"] = share


def done() -> None:
    """Ends the progress line (cleared) before the command's own output."""
    stop = _state["stop"]
    if stop is None:
        return
    stop.set()
    _state["stop"] = None
    _show(final=True)
