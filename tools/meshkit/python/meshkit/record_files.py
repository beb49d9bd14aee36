"""The program's segmented record files and its two mesh files, as numpy arrays.

A file is the byte 0x4B, then records, then the end-of-file mark 0x82. A
record is cut into segments of at most 128 bytes, each framed by a length byte
before and after it: 129 for a full segment that continues, 0 to 128 for the
last one. BASE.xyz holds the header (ten 32-bit integers: nz, kel, kels, seven
more), the x, y and z coordinates (32-bit reals), the element connectivity
(eight node numbers from 0 per element, in the local node order) and the
surface connectivity (four per surface element). BASE.lam holds one 16-bit zone
code per element (zone - 1) and the 20 reals of the zone value table, which a
written file repeats. Everything is little-endian.
"""
from __future__ import annotations

import errno
import os
from dataclasses import dataclass, field
from typing import Callable

import numpy as np

from . import whole_files

FILE_MARKER = 0x4B
END_MARK = 0x82
CONTINUES = 129
SEGMENT = 128
HEADER_ITEMS = 10
ZONES = 20


class RecordError(Exception):
    """A record file that cannot be read as the program would read it."""


@dataclass
class Mesh:
    """A mesh as the files hold it: node numbers from 0, zones from 1."""
    x: np.ndarray                      # float32, nz
    y: np.ndarray
    z: np.ndarray
    elements: np.ndarray               # int32, kel x 8, local node order
    surfaces: np.ndarray               # int32, kels x 4
    zones: np.ndarray | None = None    # int16, kel, 1 to 20
    zone_values: np.ndarray = field(default_factory=lambda: np.arange(1, ZONES + 1, dtype=np.float32))

    @property
    def nz(self) -> int:
        return len(self.x)

    @property
    def kel(self) -> int:
        return len(self.elements)

    def points(self) -> np.ndarray:
        """Node coordinates as an nz x 3 array of doubles (exact widening)."""
        points = np.empty((self.nz, 3), dtype=np.float64)
        for axis, c in enumerate((self.x, self.y, self.z)):
            points[:, axis] = c
        return points


def _whole(handle) -> np.ndarray:
    """Every byte of an open file, read from its start without moving its
    offset (which another process may share)."""
    fd = handle.fileno()
    data = np.empty(os.fstat(fd).st_size, dtype=np.uint8)
    done = 0
    while done < len(data):
        got = os.preadv(fd, [memoryview(data)[done:]], done)
        if got == 0:
            break
        done += got
    return data[:done]


def read_records(path: str, count: int, handle=None) -> list[np.ndarray]:
    """The first `count` records of a segmented record file, whole, as bytes
    (uint8); from `handle`, the file opened already, when given."""
    try:
        data = _whole(handle) if handle is not None else np.fromfile(path, dtype=np.uint8)
    except OSError as error:
        raise RecordError(f"cannot read {path}: {error.strerror}") from None
    if len(data) == 0 or data[0] != FILE_MARKER:
        raise RecordError(f"{path}: not a segmented record file (the first byte is not 0x4B)")
    records: list[np.ndarray] = []
    pos = 1
    while len(records) < count:
        if pos >= len(data) or data[pos] == END_MARK:
            raise RecordError(f"{path}: the file ends after {len(records)} records, {count} expected")
        # The full segments of a record lie 130 bytes apart; find the first
        # leading byte that is not 129, the record's final segment.
        leads = data[pos::SEGMENT + 2]
        not_full = np.flatnonzero(leads != CONTINUES)
        if len(not_full) == 0:
            raise RecordError(f"{path}: the file ends inside a record at byte offset {pos}")
        full = int(not_full[0])
        body = data[pos:pos + full * (SEGMENT + 2)].reshape(full, SEGMENT + 2)
        if full and not (body[:, -1] == CONTINUES).all():
            bad = pos + int(np.flatnonzero(body[:, -1] != CONTINUES)[0]) * (SEGMENT + 2)
            raise RecordError(f"{path}: the segment at byte offset {bad} has mismatched length bytes")
        last = pos + full * (SEGMENT + 2)
        length = int(data[last])
        if length > SEGMENT:
            raise RecordError(f"{path}: a record ends at byte offset {last} (end-of-file mark)")
        if last + length + 1 >= len(data):
            raise RecordError(f"{path}: the file ends inside a record at byte offset {last}")
        if data[last + length + 1] != length:
            raise RecordError(f"{path}: the segment at byte offset {last} has mismatched length bytes")
        payload = np.empty(full * SEGMENT + length, dtype=np.uint8)
        payload[:full * SEGMENT].reshape(full, SEGMENT)[:] = body[:, 1:SEGMENT + 1]
        payload[full * SEGMENT:] = data[last + 1:last + 1 + length]
        records.append(payload)
        pos = last + length + 2
    return records


