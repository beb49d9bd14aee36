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
                    chunk: int = 1 << 18) -> np.ndarray:
    """Signed volume of each element (local node order, nodes from 0) as singles."""
    out = np.empty(len(elements), dtype=np.float32)
    for start in range(0, len(elements), chunk):
        nodes = elements[start:start + chunk]
        ex = x[nodes].astype(np.float64)
        ey = y[nodes].astype(np.float64)
        ez = z[nodes].astype(np.float64)
        v = np.zeros(len(nodes))
        for weight, d_xi, d_eta, d_zeta in _RULE:
            j = [np.zeros(len(nodes)) for _ in range(9)]
            for m in range(8):
                j[0] = j[0] + ex[:, m] * d_xi[m]
                j[1] = j[1] + ey[:, m] * d_xi[m]
                j[2] = j[2] + ez[:, m] * d_xi[m]
                j[3] = j[3] + ex[:, m] * d_eta[m]
                j[4] = j[4] + ey[:, m] * d_eta[m]
                j[5] = j[5] + ez[:, m] * d_eta[m]
                j[6] = j[6] + ex[:, m] * d_zeta[m]
                j[7] = j[7] + ey[:, m] * d_zeta[m]
                j[8] = j[8] + ez[:, m] * d_zeta[m]
            j11, j12, j13, j21, j22, j23, j31, j32, j33 = j
            c11 = j33 * j22 - j23 * j32
            c12 = j21 * j33 - j23 * j31
            c13 = j21 * j32 - j22 * j31
            det = (c11 * j11 - c12 * j12) + c13 * j13
            v = v + weight * det
        with np.errstate(over="ignore", invalid="ignore"):
            out[start:start + len(nodes)] = v.astype(np.float32)
    return out
