// Reading an XYZ file in place, as export reads it: the counts, the
// coordinates and the node numbers, each handed over as it is met, with no
// copy of the records. Shared by `meshkit volumes --xyz` and the Python
// module, whose export lays the mesh out from it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <iterator>

#include "geometry/element_pass.h"
#include "geometry/hex_node_order.h"
#include "mesh/mesh.h"
#include "recio/record_framing.h"

namespace xyz_walk {

constexpr int32_t kSurfaceNodes = 4;
// The XYZ file's first record: the counts and seven more integers.
constexpr int64_t kHeaderBytes = 10 * sizeof(int32_t);

// Walks the record that starts at `pos`: hands `take(data, at, size)` each
// segment's data (`at` its offset in the record) up to `wanted` bytes, and
// moves `pos` past the record; gives the record's length, or -1 where the
// framing breaks. Every segment but the last is full, so a segment's data
// starts at a multiple of the segment size.
template <typename Take>
int64_t WalkRecordUpTo(std::string_view file, size_t& pos, size_t wanted, const Take& take) {
  size_t at = 0;
  const RecordWalk walk = WalkRecord(file, pos, [&](const char* data, size_t size) {
    if (at < wanted && size > 0) take(data, at, std::min(size, wanted - at));
    at += size;
  });
  if (walk.fault != FramingFault::None) return -1;
  pos = walk.next;
  return walk.length;
}

// The whole items of type T in a piece of a record (`at` and `size` as for
// WalkRecordUpTo): item `first` + k is `each(first + k, value)`.
template <typename T, typename Each>
void EachItem(const char* data, size_t at, size_t size, const Each& each) {
  const size_t first = at / sizeof(T);
  for (size_t k = 0; k < size / sizeof(T); ++k) {
    T value;
    std::memcpy(&value, data + k * sizeof(T), sizeof(T));
    each(first + k, value);
  }
}

}  // namespace xyz_walk

// Reads an XYZ file in place: the counts of record 1, the coordinates of
// records 2 to 4 and the node numbers of record 5 (longer records are read as
// a run reads them, up to the counts). Hands over the node and element counts
// (`counts(nz, kel)`), each coordinate (`coordinate(axis, node, value)`) and
// each node number of the elements (`node(j, number)`, the j-th of the record,
// whether or not it is in range). The surface elements are not needed, but a
// file whose surface record is short or names a node outside the nodes is
// refused as export refuses it. Gives nullptr, or the fault (one line) for
// which the file is refused: a node number out of range has been handed over
// by then, and is never to be read.
template <typename Counts, typename Coordinate, typename Node>
const char* WalkXyz(std::string_view file, const Counts& counts, const Coordinate& coordinate,
                    const Node& node) {
  using xyz_walk::EachItem;
  using xyz_walk::WalkRecordUpTo;
  constexpr const char* kNotXyz = "the input is not an XYZ file";
  constexpr const char* kBroken = "a record of the XYZ file is short or broken";
  if (file.empty() || static_cast<unsigned char>(file[0]) != kFileMarker) return kNotXyz;
  size_t pos = 1;
  int32_t header[3] = {};
  if (WalkRecordUpTo(file, pos, sizeof header, [&](const char* data, size_t at, size_t size) {
        std::memcpy(reinterpret_cast<char*>(header) + at, data, size);
      }) < xyz_walk::kHeaderBytes)
    return kNotXyz;
  if (header[0] < 0 || header[1] < 0 || header[1] > INT32_MAX / kNodesPerElement || header[2] < 0 ||
      header[2] > INT32_MAX / xyz_walk::kSurfaceNodes)
    return "counts out of range";
  const int32_t nz = header[0];
  counts(nz, header[1]);
  const auto wanted = [](size_t items) { return static_cast<int64_t>(sizeof(int32_t) * items); };
  const auto nodes = static_cast<size_t>(nz),
             connectivity = static_cast<size_t>(header[1]) * kNodesPerElement,
             surfaces = static_cast<size_t>(header[2]) * xyz_walk::kSurfaceNodes;
  for (int axis = 0; axis < 3; ++axis) {
    if (WalkRecordUpTo(file, pos, sizeof(float) * nodes, [&](const char* data, size_t at, size_t piece) {
          EachItem<float>(data, at, piece, [&](size_t n, float c) { coordinate(axis, n, c); });
        }) < wanted(nodes))
      return kBroken;
  }
  bool inside = true;
  if (WalkRecordUpTo(file, pos, sizeof(int32_t) * connectivity,
                     [&](const char* data, size_t at, size_t piece) {
                       EachItem<int32_t>(data, at, piece, [&](size_t j, int32_t number) {
                         inside = inside && number >= 0 && number < nz;
                         node(j, number);
                       });
                     }) < wanted(connectivity))
    return kBroken;
  if (WalkRecordUpTo(file, pos, sizeof(int32_t) * surfaces, [&](const char* data, size_t at, size_t piece) {
        EachItem<int32_t>(data, at, piece,
                          [&](size_t, int32_t number) { inside = inside && number >= 0 && number < nz; });
      }) < wanted(surfaces))
    return kBroken;
  if (!inside) return "a node number outside the nodes";
  return nullptr;
}

// What export writes of an XYZ file, laid out by WalkXyz: `layOut(nz, kel)`
// gives where the points (x, y, z of each node as doubles, nz x 3) and the
// cells (eight node numbers from 0 per element, in VTK's point order) go.
// Gives WalkXyz's fault, or nullptr; the volumes are the caller's to form
// from the view that `view` is then set to.
template <typename LayOut>
const char* LayOutXyzForExport(std::string_view file, const LayOut& layOut, MeshView& view) {
  double* points = nullptr;
  int32_t* cells = nullptr;
  const char* fault = WalkXyz(
      file, [&](int32_t nz, int32_t kel) { layOut(nz, kel, points, cells); },
      [&](int axis, size_t n, float c) { points[3 * n + static_cast<size_t>(axis)] = c; },
      [&](size_t j, int32_t number) {
        cells[j - j % kNodesPerElement + static_cast<size_t>(kVtkFromLocal[j % kNodesPerElement])] = number;
      });
  view.points = points;
  view.nodes = cells;
  std::copy(std::begin(kVtkFromLocal), std::end(kVtkFromLocal), std::begin(view.order));
  return fault;
}
