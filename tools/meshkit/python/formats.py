"""Which mesh format a file name means: meshkit's own table of extensions, and
what each format can hold (hexahedra at all; the zones, and how)."""
from __future__ import annotations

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
    Format("gmsh22", "gmsh", True, "Gmsh physical groups and cell data 'zone'",
           (("fmt_version", "2.2"), ("binary", True))),
    Format("gmsh", "gmsh", True, "Gmsh physical groups ZONE<n>"),
    Format("ansys", "ansys", True, None),
    Format("abaqus", "abaqus", True, "element sets ZONE<n>"),
    Format("exodus", "exodus", True, "element blocks"),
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


def read(path: str, fmt: str):
    """The mesh as meshio's reader of the format gives it (exceptions pass through)."""
    return _module(fmt).read(path)


def write(path: str, mesh, fmt: str) -> None:
    """The mesh written by meshio's writer of the format with meshkit's options."""
    _module(fmt).write(path, mesh, **dict(FORMATS[fmt].options))
