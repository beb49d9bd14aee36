"""Reading a mesh file as one of the formats registered: the format's reader
(meshio's, or the format module's own) with a bound on the memory it may
take, its failures in meshkit's words, and what the file says of its zones
beyond the mesh (fillmesh.zones.findings)."""
from __future__ import annotations

import contextlib
import importlib
import os
import pickle
import resource
import signal

from fillmesh import zones

from ..failures import quiet_meshio
from . import FORMATS, Format


def meshio_module(fmt: Format):
    """meshio's module of the format."""
    return importlib.import_module("meshio." + fmt.meshio_name)


# Memory a reader may take beyond what the process holds already: a file
# never needs much more than its size many times over, so a reader asking for
# more has met counts or numbers the file does not hold (node numbers near
# 10^9 make some readers build a table of that size).
MEMORY_FLOOR = 3 << 30
MEMORY_PER_BYTE = 64


class ReadFailure(Exception):
    """A file a reader refused or could not read, in meshkit's words."""


def failure_reason(error: BaseException, fmt: str) -> str:
    """What is wrong with a file, in meshkit's words, from its reader's exception."""
    text = str(error)
    if isinstance(error, UnicodeDecodeError):
        return "it holds bytes that are not text where the format has text"
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    if isinstance(error, (EOFError, IndexError)) or "reshape" in text or "buffer" in text or "size" in text:
        return "it ends early, or a count in it does not match the data that follows"
    if "concatenate" in text:
        return "it holds no cells"
    if "Incompatible cell data" in text or "cell data" in text:
        return "its cell data does not cover every block of cells"
    if "No Piece" in text or "Unknown" in text or "Expected" in text or "header" in text.lower():
        return f"its header or one of its sections is not what the {fmt} format holds"
    return f"its content does not follow the {fmt} format"


def _memory_budget(path: str) -> int:
    """Bytes a reader of `path` may take: a floor, or many times the size of
    the file and of its HDF5 companion."""
    size = os.path.getsize(path)
    stem = os.path.splitext(path)[0]
    if os.path.isfile(stem + ".h5"):
        size += os.path.getsize(stem + ".h5")
    return max(MEMORY_FLOOR, MEMORY_PER_BYTE * size)


def _held_now() -> int:
    """Address space the process holds (VmSize), in bytes."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


@contextlib.contextmanager
def memory_guard(path: str):
    """The address space limited while a reader runs; a reader that runs out
    is reported as a file that claims more than it holds."""
    budget = _memory_budget(path)
    old = resource.getrlimit(resource.RLIMIT_AS)
    limit = _held_now() + budget
    lowered = old[0] == resource.RLIM_INFINITY or old[0] > limit
    if lowered:
        resource.setrlimit(resource.RLIMIT_AS, (limit, old[1]))
    try:
        yield
    except MemoryError:
        raise ReadFailure(f"it would take more than {budget >> 20} MB of memory to read, far more than a "
                          f"file of {os.path.getsize(path)} bytes needs: it claims more nodes or elements, "
                          "or larger node or element numbers, than it holds") from None
    finally:
        if lowered:
            resource.setrlimit(resource.RLIMIT_AS, old)


def _read_here(path: str, fmt: str):
    """The mesh and what the file says of its zones beside it, or ReadFailure."""
    known = FORMATS[fmt]
    with memory_guard(path):
        try:
            with quiet_meshio() as said:
                mesh = known.read(path) if known.read is not None else meshio_module(known).read(path)
                extra = zones.findings(path, fmt, mesh)
        except (KeyboardInterrupt, MemoryError, ReadFailure):
            raise
        except BaseException as error:
            raise ReadFailure(failure_reason(error, fmt)) from None
    extra.setdefault("said", said.getvalue())
    return mesh, extra


def _read_in_child(path: str, fmt: str):
    """_read_here in a child process: a crash of the reader (a signal) is a
    ReadFailure rather than the end of meshkit."""
    held = os.memfd_create("meshkit-read", os.MFD_CLOEXEC)
    try:
        pid = os.fork()
        if pid == 0:
            status = 0
            # What the C library prints as it crashes is no message of meshkit's.
            quiet = os.open(os.devnull, os.O_WRONLY)
            os.dup2(quiet, 1)
            os.dup2(quiet, 2)
            try:
                try:
                    payload = ("read", _read_here(path, fmt))
                except ReadFailure as failure:
                    payload = ("failed", str(failure))
                with os.fdopen(os.dup(held), "wb") as out:
                    pickle.dump(payload, out, protocol=pickle.HIGHEST_PROTOCOL)
            except BaseException:
                status = 3
            os._exit(status)
        try:
            _, status = os.waitpid(pid, 0)
        except BaseException:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise
        if os.WIFSIGNALED(status):
            raise ReadFailure(f"its reader crashed on it ({signal.Signals(os.WTERMSIG(status)).name}): "
                              "the file is damaged")
        if os.WEXITSTATUS(status) != 0 or os.fstat(held).st_size == 0:
            raise ReadFailure("its reader stopped without reading it")
        os.lseek(held, 0, os.SEEK_SET)
        with os.fdopen(os.dup(held), "rb") as given:
            kind, result = pickle.load(given)
    finally:
        os.close(held)
    if kind == "failed":
        raise ReadFailure(result)
    return result


def read(path: str, fmt: str):
    """The mesh as the format's reader gives it, and what the file says of
    its zones beyond it (a dict, fillmesh.zones.findings; "said": the notes
    meshio printed); ReadFailure says what is wrong with the file. Readers
    that run a C library over the file (netCDF, HDF5), which can crash on a
    damaged one, run in a process of their own, whose crash is reported."""
    return _read_in_child(path, fmt) if FORMATS[fmt].in_a_child else _read_here(path, fmt)
