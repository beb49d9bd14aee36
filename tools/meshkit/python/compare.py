"""meshkit compare: two zone files of one mesh (say the target's LAM file before
and after a run): elements and volume per zone in each, and the volume that
moved from zone to zone."""
from __future__ import annotations

import argparse
import os

import numpy as np

import records
from errors import Parser, ToolError
from volumes import program_volumes

HELP = """OLD and NEW are zone files of the same mesh: OLD.lam and NEW.lam, each a base
name or a .lam file. The mesh is OLD.xyz, or the one named by --mesh."""


def parser() -> argparse.ArgumentParser:
    p = Parser(prog="meshkit compare", description=HELP, usage="meshkit compare OLD NEW [--mesh BASE]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("old", metavar="OLD")
    p.add_argument("new", metavar="NEW")
    p.add_argument("--mesh", metavar="BASE", help="the mesh whose BASE.xyz the zone files belong to")
    return p


def lam_name(name: str) -> str:
    return name if name.endswith(".lam") else name + ".lam"


def table(title: str, rows: list[list[str]]) -> str:
    widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
    lines = [title]
    for row in rows:
        lines.append("  " + "  ".join(cell.rjust(w) for cell, w in zip(row, widths)))
    return "\n".join(lines)


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    if args.mesh is not None:
        args.mesh = records.mesh_base(args.mesh)
    old, new = lam_name(args.old), lam_name(args.new)
    base = args.mesh if args.mesh is not None else old[:-len(".lam")]
    try:
        mesh = records.read_xyz(base + ".xyz")
        old_zones, _ = records.read_lam(old, mesh.kel)
        new_zones, _ = records.read_lam(new, mesh.kel)
    except records.RecordError as error:
        hint = "" if args.mesh is not None or os.path.exists(base + ".xyz") else " (--mesh BASE names the mesh)"
        raise ToolError(f"{error}{hint}") from None
    volume = program_volumes(mesh.x, mesh.y, mesh.z, mesh.elements).astype(np.float64)

    rows = [["zone", "old elements", "old volume", "new elements", "new volume"]]
    for zone in range(1, records.ZONES + 1):
        in_old, in_new = old_zones == zone, new_zones == zone
        if not in_old.any() and not in_new.any():
            continue
        rows.append([str(zone), str(int(in_old.sum())), f"{volume[in_old].sum():.6g}",
                     str(int(in_new.sum())), f"{volume[in_new].sum():.6g}"])
    rows.append(["all", str(mesh.kel), f"{volume.sum():.6g}", str(mesh.kel), f"{volume.sum():.6g}"])
    print(f"{mesh.kel} elements of {base}.xyz; old {old}, new {new}")
    print(table("per zone:", rows))

    moved = old_zones != new_zones
    print(f"elements that changed zone: {int(moved.sum())}, volume {volume[moved].sum():.6g}")
    if moved.any():
        pairs = old_zones[moved].astype(np.int64) * 100 + new_zones[moved]
        keys, first = np.unique(pairs, return_inverse=True)
        counts = np.bincount(first)
        sums = np.bincount(first, weights=volume[moved])
        rows = [["from", "to", "elements", "volume"]]
        for key, count, total in zip(keys, counts, sums):
            rows.append([str(key // 100), str(key % 100), str(count), f"{total:.6g}"])
        print(table("moved:", rows))
    return 0
