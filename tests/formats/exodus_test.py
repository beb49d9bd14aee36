"""Exodus II files: zones out as one element block per zone (id n, named),
with the element variables 'zone' and 'volume'; zones in from the block ids,
named by the block names, which meshio does not read; blocks whose ids are
no zones count in file order, unless the cell data 'zone' says more."""
import meshio
import netCDF4
import numpy as np
import pytest

from format_support import by_position, export, imported, program_mesh, row


def test_zones_and_names_come_back(work):
    zones, names = [7, 3, 7, 12], {3: "inner", 7: "outer"}
    how = export(work / "m.e", program_mesh(zones), names)
    assert how == "element blocks 3, 7, 12 and the element variables 'zone' and 'volume'"
    assert by_position(work / "m.e") == zones
    assert imported(work / "m.e")[1:] == (names, "element block ids")
    with netCDF4.Dataset(work / "m.e") as nc:
        assert list(nc.variables["eb_prop1"][:]) == [3, 7, 12]
        assert [float(nc.variables[f"vals_elem_var1eb{b}"][0][0]) for b in (1, 2, 3)] == [3.0, 7.0, 12.0]
        assert sum(float(nc.variables[f"vals_elem_var2eb{b}"][0].sum()) for b in (1, 2, 3)) == 4.0


def set_block_ids(path, ids, names=None):
    """The file's block ids (and names) set as another program would write them."""
    with netCDF4.Dataset(path, "a") as nc:
        nc.variables["eb_prop1"][:] = np.asarray(ids, dtype=np.int32)
        if names is not None:
            nc.createDimension("len_name", 33)
            table = nc.createVariable("eb_names", "S1", ("num_el_blk", "len_name"))
            table.set_auto_mask(False)
            rows = np.zeros((len(names), 33), dtype="S1")
            for k, name in enumerate(names):
                rows[k, :len(name)] = np.frombuffer(name.encode(), dtype="S1")
            table[:] = rows


@pytest.mark.parametrize("ids, names, zones, zone_names, description", [
    ([4, 9], ["left", "right"], [4, 4, 9], {4: "left", 9: "right"}, "element block ids"),
    ([0, 1], None, [1, 1, 2], {}, "element blocks in file order"),
    ([5, 5], None, [1, 1, 2], {}, "element blocks in file order"),
])
def test_zones_in(work, ids, names, zones, zone_names, description):
    points, cells = row(3)
    meshio.write(work / "m.e", meshio.Mesh(points, [("hexahedron", cells[:2]), ("hexahedron", cells[2:])]))
    set_block_ids(work / "m.e", ids, names)
    got = imported(work / "m.e")
    assert ([int(z) for z in got[0]], got[1], got[2]) == (zones, zone_names, description)




def test_the_variable_zone_counts_where_the_ids_are_no_zones(work):
    export(work / "m.e", program_mesh([6, 6, 8]))
    set_block_ids(work / "m.e", [1, 1])
    assert [int(z) for z in imported(work / "m.e")[0]] == [6, 6, 8]
    assert imported(work / "m.e")[2] == "cell data 'zone'"
