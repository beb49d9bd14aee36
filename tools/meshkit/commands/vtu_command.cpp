// meshkit vtu: a mesh as a VTK file for viewing, with its zones and volumes.
#include <string>

#include "commands/commands.h"
#include "files/mesh_scan.h"
#include "files/vtu_file.h"
#include "geometry/element_volume.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit vtu BASE [-o FILE]\n"
    "\n"
    "Writes the mesh BASE.xyz with the zones of BASE.lam as a VTK XML\n"
    "UnstructuredGrid (ASCII): hexahedron cells with the cell data 'zone'\n"
    "(1 to 20) and 'volume' (the program's element volume). A mesh with any\n"
    "problem other than inverted or flat elements is refused (see meshkit info).\n"
    "BASE.xyz or BASE.lam may stand for BASE. meshkit's messages count\n"
    "elements from 1: cell id i of the file (counting from 0, as VTK viewers\n"
    "do) is element i + 1.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   where to write (default BASE.vtu; - for standard output)\n"
    "  -h, --help          show this help\n";

}  // namespace

// Works in three stages: words into settings, then the scan with its refusals, then conversion and
// writing. The refusals come before WriteVtu, so a mesh turned down by them never reaches the
// output.
int VtuCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::string base, output;
  bool haveBase = false, haveOutput = false;
  while (!AtEnd(args)) {
    if (TakePlainArgument(args, base, haveBase)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "-o" || option == "--output") {
      output = TakeValue(args, option);
      haveOutput = true;
    } else {
      UnknownOption(args, option);
    }
  }
  if (!haveBase) UsageError(args.command, "missing the base name BASE");
  base = MeshBase(base);
  // Set only after MeshBase has run, so that a base given as BASE.xyz still yields BASE.vtu.
  if (!haveOutput) output = base + ".vtu";

  const ScannedMesh scanned = ScanMesh(base);
  if (!scanned.lamFound) InputError("cannot read " + scanned.lamName + ": No such file or directory");
  if (!scanned.damage.empty()) {
    InputError(base + " is damaged: " + scanned.damage.front() + " (meshkit info " + base + " lists all)");
  }
  const Mesh mesh = ProgramMesh(scanned);
  std::vector<int32_t> zones(scanned.zones.begin(), scanned.zones.end());
  // The scan holds zone indices from 0, while the cell data shows zone numbers from 1: index 0
  // becomes 1, index 19 becomes 20.
  for (int32_t& zone : zones) zone += 1;
  std::vector<VtuCellArray> volumes(1, {"volume", std::vector<double>(static_cast<size_t>(mesh.kel))});
  for (int32_t e = 1; e <= mesh.kel; ++e) {
    // ElementVolume takes element numbers from 1 but the array counts from 0: element 1 fills slot
    // 0, the value of cell id 0.
    volumes[0].values[static_cast<size_t>(e - 1)] = ElementVolume(mesh, kNodesPerElement, e);
  }
  const std::string error = WriteVtu(output, mesh, zones, volumes);
  if (!error.empty()) InputError("cannot write " + error);
  // With - the XML itself goes to standard output, so the summary is left out there.
  if (output != "-") {
    // Here nz is the number of nodes, not a count of layers.
    Print("wrote " + output + ": " + std::to_string(mesh.nz) + " points, " + std::to_string(mesh.kel) +
          " hexahedra\n");
  }
  return kExitDone;
}
