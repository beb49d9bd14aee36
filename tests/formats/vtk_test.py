"""VTK files, XML (.vtu, binary and uncompressed) and legacy (.vtk 4.2,
binary or text): zones in and out as the cell data 'zone', the volumes as
'volume'; voxels read as hexahedra."""
import meshio
import numpy as np
import pytest
import vtk

from format_support import by_position, export, imported, left_out, program_mesh, reading, row


@pytest.mark.parametrize("name, ascii", [("m.vtu", False), ("m.vtk", False), ("m.vtk", True)])
def test_zones_and_volumes_come_back(work, name, ascii):
    zones = [2, 11, 20, 2]
    assert export(work / name, program_mesh(zones), ascii=ascii) == "cell data 'zone'"
    assert by_position(work / name) == zones
    assert imported(work / name)[1:] == ({}, "cell data 'zone'")
    back = meshio.read(work / name)
    assert list(back.cell_data["volume"][0]) == [1.0] * 4
    if name.endswith(".vtk"):
        assert (work / name).read_bytes().isascii() == ascii


def test_the_xml_file_is_uncompressed(work):
    export(work / "m.vtu", program_mesh([1, 2]))
    assert b"compressor" not in (work / "m.vtu").read_bytes()


WRITERS = [(".vtu", vtk.vtkXMLUnstructuredGridWriter), (".vtk", vtk.vtkUnstructuredGridWriter)]


def vtk_grid(points, cells) -> vtk.vtkUnstructuredGrid:
    """A grid of VTK's own holding `points` and hexahedra `cells`."""
    grid = vtk.vtkUnstructuredGrid()
    held = vtk.vtkPoints()
    for p in points:
        held.InsertNextPoint(*p)
    grid.SetPoints(held)
    for cell in cells:
        grid.InsertNextCell(12, 8, [int(n) for n in cell])
    return grid


@pytest.mark.parametrize("extension, writer", WRITERS)
def test_voxels_are_hexahedra(work, extension, writer):
    points, cells = row(2)
    grid = vtk_grid(points, [])
    # A voxel lists its corners x fastest, then y, then z.
    grid.InsertNextCell(11, 8, [int(n) for n in cells[0][[0, 1, 3, 2, 4, 5, 7, 6]]])
    grid.InsertNextCell(12, 8, [int(n) for n in cells[1]])
    out = writer()
    out.SetFileName(str(work / f"v{extension}"))
    out.SetInputData(grid)
    out.Write()
    mesh, _ = reading.read(str(work / f"v{extension}"), extension[1:])
    assert [(b.type, b.data.tolist()) for b in mesh.cells] == [("hexahedron", [cells[0].tolist()]),
                                                               ("hexahedron", [cells[1].tolist()])]


def test_other_cell_data_may_be_named(work):
    points, cells = row(2)
    meshio.write(work / "m.vtu", meshio.Mesh(points, [("hexahedron", cells)], cell_data={"part": [np.array([3, 4])]}))
    assert imported(work / "m.vtu")[2] == "none in the file: all zone 1 (cell data part could be zones: --zones NAME)"
    assert [int(z) for z in imported(work / "m.vtu", zones="part")[0]] == [3, 4]


@pytest.mark.parametrize("extension, writer", WRITERS)
@pytest.mark.parametrize("as_scalars", [False, True])
def test_zones_vtk_writes_are_read(work, extension, writer, as_scalars):
    # VTK writes cell scalars to a legacy file as SCALARS zone int, one column.
    grid = vtk_grid(*row(2))
    zone = vtk.vtkIntArray()
    zone.SetName("zone")
    for value in (3, 4):
        zone.InsertNextValue(value)
    if as_scalars:
        grid.GetCellData().SetScalars(zone)
    else:
        grid.GetCellData().AddArray(zone)
    out = writer()
    out.SetFileName(str(work / f"z{extension}"))
    out.SetInputData(grid)
    out.Write()
    assert by_position(work / f"z{extension}") == [3, 4]
    assert left_out(work / f"z{extension}") is None
