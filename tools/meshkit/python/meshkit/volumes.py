"""The program's element volume: the 2 x 2 x 2 Gauss rule over the trilinear
hexahedron, in double, with the rule's points and weights rounded to single
precision first and every sum and product grouped as the program groups them,
so that each volume rounds to the same single-precision value. Whole arrays
at a time; no loop over elements."""
import mmap
import threading
from typing import Callable

import numpy as np

from .node_order import LOCAL_CORNERS, local_from_vtk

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
    can all look sound; meshkit's C++ test (src/geometry/element_shape.cpp), decided the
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


def _module():
    """The Python module fillmesh (fill's C++ in process, many times faster
    than numpy at forming the volumes in the same grouping), or None where it
    is not at hand: meshkit puts its folder on the path."""
    try:
        import fillmesh
    except ImportError:
        return None
    return fillmesh


class VolumesInput:
    """The mesh as the volumes are formed from it, laid out once from the
    file's points and its hexahedra (VTK's point order): the x, y and z
    coordinates as singles and eight node numbers from 0 per element in the
    local order (elements). Call program_volumes_later next."""

    def __init__(self, points: np.ndarray, cells: np.ndarray):
        with np.errstate(over="ignore", invalid="ignore"):
            self.x, self.y, self.z = (points[:, a].astype(np.float32) for a in range(3))
        self.elements = local_from_vtk(cells, np.int32)


def _later(work: Callable[[], tuple], here: Callable[[], tuple]) -> Callable[[], tuple]:
    """work() started at once on a thread of its own (the module's C++ runs
    without the interpreter lock, so Python works meanwhile); the call
    returned gives its result, or here()'s where it raised, and its stop()
    waits for the work to end, unused."""
    done = {}

    def run() -> None:
        try:
            done["result"] = work()
        except (ValueError, RuntimeError, MemoryError) as error:
            done["error"] = error
    thread = threading.Thread(target=run, name="meshkit-volumes", daemon=True)
    thread.start()

    def result() -> tuple:
        thread.join()
        return done["result"] if "result" in done else here()
    result.stop = thread.join
    return result


def program_volumes_later(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray,
                          with_twisted: bool = False) -> Callable[[], tuple[np.ndarray, np.ndarray | None]]:
    """element_volumes (and, asked for, twisted), computed by fill's own C++
    through the module fillmesh where it is at hand (imported on the work's
    thread, else numpy's are formed at the call): started at once, so that
    Python can work meanwhile; the call returned gives them, the same as the
    numpy ones, and its stop() waits for the work to end, unused."""
    def here() -> tuple[np.ndarray, np.ndarray | None]:
        return (element_volumes(x, y, z, elements), twisted(x, y, z, elements) if with_twisted else None)

    def work() -> tuple[np.ndarray, np.ndarray | None]:
        fillmesh = _module()
        if fillmesh is None:
            raise RuntimeError("fillmesh is not at hand")
        points = np.column_stack((x, y, z)).astype(np.float32, copy=False)
        return (fillmesh.volumes(points, elements), fillmesh.twisted(points, elements) if with_twisted else None)
    return _later(work, here)


def program_volumes(x: np.ndarray, y: np.ndarray, z: np.ndarray, elements: np.ndarray) -> np.ndarray:
    """element_volumes by fill's C++ where it can (program_volumes_later)."""
    return program_volumes_later(x, y, z, elements)()[0]


def export_arrays_of_file(xyz) -> Callable[[], tuple | None] | None:
    """What export writes of the mesh in `xyz` (BASE.xyz, opened), formed by
    fill's C++ (the module fillmesh) from the file itself, started at once on
    a thread of its own (the module imported there too). The call returned
    gives the node and element counts, the points (nodes x 3
    doubles), the volumes (as doubles) and the cells (VTK's point order,
    nodes from 0, 32-bit); or None where the module is not at hand or the C++
    refused the file (whose faults the Python reader then names)."""
    def work() -> tuple | None:
        fillmesh = _module()
        if fillmesh is None:
            return None
        try:
            data = mmap.mmap(xyz.fileno(), 0, access=mmap.ACCESS_READ)
        except (OSError, ValueError):
            data = None  # empty, or not a file that maps: refused below
        if data is None:
            return None
        try:
            points, volumes, cells = fillmesh.export_arrays(data)
        finally:
            data.close()
        return len(points), len(cells), points, volumes, cells
    return _later(work, lambda: None)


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
