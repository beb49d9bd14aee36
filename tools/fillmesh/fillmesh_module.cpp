// fillmesh._core: fill's geometry, box rule, location and audit on numpy
// arrays, by the code fill and meshkit run. The Python package (fillmesh/
// __init__.py) wraps these functions with its mesh type and meshio.
//
// Every call checks its arrays while it holds the interpreter lock, then
// releases the lock for the C++ work. The program's run-ending state (the unit
// table, the run-end hook) is one per process, so the work of all Python
// threads goes through one lock; inside, the work runs on the program's own
// threads, whose results never depend on their number. The floating-point
// traps stay off: a fault comes back as fillmesh.FillError, never as a signal.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_replacement.h"
#include "base/whole_file.h"
#include "base/work_threads.h"
#include "files/audit_json.h"
#include "files/program_files.h"
#include "files/vtu_file.h"
#include "files/xyz_walk.h"
#include "geometry/centroids.h"
#include "geometry/element_pass.h"
#include "geometry/element_shape.h"
#include "geometry/hex_node_order.h"
#include "mesh/mesh.h"
#include "mesh/xyz_file.h"
#include "mesh/zone_box.h"
#include "module_errors.h"
#include "recio/record_framing.h"
#include "tool_output.h"
#include "transfer/zone_transfer.h"
#include "truth/audit_figures.h"
#include "truth/nearest_centroid.h"
#include "truth/truth_locator.h"

namespace py = pybind11;

