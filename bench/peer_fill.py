"""The zone transfer written the way a competent engineer would write it with
numpy and scipy: the peer that `make bench` times beside the program. It reads
the same files (a.txt, BASE.xyz, BASE.lam), computes the element volumes with
vectorised numpy, finds each box's matches with one cKDTree per box (infinity
norm over axes scaled by the box's tolerances, the exact single-precision
tolerance test on the candidates, the lowest-numbered match kept), prints the
counts and volumes, and writes the target's LAM file with the same zone codes
as the program.

Usage: /usr/bin/python3 bench/peer_fill.py PROTOTYPE_BASE TARGET_BASE  (in the folder of a.txt)
"""
import re
import sys

import numpy as np
from scipy.spatial import cKDTree


def read_records(path):
    """The records of a segmented record file, as bytes: runs of full 130-byte
    segments are cut out with one strided view each."""
    data = np.fromfile(path, dtype=np.uint8)
    if data.size == 0 or data[0] != 0x4B:
        raise SystemExit(f"{path}: not a segmented record file")
    records, pos = [], 1
    while data[pos] != 0x82:
        parts = []
        if data[pos] == 129:
            leads = data[pos::130]
            full = int(np.argmax(leads != 129)) if np.any(leads != 129) else leads.size
            parts.append(data[pos:pos + 130 * full].reshape(full, 130)[:, 1:129].ravel())
            pos += 130 * full
        n = int(data[pos])
        parts.append(data[pos + 1:pos + 1 + n])
        pos += n + 2
        records.append(np.concatenate(parts).tobytes())
    return records


def write_records(path, records):
    out = bytearray(b"\x4b")
    for r in records:
        chunks = [r[i:i + 128] for i in range(0, len(r), 128)] or [b""]
        for c in chunks[:-1]:
            out += b"\x81" + c + b"\x81"
        out += bytes([len(chunks[-1])]) + chunks[-1] + bytes([len(chunks[-1])])
    out += b"\x82"
    with open(path, "wb") as f:
        f.write(out)


def read_boxes(path):
    """KZON and the nine arrays from the group MESH (lists, repeat counts)."""
    text = open(path).read()
    text = text[text.index("&MESH") + 5:]
    text = re.split(r"/|&END|\$END", text)[0]
    arrays = {n: np.zeros(20, np.float32) for n in
              ("XMIN", "XMAX", "YMIN", "YMAX", "ZMIN", "ZMAX", "DX", "DY", "DZ")}
    kzon = 0
    for name, values in re.findall(r"([A-Z]+)\s*=\s*([^=]*?)(?=\s+[A-Z]+\s*=|\s*$)", text, re.S):
        items = []
        for item in re.split(r"[,\s]+", values.strip()):
            if not item:
                continue
            count, _, value = item.rpartition("*")
            items += [float(value)] * (int(count) if count else 1)
        if name == "KZON":
            kzon = int(items[0])
        else:
            arrays[name][:len(items)] = items
    return kzon, arrays


def read_mesh(base):
    rec = read_records(base + ".xyz")
    nz, kel, _ = np.frombuffer(rec[0], "<i4", 3)
    xyz = np.stack([np.frombuffer(rec[i], "<f4", nz) for i in (1, 2, 3)], axis=1)
    nodes = np.frombuffer(rec[4], "<i4", 8 * kel).reshape(kel, 8)
    return xyz, nodes


def shape_derivatives():
    g = 1.0 / np.sqrt(3.0)
    local = np.array([[-1, -1, -1], [-1, 1, -1], [1, 1, -1], [1, -1, -1],
                      [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]], float)
    points = np.array([[a, b, c] for a in (-g, g) for b in (-g, g) for c in (-g, g)])
    d = np.empty((8, 3, 8))  # point, local direction, node
    for p, (xi, eta, zeta) in enumerate(points):
        s = local
        d[p, 0] = s[:, 0] * (1 + s[:, 1] * eta) * (1 + s[:, 2] * zeta) / 8
        d[p, 1] = s[:, 1] * (1 + s[:, 0] * xi) * (1 + s[:, 2] * zeta) / 8
        d[p, 2] = s[:, 2] * (1 + s[:, 0] * xi) * (1 + s[:, 1] * eta) / 8
    return d


