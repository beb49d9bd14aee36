"""The Python package fillmesh against the command line: every function's
result against what fill and meshkit give for the same files, bit for bit, on
box meshes the tests make with meshkit box; fill's failures as FillError with
their numbers; bad arrays as ValueError, never a crash; threads.

Run by CTest: /usr/bin/python3 -m pytest tests/fillmesh_test.py with FILL_BIN
the build's bin folder, PYTHONPATH the build's python folder and FILL_SOURCE
the source tree.
"""
import concurrent.futures
import json
import os
import re
import stat
import subprocess
import sys

import numpy as np
import pytest

import fillmesh

BIN = os.environ["FILL_BIN"]
SOURCE = os.environ["FILL_SOURCE"]
sys.path.insert(0, os.path.join(SOURCE, "tools", "meshkit", "python"))
from meshkit import record_files as records  # noqa: E402  meshkit's own codec of the record files, an independent reader

# meshkit's package writes through the build's file writer.
os.environ.setdefault("MESHKIT_FILES_LIBRARY",
                      os.path.join(os.path.dirname(BIN), "lib", "libmeshkitfiles.so"))

BOXES = ("&MESH KZON=2\n XMIN=-1,-1 XMAX=2,2 YMIN=-1,-1 YMAX=2,2 ZMIN=-1,0.5 ZMAX=0.5,2\n"
         " DX=2*0.1 DY=2*0.1 DZ=2*0.15 /\n")


def meshkit(*args, cwd, status=0):
    run = subprocess.run([os.path.join(BIN, "meshkit"), *args], cwd=cwd, capture_output=True, timeout=300,
                         stdin=subprocess.DEVNULL)
    assert run.returncode == status, run.stderr
    return run


def run_fill(cwd, prototype="proto", target="target"):
    run = subprocess.run([os.path.join(BIN, "fill")], cwd=cwd, input=f"{prototype}\n{target}\n\n".encode(),
                         capture_output=True, timeout=300)
    return run


@pytest.fixture(scope="module")
def pair(tmp_path_factory):
    """A jittered prototype of three zones and a target sticking out of it in x,
    with fill's boxes in a.txt; the target larger than one stretch of work."""
    work = tmp_path_factory.mktemp("pair")
    meshkit("box", "proto", "--cells", "12", "10", "8", "--zones", "slab-z:3", "--jitter", "0.2", cwd=work)
    meshkit("box", "target", "--cells", "20", "18", "14", "--size", "-0.05", "1.05", "0", "1", "0", "1",
            "--jitter", "0.3", "--seed", "3", cwd=work)
    (work / "a.txt").write_text(BOXES)
    return work


def load(work, base):
    return fillmesh.read_mesh(str(work / base))


def test_read_mesh_is_what_the_files_hold(pair):
    for base in ("proto", "target"):
        mesh = load(pair, base)
        held = records.read_mesh(str(pair / base))
        assert mesh.points.dtype == np.float32 and mesh.hexes.dtype == np.int32 and mesh.zones.dtype == np.int16
        np.testing.assert_array_equal(mesh.points, np.stack([held.x, held.y, held.z], axis=1))
        np.testing.assert_array_equal(mesh.hexes, np.asarray(held.elements).reshape(-1, 8))
        np.testing.assert_array_equal(mesh.zones, np.asarray(held.zones))
        np.testing.assert_array_equal(mesh.zone_values, np.asarray(held.zone_values))


def test_write_mesh_writes_what_meshkit_import_writes(pair, tmp_path):
    mesh = load(pair, "proto")
    fillmesh.write_mesh(str(tmp_path / "mine"), mesh)
    again = fillmesh.read_mesh(str(tmp_path / "mine"))
    for name in ("points", "hexes", "zones", "zone_values"):
        np.testing.assert_array_equal(getattr(again, name), getattr(mesh, name))
    # meshkit import of the same mesh through meshio writes the same bytes.
    fillmesh.to_meshio(mesh).write(str(tmp_path / "m.vtu"))
    meshkit("import", "m.vtu", "theirs", "--zones", "zone", cwd=tmp_path)
    mine = fillmesh.read_mesh(str(tmp_path / "theirs"))
    np.testing.assert_array_equal(mine.points, mesh.points)
    np.testing.assert_array_equal(mine.hexes, mesh.hexes)
    np.testing.assert_array_equal(mine.zones, mesh.zones)
    assert (tmp_path / "mine.xyz").read_bytes() == (tmp_path / "theirs.xyz").read_bytes()