namespace {

std::mutex workLock;

// Runs C++ work without the interpreter lock, one call at a time, as a step of
// fill's code: a failure that would end a run comes back as a ModuleFault.
void Work(const std::function<void()>& work) {
  py::gil_scoped_release release;
  const std::lock_guard lock(workLock);
  RunStep(work);
}

constexpr int kBoxColumns = 9;
constexpr size_t kWidenPiece =
    size_t{1}
    << 16;  // coordinates widened by one thread at a time  // xmin, xmax, ymin, ymax, zmin, zmax, dx, dy, dz

// An array checked for its shape and kind and held C-contiguous (a copy only
// where the given one is not).
struct Points {
  py::array held;
  const float* singles = nullptr;
  const double* doubles = nullptr;
  int64_t count = 0;
};

std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

std::string Got(const py::array& a) {
  return ", got " + std::string(py::str(a.dtype())) + " of shape " + ShapeText(a);
}

Points TakePoints(const py::handle& object, const char* name) {
  const py::array a = py::array::ensure(object);
  if (!a) throw py::value_error(std::string(name) + " must be a numpy array of shape (n, 3)");
  const char kind = a.dtype().kind();
  if (a.ndim() != 2 || a.shape(1) != 3 || kind != 'f' || (a.itemsize() != 4 && a.itemsize() != 8)) {
    throw py::value_error(std::string(name) + " must be an (n, 3) array of float32 or float64" + Got(a));
  }
  Points p;
  p.count = a.shape(0);
  if (a.itemsize() == 4) {
    const auto c = py::array_t<float, py::array::c_style>::ensure(a);
    p.singles = c.data();
    p.held = c;
  } else {
    const auto c = py::array_t<double, py::array::c_style>::ensure(a);
    p.doubles = c.data();
    p.held = c;
  }
  return p;
}

struct Hexes {
  py::array_t<int32_t, py::array::c_style> held;
  int64_t count = 0;
};

// Hexahedra as node numbers from 0, each checked against the node count.
Hexes TakeHexes(const py::handle& object, int64_t nodes) {
  const py::array a = py::array::ensure(object);
  if (!a) throw py::value_error("hexes must be a numpy array of shape (m, 8)");
  const char kind = a.dtype().kind();
  if (a.ndim() != 2 || a.shape(1) != kNodesPerElement || (kind != 'i' && kind != 'u')) {
    throw py::value_error("hexes must be an (m, 8) array of integers (node numbers from 0)" + Got(a));
  }
  if (a.shape(0) > INT32_MAX / kNodesPerElement || nodes > INT32_MAX) {
    throw py::value_error("a mesh holds at most 2^31 - 1 nodes and 268435455 elements");
  }
  Hexes h;
  h.count = a.shape(0);
  // Range first, in the given type, so that no value is cut by the conversion.
  if (h.count > 0) {
    const py::object lowest = a.attr("min")(), highest = a.attr("max")();
    if (lowest.cast<double>() < 0.0 || highest.cast<double>() >= static_cast<double>(nodes)) {
      throw py::value_error("hexes name nodes from " + std::string(py::str(lowest)) + " to " +
                            std::string(py::str(highest)) + "; node numbers from 0 to " +
                            std::to_string(nodes - 1) + " are needed");
    }
  }
  h.held = py::array_t<int32_t, py::array::c_style | py::array::forcecast>::ensure(a);
  return h;
}

// Zone codes 1..20, one per element.
py::array_t<int16_t, py::array::c_style> TakeZones(const py::handle& object, int64_t elements) {
  const py::array a = py::array::ensure(object);
  if (!a || a.ndim() != 1 || a.shape(0) != elements || (a.dtype().kind() != 'i' && a.dtype().kind() != 'u')) {
    throw py::value_error("zones must be an (" + std::to_string(elements) + ",) array of integers 1 to 20" +
                          (a ? Got(a) : std::string()));
  }
  if (elements > 0) {
    const auto lowest = a.attr("min")().cast<int64_t>(), highest = a.attr("max")().cast<int64_t>();
    if (lowest < 1 || highest > kZoneCount) {
      throw py::value_error("zones run from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                            "; zone codes 1 to 20 are needed");
    }
  }
  return py::array_t<int16_t, py::array::c_style | py::array::forcecast>::ensure(a);
}

// The coordinates in single, a double rounded once.
void SinglesOf(const Points& p, HugePageVector<float>& x, HugePageVector<float>& y,
               HugePageVector<float>& z) {
  const auto n = static_cast<size_t>(p.count);
  ResizeOnHugePages(x, n);
  ResizeOnHugePages(y, n);
  ResizeOnHugePages(z, n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = p.singles != nullptr ? p.singles[3 * i] : static_cast<float>(p.doubles[3 * i]);
    y[i] = p.singles != nullptr ? p.singles[3 * i + 1] : static_cast<float>(p.doubles[3 * i + 1]);
    z[i] = p.singles != nullptr ? p.singles[3 * i + 2] : static_cast<float>(p.doubles[3 * i + 2]);
  }
}

// The mesh as a run holds it: coordinates in single (a double rounded once),
// node numbers from 1, zone codes from 1.
Mesh MeshOf(const Points& p, const Hexes& h, const int16_t* zones) {
  Mesh mesh;
  mesh.nz = static_cast<int32_t>(p.count);
  mesh.kel = static_cast<int32_t>(h.count);
  SinglesOf(p, mesh.x, mesh.y, mesh.z);
  const auto links = static_cast<size_t>(h.count) * kNodesPerElement;
  ResizeOnHugePages(mesh.elemNodes, links);
  const int32_t* nodes = h.held.data();
  for (size_t i = 0; i < links; ++i) mesh.elemNodes[i] = nodes[i] + 1;
  if (zones != nullptr) mesh.zone.assign(zones, zones + h.count);
  return mesh;
}

// A prototype or target must have finite coordinates: fill stops on any other.
void NeedFinite(const Mesh& mesh, const char* name) {
  for (size_t i = 0; i < static_cast<size_t>(mesh.nz); ++i) {
    if (!std::isfinite(mesh.x[i]) || !std::isfinite(mesh.y[i]) || !std::isfinite(mesh.z[i])) {
      throw py::value_error(std::string(name) + " node " + std::to_string(i) +
                            " has a coordinate that is not a finite number in single precision");
    }
  }
}

// What a run computes of its target: the element pass (volumes, centroids).
void MeasureTarget(Mesh& target, ElementPass& pass) {
  RunElementPass(target, pass, PassParts::VolumesAndCentroids);
  RecomputeMarkedCentroids(target, pass);
}

template <typename T, int Columns = 1>
py::array_t<T> NewArray(int64_t rows) {
  if (Columns == 1) return py::array_t<T>(std::vector<py::ssize_t>{rows});
  return py::array_t<T>(std::vector<py::ssize_t>{rows, Columns});
}

template <typename T>
std::string_view Raw(const std::vector<T>& values) {
  return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

// ---- the functions ----

py::tuple ReadMeshArrays(const std::string& base, bool zones) {
  Mesh mesh;
  ZoneValues values;
  Work([&] { LoadMesh(base, mesh, zones ? &values : nullptr); });
  auto points = NewArray<float, 3>(mesh.nz);
  auto hexes = NewArray<int32_t, kNodesPerElement>(mesh.kel);
  float* p = points.mutable_data();
  for (size_t i = 0; i < static_cast<size_t>(mesh.nz); ++i) {
    p[3 * i] = mesh.x[i];
    p[3 * i + 1] = mesh.y[i];
    p[3 * i + 2] = mesh.z[i];
  }
  int32_t* h = hexes.mutable_data();
  for (size_t i = 0; i < mesh.elemNodes.size(); ++i) h[i] = mesh.elemNodes[i] - 1;
  if (!zones) return py::make_tuple(points, hexes, py::none(), py::none());
  auto codes = NewArray<int16_t>(mesh.kel);
  std::copy(mesh.zone.begin(), mesh.zone.end(), codes.mutable_data());
  auto table = NewArray<float>(kZoneCount);
  std::copy(values.values, values.values + kZoneCount, table.mutable_data());
  return py::make_tuple(points, hexes, codes, table);
}

void WriteMeshArrays(const std::string& base, const py::object& pointsIn, const py::object& hexesIn,
                     const py::object& zonesIn, const py::object& valuesIn) {
  const Points p = TakePoints(pointsIn, "points");
  const Hexes h = TakeHexes(hexesIn, p.count);
  py::array_t<int16_t, py::array::c_style> zones;
  if (!zonesIn.is_none()) zones = TakeZones(zonesIn, h.count);
  std::vector<float> table(kZoneCount, 0.0f);
  if (!valuesIn.is_none()) {
    const auto v = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(valuesIn);
    if (!v || v.ndim() != 1 || v.shape(0) != kZoneCount) {
      throw py::value_error("zone_values must be 20 numbers, one per zone");
    }
    std::copy(v.data(), v.data() + kZoneCount, table.begin());
  }
  // Without zones, every element is zone 1 (as meshkit writes such a mesh), so
  // that no LAM file of another mesh is left beside the new XYZ file.
  const int16_t* codes = zonesIn.is_none() ? nullptr : zones.data();
  Work([&] {
    const Mesh mesh = MeshOf(p, h, nullptr);
    std::vector<int32_t> header(kXyzHeaderItems, 0);
    header[0] = mesh.nz;
    header[1] = mesh.kel;
    const std::vector<float> x(mesh.x.begin(), mesh.x.end()), y(mesh.y.begin(), mesh.y.end()),
        z(mesh.z.begin(), mesh.z.end());
    const std::vector<int32_t> nodes(h.held.data(), h.held.data() + h.count * kNodesPerElement);
    std::vector<int16_t> stored(static_cast<size_t>(h.count), 0);
    if (codes != nullptr) {
      for (size_t e = 0; e < stored.size(); ++e) stored[e] = static_cast<int16_t>(codes[e] - 1);
    }
    const std::string_view xyzRecords[] = {Raw(header), Raw(x), Raw(y), Raw(z), Raw(nodes), {}};
    const std::string_view lamRecords[] = {Raw(stored), Raw(table), Raw(table)};
    const std::string xyz = FrameRecords(xyzRecords), lam = FrameRecords(lamRecords);
    const FileContent files[] = {{base + ".xyz", xyz, -1}, {base + ".lam", lam, -1}};
    SetHiddenNameTag("fillmesh");
    const WriteOutcome outcome = WriteWholeFiles(files);
    if (!outcome.reason.empty()) throw ModuleFault{0, "cannot write " + outcome.reason};
  });
}

// The view the kernels read of the points and hexahedra (local node order).
// The kernels read doubles in place; singles are widened first, which is
// exact, on the work threads into `widened`, storage that huge pages back.
// Called within Work.
MeshView ViewOf(const Points& p, const Hexes& h, HugePageVector<double>& widened) {
  MeshView view;
  view.nodes = h.held.data();
  view.points = p.doubles;
  if (p.singles != nullptr) {
    const auto values = static_cast<size_t>(3 * p.count);
    ResizeOnHugePages(widened, values);
    const auto pieces = static_cast<int32_t>((values + kWidenPiece - 1) / kWidenPiece);
    ShareJobs(pieces, [&](int32_t s) {
      const size_t first = static_cast<size_t>(s) * kWidenPiece;
      const size_t last = std::min(values, first + kWidenPiece);
      for (size_t i = first; i < last; ++i) widened[i] = static_cast<double>(p.singles[i]);
    });
    view.points = widened.data();
  }
  return view;
}

// Hands each stretch of `elements` elements to work(first, last) on the work
// threads.
template <typename Each>
void EachStretch(int64_t elements, const Each& each) {
  const auto kel = static_cast<int32_t>(elements);
  ShareJobs(StretchCount(kel), [&](int32_t s) {
    const int32_t first = s * kStretch;
    each(first, std::min(kel, first + kStretch));
  });
}

// One value of type T per element of the points and hexahedra:
// each(view, first, last, out + first) for each stretch, on the work threads.
template <typename T, typename Each>
py::array_t<T> PerElement(const py::object& pointsIn, const py::object& hexesIn, const Each& each) {
  const Points p = TakePoints(pointsIn, "points");
  const Hexes h = TakeHexes(hexesIn, p.count);
  auto out = NewArray<T>(h.count);
  T* values = out.mutable_data();
  Work([&] {
    HugePageVector<double> widened;
    const MeshView view = ViewOf(p, h, widened);
    EachStretch(h.count, [&](int32_t first, int32_t last) { each(view, first, last, values + first); });
  });
  return out;
}

py::array_t<float> Volumes(const py::object& pointsIn, const py::object& hexesIn) {
  return PerElement<float>(pointsIn, hexesIn, ViewElementVolumes);
}

// Whether each element's Jacobian determinant fails to be positive all over
// it, decided exactly (meshkit's shape test, which import applies).
py::array_t<bool> Twisted(const py::object& pointsIn, const py::object& hexesIn) {
  return PerElement<bool>(pointsIn, hexesIn,
                          [](const MeshView& view, int32_t first, int32_t last, bool* flags) {
                            // numpy's bool is one byte, 0 or 1, as the test writes its flags.
                            ElementsTwisted(view, first, last, reinterpret_cast<char*>(flags));
                          });
}

// What meshkit export writes of an XYZ file, from its bytes: the points as
// doubles (nz x 3), the volumes as doubles and the cells in VTK's point
// order. A file that export refuses is a ValueError naming the fault.
py::tuple ExportArrays(const py::buffer& data) {
  const py::buffer_info info = data.request();
  if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1) {
    throw py::value_error("data must be the bytes of an XYZ file (a contiguous bytes-like object)");
  }
  const std::string_view file(static_cast<const char*>(info.ptr), static_cast<size_t>(info.size));
  py::array_t<double> points, volumes;
  py::array_t<int32_t> cells;
  const char* fault = nullptr;
  Work([&] {
    MeshView view;
    int32_t kel = 0;
    double* volume = nullptr;
    fault = LayOutXyzForExport(
        file,
        [&](int32_t nz, int32_t elements, double*& at, int32_t*& nodes) {
          // The arrays are Python's, made while it is held.
          const py::gil_scoped_acquire acquire;
          kel = elements;
          points = NewArray<double, 3>(nz);
          volumes = NewArray<double>(kel);
          cells = NewArray<int32_t, kNodesPerElement>(kel);
          at = points.mutable_data();
          volume = volumes.mutable_data();
          nodes = cells.mutable_data();
        },
        view);
    if (fault != nullptr) return;
    EachStretch(kel, [&](int32_t first, int32_t last) {
      float single[kStretch];
      ViewElementVolumes(view, first, last, single);
      std::copy(single, single + (last - first), volume + first);
    });
  });
  if (fault != nullptr) throw py::value_error(std::string("not exported from the XYZ file: ") + fault);
  return py::make_tuple(points, volumes, cells);
}

py::array_t<float> Centroids(const py::object& pointsIn, const py::object& hexesIn) {
  const Points p = TakePoints(pointsIn, "points");
  const Hexes h = TakeHexes(hexesIn, p.count);
  auto out = NewArray<float, 3>(h.count);
  float* c = out.mutable_data();
  Work([&] {
    Mesh mesh = MeshOf(p, h, nullptr);
    ComputeCentroids(mesh);
    for (size_t e = 0; e < static_cast<size_t>(mesh.kel); ++e) {
      c[3 * e] = mesh.xc[e];
      c[3 * e + 1] = mesh.yc[e];
      c[3 * e + 2] = mesh.zc[e];
    }
  });
  return out;
}

py::array_t<float> ReadBoxes(const std::string& path) {
  BoxTable table;
  Work([&] { LoadBoxes(path, table); });
  const int32_t count = std::max(0, std::min(table.KZON, kMaxBoxes));
  auto out = NewArray<float, kBoxColumns>(count);
  float* b = out.mutable_data();
  for (int k = 1; k <= count; ++k) {
    const ZoneBox box = BoxOf(table, k);
    const float row[kBoxColumns] = {box.xmin, box.xmax, box.ymin, box.ymax, box.zmin,
                                    box.zmax, box.dx,   box.dy,   box.dz};
    std::copy(row, row + kBoxColumns, b + static_cast<size_t>(k - 1) * kBoxColumns);
  }
  return out;
}

BoxTable TakeBoxes(const py::object& object) {
  const py::array a = py::array::ensure(object);
  if (!a || a.ndim() != 2 || a.shape(1) != kBoxColumns || a.shape(0) > kMaxBoxes || a.dtype().kind() != 'f') {
    throw py::value_error(
        "boxes must be a (k, 9) float array of at most 20 rows (xmin, xmax, ymin, ymax, zmin, zmax, dx, dy, "
        "dz)" +
        (a ? Got(a) : std::string()));
  }
  const auto rows = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(a);
  BoxTable table;
  table.KZON = static_cast<int32_t>(a.shape(0));
  float* columns[kBoxColumns] = {table.XMIN, table.XMAX, table.YMIN, table.YMAX, table.ZMIN,
                                 table.ZMAX, table.DX,   table.DY,   table.DZ};
  for (py::ssize_t k = 0; k < a.shape(0); ++k) {
    for (int c = 0; c < kBoxColumns; ++c) columns[c][k] = rows.data()[k * kBoxColumns + c];
  }
  return table;
}

// A prototype and a target taken from arrays and measured as a run measures them.
struct Pair {
  Points protoPoints, targetPoints;
  Hexes protoHexes, targetHexes;
  py::array_t<int16_t, py::array::c_style> protoZones, targetZones;
  Mesh prototype, target;
  ElementPass pass;
};

void TakePair(Pair& pair, const py::object& pp, const py::object& ph, const py::object& pz,
              const py::object& tp, const py::object& th, const py::object& tz) {
  pair.protoPoints = TakePoints(pp, "prototype points");
  pair.protoHexes = TakeHexes(ph, pair.protoPoints.count);
  pair.protoZones = TakeZones(pz, pair.protoHexes.count);
  pair.targetPoints = TakePoints(tp, "target points");
  pair.targetHexes = TakeHexes(th, pair.targetPoints.count);
  if (!tz.is_none()) pair.targetZones = TakeZones(tz, pair.targetHexes.count);
}

// Under the work lock, without the interpreter lock.
void MeasurePair(Pair& pair) {
  pair.prototype = MeshOf(pair.protoPoints, pair.protoHexes, pair.protoZones.data());
  NeedFinite(pair.prototype, "prototype");
  ComputeCentroids(pair.prototype);
  pair.target =
      MeshOf(pair.targetPoints, pair.targetHexes, pair.targetZones ? pair.targetZones.data() : nullptr);
  NeedFinite(pair.target, "target");
  MeasureTarget(pair.target, pair.pass);
}

py::array_t<int16_t> ZonesOf(const Mesh& mesh) {
  auto out = NewArray<int16_t>(mesh.kel);
  std::copy(mesh.zone.begin(), mesh.zone.end(), out.mutable_data());
  return out;
}

py::dict BoxRule(const py::object& pp, const py::object& ph, const py::object& pz, const py::object& tp,
                 const py::object& th, const py::object& boxesIn) {
  Pair pair;
  TakePair(pair, pp, ph, pz, tp, th, py::none());
  const BoxTable boxes = TakeBoxes(boxesIn);
  TransferResult result;
  Work([&] {
    MeasurePair(pair);
    result = Transfer(BoxesInUse(boxes), pair.prototype, pair.target, TransferSearch::Indexed, &pair.pass);
  });
  py::dict out;
  out["zones"] = ZonesOf(pair.target);
  out["replace"] = result.counts.replaceCount;
  out["not_defined"] = result.counts.notDefinedCount;
  out["vunds"] = result.counts.Vunds;
  out["kzz"] = result.kzz;
  return out;
}

py::array_t<int32_t> Locate(const py::object& pp, const py::object& ph, const py::object& queryIn) {
  const Points protoPoints = TakePoints(pp, "prototype points");
  const Hexes protoHexes = TakeHexes(ph, protoPoints.count);
  const Points query = TakePoints(queryIn, "points");
  if (query.count > INT32_MAX) throw py::value_error("at most 2^31 - 1 points");
  auto out = NewArray<int32_t>(query.count);
  int32_t* holder = out.mutable_data();
  Work([&] {
    Mesh prototype = MeshOf(protoPoints, protoHexes, nullptr);
    NeedFinite(prototype, "prototype");
    // The points stand where a target's centroids would: in single.
    Mesh points;
    points.kel = static_cast<int32_t>(query.count);
    SinglesOf(query, points.xc, points.yc, points.zc);
    const HugePageVector<int32_t> found = LocateTargetCentroids(prototype, points);
    std::copy(found.begin(), found.end(), holder);
  });
  return out;
}

py::dict TransferZones(const py::object& pp, const py::object& ph, const py::object& pz, const py::object& tp,
                       const py::object& th, const std::string& rule, const std::string& outside) {
  if (rule != "contain" && rule != "nearest") {
    throw py::value_error("rule must be 'contain' or 'nearest', got '" + rule + "'");
  }
  if (outside != "undefined" && outside != "nearest") {
    throw py::value_error("outside must be 'undefined' or 'nearest', got '" + outside + "'");
  }
  Pair pair;
  TakePair(pair, pp, ph, pz, tp, th, py::none());
  int64_t replaced = 0, notDefined = 0;
  Work([&] {
    MeasurePair(pair);
    const int32_t kel = pair.target.kel;
    std::vector<int32_t> source(static_cast<size_t>(kel), -1);
    std::vector<int32_t> nearestWanted;
    if (rule == "contain") {
      const HugePageVector<int32_t> holders = LocateTargetCentroids(pair.prototype, pair.target);
      source.assign(holders.begin(), holders.end());
      for (int32_t e = 0; e < kel && outside == "nearest"; ++e) {
        if (source[static_cast<size_t>(e)] < 0) nearestWanted.push_back(e);
      }
    } else {
      for (int32_t e = 0; e < kel; ++e) nearestWanted.push_back(e);
    }
    if (!nearestWanted.empty() && pair.prototype.kel > 0) {
      NearestCentroids(BuildCentroidGrid(pair.prototype), pair.prototype, pair.target, nearestWanted, source);
    }
    pair.target.zone.assign(static_cast<size_t>(kel), kStartZone);
    for (size_t e = 0; e < source.size(); ++e) {
      if (source[e] >= 0) {
        pair.target.zone[e] = pair.prototype.zone[static_cast<size_t>(source[e])];
        ++replaced;
      } else {
        ++notDefined;
      }
    }
  });
  py::dict out;
  out["zones"] = ZonesOf(pair.target);
  out["replace"] = replaced;
  out["not_defined"] = notDefined;
  return out;
}

// meshkit audit --json's figures, from the same builder, as a dict.
py::dict Audit(const py::object& pp, const py::object& ph, const py::object& pz, const py::object& tp,
               const py::object& th, const py::object& tz, const std::string& by) {
  if (by != "centroid" && by != "overlap") {
    throw py::value_error("by must be 'centroid' or 'overlap', got '" + by + "'");
  }
  if (tz.is_none()) throw py::value_error("the target needs zones to be audited");
  Pair pair;
  TakePair(pair, pp, ph, pz, tp, th, tz);
  std::string json;
  Work([&] {
    MeasurePair(pair);
    HugePageVector<double> volume;
    ResizeOnHugePages(volume, static_cast<size_t>(pair.target.kel));
    for (int32_t e = 1; e <= pair.target.kel; ++e) {
      volume[static_cast<size_t>(e - 1)] = PassZoneVolume(pair.target, pair.pass, e);
    }
    const AuditFigures figures = JudgeAudit(pair.prototype, pair.target, volume,
                                            by == "overlap" ? AuditMeasure::Overlap : AuditMeasure::Centroid);
    json = AuditJson(figures, "", "");
  });
  return py::module_::import("json").attr("loads")(json);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "fill's geometry, box rule, location and audit on numpy arrays (see the package fillmesh)";
  // A fault that would end meshkit with status 1 throws instead.
  SetInputEnding(ThrowFault);
  static py::exception<ModuleFault> fillError(m, "FillError");
  // pybind11's translators take the pointer by value.
  py::register_exception_translator([](std::exception_ptr p) {  // NOLINT(performance-unnecessary-value-param)
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ModuleFault& fault) {
      py::object error = py::reinterpret_borrow<py::object>(fillError)(fault.message);
      error.attr("code") = fault.code;
      PyErr_SetObject(fillError.ptr(), error.ptr());
    }
  });
  // The one table of the hexahedron's node order in VTK's (and meshio's) terms:
  // VTK point v is the program's local node VTK_HEX_NODE_ORDER[v] (from 0).
  py::tuple order(kNodesPerElement);
  for (int v = 0; v < kNodesPerElement; ++v) order[static_cast<size_t>(v)] = kVtkFromLocal[v];
  m.attr("VTK_HEX_NODE_ORDER") = order;
  m.def("read_mesh", &ReadMeshArrays, py::arg("base"), py::arg("zones"));
  m.def("write_mesh", &WriteMeshArrays, py::arg("base"), py::arg("points"), py::arg("hexes"),
        py::arg("zones"), py::arg("zone_values"));
  m.def("volumes", &Volumes, py::arg("points"), py::arg("hexes"));
  m.def("twisted", &Twisted, py::arg("points"), py::arg("hexes"));
  m.def("export_arrays", &ExportArrays, py::arg("data"));
  m.def("centroids", &Centroids, py::arg("points"), py::arg("hexes"));
  m.def("read_boxes", &ReadBoxes, py::arg("path"));
  m.def("box_rule", &BoxRule);
  m.def("locate", &Locate);
  m.def("transfer", &TransferZones);
  m.def("audit", &Audit, py::arg("pp"), py::arg("ph"), py::arg("pz"), py::arg("tp"), py::arg("th"),
        py::arg("tz"), py::arg("by") = "centroid");
  m.def("set_threads", [](int threads) {
    if (threads < 0 || threads > 4) throw py::value_error("threads must be 0 (the CPU count) to 4");
    // Between two calls' work, never during one.
    Work([&] { SetWorkThreads(threads); });
  });
}
