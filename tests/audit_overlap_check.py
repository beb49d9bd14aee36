"""meshkit audit --by overlap against an independent estimate: on a curved
Gmsh pair (the cored cylinder of truth_check, a coarse prototype and a fine
target given its zones by fill), points sampled in every target element
(uniform in its reference cube, each weighted by the Jacobian determinant of
its trilinear map, so that the weights sum to the element's volume) and
located in the prototype by VTK's probe filter with a static cell locator.
The sampled agreement within the prototype and over the whole target, and
the misplaced volume per zone pair, match the audit's within four standard
errors of the sampling. The target's --cells file read back with VTK holds
the arrays given, true, status and agree_fraction, consistent with the
figures.

Usage: /usr/bin/python3 tests/audit_overlap_check.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import sys
import tempfile

import numpy as np
import vtk
from vtk.util import numpy_support

# truth_check reads the same arguments and puts meshkit's Python package on the path.
from truth_check import check, cored_cylinder, finish, meshkit, records, run_fill, vtk_truth
from meshkit.node_order import vtk_from_local  # noqa: E402
from check_support import read_vtu  # noqa: E402

SAMPLES = 48  # per target element

# VTK's hexahedron: the reference corner of each of its points.
CORNERS = np.array([[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1],
                    [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]], dtype=np.float64)


def samples(mesh, rng):
    """SAMPLES points in each element and their weights (element e's at rows
    e * SAMPLES ...): the trilinear map of uniform reference points, weighted
    by |det J| * 8 / SAMPLES."""
    nodes = mesh.points().astype(np.float64)[vtk_from_local(mesh.elements)]  # kel x 8 x 3
    xi = rng.uniform(-1.0, 1.0, size=(mesh.kel, SAMPLES, 3))
    # Shape functions and their derivatives, kel x SAMPLES x 8.
    factors = 1.0 + xi[:, :, None, :] * CORNERS[None, None, :, :]  # kel x S x 8 x 3
    shape = factors.prod(axis=3) / 8.0
    points = np.einsum("esa,eac->esc", shape, nodes)
    jacobian = np.empty((mesh.kel, SAMPLES, 3, 3))
    for d in range(3):
        others = [k for k in range(3) if k != d]
        derivative = CORNERS[None, None, :, d] * factors[:, :, :, others[0]] * factors[:, :, :, others[1]] / 8.0
        jacobian[:, :, :, d] = np.einsum("esa,eac->esc", derivative, nodes)
    weight = np.abs(np.linalg.det(jacobian)) * 8.0 / SAMPLES
    return points.reshape(-1, 3), weight.reshape(-1)


def ratio(part, whole):
    """part.sum() / whole.sum() and the standard error of that ratio."""
    r = part.sum() / whole.sum()
    return r, np.sqrt(((part - r * whole) ** 2).sum()) / whole.sum()


def cell_arrays(path):
    grid = read_vtu(path)
    data = grid.GetCellData()
    return grid.GetNumberOfCells(), {data.GetArrayName(i): numpy_support.vtk_to_numpy(data.GetArray(i))
                                     for i in range(data.GetNumberOfArrays())}


def check_by_overlap(work):
    cored_cylinder(os.path.join(work, "coarse.msh"), 0.55, 2)
    cored_cylinder(os.path.join(work, "fine.msh"), 0.3, 4)
    meshkit("import", "coarse.msh", "proto", cwd=work)
    meshkit("import", "fine.msh", "target", cwd=work)
    # A prototype shifted off the target: part of the target lies outside it.
    proto = records.read_mesh(os.path.join(work, "proto"))
    proto.x += np.float32(0.3)
    records.write_mesh(os.path.join(work, "proto"), proto)
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("&MESH KZON=2\n XMIN=2*-3 XMAX=2*3 YMIN=2*-3 YMAX=2*3 ZMIN=-1,2 ZMAX=2,5\n"
                " DX=2*0.2 DY=2*0.2 DZ=2*0.3 /\n")
    run_fill(work, "proto", "target")
    meshkit("audit", "proto", "target", "--by", "overlap", "--json", "audit.json", "--cells", "cells.vtu", cwd=work)
    with open(os.path.join(work, "audit.json")) as f:
        audit = json.load(f)
    target = records.read_mesh(os.path.join(work, "target"))
    points, weight = samples(target, np.random.default_rng(7))
    zone = vtk_truth(proto, points)
    given = np.repeat(target.zones.astype(np.int64), SAMPLES)
    agree, inside = weight * (zone == given), weight * (zone > 0)

    for name, (value, error) in (("inside_agree_volume", ratio(agree, inside)),
                                 ("agree_volume", ratio(agree, weight))):
        check(abs(audit[name] - value) <= 4 * error + 1e-9,
              f"{name}: audit {audit[name]:.6f}, sampled {value:.6f} +- {error:.6f}")
        print(f"{name}: audit {audit[name]:.6f}, sampled {value:.6f} +- {error:.6f}")
    check(0.05 < audit["outside_volume"] / audit["volume"] and audit["inside_agree_volume"] < 0.999,
          f"the check needs volume outside and misplaced: {audit}")
    total = weight.sum()
    for key in sorted(set(audit["misplaced"]) | {f"{t}->{g}" for t, g in zip(zone, given) if t != g}):
        t, g = (int(n) for n in key.split("->"))
        part = weight * ((zone == t) & (given == g))
        error = np.sqrt((part ** 2).sum())
        check(abs(audit["misplaced"].get(key, 0.0) - part.sum()) <= 4 * error + 1e-9 * total,
              f"misplaced {key}: audit {audit['misplaced'].get(key, 0.0)}, sampled {part.sum()} +- {error}")

    # The cells file read back: its arrays, one value per element, as the figures say.
    count, arrays = cell_arrays(os.path.join(work, "cells.vtu"))
    check(count == target.kel and {"given", "true", "status", "agree_fraction"} <= set(arrays),
          f"cells.vtu: {count} cells, arrays {sorted(arrays)}")
    if check(count == target.kel, "cells.vtu: the cell count"):
        status, true, fraction = arrays["status"], arrays["true"], arrays["agree_fraction"]
        check(np.array_equal(arrays["given"], target.zones), "cells.vtu: given is not the target's zones")
        check(np.array_equal(status == 2, true == 0), "cells.vtu: outside is not where true is 0")
        check(np.array_equal(status == 0, (true == arrays["given"]) & (true > 0)),
              "cells.vtu: agree is not where true is given")
        volume = arrays["volume"].astype(np.float64)
        check(abs((fraction * volume).sum() / volume.sum() - audit["agree_volume"]) <= 1e-5,
              "cells.vtu: agree_fraction does not add up to the agreeing volume")
        check(int((status == 0).sum()) == audit["agree_cell_count"], "cells.vtu: the agreeing cells")


def main():
    vtk.vtkLogger.SetStderrVerbosity(vtk.vtkLogger.VERBOSITY_OFF)
    with tempfile.TemporaryDirectory(prefix="audit-overlap-check-") as work:
        check_by_overlap(work)
    return finish("audit_overlap_check")


if __name__ == "__main__":
    sys.exit(main())
