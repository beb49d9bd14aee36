"""Gmsh .msh files: zones out as physical groups (2.2 by meshio with the cell
data 'zone' and 'volume', 4.1 by Gmsh itself), named; zones in from the
physical groups, named by $PhysicalNames; a volume in two groups."""
import meshio
import numpy as np
import pytest

from format_support import by_position, choosing, export, formats, imported, program_mesh, row

ZONES = [5, 1, 20, 11, 5]
NAMES = {5: "inner", 20: "outer"}


@pytest.mark.parametrize("name, fmt, ascii", [("m.msh", None, False), ("m.msh", None, True),
                                              ("m41.msh", "gmsh", False), ("m41.msh", "gmsh", True)])
def test_zones_and_names_come_back(work, name, fmt, ascii):
    how = export(work / name, program_mesh(ZONES), NAMES, fmt, ascii)
    assert how == ("Gmsh physical groups, named" if fmt else "Gmsh physical groups, named, and cell data 'zone'")
    assert (work / name).read_bytes().isascii() == ascii
    assert by_position(work / name) == ZONES
    assert imported(work / name)[1:] == (NAMES, "Gmsh physical groups")


def test_a_2_2_file_carries_the_volumes_and_names_every_zone(work):
    export(work / "m.msh", program_mesh([2, 1]), {2: "two"})
    back = meshio.read(work / "m.msh")
    assert list(back.cell_data["volume"][0]) == [1.0, 1.0]
    assert list(back.cell_data["zone"][0]) == [2, 1]
    assert {name: list(v) for name, v in back.field_data.items()} == {"ZONE1": [1, 3], "two": [2, 3]}


def test_names_two_zones_share_give_way(work):
    export(work / "m.msh", program_mesh([1, 2]), {1: "same", 2: "SAME"})
    assert set(meshio.read(work / "m.msh").field_data) == {"ZONE1", "ZONE2"}


def test_only_the_volumes_physical_names_name_zones(work):
    points, cells = row(2)
    meshio.write(work / "cap.msh", meshio.Mesh(points, [("hexahedron", cells), ("quad", cells[:1, :4])],
                                               cell_data={"gmsh:physical": [np.array([1, 2]), np.array([1])],
                                                          "gmsh:geometrical": [np.array([1, 1]), np.array([2])]},
                                               field_data={"solid": np.array([1, 3]), "face": np.array([1, 2])}),
                 file_format="gmsh22")
    assert imported(work / "cap.msh")[1] == {1: "solid"}


def two_cubes(version: str) -> str:
    """A Gmsh file of two cubes in a row, volumes 1 and 2, volume 1 in both
    physical groups 'solid' (1) and 'all' (2), volume 2 in 'all' alone."""
    points, cells = row(2)
    nodes = [" ".join(str(n + 1) for n in cell) for cell in cells]
    coordinates = [" ".join(f"{v:g}" for v in p) for p in points]
    head = '$MeshFormat\n{} 0 8\n$EndMeshFormat\n$PhysicalNames\n2\n3 1 "solid"\n3 2 "all"\n$EndPhysicalNames\n'
    if version == "2.2":
        return (head.format("2.2") + "$Nodes\n12\n" + "".join(f"{n + 1} {c}\n" for n, c in enumerate(coordinates))
                + "$EndNodes\n$Elements\n3\n" + f"1 5 2 1 1 {nodes[0]}\n2 5 2 2 1 {nodes[0]}\n3 5 2 2 2 {nodes[1]}\n"
                + "$EndElements\n")
    return (head.format("4.1") + "$Entities\n0 0 0 2\n1 0 0 0 1 1 1 2 1 2 0\n2 1 0 0 2 1 1 1 2 0\n$EndEntities\n"
            + "$Nodes\n1 12 1 12\n3 1 0 12\n" + "".join(f"{n + 1}\n" for n in range(12))
            + "".join(f"{c}\n" for c in coordinates) + "$EndNodes\n"
            + f"$Elements\n2 2 1 2\n3 1 5 1\n1 {nodes[0]}\n3 2 5 1\n2 {nodes[1]}\n$EndElements\n")


@pytest.fixture
def two_groups(work):
    for version in ("2.2", "4.1"):
        (work / f"two{version.replace('.', '')}.msh").write_text(two_cubes(version))
    return work


def test_a_4_1_volume_in_two_groups_is_found_in_the_file(two_groups):
    path = str(two_groups / "two41.msh")
    assert choosing.findings(path, "gmsh", meshio.read(path)) == {"volume groups": {1: [1, 2]}}
    with pytest.raises(choosing.ZoneError, match=r"1 hexahedra \(first: element 1\) are in both physical groups "
                                                 r"1 \(solid\) and 2 \(all\), which would be zones 1 and 2"):
        imported(path)
    codes, names, _ = imported(path, mapping={"solid": 3, "all": 3})
    assert list(codes) == [3, 3] and names == {3: "solid+all"}


def test_a_2_2_file_lists_such_a_volume_once_per_group(two_groups):
    path = str(two_groups / "two22.msh")
    assert choosing.findings(path, "gmsh", meshio.read(path)) == {"volume groups": {}}
    codes, _, _ = imported(path)
    assert sorted(codes) == [1, 2, 2]


def test_the_extension_means_gmsh_first_and_an_export_writes_2_2():
    assert formats.from_extension("a.MSH") == ("gmsh", "ansys")
    assert formats.for_export("a.msh", None) == "gmsh22"
    assert formats.for_export("a.msh", "gmsh") == "gmsh"
