"""Elements and nodes a mesh file holds twice: elements on the same nodes,
nodes at the same coordinates. Each row gets a key that rows with the same
content share (for elements, whatever the order of their nodes); the keys
are sorted once, and only rows whose keys meet are compared in full."""
from __future__ import annotations

import numpy as np

_NONE = (np.zeros(0, dtype=np.int64), np.zeros(0, dtype=np.int64))
_SPREAD = np.uint64(0x9E3779B97F4A7C15)


def _meeting(keys: np.ndarray) -> np.ndarray:
    """The places of the rows whose key another row shares, in file order."""
    if len(keys) < 2:
        return np.zeros(0, dtype=np.int64)
    ordered = np.sort(keys)
    shared = ordered[1:][ordered[1:] == ordered[:-1]]
    if len(shared) == 0:
        return np.zeros(0, dtype=np.int64)
    return np.flatnonzero(np.isin(keys, np.unique(shared)))


def _pairs(keys: np.ndarray, rows: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Pairs (first, later) of rows with equal keys and equal contents, each
    later row paired with the first of its kind in the file."""
    order = np.argsort(keys, kind="stable")
    sorted_keys = keys[order]
    starts = np.concatenate([[True], sorted_keys[1:] != sorted_keys[:-1]])
    run_first = order[np.maximum.accumulate(np.where(starts, np.arange(len(order)), 0))]
    later = order[~starts]
    first = run_first[~starts]
    equal = (rows[first] == rows[later]).all(axis=1)
    return first[equal].astype(np.int64), later[equal].astype(np.int64)


def repeated_elements(cells: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Pairs (first, later) of elements on the same set of nodes (in any
    order), each later element paired with the first in the file. The key
    is the sum of the node numbers and the sum of their squares, which no
    order changes."""
    if len(cells) < 2:
        return _NONE
    nodes = cells.astype(np.int64, copy=False)
    keys = nodes.sum(axis=1).view(np.uint64) * _SPREAD
    keys += np.einsum("ij,ij->i", nodes, nodes).view(np.uint64)
    candidates = _meeting(keys)
    if len(candidates) == 0:
        return _NONE
    first, later = _pairs(keys[candidates], np.sort(cells[candidates], axis=1))
    return candidates[first], candidates[later]


def repeated_nodes(points: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Pairs (first, later) of nodes at the same coordinates (-0.0 and 0.0 alike)."""
    exact = np.asarray(points, dtype=np.float64) + 0.0  # -0.0 is 0.0
    bits = exact.view(np.uint64)
    keys = bits[:, 0] * _SPREAD
    keys ^= keys >> np.uint64(29)
    keys += bits[:, 1]
    keys *= _SPREAD
    keys ^= keys >> np.uint64(29)
    keys += bits[:, 2]
    keys *= _SPREAD
    candidates = _meeting(keys)
    if len(candidates) == 0:
        return _NONE
    first, later = _pairs(keys[candidates], exact[candidates])
    return candidates[first], candidates[later]
