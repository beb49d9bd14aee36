// Whole runs of build/bin/fill in a scratch folder with redirected input:
// standard output, standard error, exit status and every file, byte for byte.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "support/terminal.h"

namespace {

std::vector<float> Values() {
  std::vector<float> v;
  for (int i = 1; i <= 20; ++i) v.push_back(static_cast<float>(i) * 0.5f);
  return v;
}

// Prototype: two unit cubes along x, zone codes 1 and 5. Target: four unit
// cubes along x.
struct Scenario {
  TempDir dir;
  MeshFixture prototype = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  MeshFixture target = BoxMeshFixture(4, 1, 1, 0, 4, 0, 1, 0, 1);
  Scenario(const std::string& config = kTwoBoxes) {
    prototype.zones = {0, 4};
    prototype.zoneValues = Values();
    WriteFileBytes(dir.File("a.txt"), config);
    WriteMeshFixture(dir.path, "proto", prototype);
    WriteFileBytes(dir.File("target.xyz"), XyzBytes(target));
  }
  ChildResult Run(const std::string& input) const { return RunProgram({FILL_BINARY}, dir.path, input); }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
    return files;
  }
};

const char* const kZeroLine = "   0.000000E+00    0.000000E+00    0.000000E+00    0.000000E+00\r\n";

std::string PrototypePart(const std::string& name15) {
  return std::string("FileName1 (prototip)\r\n") + "Calculate file is  " + name15 +
         "\r\n"
         "There is a XYZ file reading\r\n"
         "nz1=         12 kel1=          2 kels1=          0\r\n"
         "the LAM file is read out          \r\n"
         "Vsumm=       2.000000 Vmin=       1.000000 Vmax=       1.000000\r\n"
         "       1.000000    0.000000E+00    0.000000E+00    0.000000E+00\r\n"
         "       1.000000    0.000000E+00    0.000000E+00    0.000000E+00\r\n" +
         kZeroLine + kZeroLine + kZeroLine +
         "______________________________________________________\r\n"
         "FileName2\r\n";
}

const std::string kClosing =
    "Press any key \r\n"
    "Stop - Program terminated.\r\n";

TEST(FillRun, NormalRunEveryByte) {
  Scenario s;
  const auto before = s.Files();
  const ChildResult r = s.Run("proto\ntarget\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, PrototypePart("proto          ") +
                       "Calculate file is  target         \r\n"
                       "nz2=         20 kel2=          4 kels2=          0\r\n"
                       " kzz1=          2\r\n"
                       " kzz1=          3\r\n"
                       "Vsumm=       4.000000 Vmin=       1.000000 Vmax=       1.000000\r\n"
                       "       1.000000    0.000000E+00    0.000000E+00    0.000000E+00\r\n"
                       "       2.000000    0.000000E+00    0.000000E+00    0.000000E+00\r\n"
                       "   0.000000E+00    0.000000E+00        1.000000    0.000000E+00\r\n" +
                       kZeroLine + kZeroLine +
                       " Replace=          4\r\n"
                       " Not defined=          4 Vunds=       4.000000\r\n" +
                       kClosing);
  auto after = s.Files();
  EXPECT_EQ(after["target.lam"], TargetLamBytes({0, 4, 4, 10}, Values()));
  after.erase("target.lam");
  EXPECT_EQ(after, before);  // a.txt, both XYZ files and the prototype LAM unchanged
}

// The same run typed at a terminal (standard input and output both the pty):
// each line end after a prompt is written before the read instead of after it,
// so the byte stream is the same, with no line end doubled or lost.
TEST(FillRun, NormalRunAtATerminalGivesTheSameBytes) {
  Scenario redirected;
  const std::string expected = redirected.Run("proto\ntarget\n\n").out;
  Scenario s;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  SetTypedLineMode(slave);
  const pid_t pid = StartProgramAtTerminal(master, slave, s.dir.path, false);
  close(slave);
  const Deadline deadline(kChildSeconds);
  // Canonical mode hands the program one typed line per read.
  const std::string typed = "proto\ntarget\n\n";
  EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::string out = ReadToEnd(master, deadline);  // EIO once the program has ended
  close(master);
  EXPECT_EQ(WaitForChild(pid, deadline), 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), TargetLamBytes({0, 4, 4, 10}, Values()));
}

