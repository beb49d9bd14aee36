"""The truth of meshkit audit done by VTK: vtkProbeFilter with a
vtkStaticCellLocator over the target's cell centres (as fill computes them),
on the prototype's hexahedra with their zones. Prints the wall and the CPU
seconds (all threads) of the probe alone: vtkProbeFilter's Update, which
builds the static cell locator over every prototype cell and finds the cell
holding each centre. Reading the files, making the VTK grid and the centres
are not timed, as the locator's benchmark does not time reading and
centroids. The zone found for each centre is written to OUT.npy when given,
for comparison.

Usage: /usr/bin/python3 bench/peer_probe.py PROTO TARGET SOURCE_DIR [OUT.npy]
"""
import os
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[3]), "tools", "meshkit", "python"))
from meshkit import record_files as records  # noqa: E402
from meshkit.picture import grid_of  # noqa: E402
from meshkit.volumes import element_centroids  # noqa: E402


def main():
    vtk.vtkLogger.SetStderrVerbosity(vtk.vtkLogger.VERBOSITY_OFF)
    prototype = records.read_mesh(sys.argv[1])
    target = records.read_mesh(sys.argv[2], need_zones=False)
    grid = grid_of(prototype)
    centres = element_centroids(target.x, target.y, target.z, target.elements)
    cloud = vtk.vtkPoints()
    cloud.SetData(numpy_support.numpy_to_vtk(centres, deep=True))
    poly = vtk.vtkPolyData()
    poly.SetPoints(cloud)

    start = time.perf_counter()
    cpu = time.process_time()
    probe = vtk.vtkProbeFilter()
    probe.SetInputData(poly)
    probe.SetSourceData(grid)
    probe.SetCellLocatorPrototype(vtk.vtkStaticCellLocator())
    probe.Update()
    seconds = time.perf_counter() - start
    cpu = time.process_time() - cpu
    data = probe.GetOutput().GetPointData()
    found = numpy_support.vtk_to_numpy(data.GetArray("zone"))
    valid = numpy_support.vtk_to_numpy(data.GetArray("vtkValidPointMask")).astype(bool)
    if len(sys.argv) > 4:
        np.save(sys.argv[4], np.where(valid, found, 0))
    print(f"{seconds:.3f} {cpu:.3f}")


if __name__ == "__main__":
    main()