# Full segments framed at a time (about 1 MB): one buffer, reused, that stays
# in the cache, rather than a new array the size of the file.
_SEGMENTS_AT_ONCE = 8192


def frame_pieces(records: list):
    """The bytes of a whole file holding these records (bytes or arrays of
    any type, taken as their raw bytes), piece by piece in order; a piece is
    valid until the next is asked for. Each record's full segments are framed
    in strided copies into the one buffer, without copies of the records."""
    raws = [np.frombuffer(r, dtype=np.uint8) if isinstance(r, (bytes, bytearray))
            else np.ascontiguousarray(r).reshape(-1).view(np.uint8) for r in records]
    buffer = np.empty((_SEGMENTS_AT_ONCE, SEGMENT + 2), dtype=np.uint8)
    buffer[:, 0] = CONTINUES
    buffer[:, SEGMENT + 1] = CONTINUES
    ahead = bytes([FILE_MARKER])
    for raw in raws:
        full = (len(raw) - 1) // SEGMENT if len(raw) else 0
        body = raw[:full * SEGMENT].reshape(full, SEGMENT)
        for start in range(0, full, _SEGMENTS_AT_ONCE):
            if ahead:
                yield ahead
                ahead = b""
            count = min(_SEGMENTS_AT_ONCE, full - start)
            buffer[:count, 1:SEGMENT + 1] = body[start:start + count]
            yield buffer[:count].reshape(-1)
        rest = len(raw) - full * SEGMENT
        ahead += bytes([rest]) + raw[full * SEGMENT:].tobytes() + bytes([rest])
    yield ahead + bytes([END_MARK])


def frame_file(records: list) -> np.ndarray:
    """The bytes of a whole file holding these records, in one array."""
    pieces = [np.frombuffer(piece, dtype=np.uint8).copy() if isinstance(piece, bytes) else piece.copy()
              for piece in frame_pieces(records)]
    return np.concatenate(pieces)


def frame_record(payload: bytes) -> bytes:
    """The bytes of one record on disk."""
    return frame_file([payload])[1:-1].tobytes()


def write_files(files: list[tuple[str, list]], before_placing: Callable[[], None] | None = None) -> None:
    """Writes every file whole and puts them in place together, by the program's
    one policy (whole_files): a failure on the way leaves all of them as they
    were, and every signal waits while they are put in place. `before_placing`
    runs once the content is ready and may still refuse (by raising): nothing is
    then replaced."""
    for path, _ in files:
        if os.path.isdir(path):
            raise OSError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    fds: list[int] = []
    try:
        for _, payloads in files:
            fds.append(whole_files.memory_file(frame_pieces(payloads)))
        if before_placing is not None:
            before_placing()
        # Files written together carry one stamp: meshkit info tells a pair
        # whose files came from different runs (a kill -9 between their
        # putting in place) where the file system keeps it.
        stamp = os.urandom(8).hex() if len(files) > 1 else None
        whole_files.write_from([(path, fd) for (path, _), fd in zip(files, fds)], stamp)
    finally:
        for fd in fds:
            os.close(fd)


def write_records(path: str, records: list) -> None:
    """Writes the file whole: to a temporary file beside it, then renamed over it,
    so that a failure leaves no half-written file behind."""
    write_files([(path, records)])


def _items(record: np.ndarray, dtype: str, count: int, path: str, what: str) -> np.ndarray:
    """The first `count` items of a record (a view: each record is an array of its own)."""
    size = np.dtype(dtype).itemsize
    if len(record) < count * size:
        raise RecordError(f"{path}: the record of {what} holds {len(record) // size} items, "
                          f"{count} expected")
    return record[:count * size].view(dtype)


