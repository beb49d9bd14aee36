// Fault injection over a whole run: every OS call of a normal run, in turn,
// fails with a representative errno. Each run must end in one of the three
// ways the program ends (the stop, the driver's failure ending, a numbered
// report), never with a signal or a hang, and must leave every file but the
// target's LAM file as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/fp_traps.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "driver/fill.h"
#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "support/os_fault.h"
#include "textio/console_output.h"

namespace {

const std::string kAnswers = "proto\ntarget\n\n";
const std::string kStopLine = "Stop - Program terminated.\r\n";

// The files of a small normal run. The target's LAM file holds old bytes, so
// that its first record write cuts it (ftruncate, lseek).
struct Scenario {
  TempDir dir;
  Scenario() {
    MeshFixture prototype = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
    prototype.zones = {0, 4};
    WriteFileBytes(dir.File("a.txt"), kTwoBoxes);
    WriteMeshFixture(dir.path, "proto", prototype);
    WriteFileBytes(dir.File("target.xyz"), XyzBytes(BoxMeshFixture(4, 1, 1, 0, 4, 0, 1, 0, 1)));
    WriteFileBytes(dir.File("target.lam"), "old bytes of an earlier run");
  }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
    return files;
  }
};

constexpr OsCall kSweptCalls[] = {
    OsCall::Open,     OsCall::Read,       OsCall::Write,  OsCall::Seek,    OsCall::Truncate, OsCall::Fstat,
    OsCall::Stat,     OsCall::Close,      OsCall::Fsync,  OsCall::Fchmod,  OsCall::Link,     OsCall::Rename,
    OsCall::RealPath, OsCall::Flistxattr, OsCall::OpenAt, OsCall::FstatAt, OsCall::Unlink};

const char* CallName(OsCall call) {
  switch (call) {
    case OsCall::Open: return "open";
    case OsCall::Read: return "read";
    case OsCall::Pread: return "pread";
    case OsCall::Write: return "write";
    case OsCall::Seek: return "lseek";
    case OsCall::Truncate: return "ftruncate";
    case OsCall::Stat: return "stat";
    case OsCall::Fstat: return "fstat";
    case OsCall::Close: return "close";
    case OsCall::Isatty: return "isatty";
    case OsCall::Fsync: return "fsync";
    case OsCall::Fchmod: return "fchmod";
    case OsCall::Fchown: return "fchown";
    case OsCall::Link: return "linkat";
    case OsCall::Rename: return "renameat2";
    case OsCall::Unlink: return "unlinkat";
    case OsCall::OpenAt: return "openat";
    case OsCall::FstatAt: return "fstatat";
    case OsCall::RealPath: return "realpath";
    case OsCall::Memfd: return "memfd_create";
    case OsCall::Fallocate: return "fallocate";
    case OsCall::Getrlimit: return "getrlimit";
    case OsCall::Flistxattr: return "flistxattr";
    case OsCall::Fgetxattr: return "fgetxattr";
    case OsCall::Fsetxattr: return "fsetxattr";
  }
  return "?";
}

// The counts reach the parent through standard error, written past the seam
// by the run-end hook once the run has closed everything.
void ReportCallCounts(int status, bool) {
  std::ostringstream counts;
  for (OsCall call : kSweptCalls) counts << OsCallCount(call) << ' ';
  const std::string text = counts.str();
  RealOsCalls().write(2, text.data(), text.size());
  std::exit(status);
}

// Runs Fill() in a child working in the scenario's folder, as main() would,
// with one fault armed (or none, when nth is 0).
ChildResult RunWithFault(const Scenario& s, OsCall call, int nth, int error, int fd = -1,
                         bool reportCounts = false) {
  return RunInChild(
      [&] {
        if (chdir(s.dir.path.c_str()) != 0) _exit(126);
        ResetOsFaults();
        if (reportCounts) SetRunEndHook(ReportCallCounts);
        if (nth > 0) InjectOsFault(call, nth, error, fd);
        InstallFloatingPointTraps();
        InitConsole();
        Fill();
      },
      kAnswers, 20);
}

struct NormalRun {
  std::string out;
  std::map<std::string, std::string> files;
  std::map<OsCall, int> counts;
};

NormalRun CountNormalRun() {
  Scenario s;
  const ChildResult r = RunWithFault(s, OsCall::Open, 0, 0, -1, true);
  EXPECT_EQ(r.exitStatus, 0);
  NormalRun normal;
  normal.out = r.out;
  normal.files = s.Files();
  std::istringstream counts(r.err);
  for (OsCall call : kSweptCalls) counts >> normal.counts[call];
  return normal;
}

bool IsNumberedReport(const std::string& err) {
  if (err.rfind("\r\nrun-time error F6", 0) != 0 || err.size() < 24) return false;
  for (size_t i = 18; i < 22; ++i) {
    if (err[i] < '0' || err[i] > '9') return false;
  }
  return err.compare(err.size() - 2, 2, "\r\n") == 0;
}

