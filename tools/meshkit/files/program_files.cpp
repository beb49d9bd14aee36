#include "files/program_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>

#include "base/failure_numbers.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "base/whole_file.h"
#include "files/mesh_scan.h"
#include "files/record_scan.h"
#include "mesh/lam_file.h"
#include "mesh/xyz_file.h"
#include "recio/open_unit.h"
#include "recio/records.h"
#include "textio/config_reader.h"
#include "tool_output.h"

namespace {

constexpr int16_t kXyzUnit = 9;
constexpr int16_t kLamUnit = 10;
constexpr std::string_view kMeshForm = "unformatted";

// fill's report of the fault that ended a step, as it went to standard error.
std::string report;

struct StepFailed {};

ssize_t CaptureReport(int fd, const void* buffer, size_t count) {
  if (fd != 2) return RealOsCalls().write(fd, buffer, count);
  report.append(static_cast<const char*>(buffer), count);
  return static_cast<ssize_t>(count);
}

// The ending of a failed step comes back here (SetRunEndHook); meshkit runs
// without fill's floating-point traps, so it never comes from a trap handler.
[[noreturn]] void StepEnded(int /*exitStatus*/, bool /*fromTrap*/) { throw StepFailed{}; }

// fill's report on one line: "run-time error F6501: READ(m.xyz): end of file".
std::string OneLine(std::string text) {
  for (const std::string_view from : {std::string_view(")\r\n- "), std::string_view("\r\n- ")}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), from[0] == ')' ? "): " : ": ");
    }
  }
  std::string line;
  for (const char c : text) {
    if (c != '\r' && c != '\n') line += c;
  }
  return line;
}

}  // namespace

// A failure's report is kept instead of being written, and becomes meshkit's
// one-line message; a replacement not yet in place is dropped by fill's own
// ending. Any other exception (no memory, a fault the caller's own code
// throws) leaves the same way: units closed, new files not in place dropped,
// the report and the ending handed back, then thrown on.
void RunStep(const std::function<void()>& step) {
  report.clear();
  Os().write = CaptureReport;
  SetRunEndHook(StepEnded);
  bool failed = false;
  std::exception_ptr other;
  try {
    step();
    CloseAllUnits();
  } catch (const StepFailed&) {
    failed = true;
  } catch (...) {
    other = std::current_exception();
    try {
      CloseAllUnits(false);
    } catch (const StepFailed&) {
      // The closing failed too; the first exception is the one to report.
    }
  }
  SetRunEndHook(nullptr);
  Os().write = RealOsCalls().write;
  if (other) std::rethrow_exception(other);
  if (failed) InputError(OneLine(report));
}

namespace {

// A run creates a missing file at its opening; meshkit only reads what exists.
// Where BASE.xyz is missing but BASE is a file of its own with an extension
// ("p.vtu"), it is a mesh of another format, which must be imported first.
void NeedFile(const std::string& name, const std::string& base = "") {
  struct stat info;
  if (OsStat(name.c_str(), &info) != 0) {
    const int error = errno;
    const size_t dot = base.rfind('.');
    struct stat other;
    if (!base.empty() && dot != std::string::npos && dot > 0 && base.find('/', dot) == std::string::npos &&
        OsStat(base.c_str(), &other) == 0 && S_ISREG(other.st_mode)) {
      InputError("cannot read " + name + ": " + base +
                 " is not a mesh of fill's; import it first: meshkit import " + base + " " +
                 base.substr(0, dot));
    }
    InputError("cannot read " + name + ": " + std::strerror(error));
  }
  if (S_ISDIR(info.st_mode)) InputError("cannot read " + name + ": Is a directory");
}

void OpenOrFail(int16_t unit, const std::string& name) {
  const int failure = OpenUnit(unit, name, kMeshForm, true);
  if (failure != 0) {
    RunTimeFailure('F', failure, FailedAction::Open, name, "");
  }
}

void RefuseNotFinite(const std::string& name, const Mesh& mesh) {
  for (int32_t n = 0; n < mesh.nz; ++n) {
    const size_t i = static_cast<size_t>(n);
    if (!std::isfinite(mesh.x[i]) || !std::isfinite(mesh.y[i]) || !std::isfinite(mesh.z[i])) {
      InputError(name + ": node " + std::to_string(n + 1) + " (" + kCountingFromOne +
                 ") has a coordinate that is not a finite number (meshkit info lists all)");
    }
  }
}

}  // namespace

void NeedZoneCodesFit(const std::string& base, int32_t kel) {
  const std::string lamName = base + ".lam";
  const WholeFile file = ReadWholeFile(lamName);
  if (!file.ok) InputError("cannot read " + file.error);
  const RecordScan scan = ScanRecords(file.bytes);
  const size_t codes = scan.records.empty() ? 0 : scan.records[0].bytes.size() / sizeof(int16_t);
  const std::string fault = ZoneCountFault(lamName, codes, kel);
  if (!fault.empty()) InputError(fault + "; meshkit info " + base + " tells more");
  const std::string& bytes = scan.records[0].bytes;
  for (size_t e = 0; e < codes; ++e) {
    int16_t code;
    std::memcpy(&code, bytes.data() + e * sizeof code, sizeof code);
    if (code < 0 || code >= kZoneCount) {
      std::string message = lamName + ": element " + std::to_string(e + 1) + " (" + kCountingFromOne + ")";
      message += " has zone code " + std::to_string(code) + ", outside 0 to 19 (as stored, from 0)";
      message += "; meshkit info " + base + " lists all";
      InputError(message);
    }
  }
}

void LoadMesh(const std::string& base, Mesh& mesh, ZoneValues* zoneValues, bool codesMustFit) {
  const std::string xyzName = base + ".xyz";
  const std::string lamName = base + ".lam";
  NeedFile(xyzName, base);
  if (zoneValues != nullptr) NeedFile(lamName);
  RunStep([&] {
    OpenOrFail(kXyzUnit, xyzName);
    ReadXyzHeader(kXyzUnit, mesh);
    ReadXyzBody(kXyzUnit, mesh);
  });
  if (zoneValues != nullptr) {
    if (codesMustFit) NeedZoneCodesFit(base, mesh.kel);
    RunStep([&] {
      OpenOrFail(kLamUnit, lamName);
      ReadLam(kLamUnit, mesh, *zoneValues);
    });
  }
  RefuseNotFinite(xyzName, mesh);
}

void NeedWritablePlace(const std::string& name) {
  if (name == "-") return;
  struct stat info;
  if (OsStat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    InputError("cannot write " + name + ": Is a directory");
  }
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  if (OsStat(folder.c_str(), &info) != 0) InputError("cannot write " + name + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) InputError("cannot write " + name + ": " + folder + " is not a folder");
}

void LoadBoxes(const std::string& name, BoxTable& boxes) {
  const WholeFile file = ReadWholeFile(name);
  if (!file.ok) InputError("cannot read " + file.error);
  TextInMemory text{file.bytes, name};
  RunStep([&] {
    // Read as fill reads a.txt: the last line ends, and past it comes the end-of-file failure.
    ReadMeshGroupFrom([&] { return NextTextByte(text); }, name, boxes);
  });
}

void WriteTargetLam(const std::string& base, const Mesh& mesh, const ZoneValues& zoneValues) {
  const std::string name = base + ".lam";
  RunStep([&] {
    OpenOrFail(kLamUnit, name);
    WriteLam(kLamUnit, mesh, zoneValues);
    PutWrittenFileInPlace(kLamUnit);
  });
}
