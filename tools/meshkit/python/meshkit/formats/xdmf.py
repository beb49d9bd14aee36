"""XDMF files (.xdmf, .xmf) with their HDF5 data: zones in and out as the cell
data 'zone'. The HDF5 library underneath can crash on a damaged file, so these
files are read in a process of their own; an export puts the .xdmf file and
its .h5 in place together, and is refused where another XDMF file beside it
uses that .h5 (body.xdmf and body.xmf share body.h5)."""
import mmap
import os

from . import Format, register
from .writing import zone_and_volume

EXTENSIONS = (".xdmf", ".xmf")


def data_of(path: str) -> str:
    """The HDF5 file an export to `path` writes beside it (meshio's name)."""
    return os.path.splitext(path)[0] + ".h5"


def uses(path: str, data: str) -> bool:
    """The XDMF file at `path` names the HDF5 file `data` (a name in its folder)."""
    try:
        with open(path, "rb") as text:
            if os.fstat(text.fileno()).st_size == 0:
                return False
            with mmap.mmap(text.fileno(), 0, access=mmap.ACCESS_READ) as held:
                return held.find(data.encode() + b":") >= 0
    except OSError:
        return False


def refuse(path: str) -> str | None:
    """Why an export to `path` may not be written: another XDMF file in its
    folder uses the HDF5 file the export would write over."""
    folder = os.path.dirname(path)
    data = os.path.basename(data_of(path))
    try:
        names = sorted(os.listdir(folder or "."))
    except OSError:
        return None
    for name in names:
        other = os.path.join(folder, name)
        if not name.lower().endswith(EXTENSIONS) or name == os.path.basename(path):
            continue
        if os.path.exists(path) and os.path.samefile(other, path):
            continue
        if os.path.isfile(other) and uses(other, data):
            return f"its data would go to {data}, which {other} uses too (export to another name)"
    return None


register(Format("xdmf", EXTENSIONS, "xdmf", True, zones_in="cell data 'zone'", zones_out="cell data 'zone'",
                write=zone_and_volume, in_a_child=True, volumes=True, refuse=refuse))
