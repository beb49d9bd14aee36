#include "driver/fill.h"

#include <optional>
#include <string_view>
#include <utility>

#include "base/huge_pages.h"
#include "base/run_failure.h"
#include "base/work_threads.h"
#include "driver/file_names.h"
#include "driver/run_report.h"
#include "geometry/centroids.h"
#include "geometry/element_pass.h"
#include "geometry/element_volume.h"
#include "mesh/lam_file.h"
#include "mesh/mesh.h"
#include "mesh/xyz_file.h"
#include "recio/open_unit.h"
#include "textio/config_reader.h"
#include "textio/console_input.h"
#include "textio/console_output.h"
#include "textio/console_sink.h"
#include "transfer/zone_transfer.h"

namespace {

constexpr int16_t kConfigUnit = 1;
constexpr int16_t kPrototypeXyzUnit = 9;
constexpr int16_t kPrototypeLamUnit = 10;
constexpr int16_t kTargetXyzUnit = 15;
constexpr int16_t kTargetLamUnit = 16;
constexpr std::string_view kMeshForm = "unformatted";

// Everything one run holds, from the start to the stop.
struct RunState {
  BoxTable boxes;
  char workingName[kWorkingNameLength] = {};
  Mesh prototype;
  Mesh target;
  ZoneValues zoneValues;
  ZoneVolumeTable prototypeVolumes;
  ZoneVolumeTable targetVolumes;
  TransferCounts counts;
  ElementPass targetPass;  // the target's volumes, for the transfer and the sums
};

// The arrays of a run whose results are written: only the counts are read
// after that.
struct SpentArrays {
  Mesh prototype;
  Mesh target;
  ElementPass pass;
};

// Once the prototype's volumes and centroids are known, its nodes and
// connectivity are no longer needed; the target is read into their storage,
// whose pages are already mapped, instead of into fresh memory that would be
// faulted in page by page.
void HandOverGeometry(Mesh& from, Mesh& to) {
  to.x = std::move(from.x);
  to.y = std::move(from.y);
  to.z = std::move(from.z);
  to.elemNodes = std::move(from.elemNodes);
  to.surfNodes = std::move(from.surfNodes);
  from.x.clear();
  from.y.clear();
  from.z.clear();
  from.elemNodes.clear();
  from.surfNodes.clear();
}

// Once a pass that marked no stretch has given the target's volumes and
// centroids, nothing reads its nodes or connectivity again (a marked stretch
// would need them for the volumes computed again): their storage is given up
// for the transfer's arrays, whose pages are then already mapped.
void ReleaseGeometry(Mesh& mesh, const ElementPass& pass) {
  for (const unsigned char raised : pass.raised) {
    if (raised != 0) return;
  }
  HugePageVector<float>().swap(mesh.x);
  HugePageVector<float>().swap(mesh.y);
  HugePageVector<float>().swap(mesh.z);
  HugePageVector<int32_t>().swap(mesh.elemNodes);
}

// Derives the file name from the working name and opens `unit` on it. Gives
// false when the name has no room for the extension (no file is then touched)
// or the opening fails.
bool OpenMeshFile(RunState& run, int16_t unit, const char* extension) {
  if (!DeriveFileName(run.workingName, extension)) return false;
  const std::string_view name(run.workingName, kWorkingNameLength);
  return OpenUnit(unit, name, kMeshForm, true) == 0;
}

[[noreturn]] void CloseReport(const RunState& run, int status) {
  PrintTransferCounts(run.counts);
  WriteFreeForm({TextItem("Press any key ")});
  ReadLineNoItems();
  StopRunWithStatus(status);
}

// A mesh file could not be opened: the closing report with zero counts, and
// exit status 1 so that a script sees that the run failed.
[[noreturn]] void FailureEnding(const RunState& run) {
  WriteFreeForm({TextItem("Errors ")});
  CloseReport(run, 1);
}

bool elementPasses = true;

}  // namespace

void SetElementPasses(bool on) { elementPasses = on; }

