"""Elements and nodes a mesh file holds twice: elements on the same nodes,
nodes at the same coordinates. Each row gets a hash that does not depend on
the order of its items' places for elements; the hashes are sorted, and only
rows whose hashes meet are compared in full."""
from __future__ import annotations

import numpy as np

_NONE = (np.zeros(0, dtype=np.int64), np.zeros(0, dtype=np.int64))


def _hashes(rows: np.ndarray, weights: np.ndarray) -> np.ndarray:
    """One 64-bit hash per row: each item scrambled, weighted by its place, summed."""
    h = np.ascontiguousarray(rows).view(np.uint64) * np.uint64(0x9E3779B97F4A7C15)
    h ^= h >> np.uint64(29)
    h *= np.uint64(0xBF58476D1CE4E5B9)
    if weights is not None:
        h *= weights
    return h.sum(axis=1, dtype=np.uint64)


def _pairs(keys: np.ndarray, rows: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Pairs (first, later) of rows with equal keys and equal contents, each
    later row paired with the first of its kind in the file."""
    if len(keys) < 2 or not (np.diff(np.sort(keys)) == 0).any():
        return _NONE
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
    order), each later element paired with the first in the file."""
    keys = _hashes(cells.astype(np.int64, copy=False), None)
    if len(keys) < 2 or not (np.diff(np.sort(keys)) == 0).any():
        return _NONE
    order = np.argsort(keys, kind="stable")
    meets = np.flatnonzero(keys[order][1:] == keys[order][:-1])
    candidates = np.unique(np.concatenate([order[meets], order[meets + 1]]))
    first, later = _pairs(keys[candidates], np.sort(cells[candidates], axis=1))
    return candidates[first], candidates[later]


_PLACES = np.array([1, 3, 5], dtype=np.uint64)


def repeated_nodes(points: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Pairs (first, later) of nodes at the same coordinates."""
    exact = np.asarray(points, dtype=np.float64) + 0.0  # -0.0 is 0.0
    return _pairs(_hashes(exact, _PLACES), exact)
