"""The program's element volume: the 2 x 2 x 2 Gauss rule over the trilinear
hexahedron, in double, with the rule's points and weights rounded to single
precision first and every sum and product grouped as the program groups them,
so that each volume rounds to the same single-precision value. Whole arrays
at a time; no loop over elements."""
import numpy as np

from node_order import LOCAL_CORNERS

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
