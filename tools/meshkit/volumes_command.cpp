// meshkit volumes: the program's element volumes for meshkit's Python
// commands, which would take many times as long to form them in the same
// grouping with numpy. The mesh comes as raw arrays (or as its XYZ file) on
// standard input and the volumes go back as raw arrays, so nothing is
// written to disk.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/os_calls.h"
#include "base/work_threads.h"
#include "commands.h"
#include "element_shape.h"
#include "geometry/element_pass.h"
#include "recio/records.h"
#include "tool_output.h"

namespace {

constexpr size_t kSegment = kSegmentData;
constexpr int32_t kSurfaceNodes = 4;
// The XYZ file's first record: the counts and seven more integers.
constexpr int64_t kHeaderBytes = 10 * sizeof(int32_t);
// A hexahedron's point in VTK's order is the program's local node
// kVtkFromLocal[point]: the two orders differ in the second and fourth.
constexpr int kVtkFromLocal[kNodesPerElement] = {0, 3, 2, 1, 4, 5, 6, 7};

constexpr std::string_view kHelp =
    "Usage: meshkit volumes [--twisted] [--xyz [--export]] < MESH > VOLUMES\n"
    "\n"
    "Reads a mesh as raw little-endian arrays on standard input: the node count\n"
    "and the element count (64-bit integers), the x, y and z coordinates (32-bit\n"
    "reals, one array each), and eight node numbers from 0 per element (32-bit\n"
    "integers, in the program's local order). Writes each element's volume, as\n"
    "the program computes it, as a 32-bit real to standard output; with\n"
    "--twisted, then one byte per element, 1 where the element is twisted (the\n"
    "Jacobian determinant changes sign between its corners and Gauss points).\n"
    "With --xyz, standard input is an XYZ file instead (BASE.xyz), read whole as\n"
    "export reads it. With --export as well, the output is what export writes:\n"
    "the node and element counts (64-bit integers), the points (x, y, z of each\n"
    "node as 64-bit reals), the volumes as 64-bit reals, and the eight node\n"
    "numbers from 0 of each element (32-bit integers) in VTK's point order.\n"
    "Used by import and export.\n";

// Reads exactly `size` bytes of standard input into `to`; false at its end.
bool ReadInput(void* to, size_t size) {
  char* at = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t n = read(0, at, size);
    if (n > 0) {
      at += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno != EINTR) {
      InputError(std::string("volumes: cannot read standard input: ") + std::strerror(errno));
    }
  }
  return true;
}

// The arrays, read straight into the mesh's storage.
void ReadArrayInput(Mesh& mesh) {
  int64_t counts[2] = {};
  if (!ReadInput(counts, sizeof counts)) InputError("volumes: the input is shorter than its counts");
  const int64_t nz = counts[0], kel = counts[1];
  if (nz < 0 || kel < 0 || nz > INT32_MAX || kel > INT32_MAX / kNodesPerElement) {
    InputError("volumes: counts out of range");
  }
  const size_t nodes = static_cast<size_t>(nz), connectivity = static_cast<size_t>(kel) * kNodesPerElement;
  mesh.nz = static_cast<int32_t>(nz);
  mesh.kel = static_cast<int32_t>(kel);
  bool whole = true;
  for (BulkVector<float>* axis : {&mesh.x, &mesh.y, &mesh.z}) {
    axis->resize(nodes);
    whole = whole && ReadInput(axis->data(), sizeof(float) * nodes);
  }
  mesh.elemNodes.resize(connectivity);
  whole = whole && ReadInput(mesh.elemNodes.data(), sizeof(int32_t) * connectivity);
  char extra = 0;
  if (!whole || ReadInput(&extra, 1))
    InputError("volumes: the input does not hold the arrays its counts announce");
}

// Copies the data of the record that starts at `pos` into `to`, up to
// `wanted` bytes, and moves `pos` past it; gives the record's length, or -1
// where the framing breaks.
int64_t TakeRecord(std::string_view file, size_t& pos, char* to, size_t wanted) {
  int64_t length = 0;
  for (;;) {
    if (pos >= file.size()) return -1;
    const auto lead = static_cast<unsigned char>(file[pos]);
    const size_t size = lead == kContinuation ? kSegment : lead;
    if (size > kSegment || pos + size + 2 > file.size() ||
        static_cast<unsigned char>(file[pos + size + 1]) != lead)
      return -1;
    const size_t taken =
        static_cast<size_t>(length) < wanted ? std::min(size, wanted - static_cast<size_t>(length)) : 0;
    if (taken > 0) std::memcpy(to + length, file.data() + pos + 1, taken);
    length += static_cast<int64_t>(size);
    pos += size + 2;
    if (lead != kContinuation) return length;
  }
}

