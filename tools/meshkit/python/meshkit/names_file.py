"""The names of a mesh's zones, kept beside BASE.xyz and BASE.lam in
BASE.names (fill does not read it): one record of UTF-8 text, a line
"n<TAB>name" per named zone. Zones without a name are ZONE<n>."""
from __future__ import annotations

import os

import numpy as np

from . import record_files


def path_of(base: str) -> str:
    return base + ".names"


def file_records(names: dict[int, str]) -> list:
    """The records of BASE.names for these names (none: an empty record)."""
    text = "".join(f"{zone}\t{' '.join(name.split())}\n" for zone, name in sorted(names.items()) if name)
    return [np.frombuffer(text.encode(), dtype=np.uint8)]


def read(base: str) -> dict[int, str]:
    """The names kept beside BASE; none when there is no BASE.names or it
    cannot be read (names are a help, never a reason to stop)."""
    path = path_of(base)
    if not os.path.isfile(path):
        return {}
    try:
        (record,) = record_files.read_records(path, 1)
        text = record.tobytes().decode("utf-8")
    except (record_files.RecordError, UnicodeDecodeError, ValueError):
        return {}
    names = {}
    for line in text.splitlines():
        zone, _, name = line.partition("\t")
        if zone.isdigit() and 1 <= int(zone) <= record_files.ZONES and name:
            names[int(zone)] = name
    return names


def label(zone: int, names: dict[int, str]) -> str:
    """A zone's name, or ZONE<n>."""
    return names.get(int(zone), f"ZONE{int(zone)}")


def distinct(zones, names: dict[int, str]) -> dict[int, str]:
    """The names of these zones where no other of them has the same name
    (case aside, as some formats compare names), for formats that find a
    zone by its name."""
    count: dict[str, int] = {}
    for zone in zones:
        if int(zone) in names:
            key = names[int(zone)].upper()
            count[key] = count.get(key, 0) + 1
    return {int(z): names[int(z)] for z in zones if int(z) in names and count[names[int(z)].upper()] == 1}
