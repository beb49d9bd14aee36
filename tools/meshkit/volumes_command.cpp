// meshkit volumes: the program's element volumes for meshkit's Python
// commands, which would take many times as long to form them in the same
// grouping with numpy. The mesh comes as raw arrays on standard input and the
// volumes go back the same way, so nothing is written to disk.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "element_shape.h"
#include "geometry/element_pass.h"
#include "recio/work_threads.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit volumes [--twisted] < MESH > VOLUMES\n"
    "\n"
    "Reads a mesh as raw little-endian arrays on standard input: the node count\n"
    "and the element count (64-bit integers), the x, y and z coordinates (32-bit\n"
    "reals, one array each), and eight node numbers from 0 per element (32-bit\n"
    "integers, in the program's local order). Writes each element's volume, as\n"
    "the program computes it, as a 32-bit real to standard output; with\n"
    "--twisted, then one byte per element, 1 where the element is twisted (the\n"
    "Jacobian determinant changes sign between its corners and Gauss points).\n"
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

}  // namespace

int VolumesCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  bool withTwisted = false;
  while (!AtEnd(args)) {
    const std::string_view word = TakeWord(args);
    if (word == "--twisted") {
      withTwisted = true;
    } else {
      UnknownOption(args, word);
    }
  }
  // The arrays are read straight into the mesh's storage.
  int64_t counts[2] = {};
  if (!ReadInput(counts, sizeof counts)) InputError("volumes: the input is shorter than its counts");
  const int64_t nz = counts[0], kel = counts[1];
  if (nz < 0 || kel < 0 || nz > INT32_MAX || kel > INT32_MAX / kNodesPerElement) {
    InputError("volumes: counts out of range");
  }
  const size_t nodes = static_cast<size_t>(nz), connectivity = static_cast<size_t>(kel) * kNodesPerElement;
  Mesh mesh;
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
  for (int32_t& node : mesh.elemNodes) {
    if (node < 0 || node >= mesh.nz) InputError("volumes: a node number outside the nodes");
    node += 1;  // the program numbers nodes from 1
  }
  // The run's own pass: vectorised, on every CPU, the same bits as element by element.
  ElementPass pass;
  RunElementPass(mesh, pass, PassParts::VolumesAndCentroids);
  std::vector<float> volumes(static_cast<size_t>(kel));
  for (int32_t e = 1; e <= mesh.kel; ++e)
    volumes[static_cast<size_t>(e - 1)] = PassElementVolume(mesh, pass, e);
  std::string out(reinterpret_cast<const char*>(volumes.data()), sizeof(float) * volumes.size());
  if (withTwisted) {
    // Each element's flag depends on that element alone, so the stretches
    // may run on any thread. meshkit runs without the traps, so a stretch
    // that raised an exception flag has its flags all the same.
    std::vector<char> twisted(static_cast<size_t>(kel));
    std::vector<unsigned char> raised(static_cast<size_t>(StretchCount(mesh.kel)));
    RunStretches(
        StretchCount(mesh.kel),
        [&](int32_t stretch) {
          const int32_t first = stretch * kStretch + 1;
          const int32_t last = std::min(mesh.kel, first + kStretch - 1);
          for (int32_t e = first; e <= last; ++e)
            twisted[static_cast<size_t>(e - 1)] = ElementTwisted(mesh, e) ? 1 : 0;
          return false;
        },
        raised.data());
    out.append(twisted.data(), twisted.size());
  }
  Print(out);
  return kExitDone;
}
