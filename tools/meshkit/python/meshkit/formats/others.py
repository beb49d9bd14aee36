"""The other formats meshio reads: zones in as the cell data 'zone', where
the format can hold hexahedra at all. meshkit writes none of them: their cell
data is dropped or renamed in a way meshkit cannot read again, so an export
would lose the zones. CGNS, H5M and MED files are HDF5, whose library can
crash on a damaged file: they are read in a process of their own."""
from . import Format, register

for name, extensions, meshio_name, hexahedra in (
        ("avsucd", (".avs",), "avsucd", True),
        ("cgns", (".cgns",), "cgns", True),
        ("dolfin-xml", (".xml",), "dolfin", False),
        ("flac3d", (".f3grid",), "flac3d", True),
        ("h5m", (".h5m",), "h5m", True),
        ("mdpa", (".mdpa",), "mdpa", True),
        ("med", (".med",), "med", True),
        ("netgen", (".vol", ".vol.gz"), "netgen", True),
        ("permas", (".post", ".post.gz", ".dato", ".dato.gz"), "permas", True),
        ("su2", (".su2",), "su2", True),
        ("tecplot", (".dat", ".tec"), "tecplot", True),
        ("tetgen", (".ele", ".node"), "tetgen", False),
        ("ugrid", (".ugrid",), "ugrid", True),
        ("stl", (".stl",), "stl", False),
        ("ply", (".ply",), "ply", False),
        ("off", (".off",), "off", False),
        ("obj", (".obj",), "obj", False),
        ("wkt", (".wkt",), "wkt", False),
        ("svg", (".svg",), "svg", False)):
    register(Format(name, extensions, meshio_name, hexahedra, in_a_child=name in ("cgns", "h5m", "med")))
