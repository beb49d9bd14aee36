"""Nastran bulk data: zones in and out as the property numbers; the
coordinates as the shortest decimal of each single, which the short fields
hold."""
import meshio
import numpy as np

from format_support import by_position, export, imported, left_out, program_mesh


def test_zones_come_back_as_property_numbers(work):
    zones = [2, 5, 2]
    mesh = program_mesh(zones)
    mesh.x[1] = np.float32(1.0) / np.float32(3.0)
    assert export(work / "m.bdf", mesh) == "Nastran property numbers"
    assert by_position(work / "m.bdf") == zones
    assert imported(work / "m.bdf")[2] == "cell data 'nastran:ref'"
    assert "cell data" not in (left_out(work / "m.bdf") or "")
    assert np.float32(meshio.read(work / "m.bdf").points[1, 0]) == mesh.x[1]
