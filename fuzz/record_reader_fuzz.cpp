// Any bytes as an XYZ file and as a LAM file: the record layer and the mesh
// readers must end every input with a numbered failure or a whole mesh, and a
// LAM file that reads must write back and read again as the same codes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_run.h"
#include "mesh/lam_file.h"
#include "mesh/mesh.h"
#include "mesh/xyz_file.h"
#include "recio/open_unit.h"

namespace {

constexpr int16_t kXyzUnit = 9;
constexpr int16_t kLamUnit = 10;
constexpr int16_t kWrittenUnit = 16;

void Open(int16_t unit, const std::string& path) {
  Require(OpenUnit(unit, path, "unformatted", true) == 0, "a scratch file cannot be opened");
}

void CheckEnded(const RunOutcome& r) {
  if (!r.ended) return;
  Require(r.exitStatus == 1, "a failed read exits with status 1");
  Require(IsFailureReport(r.err), "a failed read writes one numbered report");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  EmptyScratchFolder();
  const std::string xyzPath = ScratchFolder() + "/m.xyz";
  const std::string lamPath = ScratchFolder() + "/m.lam";
  const std::string outPath = ScratchFolder() + "/t.lam";
  WriteWholeFile(xyzPath, bytes);
  WriteWholeFile(lamPath, bytes);

  static Mesh mesh;
  mesh = Mesh{};
  const RunOutcome xyz = RunCatchingEnd([&] {
    Open(kXyzUnit, xyzPath);
    ReadXyzHeader(kXyzUnit, mesh);
    ReadXyzBody(kXyzUnit, mesh);
  });
  CheckEnded(xyz);
  if (!xyz.ended) {
    Require(mesh.x.size() == static_cast<size_t>(std::max(mesh.nz, 0)), "x holds nz coordinates");
    for (int32_t node : mesh.elemNodes) Require(node >= 1 && node <= mesh.nz, "element nodes lie in 1..nz");
  }

  // The LAM reader takes kel from the XYZ header when that was read; otherwise
  // from the first two bytes, so that short and long first records both occur.
  static Mesh lamMesh;
  lamMesh = Mesh{};
  lamMesh.kel = mesh.kel != 0 ? mesh.kel : (size >= 2 ? data[0] | (data[1] << 8) : 0);
  static ZoneValues values;
  values = ZoneValues{};
  const RunOutcome lam = RunCatchingEnd([&] {
    Open(kLamUnit, lamPath);
    ReadLam(kLamUnit, lamMesh, values);
    Open(kWrittenUnit, outPath);
    WriteLam(kWrittenUnit, lamMesh, values);
  });
  CheckEnded(lam);
  if (lam.ended) return 0;

  static Mesh again;
  again = Mesh{};
  again.kel = lamMesh.kel;
  static ZoneValues valuesAgain;
  valuesAgain = ZoneValues{};
  const RunOutcome back = RunCatchingEnd([&] {
    Open(kWrittenUnit, outPath);
    ReadLam(kWrittenUnit, again, valuesAgain);
  });
  Require(!back.ended, "a written LAM file reads back");
  Require(again.zone == lamMesh.zone, "zone codes read back unchanged");
  Require(std::memcmp(values.values, valuesAgain.values, sizeof values.values) == 0,
          "zone values read back unchanged");
  return 0;
}
