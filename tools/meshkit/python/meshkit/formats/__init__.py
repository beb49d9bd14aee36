"""The mesh formats meshkit reads and writes. Each has a module of its own
here that says how the format carries the zones in and out and ends by
registering the format: its name, extensions, what it can hold, and its
reader and writer of zones. This module only looks them up: which format a
file name means, and which formats an import or an export takes."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Callable

from ..failures import ToolError


@dataclass(frozen=True)
class Format:
    name: str                       # the format's name for --format
    extensions: tuple[str, ...]     # the file name endings that may mean it
    meshio_name: str                # meshio's module that reads and writes it
    hexahedra: bool                 # the format can hold hexahedra
    zones_in: str | None = None     # how an import finds the zones (None: cell data 'zone', else zone 1)
    zones_out: str | None = None    # how an export carries the zones; None: meshkit does not write it
    read: Callable | None = None    # path -> meshio mesh, where meshio's reader needs help
    write: Callable | None = None   # writes an export's file (Export) and says how the zones go
    options: tuple = ()             # the options of meshio's writer meshkit uses
    in_a_child: bool = False        # its reader runs a C library that can crash on a damaged file
    volumes: bool = False           # an export carries the element volumes
    ascii: bool = False             # has a text form beside the binary one (--ascii)
    written_as: str | None = None   # the format an export to its extension writes instead
    picked: bool = True             # an import takes it by extension and lists it
    refuse: Callable | None = None  # path -> why an export to it may not be written (None: it may)


# Every format, in the order registered: the order of --help's lists, and of
# the formats an extension may mean (the one tried first leading).
FORMATS: dict[str, Format] = {}


def register(fmt: Format) -> None:
    FORMATS[fmt.name] = fmt


def extensions() -> dict[str, tuple[str, ...]]:
    """Each extension and the formats it may mean, in the order tried."""
    table: dict[str, tuple[str, ...]] = {}
    for fmt in FORMATS.values():
        if fmt.picked:
            for extension in fmt.extensions:
                table[extension] = table.get(extension, ()) + (fmt.name,)
    return table


def listing(export: bool) -> str:
    """Every format with its extensions and how it carries the zones, for --help."""
    lines = []
    for name, known in FORMATS.items():
        if export and known.zones_out is None:
            continue
        if not export and not known.picked:
            continue
        how = known.zones_out if export else known.zones_in or ("cell data 'zone', else all zone 1"
                                                                  if known.hexahedra else "no hexahedra")
        lines.append(f"  {name:<11}{' '.join(known.extensions):<31}{how}")
    return "\n".join(lines)


def written() -> tuple[str, ...]:
    """The formats an export writes."""
    return tuple(name for name, f in FORMATS.items() if f.zones_out is not None)


def from_extension(path: str) -> tuple[str, ...]:
    """The formats the file name's extension may mean, or () for none."""
    lower = path.lower()
    table = extensions()
    for extension in sorted(table, key=len, reverse=True):
        if lower.endswith(extension) and len(lower) > len(extension):
            return table[extension]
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
    hexahedra would not survive (a .msh file is Gmsh 2.2 unless --format
    says 4.1)."""
    fmt = candidates(path, named)[0]
    if named is None and FORMATS[fmt].written_as:
        fmt = FORMATS[fmt].written_as
    known = FORMATS[fmt]
    if not known.hexahedra:
        raise ToolError(f"{path}: the {fmt} format cannot hold hexahedra; nothing written")
    if known.zones_out is None:
        raise ToolError(f"{path}: meshkit does not write the {fmt} format, which would lose the zones "
                        f"(formats written: {', '.join(written())}); nothing written")
    return fmt


# Each module registers its formats; the order of these imports is the order
# of the formats.
from . import gmsh, ansys, abaqus, exodus, vtk, xdmf, medit, nastran, others  # noqa: E402,F401
