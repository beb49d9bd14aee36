"""meshkit transfer --rule overlap conserves volume, read back from its
--fractions file with VTK, on curved all-hexahedral Gmsh meshes:

- per target element the fractions, fraction_0 included, add up to 1
  (to 1e-12 relative);
- a jittered cored cylinder lying strictly inside a larger, jittered Gmsh
  cylinder: per zone, the sum of fraction_Z * volume over the target is the
  prototype zone's volume (to 1e-9 relative), computed here in double from
  the prototype's nodes by 2 x 2 x 2 Gauss points, exact for the trilinear
  Jacobian;
- the cored cylinder meshed at two resolutions (part of each curved wall lies
  outside the other mesh): per zone the sum is the balance's "prototype
  inside", and short of the zone's volume by no more than the prototype's
  volume outside the target.

Usage: /usr/bin/python3 tests/overlap_conservation_check.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import tempfile

import numpy as np
import vtk

# truth_check reads the same arguments and puts meshkit's Python package on the path.
from truth_check import check, cored_cylinder, finish, meshkit, records
from audit_overlap_check import CORNERS, cell_arrays
from meshkit.node_order import vtk_from_local  # noqa: E402

SOURCE = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import demo_body  # noqa: E402

GAUSS = np.array([[a, b, c] for a in (-1, 1) for b in (-1, 1) for c in (-1, 1)]) / np.sqrt(3.0)


def trilinear_volumes(mesh):
    """The signed volume of every element's trilinear map, in double: the
    Jacobian's determinant is of degree 2 in each reference coordinate, so
    the 2 x 2 x 2 Gauss rule (weights 1) integrates it exactly."""
    nodes = mesh.points().astype(np.float64)[vtk_from_local(mesh.elements)]  # kel x 8 x 3
    factors = 1.0 + GAUSS[:, None, :] * CORNERS[None, :, :]  # 8 points x 8 nodes x 3
    volume = np.zeros(mesh.kel)
    for g in range(len(GAUSS)):
        jacobian = np.empty((mesh.kel, 3, 3))
        for d in range(3):
            others = [k for k in range(3) if k != d]
            derivative = CORNERS[:, d] * factors[g, :, others[0]] * factors[g, :, others[1]] / 8.0
            jacobian[:, :, d] = np.einsum("a,eac->ec", derivative, nodes)
        volume += np.linalg.det(jacobian)
    return volume


def jitter(mesh, amount, rng):
    """Moves every node by up to `amount` on each axis (small against the
    thinnest elements, which stay untwisted)."""
    for axis in (mesh.x, mesh.y, mesh.z):
        axis += rng.uniform(-amount, amount, size=axis.shape).astype(np.float32)


def transfer(work, proto, target):
    """The fractions file's arrays and the balance's "prototype inside" per zone."""
    run = meshkit("transfer", proto, target, "--rule", "overlap", "--fractions", target + ".vtu", cwd=work)
    # No warning: no element is twisted or inverted, so every share counts once.
    check(run.stderr == "", f"transfer {proto} {target}: {run.stderr}")
    inside = {int(z): float(v) for z, v in re.findall(r"^\s*(\d+)\s+(\S+)\s+\S+\s+\S+\s+\S+$", run.stdout, re.M)}
    count, arrays = cell_arrays(os.path.join(work, target + ".vtu"))
    return count, arrays, inside


def zone_sums(name, work, proto, target):
    """Checks the per-element sums; gives the prototype's zones, the
    prototype's element volumes and, per zone (0 outside), the sum of
    fraction_Z * volume over the target, with the balance's figures."""
    prototype = records.read_mesh(os.path.join(work, proto))
    count, arrays, inside = transfer(work, proto, target)
    zones = sorted(set(int(z) for z in prototype.zones))
    names = [f"fraction_{z}" for z in [0] + zones]
    if not check(count == records.read_mesh(os.path.join(work, target)).kel and set(names) <= set(arrays),
                 f"{name}: {count} cells, arrays {sorted(arrays)}"):
        return zones, None, {}, inside
    volume = arrays["volume"].astype(np.float64)
    fractions = np.stack([arrays[n].astype(np.float64) for n in names])
    total = fractions.sum(axis=0)
    worst = np.abs(total - 1.0).max()
    check(worst <= 1e-12, f"{name}: the fractions of an element add up to 1 only within {worst:.3e} "
          f"(element {int(np.abs(total - 1.0).argmax())}, arrays of type {arrays[names[0]].dtype})")
    mixed = int(((fractions > 0.0) & (fractions < 1.0)).any(axis=0).sum())
    check(mixed > 20, f"{name}: only {mixed} elements share their volume between zones")
    sums = {z: float((fractions[i] * volume).sum()) for i, z in enumerate([0] + zones)}
    print(f"{name}: {count} target elements, {mixed} mixed, fractions add up to 1 within {worst:.3e}")
    return zones, trilinear_volumes(prototype), sums, inside


