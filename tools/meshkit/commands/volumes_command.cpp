// meshkit volumes: the program's element volumes (and twist flags) for
// programs that hand a mesh over as raw arrays (or as its XYZ file) on
// standard input and take the volumes back as raw arrays, so that nothing is
// written to disk. Python reaches the same code in process through the
// module fillmesh.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/os_calls.h"
#include "base/work_threads.h"
#include "commands/commands.h"
#include "files/xyz_walk.h"
#include "geometry/element_pass.h"
#include "geometry/element_shape.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit volumes [--twisted] [--xyz [--export]] < MESH > VOLUMES\n"
    "\n"
    "Reads a mesh as raw little-endian arrays on standard input: the node count\n"
    "and the element count (64-bit integers), the x, y and z coordinates (32-bit\n"
    "reals, one array each), and eight node numbers from 0 per element (32-bit\n"
    "integers, in the program's local order). Writes each element's volume, as\n"
    "the program computes it, as a 32-bit real to standard output; with\n"
    "--twisted, then one byte per element, 1 where the element is twisted (the\n"
    "Jacobian determinant is not positive all over the element).\n"
    "With --xyz, standard input is an XYZ file instead (BASE.xyz), read whole as\n"
    "export reads it. With --export as well, the output is what export writes:\n"
    "the node and element counts (64-bit integers), the points (x, y, z of each\n"
    "node as 64-bit reals), the volumes as 64-bit reals, and the eight node\n"
    "numbers from 0 of each element (32-bit integers) in VTK's point order.\n"
    "The module fillmesh gives the same from Python (volumes, twisted,\n"
    "export_arrays).\n";

// Standard input whole: mapped where it is a regular file (its pages come
// straight from the page cache), else read into memory.
class Input {
 public:
  Input() {
    struct stat info = {};
    if (fstat(0, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      size_ = static_cast<size_t>(info.st_size);
      mapped_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, 0, 0);
    }
    if (mapped_ != MAP_FAILED) {
      bytes_ = std::string_view(static_cast<const char*>(mapped_), size_);
      return;
    }
    std::vector<char> block(size_t{1} << 20);
    for (;;) {
      const ssize_t n = read(0, block.data(), block.size());
      if (n > 0) {
        copy_.append(block.data(), static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        InputError(std::string("volumes: cannot read standard input: ") + std::strerror(errno));
      }
    }
    bytes_ = copy_;
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (mapped_ != MAP_FAILED) munmap(mapped_, size_);
  }
  std::string_view Bytes() const { return bytes_; }

 private:
  void* mapped_ = MAP_FAILED;
  size_t size_ = 0;
  std::string copy_;
  std::string_view bytes_;
};

// Where the output is laid out: a regular file at its start (an unnamed file
// in memory that a Python command hands over) is sized and mapped, and the
// output written in place, without a copy; anything else gets it built and
// written at the end.
class Output {
 public:
  explicit Output(size_t size) : size_(size) {
    struct stat info = {};
    if (OsFstat(1, &info) == 0 && S_ISREG(info.st_mode) && (fcntl(1, F_GETFL) & O_APPEND) == 0 &&
        OsSeek(1, 0, SEEK_CUR) == 0 && OsTruncate(1, static_cast<off_t>(size)) == 0 && size > 0) {
      // The file's room taken and mapped at once rather than a page at each
      // first write (where the file system cannot, page by page it is).
      static_cast<void>(OsFallocate(1, 0, 0, static_cast<off_t>(size)));
      mapped_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, 1, 0);
    }
    if (mapped_ != MAP_FAILED) {
      data_ = static_cast<char*>(mapped_);
    } else {
      built_.resize(size);
      data_ = built_.data();
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (mapped_ != MAP_FAILED) munmap(mapped_, size_);
  }
  char* Data() { return data_; }
  // Hands the output over (written, where it was built).
  void Finish() {
    if (mapped_ == MAP_FAILED) Print(std::string_view(built_.data(), built_.size()));
  }

