"""The truth of meshkit audit done by VTK: vtkProbeFilter with a
vtkStaticCellLocator over the target's cell centres (as fill computes them),
on the prototype's hexahedra with their zones. Prints the seconds of the
probe alone (locator build and search) and the zone found for each centre is
written to OUT.npy when given, for comparison.

Usage: /usr/bin/python3 bench/peer_probe.py PROTO TARGET SOURCE_DIR [OUT.npy]
"""
import os
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[3]), "tools", "meshkit", "python"))
import records  # noqa: E402
from node_order import vtk_from_local  # noqa: E402


def main():
    vtk.vtkLogger.SetStderrVerbosity(vtk.vtkLogger.VERBOSITY_OFF)
    prototype = records.read_mesh(sys.argv[1])
    target = records.read_mesh(sys.argv[2], need_zones=False)
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(prototype.points(), deep=True))
    cells = vtk.vtkCellArray()
    cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(np.arange(0, 8 * prototype.kel + 1, 8, dtype=np.int64),
                                                        deep=True),
                  numpy_support.numpy_to_vtkIdTypeArray(
                      vtk_from_local(prototype.elements).astype(np.int64).ravel(), deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    grid.SetCells(vtk.VTK_HEXAHEDRON, cells)
    zone = numpy_support.numpy_to_vtk(prototype.zones.astype(np.int32), deep=True)
    zone.SetName("zone")
    grid.GetCellData().AddArray(zone)
    centres = []
    for axis in (target.x, target.y, target.z):
        total = np.zeros(target.kel)
        for m in range(8):
            total = total + axis[target.elements[:, m]].astype(np.float64)
        centres.append(total.astype(np.float32) * np.float32(0.125))
    cloud = vtk.vtkPoints()
    cloud.SetData(numpy_support.numpy_to_vtk(np.column_stack(centres).astype(np.float64), deep=True))
    poly = vtk.vtkPolyData()
    poly.SetPoints(cloud)

    start = time.perf_counter()
    probe = vtk.vtkProbeFilter()
    probe.SetInputData(poly)
    probe.SetSourceData(grid)
    probe.SetCellLocatorPrototype(vtk.vtkStaticCellLocator())
    probe.Update()
    seconds = time.perf_counter() - start
    data = probe.GetOutput().GetPointData()
    found = numpy_support.vtk_to_numpy(data.GetArray("zone"))
    valid = numpy_support.vtk_to_numpy(data.GetArray("vtkValidPointMask")).astype(bool)
    if len(sys.argv) > 4:
        np.save(sys.argv[4], np.where(valid, found, 0))
    print(f"{seconds:.3f}")


if __name__ == "__main__":
    main()
