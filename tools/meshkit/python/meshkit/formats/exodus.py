"""Exodus II files (.e, .exo): zones in from element block ids (names from
the block names), out as one element block per zone with id n, named by the
zone's name or ZONE<n>, and the element variables 'zone' and 'volume'.
meshio reads neither the ids nor the names: fillmesh.zones reads them from
the file. The netCDF library underneath can crash on a damaged file, so
these files are read in a process of their own."""
from __future__ import annotations

import numpy as np

from . import Format, register

NAME_LENGTH = 33


def build(points: np.ndarray, cells: np.ndarray, zone: np.ndarray) -> tuple:
    """The meshio mesh: one block per zone, in ascending order (the elements
    zone by zone); finish() then gives the blocks their ids, names and
    variables. And how the zones go."""
    import meshio
    present = np.unique(zone)
    order = np.argsort(zone, kind="stable")
    bounds = np.searchsorted(zone[order], present, side="left").tolist() + [len(zone)]
    blocks = [("hexahedron", cells[order[a:b]]) for a, b in zip(bounds[:-1], bounds[1:])]
    return meshio.Mesh(points, blocks), "element blocks " + ", ".join(f"{k}" for k in present) + \
        " and the element variables 'zone' and 'volume'"


def _text_table(texts: list[str]) -> np.ndarray:
    table = np.zeros((len(texts), NAME_LENGTH), dtype="S1")
    for k, text in enumerate(texts):
        raw = text.encode()[:NAME_LENGTH - 1]
        table[k, :len(raw)] = np.frombuffer(raw, dtype="S1")
    return table


def finish(path: str, zones: np.ndarray, names: dict[int, str], volume: np.ndarray | None) -> None:
    """Block ids equal to the zones, block names, and the element variables
    'zone' and 'volume' (the blocks in ascending zone order, as written):
    meshio numbers the blocks from 0, names none and writes no cell data."""
    import netCDF4
    present = np.unique(zones)
    with netCDF4.Dataset(path, "a") as nc:
        ids = nc.variables["eb_prop1"]
        ids[:] = present.astype(np.int32)
        ids.setncattr("name", "ID")
        if "len_name" not in nc.dimensions:
            nc.createDimension("len_name", NAME_LENGTH)
        block_names = nc.createVariable("eb_names", "S1", ("num_el_blk", "len_name"))
        block_names.set_auto_mask(False)
        block_names[:] = _text_table([names.get(int(k), f"ZONE{int(k)}") for k in present])
        variables = [("zone", None)] + ([("volume", volume)] if volume is not None else [])
        nc.createDimension("num_elem_var", len(variables))
        var_names = nc.createVariable("name_elem_var", "S1", ("num_elem_var", "len_name"))
        var_names.set_auto_mask(False)
        var_names[:] = _text_table([name for name, _ in variables])
        table = nc.createVariable("elem_var_tab", "i4", ("num_el_blk", "num_elem_var"))
        table[:] = np.ones((len(present), len(variables)), dtype=np.int32)
        order = np.argsort(zones, kind="stable")
        bounds = np.searchsorted(zones[order], present).tolist() + [len(zones)]
        for v, (name, values) in enumerate(variables, start=1):
            for b, zone in enumerate(present, start=1):
                data = nc.createVariable(f"vals_elem_var{v}eb{b}", "f8", ("time_step", f"num_el_in_blk{b}"))
                if values is None:
                    data[0, :] = float(zone)
                else:
                    data[0, :] = values[order[bounds[b - 1]:bounds[b]]]


def write(path: str, given) -> str:
    """An export's file: meshio's blocks, then their ids, names and variables."""
    out, how = build(given.points(), given.cells(), given.codes())
    given.write_meshio(path, out)
    finish(path, given.codes(), given.names, given.volume())
    return how


register(Format("exodus", (".e", ".exo", ".ex2"), "exodus", True,
                zones_in="element block ids, named by the block names",
                zones_out="element blocks, named; element variables zone, volume", write=write, in_a_child=True,
                volumes=True))