 private:
  size_t size_;
  void* mapped_ = MAP_FAILED;
  std::vector<char> built_;
  char* data_ = nullptr;
};

[[noreturn]] void NodeOutside() { InputError("volumes: a node number outside the nodes"); }

// Refuses the XYZ file for WalkXyz's fault, if any.
void RefuseFor(const char* fault) {
  if (fault != nullptr) InputError(std::string("volumes: ") + fault);
}

// The mesh of the array input (see the help), read in place: its counts and
// a view of its arrays.
MeshView ArrayInput(std::string_view input, int32_t& kel) {
  int64_t counts[2] = {};
  if (input.size() < sizeof counts) InputError("volumes: the input is shorter than its counts");
  std::memcpy(counts, input.data(), sizeof counts);
  if (counts[0] < 0 || counts[1] < 0 || counts[0] > INT32_MAX || counts[1] > INT32_MAX / kNodesPerElement) {
    InputError("volumes: counts out of range");
  }
  const auto nz = static_cast<int32_t>(counts[0]);
  kel = static_cast<int32_t>(counts[1]);
  const auto nodes = static_cast<size_t>(nz), connectivity = static_cast<size_t>(kel) * kNodesPerElement;
  if (input.size() != sizeof counts + 3 * sizeof(float) * nodes + sizeof(int32_t) * connectivity)
    InputError("volumes: the input does not hold the arrays its counts announce");
  // The arrays lie at multiples of four bytes from the start of a mapping or
  // of a string's storage, so they can be read where they are.
  const char* at = input.data() + sizeof counts;
  MeshView view;
  view.x = reinterpret_cast<const float*>(at);
  view.y = view.x + nodes;
  view.z = view.y + nodes;
  view.nodes = reinterpret_cast<const int32_t*>(view.z + nodes);
  if (std::any_of(view.nodes, view.nodes + connectivity,
                  [&](int32_t node) { return node < 0 || node >= nz; }))
    NodeOutside();
  return view;
}

// The volumes of the view's kel elements into `volumes`, on every CPU. The
// kernel's results are those of the element-by-element code, bit for bit,
// whether or not a stretch raised an exception flag (meshkit runs without the
// traps), so no stretch is done again.
template <typename Store>
void ViewVolumes(const MeshView& view, int32_t kel, const Store& store) {
  std::vector<unsigned char> raised(static_cast<size_t>(StretchCount(kel)));
  ShareJobsMarkingRaised(
      StretchCount(kel),
      [&](int32_t stretch) {
        float volume[kStretch];
        const int32_t first = stretch * kStretch;
        const int32_t last = std::min(kel, first + kStretch);
        ViewElementVolumes(view, first, last, volume);
        store(first, last, volume);
        return false;
      },
      raised.data());
}

// The output for export (see the help) from an XYZ file: the points and the
// cells are laid out straight into the output, and the volumes formed from
// there. A node number out of range is written before the file is refused,
// and never read.
void ExportFromXyz(std::string_view file) {
  std::optional<Output> output;
  double* volumes = nullptr;
  int32_t kel = 0;
  MeshView view;
  RefuseFor(LayOutXyzForExport(
      file,
      [&](int32_t nz, int32_t elements, double*& points, int32_t*& cells) {
        kel = elements;
        const size_t pointsAt = 2 * sizeof(int64_t),
                     volumesAt = pointsAt + 3 * sizeof(double) * static_cast<size_t>(nz),
                     cellsAt = volumesAt + sizeof(double) * static_cast<size_t>(kel),
                     size = cellsAt + sizeof(int32_t) * kNodesPerElement * static_cast<size_t>(kel);
        output.emplace(size);
        char* out = output->Data();
        const int64_t header[2] = {nz, kel};
        std::memcpy(out, header, sizeof header);
        points = reinterpret_cast<double*>(out + pointsAt);
        volumes = reinterpret_cast<double*>(out + volumesAt);
        cells = reinterpret_cast<int32_t*>(out + cellsAt);
      },
      view));
  ViewVolumes(view, kel, [&](int32_t first, int32_t last, const float* volume) {
    std::copy(volume, volume + (last - first), volumes + first);
  });
  output->Finish();
}

// The mesh of an XYZ file, copied out of its records.
struct XyzMesh {
  std::vector<float> x, y, z;
  std::vector<int32_t> nodes;
  int32_t kel = 0;

  MeshView View() const {
    MeshView view;
    view.x = x.data();
    view.y = y.data();
    view.z = z.data();
    view.nodes = nodes.data();
    return view;
  }
};

XyzMesh XyzInput(std::string_view file) {
  XyzMesh mesh;
  RefuseFor(WalkXyz(
      file,
      [&](int32_t nz, int32_t kel) {
        mesh.kel = kel;
        for (std::vector<float>* axis : {&mesh.x, &mesh.y, &mesh.z}) axis->resize(static_cast<size_t>(nz));
        mesh.nodes.resize(static_cast<size_t>(kel) * kNodesPerElement);
      },
      [&](int axis, size_t n, float c) {
        (axis == 0 ? mesh.x : axis == 1 ? mesh.y : mesh.z)[n] = c;
      },
      [&](size_t j, int32_t number) { mesh.nodes[j] = number; }));
  return mesh;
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
  const Input input;
  if (fromXyz && forExport) {
    ExportFromXyz(input.Bytes());
    return kExitDone;
  }
  int32_t kel = 0;
  MeshView view;
  XyzMesh xyz;
  if (fromXyz) {
    xyz = XyzInput(input.Bytes());
    view = xyz.View();
    kel = xyz.kel;
  } else {
    view = ArrayInput(input.Bytes(), kel);
  }
  const auto elements = static_cast<size_t>(kel);
  std::string out((withTwisted ? sizeof(float) + 1 : sizeof(float)) * elements, '\0');
  ViewVolumes(view, kel, [&](int32_t first, int32_t last, const float* volume) {
    std::memcpy(out.data() + sizeof(float) * static_cast<size_t>(first), volume,
                sizeof(float) * static_cast<size_t>(last - first));
  });
  if (withTwisted) {
    // Each element's flag depends on that element alone, so the stretches
    // may run on any thread.
    char* twisted = out.data() + sizeof(float) * elements;
    std::vector<unsigned char> raised(static_cast<size_t>(StretchCount(kel)));
    ShareJobsMarkingRaised(
        StretchCount(kel),
        [&](int32_t stretch) {
          const int32_t first = stretch * kStretch;
          ElementsTwisted(view, first, std::min(kel, first + kStretch), twisted + first);
          return false;
        },
        raised.data());
  }
  Print(out);
  return kExitDone;
}
