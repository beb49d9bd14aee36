"""Every file meshkit writes from Python goes through here, to the program's own
whole-file writer (libmeshkitfiles.so, the C++ code fill and meshkit's C++
commands write with, loaded with ctypes): a file is never left half-written,
a symbolic link is written through and stays a link, a replaced file keeps its
owner, group, permission bits and extended attributes (ACLs among them), a file
the user may not write is not replaced, nothing is created where a name exists
already, and files written together are put in place all or none.

Content reaches the writer as open files: bytes in memory go to a file in
memory (memfd); what a library can only write by name (meshio, VTK) is written
into a private scratch folder first, which goes on every signal that ends the
process and which the next run removes if a kill -9 left it."""
from __future__ import annotations

import contextlib
import ctypes
import errno
import os
import shutil
import signal
import tempfile
from collections.abc import Iterable, Iterator

LIBRARY_NAME = "libmeshkitfiles.so"
SCRATCH_PREFIX = "meshkit-"

# Signals whose default action ends the process, which the scratch folder
# must not outlive; SIGINT is Python's KeyboardInterrupt, caught by the
# commands, whose unwinding removes the folder too.
ENDING_SIGNALS = [s for s in (signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE, signal.SIGALRM,
                              signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF,
                              signal.SIGPOLL, signal.SIGPWR, signal.SIGSYS, signal.SIGABRT)]

_library = None


def _load():
    """The writer, found where meshkit says (MESHKIT_FILES_LIBRARY) or beside
    this package (an installed copy)."""
    global _library
    if _library is not None:
        return _library
    candidates = [os.environ.get("MESHKIT_FILES_LIBRARY", ""),
                  os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), LIBRARY_NAME)]
    for path in candidates:
        if path and os.path.isfile(path):
            library = ctypes.CDLL(path)
            library.meshkit_write_files.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_char_p),
                                                    ctypes.POINTER(ctypes.c_int), ctypes.c_char_p,
                                                    ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_size_t]
            library.meshkit_write_files.restype = ctypes.c_int
            _library = library
            return library
    raise OSError(errno.ENOENT, f"cannot find meshkit's file writer {LIBRARY_NAME}", candidates[1])


def write_from(files: list[tuple[str, int]], stamp: str | None = None) -> None:
    """Writes each file (name, descriptor of an open file holding its whole
    content) whole, all or none; with a stamp, each carries it (the pair
    stamp that tells files written together). A failure raises OSError naming
    the file."""
    library = _load()
    count = len(files)
    names = (ctypes.c_char_p * count)(*[os.fsencode(name) for name, _ in files])
    fds = (ctypes.c_int * count)(*[fd for _, fd in files])
    failed = ctypes.c_int(0)
    reason = ctypes.create_string_buffer(4096)
    code = library.meshkit_write_files(count, names, fds, stamp.encode() if stamp else None, ctypes.byref(failed),
                                       reason, len(reason))
    if code == 0:
        return
    name = files[failed.value][0]
    text = os.fsdecode(reason.value)
    why = text[len(name) + 2:] if text.startswith(name + ": ") else text
    raise OSError(code if code > 0 else errno.ESTALE, why, name)


def memory_file(pieces: Iterable) -> int:
    """A file in memory holding the pieces (bytes or arrays) one after another;
    its descriptor."""
    fd = os.memfd_create("meshkit-content", os.MFD_CLOEXEC)
    try:
        with open(fd, "wb", buffering=0, closefd=False) as out:
            for piece in pieces:
                view = memoryview(piece).cast("B")
                while len(view):
                    view = view[out.write(view):]
    except BaseException:
        os.close(fd)
        raise
    return fd


def write_bytes(files: list[tuple[str, Iterable]]) -> None:
    """Writes each file (name, its pieces) whole, all or none."""
    fds: list[int] = []
    try:
        for _, pieces in files:
            fds.append(memory_file(pieces))
        write_from([(name, fd) for (name, _), fd in zip(files, fds)])
    finally:
        for fd in fds:
            os.close(fd)


def write_folder(folder: str, destination: str) -> None:
    """Writes every file of a scratch folder to the folder `destination` (""
    for the working folder), under the same names, all or none."""
    names = sorted(os.listdir(folder))
    fds: list[int] = []
    try:
        for name in names:
            fds.append(os.open(os.path.join(folder, name), os.O_RDONLY | os.O_CLOEXEC))
        write_from([(os.path.join(destination, name), fd) for name, fd in zip(names, fds)])
    finally:
        for fd in fds:
            os.close(fd)


def _remove_leftovers(parent: str) -> None:
    """Scratch folders of this user's meshkit runs that no longer exist."""
    try:
        entries = os.listdir(parent)
    except OSError:
        return
    for entry in entries:
        if not entry.startswith(SCRATCH_PREFIX):
            continue
        pid = entry[len(SCRATCH_PREFIX):].split("-", 1)[0]
        path = os.path.join(parent, entry)
        try:
            info = os.lstat(path)
            if not pid.isdigit() or int(pid) == os.getpid() or info.st_uid != os.geteuid():
                continue
            os.kill(int(pid), 0)
        except ProcessLookupError:
            shutil.rmtree(path, ignore_errors=True)
        except OSError:
            continue


@contextlib.contextmanager
def scratch_folder() -> Iterator[str]:
    """A private folder for a library that writes files by name; gone when the
    block ends, and on every signal that would end the process meanwhile (the
    process then ends by that signal)."""
    parent = tempfile.gettempdir()
    _remove_leftovers(parent)
    folder = tempfile.mkdtemp(prefix=f"{SCRATCH_PREFIX}{os.getpid()}-", dir=parent)

    def end(number, _frame):
        shutil.rmtree(folder, ignore_errors=True)
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)

    previous = {}
    for number in ENDING_SIGNALS:
        try:
            if signal.getsignal(number) == signal.SIG_DFL:
                previous[number] = signal.signal(number, end)
        except (OSError, ValueError):
            pass
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        for number, handler in previous.items():
            signal.signal(number, handler)
