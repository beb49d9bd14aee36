"""The program's element volume: the 2 x 2 x 2 Gauss rule over the trilinear
hexahedron, in double, with the rule's points and weights rounded to single
precision first and every sum and product grouped as the program groups them,
so that each volume rounds to the same single-precision value. Whole arrays
at a time; no loop over elements."""
import mmap
import os
import subprocess
from typing import Callable

import numpy as np

from node_order import LOCAL_CORNERS, local_from_vtk, vtk_from_local

_POINT = float(np.float32(0.5773502691896258))
_GAUSS = (-_POINT, _POINT)
_WEIGHT = float(np.float32(1.0))


def _rule() -> list[tuple[float, np.ndarray, np.ndarray, np.ndarray]]:
    """Weight and shape-function derivatives at each point, xi fastest."""
    rule = []
    for zeta in _GAUSS:
        for eta in _GAUSS:
            for xi in _GAUSS:
                weight = (_WEIGHT * _WEIGHT) * _WEIGHT
                xim, etam, zetam = LOCAL_CORNERS[:, 0], LOCAL_CORNERS[:, 1], LOCAL_CORNERS[:, 2]
                a = xim * xi + 1.0
                b = etam * eta + 1.0
                c = zetam * zeta + 1.0
                d_xi = ((xim * c) * b) * 0.125
                d_eta = ((etam * c) * a) * 0.125
                d_zeta = ((zetam * b) * a) * 0.125
                rule.append((weight, d_xi, d_eta, d_zeta))
    return rule


_RULE = _rule()


def element_volumes(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray,
                    chunk: int = 1 << 14) -> np.ndarray:
    """Signed volume of each element (local node order, nodes from 0) as singles.
    Elements go in chunks small enough for the cache, node by node in contiguous
    rows; the products and sums are the program's, in its order."""
    out = np.empty(len(elements), dtype=np.float32)
    for start in range(0, len(elements), chunk):
        nodes = np.ascontiguousarray(elements[start:start + chunk].T)
        n = nodes.shape[1]
        coords = [c[nodes].astype(np.float64) for c in (x, y, z)]  # each 8 x n
        v = np.zeros(n)
        j = np.empty((9, n))
        term = np.empty(n)
        for weight, d_xi, d_eta, d_zeta in _RULE:
            j.fill(0.0)
            for m in range(8):
                for row, d in enumerate((d_xi[m], d_eta[m], d_zeta[m])):
                    for axis in range(3):
                        np.multiply(coords[axis][m], d, out=term)
                        np.add(j[3 * row + axis], term, out=j[3 * row + axis])
            j11, j12, j13, j21, j22, j23, j31, j32, j33 = j
            c11 = j33 * j22 - j23 * j32
            c12 = j21 * j33 - j23 * j31
            c13 = j21 * j32 - j22 * j31
            det = (c11 * j11 - c12 * j12) + c13 * j13
            v += weight * det
        with np.errstate(over="ignore", invalid="ignore"):
            out[start:start + n] = v
    return out


def _edge_table() -> list[list[list[tuple[int, int]]]]:
    """edge[d][a][b]: the local nodes (low end, high end) of the edge along
    direction d at the lower (0) or upper (1) end of the other two directions."""
    table = []
    for d in range(3):
        others = [a for a in range(3) if a != d]
        edges = [[None, None], [None, None]]
        for low, corner in enumerate(LOCAL_CORNERS):
            if corner[d] > 0:
                continue
            target = corner.copy()
            target[d] = 1.0
            high = int(np.flatnonzero((LOCAL_CORNERS == target).all(axis=1))[0])
            edges[int(corner[others[0]] > 0)][int(corner[others[1]] > 0)] = (low, high)
        table.append(edges)
    return table


_EDGE_TABLE = _edge_table()
_DEEPEST = 6  # splits of the reference cube before an element is taken as unsound
_CORNERS = (slice(None), slice(0, 3, 2), slice(0, 3, 2), slice(0, 3, 2))