def check_inside(work):
    """(a): the prototype lies strictly inside the target's body."""
    rng = np.random.default_rng(11)
    cored_cylinder(os.path.join(work, "proto.msh"), 0.5, 2.5)
    demo_body.build(os.path.join(work, "body.msh"), 0.45, 1.5, "4.1")
    meshkit("import", "proto.msh", "proto", cwd=work)
    meshkit("import", "body.msh", "body", cwd=work)
    proto = records.read_mesh(os.path.join(work, "proto"))
    jitter(proto, np.float32(0.01), rng)
    records.write_mesh(os.path.join(work, "proto"), proto)
    # The demo's cylinder (radius 2, z 0 to 12) made radius 3 and z -1 to 5.
    body = records.read_mesh(os.path.join(work, "body"))
    body.x *= np.float32(1.5)
    body.y *= np.float32(1.5)
    body.z = body.z * np.float32(0.5) - np.float32(1.0)
    jitter(body, np.float32(0.02), rng)
    records.write_mesh(os.path.join(work, "body"), body)

    zones, volumes, sums, inside = zone_sums("inside", work, "proto", "body")
    if volumes is None:
        return
    check(volumes.min() > 0, "inside: a prototype element is inverted")
    for z in zones:
        exact = volumes[proto.zones == z].sum()
        relative = (sums[z] - exact) / exact
        print(f"inside: zone {z}: fractions {sums[z]:.12g}, prototype {exact:.12g}, relative {relative:.2e}")
        check(abs(relative) <= 1e-9, f"inside: zone {z}: the fractions give {sums[z]!r}, the prototype's "
              f"zone holds {exact!r} (relative {relative:.3e})")
        check(z in inside and abs(inside[z] - exact) <= 1e-8 * exact,
              f"inside: zone {z}: the balance's prototype inside {inside.get(z)}, the zone holds {exact!r}")


def check_two_resolutions(work):
    """(b): the same body at two resolutions; near the curved wall each mesh
    has volume outside the other."""
    cored_cylinder(os.path.join(work, "coarse.msh"), 0.55, 2)
    cored_cylinder(os.path.join(work, "fine.msh"), 0.3, 4)
    meshkit("import", "coarse.msh", "coarse", cwd=work)
    meshkit("import", "fine.msh", "fine", cwd=work)
    proto = records.read_mesh(os.path.join(work, "coarse"))
    zones, volumes, sums, inside = zone_sums("two resolutions", work, "coarse", "fine")
    if volumes is None:
        return
    # The prototype's volume outside the target bounds each zone's shortfall.
    outside = volumes.sum() - sum(sums[z] for z in zones)
    check(0.0 < outside < 0.02 * volumes.sum(), f"two resolutions: prototype volume outside the target "
          f"{outside} of {volumes.sum()}")
    for z in zones:
        exact = volumes[proto.zones == z].sum()
        print(f"two resolutions: zone {z}: fractions {sums[z]:.12g}, balance {inside.get(z)}, "
              f"prototype {exact:.12g}")
        check(z in inside and abs(sums[z] - inside[z]) <= 1e-8 * exact,
              f"two resolutions: zone {z}: the fractions give {sums[z]!r}, the balance {inside.get(z)}")
        check(-1e-9 * exact <= exact - sums[z] <= outside + 1e-9 * exact,
              f"two resolutions: zone {z}: the fractions give {sums[z]!r} of the zone's {exact!r}, "
              f"beyond the {outside} outside")


def main():
    vtk.vtkLogger.SetStderrVerbosity(vtk.vtkLogger.VERBOSITY_OFF)
    with tempfile.TemporaryDirectory(prefix="overlap-conservation-check-") as work:
        check_inside(work)
        check_two_resolutions(work)
    return finish("overlap_conservation_check")


if __name__ == "__main__":
    sys.exit(main())
