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


def _edges() -> list[list[tuple[int, int, float, float]]]:
    """For each direction (xi, eta, zeta), its four edges: the local nodes at
    the edge's low and high end and the edge's other two reference coordinates."""
    table = []
    for d in range(3):
        others = [a for a in range(3) if a != d]
        edges = []
        for low, corner in enumerate(LOCAL_CORNERS):
            if corner[d] > 0:
                continue
            target = corner.copy()
            target[d] = 1.0
            high = int(np.flatnonzero((LOCAL_CORNERS == target).all(axis=1))[0])
            edges.append((low, high, float(corner[others[0]]), float(corner[others[1]])))
        table.append(edges)
    return table


_EDGES = _edges()


def _triple(a: list[np.ndarray], b: list[np.ndarray], c: list[np.ndarray]) -> np.ndarray:
    """a . (b x c) of three vectors given axis by axis."""
    return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
            + a[2] * (b[0] * c[1] - b[1] * c[0]))


def _signed_sum(items: list[np.ndarray], signs: list[float]) -> np.ndarray:
    total = items[0] if signs[0] > 0 else -items[0]
    for item, sign in zip(items[1:], signs[1:]):
        total = total + item if sign > 0 else total - item
    return total


def twisted(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray,
            chunk: int = 1 << 15) -> np.ndarray:
    """True for each element whose Jacobian determinant, taken at its eight
    corners and its eight Gauss points, is positive at some and negative at
    others: a twisted element whose volume alone can look sound.

    Only the sign counts, so the Jacobian is taken from the element's edges:
    along direction d it is, up to a positive factor, the sum over the four
    edges along d of (1 + s t)(1 + u v) times the edge vector, (s, u) being
    the point's other two coordinates and (t, v) the edge's. At a corner that
    is the corner's own three edges."""
    out = np.zeros(len(elements), dtype=bool)
    g = _POINT
    for start in range(0, len(elements), chunk):
        nodes = np.ascontiguousarray(elements[start:start + chunk].T)
        coords = [c[nodes].astype(np.float64) for c in (x, y, z)]  # each 8 x n
        # edge[d][k][axis]: the k-th edge along d, high end minus low end.
        edge = [[[coords[axis][high] - coords[axis][low] for axis in range(3)]
                 for low, high, _, _ in _EDGES[d]] for d in range(3)]
        positive = np.zeros(nodes.shape[1], dtype=bool)
        negative = np.zeros(nodes.shape[1], dtype=bool)
        with np.errstate(over="ignore", invalid="ignore"):
            for corner in range(8):
                own = [edge[d][next(k for k, e in enumerate(_EDGES[d]) if corner in e[:2])] for d in range(3)]
                det = _triple(*own)
                positive |= det > 0
                negative |= det < 0
            # Along d: (A + s B) + u (C + s D), with s and u the point's other
            # two coordinates (+-g) and A, B, C, D sums of the edges.
            rows = []  # rows[d][(s, u)]: the derivative along d, axis by axis
            for d in range(3):
                combos = {}
                for axis in range(3):
                    e = [edge[d][k][axis] for k in range(4)]
                    t = [item[2] for item in _EDGES[d]]
                    v = [item[3] for item in _EDGES[d]]
                    a_ = (e[0] + e[1]) + (e[2] + e[3])
                    b_ = _signed_sum(e, t) * g
                    c_ = _signed_sum(e, v) * g
                    d_ = _signed_sum(e, [p * q for p, q in zip(t, v)]) * (g * g)
                    for s_ in (-1.0, 1.0):
                        p = a_ + b_ if s_ > 0 else a_ - b_
                        q = c_ + d_ if s_ > 0 else c_ - d_
                        combos.setdefault((s_, 1.0), []).append(p + q)
                        combos.setdefault((s_, -1.0), []).append(p - q)
                rows.append(combos)
            for zeta in (-1.0, 1.0):
                for eta in (-1.0, 1.0):
                    for xi in (-1.0, 1.0):
                        det = _triple(rows[0][(eta, zeta)], rows[1][(xi, zeta)], rows[2][(xi, eta)])
                        positive |= det > 0
                        negative |= det < 0
        out[start:start + nodes.shape[1]] = positive & negative
    return out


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