TEST(FillRun, NoBoxesStillWritesTheTargetLam) {
  Scenario s("&MESH KZON=0 /\n");
  WriteFileBytes(s.dir.File("target.lam"), std::string(5000, 'x'));  // longer old content
  const ChildResult r = s.Run("proto\ntarget\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out.find(" kzz1="), std::string::npos);
  EXPECT_NE(r.out.find(" Replace=          0\r\n Not defined=          0 Vunds=   0.000000E+00\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), TargetLamBytes({10, 10, 10, 10}, Values()));
}

// The failure ending: "Errors ", the closing report with zero counts, the
// wait and the stop line, and exit status 1.
std::string FailureEnding() {
  return "Errors \r\n"
         " Replace=          0\r\n"
         " Not defined=          0 Vunds=   0.000000E+00\r\n" +
         kClosing;
}

TEST(FillRun, FailureEndings) {
  struct Case {
    const char* name;
    std::string input;
    std::string outPrefix;  // what precedes "Errors "
    std::vector<std::string> absent;
  };
  const std::string protoPart = PrototypePart("proto          ");
  const Case cases[] = {
      {"device name",
       "nul\n\n",
       "FileName1 (prototip)\r\nCalculate file is  nul            \r\n",
       {"nul.xyz"}},
      {"missing folder",
       "nofolder/m\n\n",
       "FileName1 (prototip)\r\nCalculate file is  nofolder/m     \r\n",
       {}},
      {"no room for the extension",
       "abcdefghijklmnopqrstuvw\n\n",
       "FileName1 (prototip)\r\nCalculate file is  abcdefghijklmno\r\n",
       {"abcdefghijklmnopqrst"}},
      {"both names the same file",
       "abcdefghijklmnopqrs.\n\n",
       "FileName1 (prototip)\r\nCalculate file is  abcdefghijklmno\r\n",
       {}},
      {"the same base name twice",
       "proto\nproto\n\n",
       protoPart + "Calculate file is  proto          \r\n",
       {}},
  };
  for (const Case& c : cases) {
    Scenario s;
    const ChildResult r = s.Run(c.input);
    EXPECT_EQ(r.out, c.outPrefix + FailureEnding()) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    for (const std::string& f : c.absent) EXPECT_FALSE(FileExists(s.dir.File(f))) << c.name;
    EXPECT_FALSE(FileExists(s.dir.File("target.lam"))) << c.name;
  }
}

// Everything before "- " on standard error: the message wording is free.
std::string ReportHead(const std::string& err) { return err.substr(0, err.find("- ")); }

TEST(FillRun, RunTimeFailures) {
  struct Case {
    const char* name;
    std::string input;
    std::string outPrefix;
    std::string errHead;
  };
  const std::string start = "FileName1 (prototip)\r\nCalculate file is  ";
  const Case cases[] = {
      {"missing prototype", "nosuch\n", start + "nosuch         \r\nThere is a XYZ file reading\r\n",
       "\r\nrun-time error F6501: READ(nosuch.xyz)\r\n"},
      {"end of input before the second name", "proto\n", PrototypePart("proto          "),
       "\r\nrun-time error F6501: READ(CON)\r\n"},
      {"missing target", "proto\nnosuch\n",
       PrototypePart("proto          ") + "Calculate file is  nosuch         \r\n",
       "\r\nrun-time error F6501: READ(nosuch.xyz)\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    const ChildResult r = s.Run(c.input);
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    EXPECT_EQ(r.out, c.outPrefix) << c.name;
    EXPECT_EQ(ReportHead(r.err), c.errHead) << c.name;
  }
}

TEST(FillRun, MissingMeshFilesAreLeftAsEmptyRecordFiles) {
  Scenario s;
  s.Run("nosuch\n");
  EXPECT_EQ(ReadFileBytes(s.dir.File("nosuch.xyz")), "\x4B\x82");
  EXPECT_EQ(ReadFileBytes(s.dir.File("nosuch.lam")), "\x4B\x82");
  Scenario t;
  t.Run("proto\nother\n");
  EXPECT_EQ(ReadFileBytes(t.dir.File("other.xyz")), "\x4B\x82");
  EXPECT_FALSE(FileExists(t.dir.File("other.lam")));
}

TEST(FillRun, ConfigurationFailuresEndBeforeTheFirstLine) {
  {
    TempDir dir;  // no a.txt: created empty, then the end of the file
    const ChildResult r = RunProgram({FILL_BINARY}, dir.path, "");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReportHead(r.err), "\r\nrun-time error F6501: READ(a.txt)\r\n");
    EXPECT_EQ(ReadFileBytes(dir.File("a.txt")), "");
  }
  {
    TempDir dir;
    mkdir(dir.File("a.txt").c_str(), 0755);
    const ChildResult r = RunProgram({FILL_BINARY}, dir.path, "");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReportHead(r.err), "\r\nrun-time error F6414: OPEN(a.txt)\r\n");
  }
}

// Faulty mesh files: each ends the run with a numbered report naming the file.
TEST(FillRun, FaultyMeshFiles) {
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string errHead;
    const char* detail = "";
  };
  MeshFixture badNode = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  badNode.elemNodes[9] = 12;  // nz is 12: numbers run 0..11
  // Past the first pieces of a long record: 32000 elements, 35301 nodes.
  MeshFixture deepBadNode = BoxMeshFixture(40, 40, 20, 0, 40, 0, 40, 0, 20);
  deepBadNode.elemNodes[8 * 20000 + 5] = 35301;
  MeshFixture negativeNode = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  negativeNode.elemNodes[3] = -2147483647 - 1;
  MeshFixture badZone = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  badZone.zones = {0, 20};
  const MeshFixture good = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  const std::string header = Bytes(std::vector<int32_t>{12, 2, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string hugeHeader = Bytes(std::vector<int32_t>{2000000000, 2000000000, 0, 0, 0, 0, 0, 0, 0, 0});
  const Case cases[] = {
      {"node number outside the mesh", "proto.xyz", XyzBytes(badNode),
       "\r\nrun-time error F6530: READ(proto.xyz)\r\n", "- element 2 names node 12, outside 0 to 11\r\n"},
      {"node number outside the mesh, deep in a long record", "proto.xyz", XyzBytes(deepBadNode),
       "\r\nrun-time error F6530: READ(proto.xyz)\r\n",
       "- element 20001 names node 35301, outside 0 to 35300\r\n"},
      {"lowest node number", "proto.xyz", XyzBytes(negativeNode),
       "\r\nrun-time error F6530: READ(proto.xyz)\r\n",
       "- element 1 names node -2147483648, outside 0 to 11\r\n"},
      {"zone code outside 0 to 19", "proto.lam", LamBytes(badZone),
       "\r\nrun-time error F6531: READ(proto.lam)\r\n"},
      {"record too short", "proto.xyz", SegmentedFile({header, Bytes(good.x).substr(4)}),
       "\r\nrun-time error F6508: READ(proto.xyz)\r\n"},
      {"file ends early", "proto.xyz", SegmentedFile({header, Bytes(good.x)}),
       "\r\nrun-time error F6501: READ(proto.xyz)\r\n"},
      {"bad marker", "proto.xyz", "J" + XyzBytes(good).substr(1),
       "\r\nrun-time error F6419: READ(proto.xyz)\r\n"},
      {"huge counts in a tiny file", "proto.xyz", SegmentedFile({hugeHeader, "abcd"}),
       "\r\nrun-time error F6508: READ(proto.xyz)\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    WriteFileBytes(s.dir.File(c.file), c.bytes);
    const ChildResult r = s.Run("proto\ntarget\n\n");
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    EXPECT_EQ(ReportHead(r.err), c.errHead) << c.name;
    EXPECT_NE(r.err.find(c.detail), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("the LAM file is read out"), std::string::npos) << c.name;
  }
}

// A zone code outside, past the first pieces of a long record (100000 codes),
// is the one reported, whatever the threads that read it did with it: the
// largest code, which numbering from 1 would wrap, and the smallest.
TEST(FillRun, ZoneCodeOutsideDeepInALongRecord) {
  for (const int16_t code : {int16_t{32767}, int16_t{-32768}}) {
    Scenario s;
    MeshFixture prototype = BoxMeshFixture(50, 50, 40, 0, 50, 0, 50, 0, 40);
    prototype.zones[70000] = code;
    WriteMeshFixture(s.dir.path, "proto", prototype);
    const ChildResult r = s.Run("proto\ntarget\n\n");
    EXPECT_EQ(r.exitStatus, 1) << code;
    EXPECT_EQ(ReportHead(r.err), "\r\nrun-time error F6531: READ(proto.lam)\r\n") << code;
    const std::string detail =
        "- element 70001 has zone code " + std::to_string(code) + ", outside 0 to 19\r\n";
    EXPECT_NE(r.err.find(detail), std::string::npos) << r.err;
  }
}

// Elements of unequal volume: the report's smallest and largest are each
// the one they name (equal volumes would hide one printed for the other).
TEST(FillRun, SmallestAndLargestVolumesOfUnequalElements) {
  Scenario s;
  for (float& x : s.prototype.x) {
    if (x == 2.0f) x = 3.0f;  // the second element stretched to twice the first
  }
  WriteMeshFixture(s.dir.path, "proto", s.prototype);
  const ChildResult r = s.Run("proto\ntarget\n\n");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("\r\nVsumm=       3.000000 Vmin=       1.000000 Vmax=       2.000000\r\n"),
            std::string::npos)
      << r.out;
}

// A count below 0 in a header cannot be right: the run ends at the header
// with the target's LAM file untouched. A count of 0 is a mesh without such
// items: its zone file holds no codes.
TEST(FillRun, NegativeCountsAreRefusedAndZeroIsAMesh) {
  const struct {
    int32_t nz, kel, kels;
    const char* report;  // "" for a run that stops normally
  } cases[] = {
      {16, -5, 0, "- record 1 gives kel=-5, a count below 0\r\n"},
      {-1, 0, 0, "- record 1 gives nz=-1, a count below 0\r\n"},
      {16, 3, -1, "- record 1 gives kels=-1, a count below 0\r\n"},
      {0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    Scenario s;
    const std::string old = "zones of an earlier run";
    WriteFileBytes(s.dir.File("target.lam"), old);
    const std::string header = Bytes(std::vector<int32_t>{c.nz, c.kel, c.kels, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes(s.dir.File("target.xyz"), SegmentedFile({header, "", "", "", "", ""}));
    const ChildResult r = s.Run("proto\ntarget\n\n");
    const std::string what =
        "nz=" + std::to_string(c.nz) + " kel=" + std::to_string(c.kel) + " kels=" + std::to_string(c.kels);
    if (c.report[0] == '\0') {
      EXPECT_EQ(r.exitStatus, 0) << what << r.err;
      EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), TargetLamBytes({}, Values())) << what;
      continue;
    }
    EXPECT_EQ(r.exitStatus, 1) << what;
    EXPECT_EQ(r.err, std::string("\r\nrun-time error F6532: READ(target.xyz)\r\n") + c.report) << what;
    EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), old) << what;
  }
}

}  // namespace

namespace {

// A target of 343,000 elements: its element and node arrays take several huge
// pages each, large enough that a huge-page array allocated shorter than asked
// (its size rounded down to whole huge pages, say) is written past its end
// and faults in the plain build too, not only under a sanitizer.
TEST(FillRun, LargeTargetFillsWholeHugePages) {
  Scenario s;
  WriteFileBytes(s.dir.File("target.xyz"), XyzBytes(BoxMeshFixture(70, 70, 70, 0, 4, 0, 1, 0, 1)));
  const ChildResult r = RunProgram({FILL_BINARY}, s.dir.path, "proto\ntarget\n\n", 60);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("kel2=     343000"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(kClosing));
  EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")).size(),
            TargetLamBytes(std::vector<int16_t>(343000, 0), Values()).size());
}

}  // namespace
