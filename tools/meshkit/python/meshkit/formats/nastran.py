"""Nastran bulk data (.bdf, .fem, .nas): zones in and out as the property
numbers, which meshio reads as the cell data 'nastran:ref'. Nastran's fields
are short: the coordinates go out as the shortest decimal of each single."""
import numpy as np

from . import Format, register


def write(path: str, given) -> str:
    import meshio
    mesh = given.mesh
    short = np.column_stack([mesh.x, mesh.y, mesh.z]).astype(str).astype(np.float64)
    given.write_meshio(path, meshio.Mesh(short, [("hexahedron", given.cells())],
                                         cell_data={"nastran:ref": [given.codes()]}))
    return "Nastran property numbers"


register(Format("nastran", (".bdf", ".fem", ".nas"), "nastran", True,
                zones_in="property numbers (--zones nastran:ref)", zones_out="Nastran property numbers",
                write=write))