def test_write_mesh_replaces_whole_or_not_at_all(pair, tmp_path):
    mesh = load(pair, "proto")
    base = tmp_path / "m"
    fillmesh.write_mesh(str(base), mesh)
    os.chmod(tmp_path / "m.xyz", 0o640)
    before = (tmp_path / "m.xyz").read_bytes()
    # The LAM name is a folder: neither file is replaced.
    (tmp_path / "m.lam").unlink()
    (tmp_path / "m.lam").mkdir()
    smaller = fillmesh.Mesh(mesh.points, mesh.hexes[:3], mesh.zones[:3], mesh.zone_values)
    with pytest.raises(fillmesh.FillError) as caught:
        fillmesh.write_mesh(str(base), smaller)
    assert "m.lam" in str(caught.value)
    assert (tmp_path / "m.xyz").read_bytes() == before
    (tmp_path / "m.lam").rmdir()
    fillmesh.write_mesh(str(base), smaller)
    assert stat.S_IMODE(os.stat(tmp_path / "m.xyz").st_mode) == 0o640
    assert fillmesh.read_mesh(str(base)).hexes.shape == (3, 8)
    # Without zones: zone 1 everywhere, no LAM file of the old mesh left beside.
    fillmesh.write_mesh(str(base), fillmesh.Mesh(mesh.points, mesh.hexes[:5]))
    again = fillmesh.read_mesh(str(base))
    assert again.zones.tolist() == [1] * 5 and again.zone_values.tolist() == [0.0] * 20


def test_volumes_are_meshkits_bit_for_bit(pair):
    for base in ("proto", "target"):
        mesh = load(pair, base)
        with open(pair / f"{base}.xyz", "rb") as xyz:
            run = subprocess.run([os.path.join(BIN, "meshkit"), "volumes", "--xyz"], stdin=xyz,
                                 capture_output=True, timeout=120, check=True)
        expected = np.frombuffer(run.stdout, dtype="<f4")
        for points in (mesh.points, mesh.points.astype(np.float64)):
            got = fillmesh.volumes(points, mesh.hexes)
            assert got.dtype == np.float32
            assert got.tobytes() == expected.tobytes()


def twisted_mesh(work):
    """A jittered box with a few of its elements made twisted (two top
    corners exchanged), pinched (a top corner onto a bottom one) and
    turned inside out, beside sound ones: the cases of import's shape test."""
    meshkit("box", "shapes", "--cells", "9", "8", "7", "--jitter", "0.3", "--seed", "5", cwd=work)
    mesh = load(work, "shapes")
    points, hexes = mesh.points.copy(), mesh.hexes
    for e in (3, 100, 250):  # twisted: two top corners exchanged
        a, b = hexes[e, 4], hexes[e, 6]
        points[[a, b]] = points[[b, a]]
    points[hexes[400, 5]] = points[hexes[400, 1]]  # pinched: an edge of length zero
    fillmesh.write_mesh(str(work / "shapes"), fillmesh.Mesh(points, hexes, mesh.zones, mesh.zone_values))
    return load(work, "shapes")


def test_twisted_is_meshkit_volumes_twisted(tmp_path):
    mesh = twisted_mesh(tmp_path)
    with open(tmp_path / "shapes.xyz", "rb") as xyz:
        run = subprocess.run([os.path.join(BIN, "meshkit"), "volumes", "--xyz", "--twisted"], stdin=xyz,
                             capture_output=True, timeout=120, check=True)
    kel = len(mesh.hexes)
    expected = np.frombuffer(run.stdout[4 * kel:], dtype=np.uint8) != 0
    assert expected.sum() >= 4
    for points in (mesh.points, mesh.points.astype(np.float64), np.asfortranarray(mesh.points)):
        got = fillmesh.twisted(points, mesh.hexes)
        assert got.dtype == np.bool_ and got.shape == (kel,)
        np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("base", ["proto", "target", "shapes"])
