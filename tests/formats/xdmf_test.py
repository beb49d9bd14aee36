"""XDMF files and their HDF5 data: zones in and out as the cell data 'zone',
the volumes as 'volume'; both files put in place together."""
import meshio
import pytest
from meshkit.failures import ToolError

from format_support import by_position, export, imported, program_mesh


def test_zones_and_volumes_come_back_with_the_data_beside(work):
    zones = [4, 1, 4]
    assert export(work / "m.xdmf", program_mesh(zones)) == "cell data 'zone'"
    assert sorted(p.name for p in work.iterdir()) == ["m.h5", "m.xdmf"]
    assert by_position(work / "m.xdmf") == zones
    assert imported(work / "m.xdmf")[2] == "cell data 'zone'"
    assert list(meshio.read(work / "m.xdmf").cell_data["volume"][0]) == [1.0] * 3


def test_the_data_of_another_xdmf_file_is_left_alone(work):
    # m.xdmf and m.xmf would share m.h5: the export that would write over the
    # other's data is refused, and an export over m.xdmf itself replaces both.
    export(work / "m.xdmf", program_mesh([1, 2]))
    data = (work / "m.h5").read_bytes()
    with pytest.raises(ToolError, match=r"m\.xmf: its data would go to m\.h5, which .*m\.xdmf uses too"):
        export(work / "m.xmf", program_mesh([3]))
    assert sorted(p.name for p in work.iterdir()) == ["m.h5", "m.xdmf"] and (work / "m.h5").read_bytes() == data
    export(work / "m.xdmf", program_mesh([3]))
    assert by_position(work / "m.xdmf") == [3]