// A run ends with the stop, the driver's failure ending, or a numbered report;
// a report that comes from the closing after the stop ends with status 1 too.
enum class Ending { Stop, FailureEnding, Report, ClosingAfterStop, Other };

Ending EndingOf(const ChildResult& r) {
  const bool stopped = r.out.size() >= kStopLine.size() &&
                       r.out.compare(r.out.size() - kStopLine.size(), kStopLine.size(), kStopLine) == 0;
  if (r.exitStatus == 0 && r.err.empty() && stopped) return Ending::Stop;
  if (r.exitStatus == 1 && r.err.empty() && stopped && r.out.find("Errors \r\n") != std::string::npos) {
    return Ending::FailureEnding;
  }
  if (r.exitStatus == 1 && stopped && IsNumberedReport(r.err) &&
      r.err.find(": CLOSE(") != std::string::npos) {
    return Ending::ClosingAfterStop;
  }
  if (r.exitStatus == 1 && IsNumberedReport(r.err)) return Ending::Report;
  return Ending::Other;
}

// The names of the files that differ between two listings of the folder.
std::string ChangedFiles(std::map<std::string, std::string> before,
                         std::map<std::string, std::string> after) {
  std::string changed;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != bytes) changed += name + " ";
    if (old != before.end()) before.erase(old);
  }
  for (const auto& [name, bytes] : before) changed += name + "(gone) ";
  return changed;
}

// Every file of the folder but target.lam is as it was before the run.
void ExpectOnlyTargetLamChanged(const Scenario& s, std::map<std::string, std::string> before,
                                const std::string& what) {
  std::map<std::string, std::string> after = s.Files();
  after.erase("target.lam");
  before.erase("target.lam");
  EXPECT_EQ(ChangedFiles(before, after), "") << what;
}

int RepresentativeError(OsCall call) {
  switch (call) {
    case OsCall::Open: return EACCES;
    case OsCall::Write: return ENOSPC;
    case OsCall::Stat: return EACCES;
    default: return EIO;
  }
}

TEST(FaultInjection, NormalRunCallsEveryKind) {
  const NormalRun normal = CountNormalRun();
  EXPECT_TRUE(normal.out.ends_with(kStopLine));
  // The target LAM file is replaced whole: no cut, no seek, but a flush to
  // disk, a name and a rename.
  for (OsCall call : {OsCall::Open, OsCall::Read, OsCall::Write, OsCall::Fstat, OsCall::Stat, OsCall::Close,
                      OsCall::Fsync, OsCall::Fchmod, OsCall::Link, OsCall::Rename, OsCall::RealPath}) {
    EXPECT_GT(normal.counts.at(call), 0) << CallName(call);
  }
}

// The sweep: for each kind of call, each of its calls in a normal run fails in
// turn. Which ending each call leads to is checked in the tests below; here,
// that it is one of the three, cleanly, with only the target LAM file touched.
TEST(FaultInjection, EveryCallOfANormalRunFailsCleanly) {
  const NormalRun normal = CountNormalRun();
  Scenario fresh;
  const auto original = fresh.Files();
  for (OsCall call : kSweptCalls) {
    const int error = RepresentativeError(call);
    for (int n = 1; n <= normal.counts.at(call); ++n) {
      Scenario s;
      const std::string what =
          std::string(CallName(call)) + " #" + std::to_string(n) + " fails with " + std::strerror(error);
      const ChildResult r = RunWithFault(s, call, n, error);
      EXPECT_LT(r.exitStatus, 128) << what << " (signal or timeout)";
      EXPECT_NE(EndingOf(r), Ending::Other)
          << what << "\nstatus " << r.exitStatus << "\nerr: " << r.err << "\nout: " << r.out;
      ExpectOnlyTargetLamChanged(s, original, what);
      // A run that still stops normally has done all its work.
      if (EndingOf(r) == Ending::Stop && call != OsCall::Write) {
        EXPECT_EQ(r.out, normal.out) << what;
        EXPECT_EQ(ChangedFiles(normal.files, s.Files()), "") << what;
      }
    }
  }
}