def test_export_arrays_are_meshkit_volumes_export(pair, tmp_path, base):
    if base == "shapes":
        twisted_mesh(tmp_path)
        where = tmp_path
    else:
        where = pair
    with open(where / f"{base}.xyz", "rb") as xyz:
        run = subprocess.run([os.path.join(BIN, "meshkit"), "volumes", "--xyz", "--export"], stdin=xyz,
                             stdout=subprocess.PIPE, timeout=120, check=True)
    nz, kel = np.frombuffer(run.stdout[:16], dtype="<i8")
    raw = run.stdout[16:]
    for source in (str(where / f"{base}.xyz"), (where / f"{base}.xyz").read_bytes()):
        points, volumes, cells = fillmesh.export_arrays(source)
        assert (points.shape, volumes.shape, cells.shape) == ((nz, 3), (kel,), (kel, 8))
        assert (points.dtype, volumes.dtype, cells.dtype) == (np.float64, np.float64, np.int32)
        assert points.tobytes() + volumes.tobytes() + cells.tobytes() == raw


# XYZ files export refuses: the command fails, the module raises ValueError.
EXPORT_FAULTS = [
    (b"", "not an XYZ file"),
    (b"garbage", "not an XYZ file"),
    ("cut", "short or broken"),
    ("node", "outside the nodes"),
]