def _cross(a: list[np.ndarray], b: list[np.ndarray]) -> list[np.ndarray]:
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def _determinant_coefficients(coords: list[np.ndarray]) -> np.ndarray:
    """The 3 x 3 x 3 Bernstein coefficients (xi, eta, zeta) of each element's
    Jacobian determinant (up to a positive factor), n x 3 x 3 x 3; coords are
    the nodes' x, y and z, each 8 x n in local order. The derivative along d
    is bilinear in the other two coordinates with the edges along d as its
    coefficients; a product of degree-one Bernstein polynomials of indices p
    and q is the degree-two one of index p + q, weighted 1/2 when p + q is 1."""
    edge = [[[[coords[axis][hi] - coords[axis][lo] for axis in range(3)] for lo, hi in row] for row in _EDGE_TABLE[d]]
            for d in range(3)]
    weight = (1.0, 0.5, 1.0)
    c = np.zeros((coords[0].shape[1], 3, 3, 3))
    for i2 in range(2):
        for k2 in range(2):
            for i3 in range(2):
                for j3 in range(2):
                    across = _cross(edge[1][i2][k2], edge[2][i3][j3])
                    for j1 in range(2):
                        for k1 in range(2):
                            i, j, k = i2 + i3, j1 + j3, k1 + k2
                            a = edge[0][j1][k1]
                            c[:, i, j, k] += (weight[i] * weight[j] * weight[k]) * (
                                a[0] * across[0] + a[1] * across[1] + a[2] * across[2])
    return c


def _halves(c: np.ndarray, axis: int) -> np.ndarray:
    """Each box's coefficients over its lower and upper half along `axis`
    (1 to 3), by de Casteljau's rule: 2n boxes, the lower halves first."""
    c0, c1, c2 = (np.take(c, m, axis=axis) for m in range(3))
    a, b = 0.5 * (c0 + c1), 0.5 * (c1 + c2)
    mid = 0.5 * (a + b)
    return np.concatenate([np.stack([c0, a, mid], axis=axis), np.stack([mid, b, c2], axis=axis)])


def twisted(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray,
            chunk: int = 1 << 15) -> np.ndarray:
    """True for each element whose Jacobian determinant is not positive all
    over the element (negative or zero somewhere, or within rounding of
    zero): twisted or pinched, though its volume, corners and Gauss points
    can all look sound; meshkit's C++ test (element_shape.cpp), decided the
    same way. The determinant's Bernstein coefficients bound it over their
    box and equal it at the box's corners: all positive, sound; a corner not
    positive, unsound; else the box is split in eight, to a depth."""
    out = np.zeros(len(elements), dtype=bool)
    for start in range(0, len(elements), chunk):
        nodes = np.ascontiguousarray(elements[start:start + chunk].T)
        coords = [c[nodes].astype(np.float64) for c in (x, y, z)]  # each 8 x n
        with np.errstate(over="ignore", invalid="ignore"):
            whole = _determinant_coefficients(coords)
            undecided = np.flatnonzero(~(whole > 0).reshape(len(whole), -1).all(axis=1))
            # The few undecided elements a group at a time: a box split to the
            # last depth can leave thousands of boxes per element.
            for first in range(0, len(undecided), _SPLIT_AT_ONCE):
                group = undecided[first:first + _SPLIT_AT_ONCE]
                out[start + group] = _unsound(whole[group])
    return out


_SPLIT_AT_ONCE = 64


def _unsound(boxes: np.ndarray) -> np.ndarray:
    """For each element's coefficients (n x 3 x 3 x 3), whether its
    determinant fails to be positive all over it, splitting boxes to a depth."""
    owner = np.arange(len(boxes))
    unsound = np.zeros(len(boxes), dtype=bool)
    for depth in range(_DEEPEST + 1):
        sound = (boxes > 0).reshape(len(boxes), -1).all(axis=1)
        bad = ~(boxes[_CORNERS] > 0).reshape(len(boxes), -1).all(axis=1)
        unsound[owner[bad]] = True
        left = ~sound & ~bad & ~unsound[owner]
        if depth == _DEEPEST:
            unsound[owner[left]] = True
            break
        boxes, owner = boxes[left], owner[left]
        if len(boxes) == 0:
            break
        for axis in (1, 2, 3):
            boxes = _halves(boxes, axis)
            owner = np.concatenate([owner, owner])
    return unsound


