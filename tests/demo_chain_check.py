"""The demo end to end (tools/demo.sh): Gmsh meshes, meshkit import, fill,
meshkit export. VTK reads the exported target and computes every element's
volume; where the boxes make the answer exact (zones 1 to 3) each element has
its Gmsh zone and the zone volumes equal those VTK computes on the Gmsh mesh
itself; in the outlet box each element has zone 4 or stays unmatched (11),
and together they fill the outlet. The demo writes nothing into the sources.

Usage: /usr/bin/python3 tests/demo_chain_check.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

import meshio
import numpy as np
import vtk
from vtk.util import numpy_support

from check_support import check, finish

BUILD = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])


def vtk_volumes(grid):
    sizes = vtk.vtkCellSizeFilter()
    sizes.SetInputData(grid)
    sizes.ComputeVertexCountOff()
    sizes.ComputeLengthOff()
    sizes.ComputeAreaOff()
    sizes.Update()
    return numpy_support.vtk_to_numpy(sizes.GetOutput().GetCellData().GetArray("Volume"))


def exported(path):
    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(path)
    reader.Update()
    grid = reader.GetOutput()
    data = grid.GetCellData()
    return (vtk_volumes(grid), numpy_support.vtk_to_numpy(data.GetArray("zone")),
            numpy_support.vtk_to_numpy(data.GetArray("volume")), grid)


def gmsh_mesh(path):
    """The Gmsh file's hexahedra as a VTK grid (double coordinates) and their physical groups."""
    mesh = meshio.read(path)
    cells = np.concatenate([b.data for b in mesh.cells if b.type == "hexahedron"]).astype(np.int64)
    physical = np.concatenate([d for b, d in zip(mesh.cells, mesh.cell_data["gmsh:physical"])
                               if b.type == "hexahedron"])
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(np.ascontiguousarray(mesh.points, dtype=np.float64), deep=True))
    array = vtk.vtkCellArray()
    array.SetData(numpy_support.numpy_to_vtkIdTypeArray(np.arange(0, 8 * len(cells) + 1, 8), deep=True),
                  numpy_support.numpy_to_vtkIdTypeArray(cells.ravel().copy(), deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    grid.SetCells(vtk.VTK_HEXAHEDRON, array)
    return vtk_volumes(grid), physical


def tree(folder):
    listing = set()
    for root, dirs, files in os.walk(folder):
        listing.update(os.path.join(root, f) for f in files + dirs)
    return listing


def main():
    before = tree(os.path.join(SOURCE, "tools"))
    with tempfile.TemporaryDirectory(prefix="demo-chain-") as work:
        demo = os.path.join(work, "demo")
        run = subprocess.run(["bash", os.path.join(SOURCE, "tools", "demo.sh"), BUILD, demo],
                             capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
        if not check(run.returncode == 0, f"demo.sh ended with {run.returncode}:\n{run.stdout}{run.stderr}"):
            return
        check(f"In {demo}:" in run.stdout, "demo.sh does not say where its results are")
        check("Stop - Program terminated." in open(os.path.join(demo, "fill.log")).read(), "fill did not stop")

        for name in ("prototype", "target"):
            volume, zone, program_volume, grid = exported(os.path.join(demo, name + ".vtu"))
            gmsh_volume, physical = gmsh_mesh(os.path.join(demo, name + ".msh"))
            check(len(zone) == len(physical), f"{name}: {len(zone)} cells exported, Gmsh has {len(physical)}")
            if len(zone) != len(physical):
                continue
            check((volume > 0).all(), f"{name}: VTK finds volumes that are not positive")
            check(np.allclose(program_volume, volume, rtol=1e-5, atol=0),
                  f"{name}: cell data 'volume' differs from VTK's volumes")
            exact = physical <= (4 if name == "prototype" else 3)
            check((zone[exact] == physical[exact]).all(),
                  f"{name}: {int((zone[exact] != physical[exact]).sum())} cells lost their Gmsh zone")
            for z in range(1, 5 if name == "prototype" else 4):
                got, want = volume[zone == z].sum(), gmsh_volume[physical == z].sum()
                check(abs(got - want) <= 1e-5 * want, f"{name}: zone {z} has volume {got}, Gmsh's {want}")
            if name == "target":
                outlet = physical == 4
                check(set(np.unique(zone[outlet])) == {4, 11},
                      f"target: outlet zones {set(np.unique(zone[outlet]))}, expected 4 and 11")
                check(not np.isin(zone[~outlet], [4, 11]).any(), "target: zone 4 or 11 outside the outlet")
                got = volume[np.isin(zone, [4, 11])].sum()
                want = gmsh_volume[outlet].sum()
                check(abs(got - want) <= 1e-5 * want, f"target: zones 4 and 11 hold {got}, the outlet {want}")
    after = tree(os.path.join(SOURCE, "tools"))
    check(after == before, f"the demo left files in the sources: {sorted(after - before)}")


if __name__ == "__main__":
    main()
    sys.exit(finish("demo_chain_check"))
