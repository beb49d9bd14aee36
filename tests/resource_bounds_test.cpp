// Bounds on what bad or cut-off input can cost: a header with huge counts in a
// tiny file allocates no more than the file could hold, and console input that
// ends or is interrupted never leaves the run waiting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/fp_traps.h"
#include "base/os_calls.h"
#include "driver/fill.h"
#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "textio/console_output.h"

#if defined(__SANITIZE_ADDRESS__)
#define FILL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILL_ASAN 1
#endif
#endif

namespace {

const std::string kConfig = "&MESH KZON=1 XMIN=-9 XMAX=9 YMIN=-9 YMAX=9 ZMIN=-9 ZMAX=9 DX=1 DY=1 DZ=1 /\n";

struct Scenario {
  TempDir dir;
  Scenario() {
    const MeshFixture prototype = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
    WriteFileBytes(dir.File("a.txt"), kConfig);
    WriteMeshFixture(dir.path, "proto", prototype);
    WriteFileBytes(dir.File("target.xyz"), XyzBytes(BoxMeshFixture(4, 1, 1, 0, 4, 0, 1, 0, 1)));
  }
};

std::string ReportHead(const std::string& err) { return err.substr(0, err.find(")\r\n") + 3); }

// Runs Fill() in a child in the scenario's folder, as main() would, after `setup`.
ChildResult RunFill(const Scenario& s, const std::string& input, const std::function<void()>& setup = {}) {
  return RunInChild(
      [&] {
        if (chdir(s.dir.path.c_str()) != 0) _exit(126);
        if (setup) setup();
        InstallFloatingPointTraps();
        InitConsole();
        Fill();
      },
      input, 20);
}

// Counts near 2^31 in a file of a few dozen bytes: under a 256 MB address
// space the run still ends with its numbered report, not with bad_alloc.
// (AddressSanitizer reserves terabytes of address space, so the limit cannot
// be applied under it.)
TEST(ResourceBounds, HugeCountsInATinyFileAllocateLittle) {
#ifdef FILL_ASAN
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
  const auto limit = [] {
    const rlimit r = {256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
  };
  const std::string hugeHeader =
      Bytes(std::vector<int32_t>{2000000000, 2000000000, 2000000000, 0, 0, 0, 0, 0, 0, 0});
  const std::string header = Bytes(std::vector<int32_t>{12, 2000000000, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string coordinates = Bytes(std::vector<float>(12, 1.0f));
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string errHead;
  };
  const Case cases[] = {
      {"nz of two billion, short record", "proto.xyz", SegmentedFile({hugeHeader, "abcd"}),
       "\r\nrun-time error F6508: READ(proto.xyz)\r\n"},
      {"nz of two billion, file ends", "proto.xyz", SegmentedFile({hugeHeader}, false),
       "\r\nrun-time error F6501: READ(proto.xyz)\r\n"},
      {"kel of two billion, element record short", "proto.xyz",
       SegmentedFile({header, coordinates, coordinates, coordinates, "abcdefgh", ""}),
       "\r\nrun-time error F6508: READ(proto.xyz)\r\n"},
      {"target kel of two billion", "target.xyz",
       SegmentedFile({header, coordinates, coordinates, coordinates}),
       "\r\nrun-time error F6501: READ(target.xyz)\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    WriteFileBytes(s.dir.File(c.file), c.bytes);
    const ChildResult r = RunFill(s, "proto\ntarget\n\n", limit);
    EXPECT_EQ(r.exitStatus, 1) << c.name << r.err;
    EXPECT_EQ(ReportHead(r.err), c.errHead) << c.name;
  }
}

// A pipe whose writer closes in the middle of a line: the line still counts,
// and the next read meets the end of the input (F6501 READ(CON)), at once.
TEST(ResourceBounds, PipeClosedMidLineEndsTheRun) {
  struct Case {
    std::vector<std::string> pieces;
    std::string errHead;
  };
  const Case cases[] = {
      {{"pro", "to\ntar", "get"}, "\r\nrun-time error F6501: READ(CON)\r\n"},
      {{"proto\n", "tar"}, "\r\nrun-time error F6501: READ(tar.xyz)\r\n"},  // "tar" is a whole name
      {{"pr"}, "\r\nrun-time error F6501: READ(pr.xyz)\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    const ChildResult r = RunFill(s, "", [&] {
      int fds[2];
      if (pipe(fds) != 0) _exit(124);
      if (fork() == 0) {
        close(fds[0]);
        for (const std::string& piece : c.pieces) {
          if (write(fds[1], piece.data(), piece.size()) < 0) _exit(1);
          usleep(50 * 1000);
        }
        _exit(0);
      }
      close(fds[1]);
      dup2(fds[0], 0);
      close(fds[0]);
    });
    EXPECT_EQ(r.exitStatus, 1) << c.pieces[0] << r.err;
    EXPECT_EQ(ReportHead(r.err), c.errHead) << c.pieces[0];
  }
}

int AlwaysTerminal(int) { return 1; }

// A typed line has at most 132 bytes with its line end: a terminal that
// delivers a longer one ends the run with F6407, one of exactly 132 is read.
TEST(ResourceBounds, TypedLinesHaveAtMost132Bytes) {
  struct Case {
    std::string input;
    std::string errHead;
  };
  const Case cases[] = {
      {std::string(140, 'x') + "\n", "\r\nrun-time error F6407: READ(CON)\r\n"},
      // 132 bytes are the name proto; the input then ends before the second name.
      {"proto" + std::string(126, ' ') + "\n", "\r\nrun-time error F6501: READ(CON)\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    const ChildResult r = RunFill(s, c.input, [] { Os().isatty = AlwaysTerminal; });
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(ReportHead(r.err), c.errHead);
  }
}

void OnAlarm(int) {}

// A read of standard input interrupted by a signal is retried: the run waits
// for the rest of the input and stops normally.
TEST(ResourceBounds, InterruptedConsoleReadIsRetried) {
  Scenario s;
  const ChildResult r = RunFill(s, "", [] {
    int fds[2];
    if (pipe(fds) != 0) _exit(124);
    if (fork() == 0) {
      close(fds[0]);
      usleep(300 * 1000);  // the alarm below fires while the run waits for this
      const std::string answers = "proto\ntarget\n\n";
      if (write(fds[1], answers.data(), answers.size()) < 0) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    struct sigaction action = {};
    action.sa_handler = OnAlarm;  // no SA_RESTART: the read returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    const itimerval once = {{0, 0}, {0, 100 * 1000}};
    setitimer(ITIMER_REAL, &once, nullptr);
  });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("Stop - Program terminated.\r\n"));
}

}  // namespace

namespace {

// The whole program under address-space limits from a few megabytes up to
// what a run of 100,000 target elements needs: wherever an allocation fails
// (reading the meshes, the box index, a worker thread's share, the huge-page
// arrays), the run ends with its numbered report F6700 and status 1, and the
// target keeps its old content; with enough room it completes. Never an
// abort, a signal or another status.
TEST(ResourceBounds, FallingAddressSpaceLimitsGiveReportsOrSuccess) {
#ifdef FILL_ASAN
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
  TempDir dir;
  MeshFixture prototype = BoxMeshFixture(40, 20, 10, 0, 4, 0, 2, 0, 1);
  WriteFileBytes(dir.File("a.txt"), kConfig);
  WriteMeshFixture(dir.path, "proto", prototype);
  WriteFileBytes(dir.File("target.xyz"), XyzBytes(BoxMeshFixture(100, 40, 25, 0, 4, 0, 2, 0, 1)));
  const std::string old = "old zones";
  int reports = 0;
  int completed = 0;
  for (int megabytes = 24; megabytes <= 160; megabytes += 4) {
    WriteFileBytes(dir.File("target.lam"), old);
    const ChildResult r =
        RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(megabytes << 20), FILL_BINARY}, dir.path,
                   "proto\ntarget\n\n", 60);
    const std::string what = std::to_string(megabytes) + " MB\nerr: " + r.err;
    if (r.exitStatus == 0) {
      ++completed;
      EXPECT_EQ(r.err, "") << what;
      EXPECT_NE(ReadFileBytes(dir.File("target.lam")), old) << what;
      continue;
    }
    ++reports;
    EXPECT_EQ(r.exitStatus, 1) << what;
    EXPECT_EQ(r.err, "\r\nrun-time error F6700\r\n- not enough memory for the run\r\n") << what;
    EXPECT_EQ(ReadFileBytes(dir.File("target.lam")), old) << what;
  }
  EXPECT_GT(reports, 0);
  EXPECT_GT(completed, 0);
}

}  // namespace