def read_xyz(path: str, handle=None) -> Mesh:
    """BASE.xyz as the program reads it, with node numbers checked (from
    `handle`, the file opened already, when given)."""
    records = read_records(path, 6, handle)
    header = _items(records[0], "<i4", HEADER_ITEMS, path, "counts")
    nz, kel, kels = (max(int(v), 0) for v in header[:3])
    x = _items(records[1], "<f4", nz, path, "x coordinates")
    y = _items(records[2], "<f4", nz, path, "y coordinates")
    z = _items(records[3], "<f4", nz, path, "z coordinates")
    elements = _items(records[4], "<i4", 8 * kel, path, "element nodes").reshape(kel, 8)
    surfaces = _items(records[5], "<i4", 4 * kels, path, "surface element nodes").reshape(kels, 4)
    for name, nodes in (("element", elements), ("surface element", surfaces)):
        outside = np.flatnonzero(((nodes < 0) | (nodes >= nz)).any(axis=1))
        if len(outside):
            raise RecordError(f"{path}: {name} {outside[0] + 1} has a node number outside 0 to {nz - 1}")
    return Mesh(x.astype(np.float32, copy=False), y.astype(np.float32, copy=False),
                z.astype(np.float32, copy=False), elements.astype(np.int32, copy=False),
                surfaces.astype(np.int32, copy=False))


def read_lam(path: str, kel: int) -> tuple[np.ndarray, np.ndarray]:
    """Zones 1 to 20 of the kel elements and the zone value table of BASE.lam."""
    codes_record, values_record = read_records(path, 2)
    codes = _items(codes_record, "<i2", kel, path, "zone codes")
    outside = np.flatnonzero((codes < 0) | (codes >= ZONES))
    if len(outside):
        raise RecordError(f"{path}: element {outside[0] + 1} has the zone code {codes[outside[0]]}, "
                          "outside 0 to 19")
    values = _items(values_record, "<f4", ZONES, path, "zone values")
    return (codes + 1).astype(np.int16), values.astype(np.float32)


def mesh_base(name: str) -> str:
    """The base name of a mesh from a command's argument: "m", "m.xyz" and
    "m.lam" all name the mesh m, as in meshkit's other commands."""
    for extension in (".xyz", ".lam"):
        if name.endswith(extension):
            return name[:-len(extension)]
    return name


def read_mesh(base: str, need_zones: bool = True, xyz=None) -> Mesh:
    """BASE.xyz (from `xyz`, the file opened already, when given) and, when
    it is needed or present, BASE.lam."""
    mesh = read_xyz(base + ".xyz", xyz)
    if need_zones or os.path.exists(base + ".lam"):
        mesh.zones, mesh.zone_values = read_lam(base + ".lam", mesh.kel)
    return mesh


def write_mesh(base: str, mesh: Mesh, before_placing: Callable[[], None] | None = None,
               beside: list[tuple[str, list]] | None = None) -> None:
    """BASE.xyz and BASE.lam, put in place together (write_files) with the
    files `beside` (name and records); the LAM file as the program writes one
    (codes, then the zone value table twice)."""
    header = np.zeros(HEADER_ITEMS, dtype="<i4")
    header[:3] = (mesh.nz, mesh.kel, len(mesh.surfaces))
    zones = mesh.zones if mesh.zones is not None else np.ones(mesh.kel, dtype=np.int16)
    values = np.asarray(mesh.zone_values, dtype="<f4")
    write_files([
        (base + ".xyz", [
            header,
            np.asarray(mesh.x, dtype="<f4"),
            np.asarray(mesh.y, dtype="<f4"),
            np.asarray(mesh.z, dtype="<f4"),
            np.asarray(mesh.elements, dtype="<i4"),
            np.asarray(mesh.surfaces, dtype="<i4"),
        ]),
        (base + ".lam", [(np.asarray(zones, dtype=np.int64) - 1).astype("<i2"), values, values]),
    ] + list(beside or []), before_placing)