_MEMFD_LEAST = 4096  # elements; fewer are formed here at once


def _tool(kel: int) -> str | None:
    """meshkit's executable where its C++ forms the volumes of kel elements."""
    tool = os.environ.get("MESHKIT_EXECUTABLE")
    return tool if tool and kel >= _MEMFD_LEAST else None


def _write_all(fd: int, array: np.ndarray) -> None:
    view = memoryview(array).cast("B")
    while len(view):
        view = view[os.write(fd, view):]


# Items converted and written at a time: a buffer of 1 MB, reused, that stays
# in the cache.
_AT_ONCE = 1 << 18


class VolumesInput:
    """The mesh as meshkit volumes reads it (the counts, the x, y and z
    coordinates as singles, eight node numbers from 0 per element in the local
    order), laid out once from the file's points and its hexahedra (VTK's
    point order): written into a file in memory, which meshkit's C++ reads in
    place when it forms the volumes (written, the file's pages need no
    clearing first), else in plain arrays. x, y, z and elements are the
    arrays. Call program_volumes_later next."""

    def __init__(self, points: np.ndarray, cells: np.ndarray):
        nz, kel = len(points), len(cells)
        self.fd = None
        if _tool(kel) is None:
            self._lay_out_here(points, cells)
            return
        try:
            fd = os.memfd_create("meshkit-import", os.MFD_CLOEXEC)
        except OSError:
            self._lay_out_here(points, cells)
            return
        try:
            _write_all(fd, np.array([nz, kel], dtype="<i8"))
            singles = np.empty(_AT_ONCE, dtype="<f4")
            for a in range(3):
                for start in range(0, nz, _AT_ONCE):
                    part = singles[:min(_AT_ONCE, nz - start)]
                    with np.errstate(over="ignore", invalid="ignore"):
                        part[:] = points[start:start + len(part), a]
                    _write_all(fd, part)
            rows = np.empty((_AT_ONCE // 8, 8), dtype="<i4")
            for start in range(0, kel, len(rows)):
                part = rows[:min(len(rows), kel - start)]
                local_from_vtk(cells[start:start + len(part)], out=part)
                _write_all(fd, part)
            raw = np.frombuffer(mmap.mmap(fd, 16 + 12 * nz + 32 * kel, flags=mmap.MAP_SHARED | mmap.MAP_POPULATE),
                                dtype=np.uint8)
        except OSError:
            # No room in memory for the file: the arrays are laid out here
            # instead, and the volumes formed here too.
            os.close(fd)
            self._lay_out_here(points, cells)
            return
        except BaseException:
            os.close(fd)
            raise
        self.fd = fd
        self.x, self.y, self.z = (raw[16 + 4 * nz * a:16 + 4 * nz * (a + 1)].view("<f4") for a in range(3))
        self.elements = raw[16 + 12 * nz:].view("<i4").reshape(kel, 8)

    def _lay_out_here(self, points: np.ndarray, cells: np.ndarray) -> None:
        with np.errstate(over="ignore", invalid="ignore"):
            self.x, self.y, self.z = (points[:, a].astype(np.float32) for a in range(3))
        self.elements = local_from_vtk(cells, np.int32)

    def close(self) -> None:
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def program_volumes_later(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray,
                          with_twisted: bool = False,
                          given: VolumesInput | None = None) -> Callable[[], tuple[np.ndarray, np.ndarray | None]]:
    """element_volumes (and, asked for, twisted), computed by meshkit's own
    C++ (the run's element pass, many times faster) when meshkit runs this
    command: started at once in a process of its own, so that Python can work
    meanwhile; the call returned gives them, the same as the numpy ones, and
    its stop() ends the work unused. `given`, when given, holds x, y, z and elements laid out for the C++; it
    is handed over (and closed) here."""
    def here() -> tuple[np.ndarray, np.ndarray | None]:
        return (element_volumes(x, y, z, elements), twisted(x, y, z, elements) if with_twisted else None)
    here.stop = lambda: None
    tool = _tool(len(elements))
    if tool is None:
        return here
    if given is None or given.fd is None:
        given = VolumesInput(np.column_stack((x, y, z)), vtk_from_local(elements))
    if given.fd is None:
        return here  # no room in memory to hand the mesh over
    # Through files in memory rather than pipes: a pipe moves the arrays 64 KiB at a time.
    try:
        taken = os.memfd_create("meshkit-volumes", os.MFD_CLOEXEC)
    except OSError:
        given.close()
        return here
    try:
        process = subprocess.Popen([tool, "volumes"] + (["--twisted"] if with_twisted else []), stdin=given.fd,
                                   stdout=taken, stderr=subprocess.DEVNULL)
    except BaseException:
        os.close(taken)
        raise
    finally:
        given.close()

    def result() -> tuple[np.ndarray, np.ndarray | None]:
        try:
            status = process.wait()
            size = os.fstat(taken).st_size
            raw = np.frombuffer(mmap.mmap(taken, size, prot=mmap.PROT_READ), dtype=np.uint8) if size \
                else np.zeros(0, dtype=np.uint8)
        finally:
            os.close(taken)
        n = len(elements)
        if status != 0 or len(raw) != (5 if with_twisted else 4) * n:
            return here()
        volumes = raw[:4 * n].view("<f4").astype(np.float32, copy=False)
        return volumes, (raw[4 * n:] != 0) if with_twisted else None

    def stop() -> None:
        process.kill()
        process.wait()
        os.close(taken)
    result.stop = stop
    return result


def program_volumes(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray) -> np.ndarray:
    """element_volumes by meshkit's C++ where it can (program_volumes_later)."""
    return program_volumes_later(x, y, z, elements)()[0]


def export_arrays_of_file(xyz) -> Callable[[], tuple | None] | None:
    """What export writes of the mesh in `xyz` (BASE.xyz, opened), formed by
    meshkit's C++ from the file itself in a process of its own, started at
    once: None where meshkit's C++ is not at hand. The call returned gives the
    node and element counts, the points (nodes x 3 doubles), the volumes (as
    doubles) and the cells (VTK's point order, nodes from 0, 32-bit), views of
    a file in memory that the C++ lays them out in; or None where the C++
    refused the file (whose faults the Python reader then names)."""
    tool = os.environ.get("MESHKIT_EXECUTABLE")
    if not tool:
        return None
    taken = os.memfd_create("meshkit-export", os.MFD_CLOEXEC)
    try:
        process = subprocess.Popen([tool, "volumes", "--xyz", "--export"], stdin=xyz, stdout=taken,
                                   stderr=subprocess.DEVNULL)
    except BaseException:
        os.close(taken)
        raise

    def result() -> tuple | None:
        try:
            status = process.wait()
            size = os.fstat(taken).st_size
            if status != 0 or size < 16:
                return None
            raw = np.frombuffer(mmap.mmap(taken, size, prot=mmap.PROT_READ, flags=mmap.MAP_SHARED | mmap.MAP_POPULATE),
                                dtype=np.uint8)
        finally:
            os.close(taken)
        nz, kel = (int(v) for v in raw[:16].view("<i8"))
        points_end = 16 + 24 * nz
        volumes_end = points_end + 8 * kel
        if size != volumes_end + 32 * kel:
            return None
        return (nz, kel, raw[16:points_end].view("<f8").reshape(nz, 3), raw[points_end:volumes_end].view("<f8"),
                raw[volumes_end:].view("<i4").reshape(kel, 8))
    return result


def element_centroids(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray) -> np.ndarray:
    """The program's centroids (kel x 3, as doubles): each coordinate summed in
    double over the nodes in local order, rounded to single, times 1/8 in single."""
    out = []
    for axis in (x, y, z):
        total = np.zeros(len(elements), dtype=np.float64)
        for m in range(8):
            total = total + axis[elements[:, m]].astype(np.float64)
        out.append(total.astype(np.float32) * np.float32(0.125))
    return np.column_stack(out).astype(np.float64)
