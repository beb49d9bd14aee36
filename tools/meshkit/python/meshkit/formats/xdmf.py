"""XDMF files (.xdmf, .xmf) with their HDF5 data: zones in and out as the cell
data 'zone'. The HDF5 library underneath can crash on a damaged file, so these
files are read in a process of their own; an export puts the .xdmf file and
its .h5 in place together."""
from . import Format, register
from .writing import zone_and_volume

register(Format("xdmf", (".xdmf", ".xmf"), "xdmf", True, zones_in="cell data 'zone'", zones_out="cell data 'zone'",
                write=zone_and_volume, in_a_child=True, volumes=True))
