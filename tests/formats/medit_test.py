"""Medit .mesh files: zones in and out as the element references."""
from format_support import by_position, export, imported, left_out, program_mesh


def test_zones_come_back_as_references(work):
    zones = [3, 1, 3, 19]
    assert export(work / "m.mesh", program_mesh(zones)) == "Medit references"
    assert by_position(work / "m.mesh") == zones
    assert imported(work / "m.mesh")[2] == "cell data 'medit:ref'"
    assert "cell data" not in (left_out(work / "m.mesh") or "")
