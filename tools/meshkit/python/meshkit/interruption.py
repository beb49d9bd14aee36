"""Ctrl-C in meshkit's Python commands: one line and status 130, whenever it comes.

meshkit's C++ holds Ctrl-C back across its exec of the interpreter, whose start
would end with a fatal error of its own on an interrupt; let_through() sets the
handler and lets one held back arrive. A library may turn the KeyboardInterrupt
into a fault of its own (numpy reports an import cut short inside its C code as
an ImportError), so the handler notes that Ctrl-C came, and came() decides how a
command ended, not the exception that surfaced. The line is printed once Ctrl-C
is held back again, so that a second Ctrl-C cannot cut it short.
"""
import contextlib
import signal

_state = {"came": False, "ending": False}


def _interrupted(signum, frame):
    _state["came"] = True
    if not _state["ending"]:
        raise KeyboardInterrupt


def let_through() -> None:
    """From here on each Ctrl-C raises KeyboardInterrupt (unless Ctrl-C is
    ignored, as in a background job of a script); one held back arrives now."""
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, _interrupted)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})


def came() -> bool:
    """Whether Ctrl-C has come, or is held back."""
    return _state["came"] or signal.SIGINT in signal.sigpending()


def hold_back() -> None:
    """Holds Ctrl-C back from here on, without raising: the interpreter's
    teardown hands Ctrl-C back to the system, which would end the process
    without meshkit's line."""
    _state["ending"] = True
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})


@contextlib.contextmanager
def held():
    """Ctrl-C held back for the block (one that comes arrives after it), and
    the handler put back after it: importing Gmsh sets Ctrl-C to end the
    process at once, without meshkit's line."""
    handler = signal.getsignal(signal.SIGINT)
    before = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, handler)
        signal.pthread_sigmask(signal.SIG_SETMASK, before)