// What each kind of failure leads to, by the program's rules.
TEST(FaultInjection, EndingsByKind) {
  const NormalRun normal = CountNormalRun();
  std::map<std::string, int> seen;
  for (OsCall call : kSweptCalls) {
    const int error = RepresentativeError(call);
    for (int n = 1; n <= normal.counts.at(call); ++n) {
      Scenario s;
      const ChildResult r = RunWithFault(s, call, n, error);
      const std::string what = std::string(CallName(call)) + " #" + std::to_string(n);
      const std::string head = r.err.substr(0, r.err.find(")\r\n") + 1);
      switch (call) {
        case OsCall::Read:
          // The configuration, the mesh files and the console: all 6500.
          EXPECT_EQ(head.substr(0, 26), "\r\nrun-time error F6500: RE") << what << r.err;
          break;
        case OsCall::Write:
          // A full device: the LAM file or the console, while writing or
          // closing. The write that finishes the LAM file before the wait is
          // tried again by the closing, which then succeeds.
          if (EndingOf(r) == Ending::Stop) {
            EXPECT_EQ(r.out, normal.out) << what;
            EXPECT_EQ(ChangedFiles(normal.files, s.Files()), "") << what;
          } else {
            EXPECT_EQ(head.substr(0, 22), "\r\nrun-time error F6422") << what << r.err;
          }
          break;
        case OsCall::Seek:
        case OsCall::Truncate: EXPECT_EQ(head, "\r\nrun-time error F6423: WRITE(target.lam)") << what; break;
        case OsCall::Fsync:
        case OsCall::Fchmod:
        case OsCall::Link:
        case OsCall::Rename:
        case OsCall::RealPath:
        case OsCall::Flistxattr:
          // Putting the file in place is tried again at the closing, and
          // where the file cannot be written beside itself it is written in
          // place: one failure of these changes nothing.
        case OsCall::Close:
          // A failed close loses nothing: every byte was written before it.
          EXPECT_EQ(EndingOf(r), Ending::Stop) << what;
          EXPECT_EQ(r.out, normal.out) << what;
          EXPECT_EQ(ChangedFiles(normal.files, s.Files()), "") << what;
          break;
        default: break;
      }
      ++seen[head.empty() ? (EndingOf(r) == Ending::Stop ? "stop" : "failure ending") : head];
    }
  }
  // A refused read-write opening is retried read-only, so single open faults
  // mostly stop normally (or fail at the first write of the target LAM file,
  // F6421); an opening that fails outright (its fstat) is reported for
  // a.txt and takes the failure ending for a mesh file.
  EXPECT_GT(seen["stop"], 0);
  EXPECT_GT(seen["\r\nrun-time error F6421: WRITE(target.lam)"], 0);
  EXPECT_GT(seen["\r\nrun-time error F6411: OPEN(a.txt)"], 0);
  EXPECT_GT(seen["failure ending"], 0);
  EXPECT_GT(seen["\r\nrun-time error F6422: WRITE(CON)"], 0);
  EXPECT_GT(seen["\r\nrun-time error F6500: READ(CON)"], 0);
  EXPECT_GT(seen["\r\nrun-time error F6500: READ(proto.xyz)"], 0);
  EXPECT_GT(seen["\r\nrun-time error F6500: READ(a.txt)"], 0);
}

// Console writes that fall short for any reason but a full device or a refusal
// are ignored: the run goes on and stops normally, its files all written.
TEST(FaultInjection, OtherConsoleWriteShortfallsAreIgnored) {
  const NormalRun normal = CountNormalRun();
  int consoleWrites = 0;
  for (int n = 1;; ++n) {
    Scenario s;
    const ChildResult r = RunWithFault(s, OsCall::Write, n, EIO, 1);
    if (r.out == normal.out) break;  // the nth write on fd 1 was past the last
    ++consoleWrites;
    // The last of them is the stop line itself.
    EXPECT_EQ(r.exitStatus, 0) << "write #" << n << " to the console";
    EXPECT_EQ(r.err, "") << "write #" << n << " to the console";
    EXPECT_LT(r.out.size(), normal.out.size());
    EXPECT_EQ(ChangedFiles(normal.files, s.Files()), "") << "write #" << n << " to the console";
    ASSERT_LT(n, 200);
  }
  EXPECT_GT(consoleWrites, 10);
}

// A refused console write ends the run with F6421 WRITE(CON).
TEST(FaultInjection, RefusedConsoleWrite) {
  Scenario s;
  const ChildResult r = RunWithFault(s, OsCall::Write, 3, EACCES, 1);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find(")\r\n") + 3), "\r\nrun-time error F6421: WRITE(CON)\r\n");
}

// Calls interrupted by a signal are retried where the system may interrupt
// them: an EINTR from open, read, write or ftruncate changes nothing.
TEST(FaultInjection, InterruptedCallsAreRetried) {
  const NormalRun normal = CountNormalRun();
  for (OsCall call : {OsCall::Open, OsCall::Read, OsCall::Write, OsCall::Truncate}) {
    for (int n = 1; n <= normal.counts.at(call); ++n) {
      Scenario s;
      const ChildResult r = RunWithFault(s, call, n, EINTR);
      EXPECT_EQ(r.exitStatus, 0) << CallName(call) << " #" << n << r.err;
      EXPECT_EQ(r.out, normal.out) << CallName(call) << " #" << n;
      EXPECT_EQ(ChangedFiles(normal.files, s.Files()), "") << CallName(call) << " #" << n;
    }
  }
}

}  // namespace
