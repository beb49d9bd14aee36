"""The demo end to end (tools/demo.sh): Gmsh meshes, meshkit import, fill,
meshkit export; then the same with the target converted to Abaqus (element
sets) and to VTU (cell data 'zone'). VTK reads the exported target and computes every element's
volume; where the boxes make the answer exact (zones 1 to 3) each element has
its Gmsh zone and the zone volumes equal those VTK computes on the Gmsh mesh
itself; in the outlet box each element has zone 4 or stays unmatched (11),
and together they fill the outlet. The demo writes nothing into the sources.

Usage: /usr/bin/python3 tests/demo_chain_check.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

import meshio
import numpy as np
import vtk
from vtk.util import numpy_support

from check_support import check, finish, vtk_volumes

BUILD = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])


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


def check_export(label, vtu, msh, prototype):
    """The exported mesh against the Gmsh file: every zone exact for the
    prototype; zones 1 to 3 exact for the target, its outlet zones 4 and 11.
    Gives the exported zones."""
    volume, zone, program_volume, _ = exported(vtu)
    gmsh_volume, physical = gmsh_mesh(msh)
    if not check(len(zone) == len(physical), f"{label}: {len(zone)} cells exported, Gmsh has {len(physical)}"):
        return None
    check((volume > 0).all(), f"{label}: VTK finds volumes that are not positive")
    check(np.allclose(program_volume, volume, rtol=1e-5, atol=0),
          f"{label}: cell data 'volume' differs from VTK's volumes")
    exact = physical <= (4 if prototype else 3)
    check((zone[exact] == physical[exact]).all(),
          f"{label}: {int((zone[exact] != physical[exact]).sum())} cells lost their Gmsh zone")
    for z in range(1, 5 if prototype else 4):
        got, want = volume[zone == z].sum(), gmsh_volume[physical == z].sum()
        check(abs(got - want) <= 1e-5 * want, f"{label}: zone {z} has volume {got}, Gmsh's {want}")
    if not prototype:
        outlet = physical == 4
        check(set(np.unique(zone[outlet])) == {4, 11},
              f"{label}: outlet zones {set(np.unique(zone[outlet]))}, expected 4 and 11")
        check(not np.isin(zone[~outlet], [4, 11]).any(), f"{label}: zone 4 or 11 outside the outlet")
        got = volume[np.isin(zone, [4, 11])].sum()
        want = gmsh_volume[outlet].sum()
        check(abs(got - want) <= 1e-5 * want, f"{label}: zones 4 and 11 hold {got}, the outlet {want}")
    return zone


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

        zones = {name: check_export(name, os.path.join(demo, name + ".vtu"), os.path.join(demo, name + ".msh"),
                                    name == "prototype") for name in ("prototype", "target")}
        # The same target as Abaqus element sets and as VTU cell data 'zone':
        # imported, run through fill with the same prototype and boxes, exported.
        source = meshio.read(os.path.join(demo, "target.msh"))
        cells = np.concatenate([b.data for b in source.cells if b.type == "hexahedron"])
        _, physical = gmsh_mesh(os.path.join(demo, "target.msh"))
        sets = {name: [np.flatnonzero(physical == z)] for z, name in
                enumerate(("inlet", "collar", "body", "outlet"), start=1)}
        for label, name, mesh in (
                ("Abaqus", "target.inp", meshio.Mesh(source.points, [("hexahedron", cells)], cell_sets=sets)),
                ("VTU", "target-in.vtu", meshio.Mesh(source.points, [("hexahedron", cells)],
                                                     cell_data={"zone": [physical]}))):
            folder = os.path.join(work, label)
            os.mkdir(folder)
            for copied in ("prototype.xyz", "prototype.lam", "a.txt", "answers"):
                shutil.copy(os.path.join(demo, copied), folder)
            meshio.write(os.path.join(folder, name), mesh)
            steps = [[os.path.join(BUILD, "bin", "meshkit"), "import", name, "target"],
                     [os.path.join(BUILD, "bin", "fill")],
                     [os.path.join(BUILD, "bin", "meshkit"), "export", "target", "target.vtu"]]
            for step in steps:
                with open(os.path.join(folder, "answers")) as answers:
                    run = subprocess.run(step, cwd=folder, stdin=answers, capture_output=True, timeout=300)
                if not check(run.returncode == 0, f"{label}: {step[-1]} ended with {run.returncode}:\n"
                             f"{run.stdout.decode(errors='replace')}{run.stderr.decode(errors='replace')}"):
                    break
            else:
                got = check_export(f"target from {label}", os.path.join(folder, "target.vtu"),
                                   os.path.join(demo, "target.msh"), False)
                check(got is not None and (got == zones["target"]).all(),
                      f"target from {label}: the zones differ from those of the run on the Gmsh file")
    after = tree(os.path.join(SOURCE, "tools"))
    check(after == before, f"the demo left files in the sources: {sorted(after - before)}")


if __name__ == "__main__":
    main()
    sys.exit(finish("demo_chain_check"))
