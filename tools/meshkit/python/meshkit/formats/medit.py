"""Medit files (.mesh, .meshb): zones in and out as the element references,
which meshio reads as the cell data 'medit:ref'."""
from . import Format, register


def write(path: str, given) -> str:
    import meshio
    given.write_meshio(path, meshio.Mesh(given.points(), [("hexahedron", given.cells())],
                                         cell_data={"medit:ref": [given.codes()]}))
    return "Medit references"


register(Format("medit", (".mesh", ".meshb"), "medit", True, zones_in="references (--zones medit:ref)",
                zones_out="Medit references", write=write))
