"""Abaqus .inp files: zones out as one element set per zone, named, with a
solid section of material ZONE<n> each; zones in from the solid sections,
else from sets named ZONE<n>, else from the sets in the order the file
defines them; names that differ only in case are one set."""
import meshio
import numpy as np
import pytest

from format_support import by_position, choosing, export, imported, program_mesh, row

NODES = "".join(f"{n + 1}, {x:g}, {y:g}, {z:g}\n" for n, (x, y, z) in enumerate(row(3)[0]))
ELEMENTS = "".join(f"{e + 1}, " + ", ".join(str(n + 1) for n in cells) + "\n" for e, cells in enumerate(row(3)[1]))


def inp(*blocks: str) -> str:
    """An Abaqus file of the row of three cubes and the given keyword blocks."""
    return "*NODE\n" + NODES + "".join(blocks)


def test_zones_and_names_come_back(work):
    zones, names = [3, 7, 3, 12], {3: "inner", 7: "Outer part"}
    how = export(work / "m.inp", program_mesh(zones), names)
    assert how == "element sets inner, Outer_part, ZONE12 with a solid section each"
    text = (work / "m.inp").read_text()
    assert "*SOLID SECTION, ELSET=Outer_part, MATERIAL=ZONE7\n" in text and "*MATERIAL, NAME=ZONE12\n" in text
    assert by_position(work / "m.inp") == zones
    assert imported(work / "m.inp")[1:] == ({3: "inner", 7: "Outer_part"}, "solid sections of materials ZONE<n>")


ONE, TWO, THREE = (ELEMENTS.splitlines(keepends=True)[k] for k in range(3))


@pytest.mark.parametrize("label, blocks, zones, names, description", [
    # meshio lists a set an *ELEMENT line names after those of *ELSET.
    ("sets in the order the file defines them",
     ["*ELEMENT, TYPE=C3D8, ELSET=B\n" + ONE + TWO, "*ELEMENT, TYPE=C3D8\n" + THREE, "*ELSET, ELSET=A\n3\n"],
     [1, 1, 2], {1: "B", 2: "A"}, "element sets in file order"),
    ("sets named ZONE<n>", ["*ELEMENT, TYPE=C3D8\n" + ELEMENTS, "*ELSET, ELSET=ZONE4\n1, 3\n",
                            "*ELSET, ELSET=zone9\n2\n"], [4, 9, 4], {}, "element sets ZONE<n>"),
    ("names that differ in case", ["*ELEMENT, TYPE=C3D8\n" + ELEMENTS, "*ELSET, ELSET=Left\n1\n",
                                   "*ELSET, ELSET=right\n2\n", "*ELSET, ELSET=LEFT\n3\n"],
     [1, 2, 1], {1: "Left", 2: "right"}, "element sets in file order"),
    ("solid sections over the sets' names", ["*ELEMENT, TYPE=C3D8\n" + ELEMENTS, "*ELSET, ELSET=steel\n1, 2\n",
                                             "*ELSET, ELSET=ZONE2\n3\n",
                                             "*SOLID SECTION, ELSET=steel, MATERIAL=ZONE5\n",
                                             "*SOLID SECTION, ELSET=zone2, MATERIAL=ZONE6\n"],
     [5, 5, 6], {5: "steel", 6: "ZONE2"}, "solid sections of materials ZONE<n>"),
    ("sections of other materials", ["*ELEMENT, TYPE=C3D8\n" + ELEMENTS, "*ELSET, ELSET=steel\n1, 2\n",
                                     "*ELSET, ELSET=glass\n3\n", "*SOLID SECTION, ELSET=steel, MATERIAL=S235\n"],
     [1, 1, 2], {1: "steel", 2: "glass"}, "element sets in file order"),
    ("no sets", ["*ELEMENT, TYPE=C3D8\n" + ELEMENTS], [1, 1, 1], {}, "none in the file: all zone 1"),
])
def test_zones_in(work, label, blocks, zones, names, description):
    (work / "m.inp").write_text(inp(*blocks))
    got, got_names, got_description = imported(work / "m.inp")
    assert ([int(z) for z in got], got_names, got_description) == (zones, names, description)


def test_sets_that_overlap_or_leave_elements_out_are_refused(work):
    points, cells = row(3)
    for sets, message in (({"A": [np.array([0, 1])], "B": [np.array([1, 2])]},
                           "element 2 is in both element sets 'A' and 'B'"),
                          ({"A": [np.array([0])], "B": [np.array([2])]},
                           "1 hexahedra are in none of the element sets A, B (first: element 2); name the sets "
                           "with --sets or the zones with --zones")):
        meshio.write(work / "m.inp", meshio.Mesh(points, [("hexahedron", cells)], cell_sets=sets))
        with pytest.raises(choosing.ZoneError, match=message.replace("(", r"\(").replace(")", r"\)")):
            imported(work / "m.inp")


def test_sets_named_take_the_zones_in_their_order(work):
    points, cells = row(3)
    meshio.write(work / "m.inp", meshio.Mesh(points, [("hexahedron", cells)],
                                             cell_sets={"A": [np.array([0])], "B": [np.array([1, 2])]}))
    assert [int(z) for z in imported(work / "m.inp", sets=["B", "A"])[0]] == [2, 1, 1]
    with pytest.raises(choosing.ZoneError, match=r"has no element set 'C' \(sets present: A, B\)"):
        imported(work / "m.inp", sets=["C"])