@pytest.mark.parametrize("content,expected", EXPORT_FAULTS)
def test_export_arrays_refuse_what_export_refuses(pair, tmp_path, content, expected):
    whole = (pair / "proto.xyz").read_bytes()
    if content == "cut":
        content = whole[:len(whole) // 2]
    elif content == "node":
        # The first node number of the elements, out of range.
        held = records.read_mesh(str(pair / "proto"))
        held.elements[0, 0] = 10**6
        records.write_mesh(str(tmp_path / "node"), held)
        content = (tmp_path / "node.xyz").read_bytes()
    run = subprocess.run([os.path.join(BIN, "meshkit"), "volumes", "--xyz", "--export"], input=content,
                         capture_output=True, timeout=120)
    assert run.returncode != 0 and expected in run.stderr.decode()
    with pytest.raises(ValueError, match=expected):
        fillmesh.export_arrays(content)


def test_centroids_are_fills_sums(pair):
    mesh = load(pair, "target")
    got = fillmesh.centroids(mesh.points, mesh.hexes)
    # Summed in double in node order, rounded to single once, times 1/8 in single.
    sums = np.zeros((len(mesh.hexes), 3))
    for m in range(8):
        sums = sums + mesh.points[mesh.hexes[:, m]].astype(np.float64)
    expected = sums.astype(np.float32) * np.float32(0.125)
    assert got.tobytes() == expected.tobytes()


def test_read_boxes_is_meshkit_boxes(pair):
    boxes = fillmesh.read_boxes(str(pair / "a.txt"))
    assert boxes.shape == (2, 9) and boxes.dtype == np.float32
    expected = np.array([[-1, 2, -1, 2, -1, 0.5, 0.1, 0.1, 0.15], [-1, 2, -1, 2, 0.5, 2, 0.1, 0.1, 0.15]],
                        dtype=np.float32)
    np.testing.assert_array_equal(boxes, expected)


def printed_counts(stdout):
    text = stdout.decode().replace("\r", "")
    kzz = [int(n) for n in re.findall(r"kzz1=\s*(-?\d+)", text)]
    replace = int(re.search(r"Replace=\s*(\d+)", text).group(1))
    found = re.search(r"Not defined=\s*(\d+) Vunds=\s*(\S+)", text)
    return kzz, replace, int(found.group(1)), float(found.group(2))


def test_box_rule_is_a_fill_run(pair, tmp_path):
    for name in ("proto.xyz", "proto.lam", "target.xyz", "target.lam", "a.txt"):
        (tmp_path / name).write_bytes((pair / name).read_bytes())
    proto, target = load(tmp_path, "proto"), load(tmp_path, "target")
    result = fillmesh.box_rule(proto, target, fillmesh.read_boxes(str(tmp_path / "a.txt")))
    run = run_fill(tmp_path)
    assert run.returncode == 0, run.stderr
    kzz, replace, not_defined, vunds = printed_counts(run.stdout)
    written = fillmesh.read_mesh(str(tmp_path / "target"))
    assert result["zones"].tobytes() == written.zones.tobytes()
    assert (result["kzz"], result["replace"], result["not_defined"]) == (kzz, replace, not_defined)
    assert abs(result["vunds"] - vunds) <= 5e-7 * abs(vunds)
    assert replace > 0 and not_defined > 0 and 0 < min(kzz)


@pytest.mark.parametrize("rule,outside", [("contain", "undefined"), ("contain", "nearest"),
                                          ("nearest", "undefined")])
def test_transfer_is_meshkit_transfer(pair, tmp_path, rule, outside):
    for name in ("proto.xyz", "proto.lam", "target.xyz", "target.lam"):
        (tmp_path / name).write_bytes((pair / name).read_bytes())
    proto, target = load(tmp_path, "proto"), load(tmp_path, "target")
    result = fillmesh.transfer(proto, target, rule=rule, outside=outside)
    run = meshkit("transfer", "proto", "target", "--rule", rule, "--outside", outside, cwd=tmp_path)
    assert result["zones"].tobytes() == fillmesh.read_mesh(str(tmp_path / "target")).zones.tobytes()
    text = run.stdout.decode()
    assert f"replace {result['replace']}\n" in text
    assert f"not defined {result['not_defined']}," in text


def test_locate_gives_the_holders_transfer_uses(pair):
    proto, target = load(pair, "proto"), load(pair, "target")
    where = fillmesh.locate(proto, fillmesh.centroids(target.points, target.hexes))
    assert where.dtype == np.int32 and where.min() == -1 and where.max() < len(proto.hexes)
    zones = np.where(where >= 0, proto.zones[np.maximum(where, 0)], 11)
    np.testing.assert_array_equal(zones, fillmesh.transfer(proto, target)["zones"])
    # Each prototype centroid lies in its own element.
    own = fillmesh.locate(proto, fillmesh.centroids(proto.points, proto.hexes))
    np.testing.assert_array_equal(own, np.arange(len(proto.hexes)))
    assert fillmesh.locate(proto, np.array([[np.nan, 0.5, 0.5], [9.0, 9.0, 9.0]])).tolist() == [-1, -1]


@pytest.mark.parametrize("by", ["centroid", "overlap"])
def test_audit_is_meshkit_audit_json(pair, tmp_path, by):
    for name in ("proto.xyz", "proto.lam", "target.xyz", "target.lam", "a.txt"):
        (tmp_path / name).write_bytes((pair / name).read_bytes())
    assert run_fill(tmp_path).returncode == 0
    meshkit("audit", "proto", "target", "--by", by, "--json", "audit.json", cwd=tmp_path)
    expected = json.loads((tmp_path / "audit.json").read_text())
    del expected["prototype"], expected["target"]
    got = fillmesh.audit(load(tmp_path, "proto"), load(tmp_path, "target"), by=by)
    assert got == expected
    assert got["by"] == by and got["misplaced_cells"] and got["zones"]
    with pytest.raises(ValueError):
        fillmesh.audit(load(tmp_path, "proto"), load(tmp_path, "target"), by="volume")


# Faults fill reports, with the number fill gives them: each file written in
# place of a good one, then fill's own report on it.
FILE_FAULTS = [
    ("a.txt", b"&MESH KZON=2 NOSUCH=1 /\n", "boxes", 6511),
    ("a.txt", b"&MESH KZON=21 /\n", "boxes", 6806),
    ("a.txt", b"&MESH KZON=2\n", "boxes", 6501),
    ("proto.xyz", b"\x4b\x02\x01\x00\x02\x82", "mesh", 6508),
    ("proto.xyz", records.frame_file([np.array([8, 1, 0, 0, 0, 0, 0, 0, 0, 0], "<i4"), *[np.zeros(8, "<f4")] * 3,
                                      np.arange(1, 9, dtype="<i4"), b""]).tobytes(), "mesh", 6530),
    ("proto.lam", records.frame_file([np.full(12 * 10 * 8, 20, "<i2"), np.zeros(20, "<f4")]).tobytes(),
     "mesh", 6531),
]


@pytest.mark.parametrize("name,content,reader,code", FILE_FAULTS)
def test_fill_failures_are_fillerror_with_fills_number(pair, tmp_path, name, content, reader, code):
    for f in ("proto.xyz", "proto.lam", "target.xyz", "target.lam", "a.txt"):
        (tmp_path / f).write_bytes((pair / f).read_bytes())
    (tmp_path / name).write_bytes(content)
    run = run_fill(tmp_path)
    assert run.returncode != 0
    assert re.search(rb"error [A-Z]%d" % code, run.stdout + run.stderr), run.stdout + run.stderr
    with pytest.raises(fillmesh.FillError) as caught:
        if reader == "boxes":
            fillmesh.read_boxes(str(tmp_path / name))
        else:
            fillmesh.read_mesh(str(tmp_path / "proto"))
    assert caught.value.code == code
    assert str(caught.value).startswith(f"run-time error F{code}") and "\n" not in str(caught.value)


def test_a_missing_file_is_fillerror_without_a_number(tmp_path):
    with pytest.raises(fillmesh.FillError) as caught:
        fillmesh.read_mesh(str(tmp_path / "none"))
    assert caught.value.code == 0 and "none.xyz" in str(caught.value)
    assert not (tmp_path / "none.xyz").exists()


CUBE = np.array([[0, 0, 0], [0, 1, 0], [1, 1, 0], [1, 0, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]],
                dtype=np.float32)
ONE = np.arange(8, dtype=np.int32).reshape(1, 8)

# Arrays of the wrong shape or type: a ValueError naming what was expected.
BAD_ARRAYS = [
    (CUBE.astype(np.int32), ONE, "float32 or float64"),
    (CUBE[:, :2], ONE, "(n, 3)"),
    (CUBE.reshape(-1), ONE, "(n, 3)"),
    (CUBE.astype(np.float16), ONE, "float32 or float64"),
    (CUBE, ONE.astype(np.float64), "(m, 8) array of integers"),
    (CUBE, ONE[:, :6], "(m, 8)"),
    (CUBE, ONE + 1, "node numbers from 0 to 7"),
    (CUBE, ONE - 1, "node numbers from 0 to 7"),
    (CUBE, np.full((1, 8), 2**40), "node numbers from 0 to 7"),
    ("points", ONE, "(n, 3)"),
    (CUBE, None, "(m, 8)"),
]


@pytest.mark.parametrize("points,hexes,expected", BAD_ARRAYS)
@pytest.mark.parametrize("function", [fillmesh.volumes, fillmesh.twisted, fillmesh.centroids])
def test_bad_arrays_are_valueerror(function, points, hexes, expected):
    with pytest.raises(ValueError, match=re.escape(expected)):
        function(points, hexes)


def test_bad_zones_and_boxes_are_valueerror():
    mesh = fillmesh.Mesh(CUBE, ONE, np.array([1], dtype=np.int16))
    for zones in (np.array([0]), np.array([21]), np.array([1, 1]), np.array([1.0])):
        with pytest.raises(ValueError, match="zone"):
            fillmesh.transfer(fillmesh.Mesh(CUBE, ONE, zones), mesh)
    for boxes in (np.zeros((2, 8), np.float32), np.zeros((21, 9), np.float32), np.zeros((1, 9), np.int32)):
        with pytest.raises(ValueError, match=r"\(k, 9\)"):
            fillmesh.box_rule(mesh, mesh, boxes)
    with pytest.raises(ValueError, match="rule"):
        fillmesh.transfer(mesh, mesh, rule="overlap")
    with pytest.raises(ValueError, match="target needs zones"):
        fillmesh.audit(mesh, fillmesh.Mesh(CUBE, ONE))


def test_awkward_arrays_give_the_same_answers(pair):
    mesh = load(pair, "target")
    expected = fillmesh.volumes(mesh.points, mesh.hexes)
    fortran = np.asfortranarray(mesh.points)
    strided = np.repeat(mesh.points, 2, axis=0)[::2]
    frozen = mesh.points.copy()
    frozen.setflags(write=False)
    hexes64 = mesh.hexes.astype(np.int64)
    unsigned = mesh.hexes.astype(np.uint32)
    for points, hexes in ((fortran, mesh.hexes), (strided, mesh.hexes), (frozen, hexes64),
                          (mesh.points, unsigned), (mesh.points, np.asfortranarray(mesh.hexes))):
        assert fillmesh.volumes(points, hexes).tobytes() == expected.tobytes()


def test_nan_and_empty_meshes_do_not_crash():
    nan = CUBE.copy()
    nan[3, 0] = np.nan
    assert np.isnan(fillmesh.volumes(nan, ONE)[0])
    assert np.isnan(fillmesh.centroids(nan, ONE)[0, 0])
    with pytest.raises(ValueError, match="not a finite number"):
        fillmesh.transfer(fillmesh.Mesh(nan, ONE, np.array([1])), fillmesh.Mesh(CUBE, ONE))
    huge = CUBE.astype(np.float64) * 1e300
    assert fillmesh.volumes(huge, ONE).shape == (1,)
    with pytest.raises(ValueError, match="not a finite number"):
        fillmesh.locate(fillmesh.Mesh(huge, ONE), CUBE)
    empty_points, empty_hexes = np.zeros((0, 3), np.float32), np.zeros((0, 8), np.int32)
    assert fillmesh.volumes(empty_points, empty_hexes).shape == (0,)
    assert fillmesh.centroids(empty_points, empty_hexes).shape == (0, 3)
    assert fillmesh.volumes(CUBE, empty_hexes).shape == (0,)
    empty = fillmesh.Mesh(empty_points, empty_hexes, np.zeros(0, np.int16))
    cube = fillmesh.Mesh(CUBE, ONE, np.array([4], np.int16))
    assert fillmesh.locate(empty, CUBE).tolist() == [-1] * 8
    assert fillmesh.transfer(empty, cube)["zones"].tolist() == [11]
    assert fillmesh.transfer(empty, cube, rule="nearest")["zones"].tolist() == [11]
    assert fillmesh.transfer(cube, empty)["zones"].shape == (0,)
    assert fillmesh.box_rule(cube, empty, np.zeros((1, 9), np.float32))["zones"].shape == (0,)
    assert fillmesh.audit(cube, empty)["cells"] == 0


def test_results_do_not_depend_on_threads(pair):
    proto, target = load(pair, "proto"), load(pair, "target")
    boxes = fillmesh.read_boxes(str(pair / "a.txt"))

    def everything():
        return (fillmesh.volumes(target.points, target.hexes).tobytes(),
                fillmesh.centroids(target.points, target.hexes).tobytes(),
                fillmesh.box_rule(proto, target, boxes)["zones"].tobytes(),
                fillmesh.transfer(proto, target)["zones"].tobytes(),
                json.dumps(fillmesh.audit(proto, fillmesh.Mesh(target.points, target.hexes, target.zones))))

    answers = []
    try:
        for threads in (1, 2, 4):
            fillmesh.set_threads(threads)
            answers.append(everything())
    finally:
        fillmesh.set_threads(0)
    assert all(a == answers[0] for a in answers)
    # Python threads at once: the same answers.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for answer in pool.map(lambda _: everything(), range(8)):
            assert answer == answers[0]


def test_traps_stay_off_in_the_interpreter():
    with np.errstate(all="ignore"):
        fillmesh.volumes(CUBE, ONE)
        assert np.isinf(np.float64(1.0) / np.float64(0.0))
        assert np.isnan(np.float64(0.0) / np.float64(0.0))


def test_meshio_round_trip_keeps_the_node_order(pair):
    meshio = pytest.importorskip("meshio")
    mesh = load(pair, "proto")
    there = fillmesh.to_meshio(mesh)
    assert isinstance(there, meshio.Mesh)
    back = fillmesh.from_meshio(there)
    np.testing.assert_array_equal(back.hexes, mesh.hexes)
    np.testing.assert_array_equal(back.zones, mesh.zones)
    # VTK's volumes of the meshio cells are positive where fill's are.
    assert (fillmesh.volumes(back.points, back.hexes) > 0).all()


@pytest.fixture(scope="module")
def carriers(tmp_path_factory):
    """One mesh with named zones 3, 7 and 12 in every format meshkit export
    writes, and files made by meshio that carry zones in sets, blocks,
    physical groups and references."""
    meshio = pytest.importorskip("meshio")
    work = tmp_path_factory.mktemp("carriers")
    meshkit("box", "b", "--cells", "4", "2", "1", "--jitter", "0.1", cwd=work)
    there = fillmesh.to_meshio(fillmesh.read_mesh(str(work / "b")))
    cells = there.cells[0].data
    sets = {"inner": [np.arange(0, 3)], "outer": [np.arange(3, 6)], "rest": [np.arange(6, 8)]}
    meshio.write(work / "sets.inp", meshio.Mesh(there.points, [("hexahedron", cells)], cell_sets=sets))
    meshkit("import", "sets.inp", "nm", "--map", "inner:3,outer:7,rest:12", cwd=work)
    for name, options in CARRIERS:
        if name.startswith("nm"):
            meshkit("export", "nm", name, *options, cwd=work)
    codes = np.array([1, 1, 2, 2, 2, 5, 5, 1])
    meshio.write(work / "groups.msh", meshio.Mesh(there.points, [("hexahedron", cells)],
                                                  cell_data={"gmsh:physical": [codes], "gmsh:geometrical": [codes]},
                                                  field_data={"core": np.array([2, 3]), "skin": np.array([5, 3])}),
                 file_format="gmsh22")
    meshio.write(work / "blocks.e", meshio.Mesh(there.points, [("hexahedron", cells[:5]), ("hexahedron", cells[5:])]))
    meshio.write(work / "refs.mesh", meshio.Mesh(there.points, [("hexahedron", cells)], cell_data={"medit:ref": [codes]}))
    return work


CARRIERS = [("nm.msh", []), ("nm41.msh", ["--format", "gmsh"]), ("nm.inp", []), ("nm.e", []), ("nm.vtu", []),
            ("nm.vtk", []), ("nm.xdmf", []), ("nm.mesh", []), ("nm.bdf", []), ("sets.inp", []),
            ("groups.msh", []), ("blocks.e", []), ("refs.mesh", [])]


@pytest.mark.parametrize("name", [name for name, _ in CARRIERS])
def test_from_meshio_takes_the_zones_and_names_import_takes(carriers, name):
    import meshio
    from meshkit import names_file
    meshkit("import", name, "back", cwd=carriers)
    back = records.read_mesh(str(carriers / "back"))
    path = str(carriers / name)
    mesh = fillmesh.from_meshio(meshio.read(path), path=path)
    assert list(mesh.zones) == list(back.zones)
    assert mesh.names == names_file.read(str(carriers / "back"))
    assert mesh.hexes.shape == back.elements.shape
    # What meshio holds alone gives the zones where the file says no more.
    alone = fillmesh.from_meshio(meshio.read(path))
    if name in ("sets.inp", "groups.msh", "refs.mesh", "nm.msh", "nm41.msh", "nm.vtu", "nm.mesh"):
        assert list(alone.zones) == list(back.zones) and alone.names == mesh.names


def test_from_meshio_chooses_as_asked_and_says_what_it_cannot(carriers):
    import meshio
    mesh = meshio.read(str(carriers / "sets.inp"))
    cases = [
        (dict(sets=["rest", "inner", "outer"]), [2, 2, 2, 3, 3, 3, 1, 1], {1: "rest", 2: "inner", 3: "outer"}),
        (dict(map={"inner": 3, "outer": 4}), [3, 3, 3, 4, 4, 4, 3, 3], {3: "inner+rest", 4: "outer"}),
    ]
    for options, zones, names in cases:
        got = fillmesh.from_meshio(mesh, **options)
        assert (list(got.zones), got.names) == (zones, names), options
    plain = meshio.Mesh(mesh.points, mesh.cells, cell_data={"part": [np.arange(101, 109)]})
    assert list(fillmesh.from_meshio(plain, "part", renumber=True).zones) == list(range(1, 9))
    assert fillmesh.from_meshio(plain).zones is None
    for options, message in ((dict(zones="nosuch"), "the mesh has no cell data 'nosuch' (cell data present: part)"),
                             (dict(zones="part"), "zone numbers outside 1 to 20 in cell data 'part': 101, 102, 103, "
                                                  "104, 105, 106, 107, 108 (renumber=True numbers them 1, 2, ... in "
                                                  "ascending order; map={VALUE: ZONE, ...} maps them)"),
                             (dict(sets=["inner"]), "5 hexahedra are in none of the element sets inner (first: "
                                                    "element 4); name the sets with sets=[...] or the zones with "
                                                    "zones=")):
        with pytest.raises(ValueError) as raised:
            fillmesh.from_meshio(plain if "zones" in options else mesh, **options)
        assert str(raised.value) == message


def test_help_documents_the_functions():
    for name in fillmesh.__all__:
        assert getattr(fillmesh, name).__doc__, name
    assert "node order" in fillmesh.__doc__


def test_the_docs_example_runs(tmp_path):
    """The example of docs/python.md, run as it stands, prints what the page says."""
    pytest.importorskip("gmsh")
    page = open(os.path.join(SOURCE, "docs", "python.md")).read()
    example = re.search(r"## Example.*?```python\n(.*?)```.*?It prints\n\n```\n(.*?)```", page, re.S)
    (tmp_path / "example.py").write_text(example.group(1))
    run = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True, text=True,
                         timeout=300, env={**os.environ, "MPLBACKEND": "Agg"})
    assert run.returncode == 0, run.stderr
    assert [line for line in run.stdout.splitlines() if line] == example.group(2).splitlines()
    assert (tmp_path / "zones.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    written = fillmesh.read_mesh(str(tmp_path / "target"))
    assert written.zones is not None and (written.zones == 11).sum() == 110
