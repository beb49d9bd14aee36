"""Reads meshkit's .vtu files with VTK's own XML reader and checks them against
meshkit: cell count and type, zone values, and VTK's own cell volumes against
the program's element volumes and total. VTK must be present: without it the
check fails.

Usage: /usr/bin/python3 tests/vtu_check.py MESHKIT
"""
import os
import subprocess
import sys
import tempfile

try:
    import vtk
except ImportError as error:
    print(f"vtu_check: VTK for Python is missing ({error}); install python3-vtk9 and run with "
          "/usr/bin/python3", file=sys.stderr)
    sys.exit(1)

from check_support import check, finish, vtk_volumes  # noqa: E402  (after the VTK check)

VTK_HEXAHEDRON = 12

# A meshkit run that does not end within this many seconds fails the check at
# once (subprocess kills it) rather than waiting for the test's own timeout.
MESHKIT_SECONDS = 10


def meshkit(tool, *args, cwd):
    run = subprocess.run([tool, *args], cwd=cwd, capture_output=True, text=True,
                         timeout=MESHKIT_SECONDS)
    if run.returncode != 0:
        raise SystemExit(f"vtu_check: meshkit {' '.join(args)} ended with {run.returncode}:\n"
                         f"{run.stdout}{run.stderr}")
    return run.stdout


def read_grid(path):
    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def cell_array(grid, name):
    array = grid.GetCellData().GetArray(name)
    if array is None:
        return None
    return [array.GetTuple1(i) for i in range(array.GetNumberOfTuples())]


def volume_faults(grid, expected, tolerance):
    """Cells whose VTK volume is not positive or differs from the expected one."""
    faults = []
    for cell, (got, want) in enumerate(zip(vtk_volumes(grid), expected)):
        if not (got > 0.0 and abs(got - want) <= tolerance * abs(want)):
            faults.append(f"cell {cell}: VTK volume {got}, expected {want}")
    return faults


def info_total(text):
    for line in text.splitlines():
        if line.startswith("total volume:"):
            return float(line.split(":", 1)[1])
    raise SystemExit("vtu_check: meshkit info printed no total volume:\n" + text)


def with_cell_order(grid, order):
    """The grid with each cell's points taken in `order` (indices into VTK's order)."""
    copy = vtk.vtkUnstructuredGrid()
    copy.SetPoints(grid.GetPoints())
    copy.Allocate(grid.GetNumberOfCells())
    points = vtk.vtkIdList()
    for cell in range(grid.GetNumberOfCells()):
        grid.GetCellPoints(cell, points)
        reordered = vtk.vtkIdList()
        for v in order:
            reordered.InsertNextId(points.GetId(v))
        copy.InsertNextCell(grid.GetCellType(cell), reordered)
    return copy


def box_case(tool, work):
    """An undistorted box: every cell 0.5 x 1 x 2, zones 1..4 by slabs along x."""
    meshkit(tool, "box", "box", "--cells", "4", "3", "2", "--size", "0", "2", "0", "3", "-2", "2",
            "--zones", "slab-x", cwd=work)
    meshkit(tool, "vtu", "box", cwd=work)
    total = info_total(meshkit(tool, "info", "box", cwd=work))
    grid = read_grid(os.path.join(work, "box.vtu"))

    check(grid.GetNumberOfCells() == 24, f"box: {grid.GetNumberOfCells()} cells, expected 24")
    check(grid.GetNumberOfPoints() == 60, f"box: {grid.GetNumberOfPoints()} points, expected 60")
    types = {grid.GetCellType(c) for c in range(grid.GetNumberOfCells())}
    check(types == {VTK_HEXAHEDRON}, f"box: cell types {types}, expected only {VTK_HEXAHEDRON}")

    # Elements run x fastest, then y, then z; slab-x gives zone i + 1 to column i.
    zones = cell_array(grid, "zone")
    expected_zones = [float(c % 4 + 1) for c in range(24)]
    check(zones == expected_zones, f"box: zones {zones}, expected {expected_zones}")
    centre = vtk.vtkCellCenters()
    centre.SetInputData(grid)
    centre.Update()
    for c in range(grid.GetNumberOfCells()):
        x = centre.GetOutput().GetPoint(c)[0]
        check(zones[c] == int(x / 0.5) + 1, f"box: cell {c} at x={x} has zone {zones[c]}")

    volumes = cell_array(grid, "volume")
    check(volumes == [1.0] * 24, f"box: cell data 'volume' {volumes}, expected 24 times 1")
    faults = volume_faults(grid, [1.0] * 24, 1e-9)
    check(not faults, "box: " + "; ".join(faults[:3]))
    vtk_total = sum(vtk_volumes(grid))
    check(abs(vtk_total - total) <= 1e-6 * total,
          f"box: VTK volumes add up to {vtk_total}, meshkit info says {total}")
    check(total == 24.0, f"box: meshkit info total {total}, expected 24")

    # The check itself must catch a wrong node order: VTK's order read as the
    # program's local order, its mirror, and the two faces exchanged.
    for name, order in (("program order taken as VTK's", [0, 3, 2, 1, 4, 5, 6, 7]),
                        ("mirrored", [0, 3, 2, 1, 4, 7, 6, 5]),
                        ("faces exchanged", [4, 5, 6, 7, 0, 1, 2, 3])):
        wrong = with_cell_order(grid, order)
        check(len(volume_faults(wrong, [1.0] * 24, 1e-9)) == 24,
              f"box: a {name} node order was not caught by the volume check")


def jitter_case(tool, work):
    """A distorted mesh. VTK cuts a hexahedron with warped faces into tetrahedra,
    so its volumes only approach the program's trilinear ones (within a few
    per cent here); they must stay positive, and add up to the box's volume."""
    meshkit(tool, "box", "moved", "--cells", "6", "5", "4", "--size", "0", "6", "0", "5", "0", "4",
            "--jitter", "0.15", "--seed", "11", cwd=work)
    meshkit(tool, "vtu", "moved", cwd=work)
    total = info_total(meshkit(tool, "info", "moved", cwd=work))
    grid = read_grid(os.path.join(work, "moved.vtu"))
    check(grid.GetNumberOfCells() == 120, f"moved: {grid.GetNumberOfCells()} cells, expected 120")
    volumes = cell_array(grid, "volume")
    faults = volume_faults(grid, volumes, 0.2)
    check(not faults, "moved: " + "; ".join(faults[:3]))
    check(abs(total - 120.0) <= 1e-4, f"moved: meshkit info total {total}, expected 120")
    check(abs(sum(vtk_volumes(grid)) - total) <= 5e-3 * total,
          f"moved: VTK volumes add up to {sum(vtk_volumes(grid))}, meshkit info says {total}")


def main(argv):
    if len(argv) != 2:
        print("usage: vtu_check.py MESHKIT", file=sys.stderr)
        return 2
    tool = os.path.abspath(argv[1])
    with tempfile.TemporaryDirectory(prefix="vtu-check-") as work:
        box_case(tool, work)
        jitter_case(tool, work)
    return finish("vtu_check")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
