"""XDMF files and their HDF5 data: zones in and out as the cell data 'zone',
the volumes as 'volume'; both files put in place together."""
import meshio

from format_support import by_position, export, imported, program_mesh


def test_zones_and_volumes_come_back_with_the_data_beside(work):
    zones = [4, 1, 4]
    assert export(work / "m.xdmf", program_mesh(zones)) == "cell data 'zone'"
    assert sorted(p.name for p in work.iterdir()) == ["m.h5", "m.xdmf"]
    assert by_position(work / "m.xdmf") == zones
    assert imported(work / "m.xdmf")[2] == "cell data 'zone'"
    assert list(meshio.read(work / "m.xdmf").cell_data["volume"][0]) == [1.0] * 3
