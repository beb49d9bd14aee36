// meshkit volumes: the program's element volumes for meshkit's Python
// commands, which would take many times as long to form them in the same
// grouping with numpy. The mesh comes as raw arrays on standard input and the
// volumes go back the same way, so nothing is written to disk.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "geometry/element_volume.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit volumes < MESH > VOLUMES\n"
    "\n"
    "Reads a mesh as raw little-endian arrays on standard input: the node count\n"
    "and the element count (64-bit integers), the x, y and z coordinates (32-bit\n"
    "reals, one array each), and eight node numbers from 0 per element (32-bit\n"
    "integers, in the program's local order). Writes each element's volume, as\n"
    "the program computes it, as a 32-bit real to standard output. Used by\n"
    "import and export.\n";

std::string ReadAllInput() {
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      InputError(std::string("cannot read standard input: ") + std::strerror(errno));
    }
  }
}

}  // namespace

int VolumesCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  if (!AtEnd(args)) UnknownOption(args, TakeWord(args));
  const std::string input = ReadAllInput();
  int64_t counts[2] = {};
  if (input.size() < sizeof counts) InputError("volumes: the input is shorter than its counts");
  std::memcpy(counts, input.data(), sizeof counts);
  const int64_t nz = counts[0], kel = counts[1];
  if (nz < 0 || kel < 0 || nz > INT32_MAX || kel > INT32_MAX / kNodesPerElement) {
    InputError("volumes: counts out of range");
  }
  const size_t nodes = static_cast<size_t>(nz), connectivity = static_cast<size_t>(kel) * kNodesPerElement;
  if (input.size() != sizeof counts + 3 * sizeof(float) * nodes + sizeof(int32_t) * connectivity) {
    InputError("volumes: the input does not hold the arrays its counts announce");
  }
  Mesh mesh;
  mesh.nz = static_cast<int32_t>(nz);
  mesh.kel = static_cast<int32_t>(kel);
  const char* at = input.data() + sizeof counts;
  for (BulkVector<float>* axis : {&mesh.x, &mesh.y, &mesh.z}) {
    axis->resize(nodes);
    std::memcpy(axis->data(), at, sizeof(float) * nodes);
    at += sizeof(float) * nodes;
  }
  mesh.elemNodes.resize(connectivity);
  std::memcpy(mesh.elemNodes.data(), at, sizeof(int32_t) * connectivity);
  for (int32_t& node : mesh.elemNodes) {
    if (node < 0 || node >= mesh.nz) InputError("volumes: a node number outside the nodes");
    node += 1;  // the program numbers nodes from 1
  }
  const std::vector<float> volumes = ElementVolumes(mesh, kNodesPerElement);
  Print(std::string_view(reinterpret_cast<const char*>(volumes.data()), sizeof(float) * volumes.size()));
  return kExitDone;
}
