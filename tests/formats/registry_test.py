"""The registry of formats: what an extension means, which formats an export
writes, and the refusals of names and extensions it does not know."""
import pytest

from format_support import formats


def test_each_extension_leads_to_its_formats_the_first_registered_first():
    for name, fmt in formats.FORMATS.items():
        for extension in fmt.extensions:
            found = formats.from_extension("mesh" + extension.upper())
            assert (name in found) == fmt.picked, (name, extension, found)
    assert formats.from_extension("m.vol.gz") == ("netgen",)
    assert formats.from_extension(".msh") == ()


def test_an_export_writes_the_formats_that_keep_the_zones():
    assert formats.written() == ("gmsh22", "gmsh", "abaqus", "exodus", "vtu", "vtk", "xdmf", "medit", "nastran")
    assert all(formats.FORMATS[name].hexahedra for name in formats.written())


@pytest.mark.parametrize("call, message", [
    (lambda: formats.candidates("m.msh", "nope"), "m.msh: unknown format 'nope' (formats: abaqus, ansys, "),
    (lambda: formats.candidates("m.txt", None), "m.txt: cannot tell the format from the extension (--format NAME)"),
    (lambda: formats.for_export("m.stl", None), "m.stl: the stl format cannot hold hexahedra; nothing written"),
    (lambda: formats.for_export("m.su2", None), "m.su2: meshkit does not write the su2 format, which would lose "
                                                "the zones (formats written: gmsh22, gmsh, abaqus, "),
])
def test_refusals(call, message):
    with pytest.raises(formats.ToolError) as raised:
        call()
    assert str(raised.value).startswith(message)
