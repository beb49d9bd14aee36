"""ANSYS's .msh files, read by meshio after Gmsh's (the same extension): zones
in as the cell data 'zone'. Not written: the zones would not come back."""
from . import Format, register

register(Format("ansys", (".msh",), "ansys", True))
