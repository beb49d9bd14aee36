"""Which mesh format a file name means: meshkit's own table of extensions, and
what each format can hold (hexahedra at all; the zones, and how)."""
from __future__ import annotations

import contextlib
import os
import pickle
import resource
import signal
from dataclasses import dataclass

from errors import ToolError


@dataclass(frozen=True)
class Format:
    name: str           # the format's name for --format
    module: str         # meshio's module that reads and writes it
    hexahedra: bool     # the format can hold hexahedra
    zones: str | None   # how an export carries the zones; None: meshkit does not write it
    options: tuple = ()  # the writer's options meshkit uses


# Extension (longest first when one ends another) and the formats it may mean,
# the one meshkit tries first leading (.msh is also an ANSYS extension).
EXTENSIONS: dict[str, tuple[str, ...]] = {
    ".msh": ("gmsh", "ansys"),
    ".inp": ("abaqus",),
    ".e": ("exodus",), ".exo": ("exodus",), ".ex2": ("exodus",),
    ".vtu": ("vtu",),
    ".vtk": ("vtk",),
    ".mesh": ("medit",), ".meshb": ("medit",),
    ".bdf": ("nastran",), ".fem": ("nastran",), ".nas": ("nastran",),
    ".xdmf": ("xdmf",), ".xmf": ("xdmf",),
    ".avs": ("avsucd",),
    ".cgns": ("cgns",),
    ".xml": ("dolfin-xml",),
    ".f3grid": ("flac3d",),
    ".h5m": ("h5m",),
    ".mdpa": ("mdpa",),
    ".med": ("med",),
    ".vol": ("netgen",), ".vol.gz": ("netgen",),
    ".post": ("permas",), ".post.gz": ("permas",), ".dato": ("permas",), ".dato.gz": ("permas",),
    ".su2": ("su2",),
    ".dat": ("tecplot",), ".tec": ("tecplot",),
    ".ele": ("tetgen",), ".node": ("tetgen",),
    ".ugrid": ("ugrid",),
    ".stl": ("stl",), ".ply": ("ply",), ".off": ("off",), ".obj": ("obj",), ".wkt": ("wkt",),
    ".svg": ("svg",),
}

# What meshkit knows of each format. A format that meshkit does not write is
# one whose zones would not come back (its cell data is dropped or renamed in
# a way meshkit cannot read again), so an export there would lose them.
# A .vtu file is written uncompressed: compressing takes most of the time of
# an export and saves only disk space.
FORMATS: dict[str, Format] = {f.name: f for f in (
    Format("gmsh22", "gmsh", True, "Gmsh 2.2 physical groups, named, and cell data 'zone'",
           (("fmt_version", "2.2"), ("binary", True))),
    Format("gmsh", "gmsh", True, "Gmsh 4.1 physical groups, named (--format gmsh)"),
    Format("ansys", "ansys", True, None),
    Format("abaqus", "abaqus", True, "element sets, named, a solid section each"),
    Format("exodus", "exodus", True, "element blocks, named; element variables zone, volume"),
    Format("vtu", "vtu", True, "cell data 'zone'", (("binary", True), ("compression", None))),
    Format("vtk", "vtk", True, "cell data 'zone'", (("fmt_version", "4.2"), ("binary", True))),
    Format("xdmf", "xdmf", True, "cell data 'zone'"),
    Format("medit", "medit", True, "Medit references"),
    Format("nastran", "nastran", True, "Nastran property numbers"),
    Format("avsucd", "avsucd", True, None),
    Format("cgns", "cgns", True, None),
    Format("dolfin-xml", "dolfin", False, None),
    Format("flac3d", "flac3d", True, None),
    Format("h5m", "h5m", True, None),
    Format("mdpa", "mdpa", True, None),
    Format("med", "med", True, None),
    Format("netgen", "netgen", True, None),
    Format("permas", "permas", True, None),
    Format("su2", "su2", True, None),
    Format("tecplot", "tecplot", True, None),
    Format("tetgen", "tetgen", False, None),
    Format("ugrid", "ugrid", True, None),
    Format("stl", "stl", False, None),
    Format("ply", "ply", False, None),
    Format("off", "off", False, None),
    Format("obj", "obj", False, None),
    Format("wkt", "wkt", False, None),
    Format("svg", "svg", False, None),
)}