// An XYZ file on standard input: the counts of record 1, the coordinates of
// records 2 to 4 and the node numbers of record 5 (longer records are read
// as a run reads them, up to the counts).
void ReadXyzInput(Mesh& mesh) {
  // A regular file is mapped rather than copied: its pages come straight
  // from the page cache. Anything else (a pipe) is read whole.
  struct stat info = {};
  std::string copy;
  std::string_view file;
  void* mapped = MAP_FAILED;
  if (fstat(0, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, 0, 0);
  }
  if (mapped != MAP_FAILED) {
    file = std::string_view(static_cast<const char*>(mapped), static_cast<size_t>(info.st_size));
  } else {
    std::vector<char> block(size_t{1} << 20);
    for (;;) {
      const ssize_t n = read(0, block.data(), block.size());
      if (n > 0) {
        copy.append(block.data(), static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        InputError(std::string("volumes: cannot read standard input: ") + std::strerror(errno));
      }
    }
    file = copy;
  }
  if (file.empty() || static_cast<unsigned char>(file[0]) != kFileMarker)
    InputError("volumes: the input is not an XYZ file");
  size_t pos = 1;
  int32_t counts[3] = {};
  if (TakeRecord(file, pos, reinterpret_cast<char*>(counts), sizeof counts) < kHeaderBytes)
    InputError("volumes: the input is not an XYZ file");
  if (counts[0] < 0 || counts[1] < 0 || counts[1] > INT32_MAX / kNodesPerElement || counts[2] < 0 ||
      counts[2] > INT32_MAX / kSurfaceNodes)
    InputError("volumes: counts out of range");
  mesh.nz = counts[0];
  mesh.kel = counts[1];
  const size_t nodes = static_cast<size_t>(mesh.nz),
               connectivity = static_cast<size_t>(mesh.kel) * kNodesPerElement;
  for (BulkVector<float>* axis : {&mesh.x, &mesh.y, &mesh.z}) {
    axis->resize(nodes);
    if (TakeRecord(file, pos, reinterpret_cast<char*>(axis->data()), sizeof(float) * nodes) <
        static_cast<int64_t>(sizeof(float) * nodes))
      InputError("volumes: a record of the XYZ file is short or broken");
  }
  mesh.elemNodes.resize(connectivity);
  if (TakeRecord(file, pos, reinterpret_cast<char*>(mesh.elemNodes.data()), sizeof(int32_t) * connectivity) <
      static_cast<int64_t>(sizeof(int32_t) * connectivity))
    InputError("volumes: a record of the XYZ file is short or broken");
  // The surface elements are not needed, but a file whose surface record is
  // short or names a node outside the nodes is refused as export refuses it.
  std::vector<int32_t> surfaces(static_cast<size_t>(counts[2]) * kSurfaceNodes);
  if (TakeRecord(file, pos, reinterpret_cast<char*>(surfaces.data()), sizeof(int32_t) * surfaces.size()) <
      static_cast<int64_t>(sizeof(int32_t) * surfaces.size()))
    InputError("volumes: a record of the XYZ file is short or broken");
  if (std::any_of(surfaces.begin(), surfaces.end(),
                  [&](int32_t node) { return node < 0 || node >= mesh.nz; }))
    InputError("volumes: a node number outside the nodes");
}

// The arrays export writes (see the help), from the mesh as read, its node
// numbers from 1. Where standard output is a regular file at its start (export
// hands over an unnamed file in memory), the arrays are laid out in the file
// through a shared mapping, without a copy; elsewhere built and written.
void PrintExportArrays(const Mesh& mesh, const std::vector<float>& volumes) {
  const auto nodes = static_cast<size_t>(mesh.nz), elements = static_cast<size_t>(mesh.kel);
  const size_t pointsAt = 2 * sizeof(int64_t), volumesAt = pointsAt + 3 * sizeof(double) * nodes,
               cellsAt = volumesAt + sizeof(double) * elements,
               size = cellsAt + sizeof(int32_t) * kNodesPerElement * elements;
  struct stat info = {};
  void* mapped = MAP_FAILED;
  if (OsFstat(1, &info) == 0 && S_ISREG(info.st_mode) && (fcntl(1, F_GETFL) & O_APPEND) == 0 &&
      OsSeek(1, 0, SEEK_CUR) == 0 && OsTruncate(1, static_cast<off_t>(size)) == 0) {
    // The file's room taken and mapped at once rather than a page at each
    // first write (where the file system cannot, page by page it is).
    static_cast<void>(OsFallocate(1, 0, 0, static_cast<off_t>(size)));
    mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, 1, 0);
  }
  std::vector<char> built;
  char* out = nullptr;
  if (mapped != MAP_FAILED) {
    out = static_cast<char*>(mapped);
  } else {
    built.resize(size);
    out = built.data();
  }
  const int64_t counts[2] = {mesh.nz, mesh.kel};
  std::memcpy(out, counts, sizeof counts);
  auto* points = reinterpret_cast<double*>(out + pointsAt);
  for (size_t n = 0; n < nodes; ++n) {
    points[3 * n] = mesh.x[n];
    points[3 * n + 1] = mesh.y[n];
    points[3 * n + 2] = mesh.z[n];
  }
  std::copy(volumes.begin(), volumes.end(), reinterpret_cast<double*>(out + volumesAt));
  auto* cells = reinterpret_cast<int32_t*>(out + cellsAt);
  for (size_t e = 0; e < elements; ++e)
    for (int point = 0; point < kNodesPerElement; ++point)
      cells[e * kNodesPerElement + static_cast<size_t>(point)] =
          mesh.elemNodes[e * kNodesPerElement + static_cast<size_t>(kVtkFromLocal[point])] - 1;
  if (mapped != MAP_FAILED) {
    munmap(mapped, size);
  } else {
    Print(std::string_view(built.data(), built.size()));
  }
}

}  // namespace

int VolumesCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  bool withTwisted = false, fromXyz = false, forExport = false;
  while (!AtEnd(args)) {
    const std::string_view word = TakeWord(args);
    if (word == "--twisted") {
      withTwisted = true;
    } else if (word == "--xyz") {
      fromXyz = true;
    } else if (word == "--export") {
      forExport = true;
    } else {
      UnknownOption(args, word);
    }
  }
  if (forExport && (!fromXyz || withTwisted)) UsageError("volumes", "--export goes with --xyz alone");
  Mesh mesh;
  if (fromXyz) {
    ReadXyzInput(mesh);
  } else {
    ReadArrayInput(mesh);
  }
  for (int32_t& node : mesh.elemNodes) {
    if (node < 0 || node >= mesh.nz) InputError("volumes: a node number outside the nodes");
    node += 1;  // the program numbers nodes from 1
  }
  // The run's own pass: vectorised, on every CPU, the same bits as element by element.
  ElementPass pass;
  RunElementPass(mesh, pass, PassParts::VolumesAndCentroids);
  std::vector<float> volumes(static_cast<size_t>(mesh.kel));
  for (int32_t e = 1; e <= mesh.kel; ++e)
    volumes[static_cast<size_t>(e - 1)] = PassElementVolume(mesh, pass, e);
  if (forExport) {
    PrintExportArrays(mesh, volumes);
    return kExitDone;
  }
  std::string out(reinterpret_cast<const char*>(volumes.data()), sizeof(float) * volumes.size());
  if (withTwisted) {
    // Each element's flag depends on that element alone, so the stretches
    // may run on any thread. meshkit runs without the traps, so a stretch
    // that raised an exception flag has its flags all the same.
    std::vector<char> twisted(static_cast<size_t>(mesh.kel));
    std::vector<unsigned char> raised(static_cast<size_t>(StretchCount(mesh.kel)));
    RunStretches(
        StretchCount(mesh.kel),
        [&](int32_t stretch) {
          const int32_t first = stretch * kStretch + 1;
          const int32_t last = std::min(mesh.kel, first + kStretch - 1);
          ElementsTwisted(mesh, first, last, twisted.data() + (first - 1));
          return false;
        },
        raised.data());
    out.append(twisted.data(), twisted.size());
  }
  Print(out);
  return kExitDone;
}
