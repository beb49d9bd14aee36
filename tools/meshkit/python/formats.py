"""Which of meshio's formats a file name means."""
from __future__ import annotations

from pathlib import Path

from errors import ToolError


def candidates(path: str, named: str | None) -> list[str]:
    """The format named by --format, or those meshio ties to the extension,
    Gmsh's first (.msh is also an ANSYS extension)."""
    if named:
        return [named]
    from meshio._helpers import _filetypes_from_path
    try:
        found = _filetypes_from_path(Path(path))
    except Exception:
        found = []
    if not found:
        raise ToolError(f"cannot tell the format of {path} from its extension (--format NAME)")
    return sorted(found, key=lambda name: not name.startswith("gmsh"))