# How an import finds the zones in each format (besides --zones and --sets).
ZONES_IN = {
    "gmsh": "physical groups, named by $PhysicalNames",
    "abaqus": "element sets (solid sections of materials ZONE<n>; sets ZONE<n>; else in file order)",
    "exodus": "element block ids, named by the block names",
    "vtu": "cell data 'zone' (voxels read as hexahedra)",
    "vtk": "cell data 'zone' (voxels read as hexahedra)",
    "xdmf": "cell data 'zone'",
    "medit": "references (--zones medit:ref)",
    "nastran": "property numbers (--zones nastran:ref)",
}


def listing(export: bool) -> str:
    """Every format with its extensions and how it carries the zones, for --help."""
    lines = []
    for name, known in FORMATS.items():
        if export and known.zones is None:
            continue
        if not export and name == "gmsh22":
            continue
        extensions = " ".join(e for e, names in EXTENSIONS.items() if name in names or
                              (name == "gmsh22" and "gmsh" in names))
        how = known.zones if export else ZONES_IN.get(name, "cell data 'zone', else all zone 1"
                                                       if known.hexahedra else "no hexahedra")
        lines.append(f"  {name:<11}{extensions:<31}{how}")
    return "\n".join(lines)


# The formats an export writes.
WRITTEN = tuple(name for name, f in FORMATS.items() if f.zones is not None)


def from_extension(path: str) -> tuple[str, ...]:
    """The formats the file name's extension may mean, or () for none."""
    lower = path.lower()
    for extension in sorted(EXTENSIONS, key=len, reverse=True):
        if lower.endswith(extension) and len(lower) > len(extension):
            return EXTENSIONS[extension]
    return ()


def candidates(path: str, named: str | None) -> list[str]:
    """The format named by --format, or those the extension may mean, the likely one first."""
    if named:
        if named not in FORMATS:
            raise ToolError(f"{path}: unknown format '{named}' (formats: {', '.join(sorted(FORMATS))})")
        return [named]
    found = list(from_extension(path))
    if not found:
        raise ToolError(f"{path}: cannot tell the format from the extension (--format NAME)")
    return found


def for_export(path: str, named: str | None) -> str:
    """The format an export writes FILE in, refused where the zones or the
    hexahedra would not survive. A .msh file is Gmsh 2.2 unless --format says 4.1."""
    fmt = candidates(path, named)[0]
    if fmt == "gmsh" and named is None:
        fmt = "gmsh22"
    known = FORMATS[fmt]
    if not known.hexahedra:
        raise ToolError(f"{path}: the {fmt} format cannot hold hexahedra; nothing written")
    if known.zones is None:
        raise ToolError(f"{path}: meshkit does not write the {fmt} format, which would lose the zones "
                        f"(formats written: {', '.join(WRITTEN)}); nothing written")
    return fmt


def _module(fmt: str):
    import importlib
    return importlib.import_module("meshio." + FORMATS[fmt].module)


# Readers that run a C library over the file (netCDF, HDF5) can crash on a
# damaged one; they run in a process of their own, whose crash is reported.
IN_A_CHILD = {"exodus", "xdmf", "h5m", "med", "cgns"}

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
    """The mesh and what the format's module adds to it, or ReadFailure."""
    from errors import quiet_meshio
    with memory_guard(path):
        try:
            with quiet_meshio() as said:
                mesh, extra = READERS[fmt](path) if fmt in READERS else (_module(fmt).read(path), {})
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
    """The mesh as meshio's reader of the format gives it, and what the
    format's own module reads beside it (a dict; "said": the notes meshio
    printed); ReadFailure says what is wrong with the file."""
    return _read_in_child(path, fmt) if fmt in IN_A_CHILD else _read_here(path, fmt)


def write(path: str, mesh, fmt: str, ascii: bool = False) -> None:
    """The mesh written by meshio's writer of the format with meshkit's options."""
    options = dict(FORMATS[fmt].options)
    if ascii and "binary" in options:
        options["binary"] = False
    _module(fmt).write(path, mesh, **options)


# Formats whose own modules read in their own way, or more than meshio gives:
# a call of the path that gives the mesh and a dict.
READERS: dict = {}


import format_abaqus  # noqa: E402
import format_exodus  # noqa: E402
import format_gmsh  # noqa: E402
import format_vtk  # noqa: E402

READERS.update({
    "gmsh": format_gmsh.read,
    "exodus": format_exodus.read,
    "abaqus": format_abaqus.read,
    "vtu": lambda path: (format_vtk.read(path, "vtu"), {}),
    "vtk": lambda path: (format_vtk.read(path, "vtk"), {}),
})