def volumes(xyz, nodes):
    """2 x 2 x 2 Gauss quadrature (weights 1): one batched 3 x 3 Jacobian per
    point, its determinant written out."""
    n = nodes.shape[0]
    # Rows (element, axis), columns the 8 nodes: one matrix product per point.
    corners = xyz[nodes].astype(np.float64).transpose(0, 2, 1).reshape(n * 3, 8)
    d = shape_derivatives()
    v = np.zeros(n)
    for p in range(8):
        j = (corners @ d[p].T).reshape(n, 3, 3)         # element, axis, direction
        v += (j[:, 0, 0] * (j[:, 1, 1] * j[:, 2, 2] - j[:, 2, 1] * j[:, 1, 2])
              - j[:, 1, 0] * (j[:, 0, 1] * j[:, 2, 2] - j[:, 2, 1] * j[:, 0, 2])
              + j[:, 2, 0] * (j[:, 0, 1] * j[:, 1, 2] - j[:, 1, 1] * j[:, 0, 2]))
    return v


def zone_sums(vol, zone):
    return np.bincount(zone - 1, weights=vol, minlength=20)


def main():
    proto_base, target_base = sys.argv[1], sys.argv[2]
    kzon, b = read_boxes("a.txt")
    pxyz, pnodes = read_mesh(proto_base)
    lam = read_records(proto_base + ".lam")
    pzone = np.frombuffer(lam[0], "<i2", pnodes.shape[0]).astype(np.int16) + 1
    values = lam[1][:80]
    pvol = volumes(pxyz, pnodes)
    print(f"Vsumm= {pvol.sum():.6e} Vmin= {pvol.min():.6e} Vmax= {pvol.max():.6e}")
    print(zone_sums(pvol, pzone))
    pc = (pxyz[pnodes].astype(np.float64).sum(axis=1).astype(np.float32) * np.float32(0.125))

    txyz, tnodes = read_mesh(target_base)
    tvol = volumes(txyz, tnodes)
    tc = (txyz[tnodes].astype(np.float64).sum(axis=1).astype(np.float32) * np.float32(0.125))
    tzone = np.full(tnodes.shape[0], 11, np.int16)
    replaced, not_defined, vunds = 0, 0, 0.0
    for k in range(min(kzon, 20)):
        lo = np.array([b["XMIN"][k], b["YMIN"][k], b["ZMIN"][k]], np.float32)
        hi = np.array([b["XMAX"][k], b["YMAX"][k], b["ZMAX"][k]], np.float32)
        tol = np.array([b["DX"][k], b["DY"][k], b["DZ"][k]], np.float32)
        tin = np.flatnonzero(np.all((tc > lo) & (tc < hi), axis=1))
        pin = np.flatnonzero(np.all((pc > lo) & (pc < hi), axis=1))
        match = np.full(tin.size, -1, np.int64)
        if tin.size and pin.size and np.all(tol >= 0):
            scale = 1.0 / np.maximum(tol.astype(np.float64), 1e-30)
            tree = cKDTree(pc[pin].astype(np.float64) * scale)
            lists = tree.query_ball_point(tc[tin].astype(np.float64) * scale, r=1.0 + 1e-5,
                                          p=np.inf, workers=-1)
            counts = np.fromiter((len(c) for c in lists), np.int64, tin.size)
            if counts.sum():
                cand = pin[np.concatenate([c for c in lists if c]).astype(np.int64)]
                owner = np.repeat(np.arange(tin.size), counts)
                diff = np.abs(tc[tin[owner]].astype(np.float64) - pc[cand].astype(np.float64))
                ok = np.all(diff.astype(np.float32) <= tol, axis=1)
                best = np.full(tin.size, np.iinfo(np.int64).max)
                np.minimum.at(best, owner[ok], cand[ok])
                match = np.where(best == np.iinfo(np.int64).max, -1, best)
        hit = match >= 0
        tzone[tin[hit]] = pzone[match[hit]]
        replaced += int(hit.sum())
        unmatched = np.ones(tnodes.shape[0], bool)
        unmatched[tin[hit]] = False
        not_defined += int(unmatched.sum())
        vunds += float(tvol[unmatched].sum())
        print(f" kzz1= {tin.size}")
    print(f"Vsumm= {tvol.sum():.6e} Vmin= {tvol.min():.6e} Vmax= {tvol.max():.6e}")
    print(zone_sums(tvol, tzone))
    write_records(target_base + ".lam", [(tzone - 1).astype("<i2").tobytes(), values, values])
    print(f" Replace= {replaced}\n Not defined= {not_defined} Vunds= {vunds:.6e}")


if __name__ == "__main__":
    main()
