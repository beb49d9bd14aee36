"""The body of the demo: a cylinder of radius 2 along z from 0 to 12, meshed by
Gmsh in hexahedra (the disk recombined into quadrilaterals, then extruded in
layers) and cut along z into four zones, each its own physical volume:

    zone 1  z  0 ..  3   "inlet"
    zone 2  z  3 ..  5   "collar"
    zone 3  z  5 ..  9   "body"
    zone 4  z  9 .. 12   "outlet"

Usage: /usr/bin/python3 tools/demo_body.py FILE.msh --size H --layers-per-unit N
"""
import argparse
import sys

import gmsh

RADIUS = 2.0
SECTIONS = [(0.0, 3.0, "inlet"), (3.0, 5.0, "collar"), (5.0, 9.0, "body"), (9.0, 12.0, "outlet")]


def build(path: str, size: float, layers_per_unit: float, version: str) -> None:
    gmsh.initialize(["-noenv"], readConfigFiles=False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.model.add("cylinder")
        geo = gmsh.model.geo
        centre = geo.addPoint(0, 0, 0, size)
        rim = [geo.addPoint(RADIUS * c, RADIUS * s, 0, size)
               for c, s in ((1, 0), (0, 1), (-1, 0), (0, -1))]
        arcs = [geo.addCircleArc(rim[i], centre, rim[(i + 1) % 4]) for i in range(4)]
        disk = geo.addPlaneSurface([geo.addCurveLoop(arcs)])
        geo.mesh.setRecombine(2, disk)
        bottom = disk
        volumes = []
        lateral = []
        for low, high, _ in SECTIONS:
            layers = max(1, round((high - low) * layers_per_unit))
            out = geo.extrude([(2, bottom)], 0, 0, high - low, numElements=[layers], recombine=True)
            bottom = out[0][1]
            volumes.append(out[1][1])
            lateral.extend(tag for dim, tag in out[2:] if dim == 2)
        geo.synchronize()
        # The outer surface too, so that the file carries surface quadrilaterals.
        gmsh.model.addPhysicalGroup(2, [disk, bottom] + lateral, 100)
        gmsh.model.setPhysicalName(2, 100, "wall")
        for zone, (volume, (_, _, name)) in enumerate(zip(volumes, SECTIONS), start=1):
            gmsh.model.addPhysicalGroup(3, [volume], zone)
            gmsh.model.setPhysicalName(3, zone, name)
        # Gmsh 4.8 crashes with the frontal-Delaunay-for-quads algorithm on a
        # recombined surface; Frontal-Delaunay with the Blossom recombination works.
        gmsh.option.setNumber("Mesh.Algorithm", 6)
        gmsh.option.setNumber("Mesh.RecombinationAlgorithm", 2)
        gmsh.option.setNumber("Mesh.MshFileVersion", float(version))
        gmsh.model.mesh.generate(3)
        gmsh.write(path)
    finally:
        gmsh.finalize()


def main(argv):
    p = argparse.ArgumentParser(description="Meshes the demo's cylinder with Gmsh.")
    p.add_argument("file")
    p.add_argument("--size", type=float, required=True, help="element size across the disk")
    p.add_argument("--layers-per-unit", type=float, required=True, help="element layers per unit of z")
    p.add_argument("--msh-version", default="4.1", choices=["2.2", "4.1"])
    args = p.parse_args(argv[1:])
    build(args.file, args.size, args.layers_per_unit, args.msh_version)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