void Fill() {
  // Cleared on entry so that a process that runs Fill more than once (the
  // fuzz targets, through the run-end hook) starts each run as a fresh one.
  static RunState run;
  run = RunState{};
  // Arrays given up during the run are reused by the ones made after them.
  std::optional<HugePageReuse> reuse;
  reuse.emplace();

  OpenUnit(kConfigUnit, "a.txt", "", false);
  ReadMeshGroup(kConfigUnit, run.boxes);

  WriteFreeForm({TextItem("FileName1 (prototip)")});
  ReadName(run.workingName);
  WriteCalculateFileLine(run.workingName);
  if (!OpenMeshFile(run, kPrototypeXyzUnit, ".xyz")) FailureEnding(run);
  if (!OpenMeshFile(run, kPrototypeLamUnit, ".lam")) FailureEnding(run);
  run.prototypeVolumes = ZoneVolumeTable{};
  run.targetVolumes = ZoneVolumeTable{};

  WriteFreeForm({TextItem("There is a XYZ file reading")});
  ReadXyzHeader(kPrototypeXyzUnit, run.prototype);
  WriteFreeForm({TextItem("nz1="), IntegerItem(run.prototype.nz), TextItem(" kel1="),
                 IntegerItem(run.prototype.kel), TextItem(" kels1="), IntegerItem(run.prototype.kels)});
  ReadXyzBody(kPrototypeXyzUnit, run.prototype);
  ReadLam(kPrototypeLamUnit, run.prototype, run.zoneValues);
  WriteLamReadOutLine();
  if (elementPasses) {
    // The target's pass is made later in the same storage.
    ElementPass& pass = run.targetPass;
    RunElementPass(run.prototype, pass, PassParts::ZoneVolumesAndCentroids);
    PrintVolumeSummary(ZoneVolumes(run.prototype, pass, run.prototypeVolumes));
    PrintZoneSums(run.prototypeVolumes);
    RecomputeMarkedCentroids(run.prototype, pass);
    // From here on the prototype is its centroids and zone codes.
    HandOverGeometry(run.prototype, run.target);
  } else {
    PrintVolumeSummary(ZoneVolumes(run.prototype, kNodesPerElement, run.prototypeVolumes));
    PrintZoneSums(run.prototypeVolumes);
    ComputeCentroids(run.prototype);
  }

  WriteFreeForm({TextItem("______________________________________________________")});
  WriteFreeForm({TextItem("FileName2")});
  ReadName(run.workingName);
  WriteCalculateFileLine(run.workingName);
  if (!OpenMeshFile(run, kTargetXyzUnit, ".xyz")) FailureEnding(run);
  ReadXyzHeader(kTargetXyzUnit, run.target);
  WriteFreeForm({TextItem("nz2="), IntegerItem(run.target.nz), TextItem(" kel2="),
                 IntegerItem(run.target.kel), TextItem(" kels2="), IntegerItem(run.target.kels)});
  ReadXyzBody(kTargetXyzUnit, run.target);
  ElementPass& targetPass = run.targetPass;
  if (elementPasses) {
    RunElementPass(run.target, targetPass, PassParts::VolumesAndCentroids);
    RecomputeMarkedCentroids(run.target, targetPass);
    ReleaseGeometry(run.target, targetPass);
  } else {
    ComputeCentroids(run.target);
  }
  if (!OpenMeshFile(run, kTargetLamUnit, ".lam")) FailureEnding(run);

  // Each box's count is printed as soon as the box is finished, so that a trap
  // in a later box ends the run after the counts of the boxes before it.
  const BoxFinished printCount = [](int32_t, int32_t kzz) { PrintBoxCount(kzz); };
  if (elementPasses) {
    // The target's volume sums may be found while the last boxes, empty ones,
    // only add volumes; otherwise, or if they raised anything there, they are
    // found after the transfer, where a trap in them is reported.
    ZoneVolumeTable sums = run.targetVolumes;
    VolumeSummary summary;
    const auto findSums = [&] {
      sums = run.targetVolumes;
      summary = ZoneVolumes(run.target, targetPass, sums);
    };
    const TransferResult result = Transfer(BoxesInUse(run.boxes), run.prototype, run.target,
                                           TransferSearch::Indexed, &targetPass, printCount, findSums);
    run.counts = result.counts;
    if (result.finalWorkDone) {
      run.targetVolumes = sums;
    } else {
      summary = ZoneVolumes(run.target, targetPass, run.targetVolumes);
    }
    PrintVolumeSummary(summary);
  } else {
    run.counts = Transfer(BoxesInUse(run.boxes), run.prototype, run.target, TransferSearch::Exhaustive,
                          nullptr, printCount)
                     .counts;
    PrintVolumeSummary(ZoneVolumes(run.target, kNodesPerElement, run.targetVolumes));
  }
  PrintZoneSums(run.targetVolumes);
  WriteLam(kTargetLamUnit, run.target, run.zoneValues);
  // The results are on disk before the run waits at "Press any key": an
  // interrupt there leaves the completed file. While the file is put in
  // place, which waits for the disk, the run's memory goes back to the system
  // on a thread of its own, instead of at the exit, which the caller would
  // wait for.
  SpentArrays spent{std::move(run.prototype), std::move(run.target), std::move(run.targetPass)};
  const auto giveBack = [&] {
    reuse.reset();
    spent = SpentArrays{};
  };
  const auto put = [] { PutWrittenFileInPlace(kTargetLamUnit); };
  bool giveBackRaised = false;
  bool putRaised = false;
  if (!RunBeside(giveBack, put, giveBackRaised, putRaised)) put();
  CloseReport(run, 0);
}
