// build/bin/meshkit run as a program: what each command writes and prints, its
// errors and exit statuses (2 wrong usage, 1 bad input, 0 otherwise), and that
// no file, however damaged, makes it crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/child_run.h"
#include "support/mesh_fixture.h"

namespace {

// Puts the program's path in front of the arguments and runs it with the temporary folder as its
// working folder and nothing on standard input. This is why the tests pass bare names such as
// m.xyz and expect the same bare names in messages. The arguments arrive by value, so the
// insertion leaves a caller's case table unchanged.
ChildResult Meshkit(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), MESHKIT_BINARY);
  return RunProgram(args, dir.path, "");
}

// An empty part is found in every text, so a case whose expected error is empty places no demand
// on standard error.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Twenty zone values, 0.5 to 10. Halves are exact in a float, so they print without rounding, and
// the table differs from the 1 to 20 that meshkit box writes, so a test can tell which table ended
// up in a file.
std::vector<float> HalfSteps() {
  std::vector<float> v;
  for (int i = 1; i <= 20; ++i) v.push_back(static_cast<float>(i) * 0.5f);
  return v;
}

// Two unit cubes along x, zone codes 1 and 5 (stored 0 and 4).
MeshFixture TwoCubes() {
  // The first three arguments are cell counts, the rest the limits of x, y and z. This gives 3 x 2
  // x 2 = 12 nodes, numbered from 0 with x fastest, then y, then z, and each cell has volume 1.
  // Many expected messages below depend on these numbers, such as node range 0 to 11 or 48 bytes
  // per coordinate record.
  MeshFixture m = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  // Codes are stored from 0 but printed from 1, so 4 here appears as zone 5 in the output of info
  // and vtu.
  m.zones = {0, 4};
  m.zoneValues = HalfSteps();
  return m;
}

TEST(Meshkit, HelpVersionAndWrongUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // start of standard output
    std::string err;  // part of standard error
  };
  const std::string cells[] = {"--cells", "1", "1", "1"};
  const Case cases[] = {
      {{"--help"}, 0, "Usage: meshkit COMMAND [ARGUMENTS]\n", ""},
      {{"-h"}, 0, "Usage: meshkit COMMAND [ARGUMENTS]\n", ""},
      {{"--version"}, 0, "meshkit 1.0\n", ""},
      {{"box", "--help"}, 0, "Usage: meshkit box BASE --cells NX NY NZ [options]\n", ""},
      {{"info", "m", "--help"}, 0, "Usage: meshkit info BASE\n", ""},
      {{"dump", "-h"}, 0, "Usage: meshkit dump FILE [--as TYPE] [--items N]\n", ""},
      {{"vtu", "--help"}, 0, "Usage: meshkit vtu BASE [-o FILE]\n", ""},
      {{}, 2, "", "meshkit: missing a command\nTry 'meshkit --help'.\n"},
      {{"mesh"}, 2, "", "meshkit: unknown command 'mesh'\nTry 'meshkit --help'.\n"},
      {{"--frob"}, 2, "", "meshkit: unknown option '--frob'\n"},
      {{"--version", "extra"}, 2, "", "meshkit: unexpected argument 'extra'\nTry 'meshkit --help'.\n"},
      {{"--help", "box"}, 2, "", "meshkit: unexpected argument 'box'\nTry 'meshkit --help'.\n"},
      {{"volumes", "extra"}, 2, "", "meshkit: unexpected argument 'extra'\nTry 'meshkit volumes --help'.\n"},
      {{"box", "m"}, 2, "", "meshkit: missing --cells NX NY NZ\nTry 'meshkit box --help'.\n"},
      {{"box", "--cells", "1", "1", "1"}, 2, "", "missing the base name BASE"},
      {{"box", "m", "--cells", "2", "2"}, 2, "", "option --cells needs 3 values (NX NY NZ), 2 are given\n"},
      {{"box", "m", "--cells", "1", "1", "1", "--size", "0", "1", "0", "1"},
       2,
       "",
       "option --size needs 6 values (X0 X1 Y0 Y1 Z0 Z1), 4 are given\n"},
      {{"box", "m", "--cells", "1", "1", "1", "--size", "0"},
       2,
       "",
       "option --size needs 6 values (X0 X1 Y0 Y1 Z0 Z1), 1 is given\n"},
      {{"box", "m.xyz", "--cells", "1", "1", "1", "--size"},
       2,
       "",
       "option --size needs 6 values (X0 X1 Y0 Y1 Z0 Z1), 0 are given\n"},
      {{"box", ".xyz", "--cells", "1", "1", "1"}, 2, "", "1 to 255 characters"},
      {{"box", "m", "--cells", "0", "1", "1"}, 2, "", "invalid value '0' for --cells"},
      {{"box", "m", "--cells", "2", "1x", "1"}, 2, "", "invalid value '1x' for --cells"},
      {{"box", "m", "--cells", "1000", "1000", "101"}, 2, "", "at most 100000000 elements"},
      {{"box", "m", "n", "--cells", "1", "1", "1"}, 2, "", "unexpected argument 'n'"},
      {{"box", "m", "--cells", "1", "1", "1", "--size", "1", "0", "0", "1", "0", "1"},
       2,
       "",
       "each lower limit must lie below its upper limit"},
      {{"box", "m", "--cells", "1", "1", "1", "--size", "0", "1e40", "0", "1", "0", "1"},
       2,
       "",
       "invalid value '1e40' for --size"},
      {{"box", "m", "--cells", "1", "1", "1", "--size", "0", "nan", "0", "1", "0", "1"},
       2,
       "",
       "invalid value 'nan' for --size"},
      {{"box", "m", "--cells", "1", "1", "1", "--jitter", "0.5"}, 2, "", "--jitter"},
      {{"box", "m", "--cells", "1", "1", "1", "--seed", "-1"}, 2, "", "invalid value '-1' for --seed"},
      {{"box", "m", "--cells", "1", "1", "1", "--zones", "slab-w"}, 2, "", "unknown zone rule 'slab-w'"},
      {{"box", "m", "--cells", "1", "1", "1", "--zones", "slab-x:21"}, 2, "", "invalid slab count"},
      {{"box", "m", "--cells", "1", "1", "1", "--zones", "one:2"}, 2, "", "unknown zone rule"},
      {{"box", " m", "--cells", "1", "1", "1"}, 2, "", "without blanks at either end"},
      {{"box", std::string(256, 'a'), "--cells", "1", "1", "1"}, 2, "", "1 to 255 characters"},
      {{"box", "m", "--cells", "1", "1", "1", "--frob"},
       2,
       "",
       "meshkit: unknown option '--frob'\nTry 'meshkit box --help'.\n"},
      {{"info"}, 2, "", "missing the base name BASE\nTry 'meshkit info --help'.\n"},
      {{"info", "a", "b"}, 2, "", "unexpected argument 'b'"},
      {{"dump"}, 2, "", "missing the file name FILE"},
      {{"dump", "f", "--as", "i64"}, 2, "", "unknown item type 'i64'"},
      {{"dump", "f", "--items", "-1"}, 2, "", "invalid value '-1' for --items"},
      {{"vtu", "m", "-o"}, 2, "", "option -o needs a value"},
      {{"vtu", "m", "--output=x"}, 2, "", "unknown option '--output=x'"},
      {{"boxes", "--help"}, 0, "Usage: meshkit boxes FILE\n", ""},
      {{"boxes"}, 2, "", "missing the file name FILE\nTry 'meshkit boxes --help'.\n"},
      {{"boxes", "a.txt", "--frob"}, 2, "", "unknown option '--frob'"},
      {{"import", "--help"}, 0, "Usage: meshkit import FILE BASE", ""},
      {{"import", "f.vtu"},
       2,
       "",
       "meshkit: the following arguments are required: BASE\n"
       "Try 'meshkit import --help'.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ChildResult r = Meshkit(dir, c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.exitStatus, c.status) << label << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << label;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << label;
    }
    EXPECT_TRUE(Contains(r.err, c.err)) << label << "\n" << r.err;
    EXPECT_FALSE(FileExists(dir.File("m.xyz"))) << label;  // wrong usage touches no file
  }
}

// The files of a 2 x 1 x 1 box, as an independent encoder writes them: the
// nodes and elements of the test fixture, the ten boundary faces listed
// counter-clockwise seen from outside, zone codes by slabs along x, and the
// zone value table 1..20 twice. Old longer content of the files is gone.
TEST(MeshkitBox, WritesTheFilesARunReads) {
  TempDir dir;
  // The new file takes far fewer than 3000 bytes. If box wrote over the old content without
  // cutting the file, a tail of x bytes would stay behind and the byte comparison below would
  // fail.
  WriteFileBytes(dir.File("m.xyz"), std::string(3000, 'x'));
  const ChildResult r = Meshkit(dir, {"box", "m", "--cells", "2", "1", "1", "--size", "0", "2", "0", "1", "0",
                                      "1", "--zones", "slab-x"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out,
            "wrote m.xyz and m.lam: 12 nodes, 2 elements (2 x 1 x 1), 10 surface elements, zones "
            "slab-x\n");
  MeshFixture expected = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
  // Four nodes per face: bottom and top of each cell in turn, then the two x ends, then the y
  // sides of each cell. Face 0 3 4 1 lies at z = 0; its edge 0 to 3 runs along y and 3 to 4 along
  // x, so its normal is (0, 0, -1), pointing out of the box. The order of faces matters as well,
  // since whole files are compared.
  expected.surfNodes = {0, 3, 4,  1, 6, 7, 10, 9, 1, 4, 5,  2, 7, 8, 11, 10, 0, 6,  9,  3,
                        2, 5, 11, 8, 0, 1, 7,  6, 3, 9, 10, 4, 1, 2, 8,  7,  4, 10, 11, 5};
  EXPECT_EQ(ReadFileBytes(dir.File("m.xyz")), XyzBytes(expected));
  EXPECT_EQ(ReadFileBytes(dir.File("m.lam")), TargetLamBytes({0, 1}, OneToTwenty()));
}

TEST(MeshkitBox, ZoneRules) {
  struct Case {
    std::string rule;
    std::vector<int16_t> codes;  // stored, from 0; 4 x 2 x 1 cells, x fastest
    std::string said;            // the end of the line written
  };
  const Case cases[] = {
      {"slab-x", {0, 1, 2, 3, 0, 1, 2, 3}, "zones slab-x\n"},
      {"slab-x:2", {0, 0, 1, 1, 0, 0, 1, 1}, "zones slab-x:2\n"},
      {"slab-x:5", {0, 1, 2, 3, 0, 1, 2, 3}, "zones slab-x:5 (4 cells along x: 5 slabs, 1 of them empty)\n"},
      {"slab-y", {0, 0, 0, 0, 1, 1, 1, 1}, "zones slab-y\n"},
      {"slab-z", {0, 0, 0, 0, 0, 0, 0, 0}, "zones slab-z\n"},
      {"slab-z:3", {0, 0, 0, 0, 0, 0, 0, 0}, "zones slab-z:3 (1 cell along z: 3 slabs, 2 of them empty)\n"},
      {"checker", {0, 1, 0, 1, 1, 0, 1, 0}, "zones checker\n"},
      {"one", {0, 0, 0, 0, 0, 0, 0, 0}, "zones one\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ChildResult r = Meshkit(dir, {"box", "m", "--cells", "4", "2", "1", "--zones", c.rule});
    EXPECT_EQ(r.exitStatus, 0) << c.rule << r.err;
    EXPECT_TRUE(r.out.ends_with(", " + c.said)) << r.out;
    EXPECT_EQ(ReadFileBytes(dir.File("m.lam")), TargetLamBytes(c.codes, OneToTwenty())) << c.rule;
  }
}

// Jitter moves inner nodes only: the box keeps its faces and its volume, the
// same seed gives the same mesh and another seed another one.
TEST(MeshkitBox, JitterIsRepeatableAndKeepsTheBox) {
  TempDir dir;
  const std::vector<std::string> common = {"--cells", "5", "4", "3", "--size",   "0",  "5",
                                           "0",       "4", "0", "3", "--jitter", "0.3"};
  // Makes one box with the shared options and the given seed and returns the bytes of its xyz
  // file. It uses EXPECT because GoogleTest's ASSERT macros return without a value and so cannot
  // stand in a function that returns a string.
  auto box = [&](const std::string& base, const std::string& seed) {
    std::vector<std::string> args = {"box", base};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), {"--seed", seed});
    EXPECT_EQ(Meshkit(dir, args).exitStatus, 0);
    return ReadFileBytes(dir.File(base + ".xyz"));
  };
  // Meshes a and b have the same seed but different base names, so their equality also shows that
  // the name does not enter the file.
  const std::string a = box("a", "7"), b = box("b", "7"), c = box("c", "8");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The same box without jitter. The equal file size checked below shows that jitter changes
  // values but not the number of nodes, elements or faces.
  ASSERT_EQ(Meshkit(dir, {"box", "plain", "--cells", "5", "4", "3", "--size", "0", "5", "0", "4", "0", "3"})
                .exitStatus,
            0);
  const std::string plain = ReadFileBytes(dir.File("plain.xyz"));
  ASSERT_EQ(plain.size(), a.size());
  EXPECT_NE(plain, a);
  const ChildResult info = Meshkit(dir, {"info", "a"});
  EXPECT_EQ(info.exitStatus, 0) << info.out;
  // The limits are printed as whole numbers, which holds as long as no node on the outside of the
  // box has been moved.
  EXPECT_TRUE(Contains(info.out, "bounding box:      x 0 to 5, y 0 to 4, z 0 to 3\n")) << info.out;
  EXPECT_TRUE(Contains(info.out, "inverted elements: 0\n"));
  const size_t at = info.out.find("total volume:");
  // Must stop the test here: npos + 13 would wrap round to a small offset, and the number would
  // then be read from an unrelated place.
  ASSERT_NE(at, std::string::npos);
  // The label "total volume:" is 13 characters long, and stod skips the blanks after it. The
  // volume stays 5 x 4 x 3 = 60 because neighbours share their faces, so what one element loses
  // another gains. The tolerance covers the rounding of moved coordinates to float.
  EXPECT_NEAR(std::stod(info.out.substr(at + 13)), 60.0, 1e-4);
  EXPECT_TRUE(Contains(info.out, "problems:          none\n"));
}

TEST(MeshkitBox, FileThatCannotBeOpenedIsBadInput) {
  TempDir dir;
  const ChildResult r = Meshkit(dir, {"box", "nofolder/m", "--cells", "1", "1", "1"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "meshkit: cannot open nofolder/m.xyz: no such directory\n");
  // A folder in the place of d.lam makes the second of the two files impossible to open although
  // d.xyz could be. The last check demands that the failed command leaves no d.xyz behind, so half
  // a mesh is never mistaken for a whole one.
  std::filesystem::create_directory(dir.File("d.lam"));
  const ChildResult d = Meshkit(dir, {"box", "d", "--cells", "1", "1", "1"});
  EXPECT_EQ(d.exitStatus, 1);
  EXPECT_EQ(d.err, "meshkit: cannot open d.lam: it is a directory\n");
  EXPECT_FALSE(FileExists(dir.File("d.xyz")));
}

TEST(MeshkitInfo, HealthyMeshEveryLine) {
  TempDir dir;
  WriteMeshFixture(dir.path, "m", TwoCubes());
  const ChildResult r = Meshkit(dir, {"info", "m"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out,
            "xyz file:          m.xyz\n"
            "lam file:          m.lam\n"
            "nodes:             12\n"
            "elements:          2\n"
            "surface elements:  0\n"
            "bounding box:      x 0 to 2, y 0 to 1, z 0 to 1\n"
            "total volume:      2\n"
            "smallest volume:   1 (element 1, counting from 1; ParaView counts from 0)\n"
            "largest volume:    1 (element 1, counting from 1; ParaView counts from 0)\n"
            "inverted elements: 0\n"
            "twisted elements:  0\n"
            "zone  elements  volume\n"
            "   1         1  1\n"
            "   5         1  1\n"
            "zone values:       0.5 1 1.5 2 2.5 3 3.5 4 4.5 5 5.5 6 6.5 7 7.5 8 8.5 9 9.5 10\n"
            "problems:          none\n");
}

// The name of either file of a mesh stands for its base name, in every command
// that takes one.
// The smallest and the largest volume each name their own element, where
// neither is the first.
TEST(MeshkitInfo, SmallestAndLargestVolumesOfUnequalElements) {
  TempDir dir;
  WriteMeshFixture(dir.path, "m", Blocks({{0, 1, 0, 1, 0, 1}, {0, 2, 0, 1, 0, 1.5f}, {0, 0.5f, 0, 1, 0, 1}}));
  const ChildResult r = Meshkit(dir, {"info", "m"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "total volume:      4.5\n"
                       "smallest volume:   0.5 (element 3, counting from 1; ParaView counts from 0)\n"
                       "largest volume:    3 (element 2, counting from 1; ParaView counts from 0)\n"))
      << r.out;
}

TEST(Meshkit, FileNameStandsForTheBaseName) {
  TempDir dir;
  const ChildResult made = Meshkit(dir, {"box", "m.xyz", "--cells", "2", "1", "1"});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_TRUE(Contains(made.out, "wrote m.xyz and m.lam:"));
  EXPECT_TRUE(FileExists(dir.File("m.xyz")));
  EXPECT_TRUE(FileExists(dir.File("m.lam")));
  // This file would appear if the suffix were added to the argument without first being taken off.
  EXPECT_FALSE(FileExists(dir.File("m.xyz.xyz")));
  const ChildResult byBase = Meshkit(dir, {"info", "m"});
  ASSERT_EQ(byBase.exitStatus, 0) << byBase.err;
  // The whole report must match the one for the base name, including the lines that print the two
  // file names. An argument of m.lam must therefore still lead to m.xyz for the nodes.
  for (const std::string name : {"m.xyz", "m.lam"}) {
    const ChildResult byFile = Meshkit(dir, {"info", name});
    EXPECT_EQ(byFile.exitStatus, 0) << name << byFile.err;
    EXPECT_EQ(byFile.out, byBase.out) << name;
  }
  const ChildResult vtu = Meshkit(dir, {"vtu", "m.xyz"});
  EXPECT_EQ(vtu.exitStatus, 0) << vtu.err;
  EXPECT_TRUE(FileExists(dir.File("m.vtu")));
  EXPECT_FALSE(FileExists(dir.File("m.xyz.vtu")));
}

// A mesh may consist of its xyz file alone, as the target does in the transfer tests. Info then
// marks the LAM file as absent, leaves out the zone table and counts no problem.
TEST(MeshkitInfo, TargetWithoutLamFileIsHealthy) {
  TempDir dir;
  WriteFileBytes(dir.File("t.xyz"), XyzBytes(TwoCubes()));
  const ChildResult r = Meshkit(dir, {"info", "t"});
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "lam file:          t.lam (none)\n"));
  EXPECT_FALSE(Contains(r.out, "zone  elements"));
  EXPECT_TRUE(Contains(r.out, "problems:          none\n"));
  EXPECT_FALSE(FileExists(dir.File("t.lam")));  // a check creates nothing
}

TEST(MeshkitInfo, MissingXyzFileIsBadInput) {
  TempDir dir;
  const ChildResult r = Meshkit(dir, {"info", "m"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "meshkit: cannot read m.xyz: No such file or directory\n");
  // Looking for a mesh must not create an empty file under its name.
  EXPECT_FALSE(FileExists(dir.File("m.xyz")));
}

// Every fault of a mesh is listed, not only the first; each makes the status 1.
// Zone 11 is what fill gives unmatched target elements: a warning, not a problem.
TEST(MeshkitInfo, ZoneElevenIsWarnedAbout) {
  TempDir dir;
  MeshFixture m = TwoCubes();
  // Stored code 10 is printed as zone 11. The expected text joins the warning to the line
  // "problems: none", so both must appear one after the other, and the status stays 0.
  m.zones = {10, 0};
  WriteMeshFixture(dir.path, "m", m);
  const ChildResult r = Meshkit(dir, {"info", "m"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "warning:           1 elements are in zone 11, which fill gives the target "
                       "elements that no box matches\nproblems:          none\n"))
      << r.out;
}

TEST(MeshkitInfo, ProblemsFound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using Records = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(MeshFixture&)> changeMesh;                   // before encoding
    std::function<void(Records& xyz, Records& lam)> changeRecords;  // after
    std::vector<std::string> problems;
  };
  auto header = [](std::vector<int32_t> counts) {
    counts.resize(10, 0);
    return Bytes(counts);
  };
  const Case cases[] = {
      {"node number out of range",
       [](MeshFixture& m) { m.elemNodes[3] = 99, m.elemNodes[12] = -1; },
       nullptr,
       {"2 element node numbers outside 0 to 11 (as stored, from 0; elements counting from 1; ParaView "
        "counts from 0): element 1 "
        "names node 99, element 2 "
        "names node -1\n"}},
      {"zone code out of range",
       [](MeshFixture& m) {
         m.zones = {20, -1};
       },
       nullptr,
       {"2 zone codes outside 0 to 19 (as stored, from 0; elements counting from 1; ParaView counts from 0): "
        "element 1 has 20, "
        "element 2 has -1\n"}},
      {"mirrored element",
       [](MeshFixture& m) {
         std::swap(m.elemNodes[1], m.elemNodes[3]);
         std::swap(m.elemNodes[5], m.elemNodes[7]);
       },
       nullptr,
       {"1 inverted elements (negative volume): 1 (counting from 1; ParaView counts from 0)\n"}},
      {"top face straight above the bottom one",
       [](MeshFixture& m) { std::swap(m.elemNodes[9], m.elemNodes[11]); },
       nullptr,
       {"1 flat elements (zero volume): 2 (counting from 1; ParaView counts from 0)\n"}},
      // Two top corners exchanged: a bow-tie whose volume is half a cube's,
      // positive, while the determinant is negative at some corners.
      {"twisted element",
       [](MeshFixture& m) { std::swap(m.elemNodes[4], m.elemNodes[5]); },
       nullptr,
       {"1 twisted elements (the Jacobian determinant is not positive throughout): 1 (counting from 1; "
        "ParaView counts from 0)\n"}},
      // The top face turned half a turn: the determinant is positive at the
      // corners and the Gauss points and zero on the whole mid-plane.
      {"top face turned half a turn",
       [](MeshFixture& m) {
         std::swap(m.elemNodes[4], m.elemNodes[6]);
         std::swap(m.elemNodes[5], m.elemNodes[7]);
       },
       nullptr,
       {"1 twisted elements (the Jacobian determinant is not positive throughout): 1 (counting from 1; "
        "ParaView counts from 0)\n"}},
      {"coordinate not a number",
       [nan](MeshFixture& m) { m.y[4] = nan; },
       nullptr,
       {"1 nodes with a coordinate that is not a finite number (nodes from 1): 5\n"}},
      {"short coordinate record",
       nullptr,
       [](Records& xyz, Records&) { xyz[1].resize(44); },
       {"m.xyz: record 2 (x coordinates) holds 44 bytes, 48 are needed\n"}},
      {"short header",
       nullptr,
       [](Records& xyz, Records&) { xyz[0].resize(12); },
       {"m.xyz: record 1 (header) holds 12 bytes, 40 are needed\n"}},
      {"missing records",
       nullptr,
       [](Records& xyz, Records&) { xyz.resize(3); },
       {"m.xyz: record 4 (z coordinates) is missing\n", "m.xyz: record 5 (element connectivity) is missing\n",
        "m.xyz: record 6 (surface connectivity) is missing\n"}},
      {"short zone codes",
       nullptr,
       [](Records&, Records& lam) { lam[0].resize(2); },
       {"m.lam: record 1 (zone codes) holds 2 bytes, 4 are needed\n"}},
      {"zone codes of a larger mesh",
       nullptr,
       [](Records&, Records& lam) { lam[0] += std::string(2, '\0'); },
       {"m.lam: record 1 holds 3 zone codes for 2 elements (a LAM file of another mesh)\n"}},
      {"short zone value table",
       nullptr,
       [](Records&, Records& lam) { lam[1].resize(76); },
       {"m.lam: record 2 (zone value table) holds 76 bytes, 80 are needed\n"}},
      {"negative count",
       nullptr,
       [&](Records& xyz, Records&) {
         xyz[0] = header({12, 2, -3});
       },
       {"m.xyz: the surface element count is negative (-3)\n"}},
      // A header that claims the most of everything in a file of a few hundred
      // bytes: nothing is allocated for what is not there.
      {"huge counts",
       nullptr,
       [&](Records& xyz, Records&) {
         xyz[0] = header({INT32_MAX, INT32_MAX, INT32_MAX});
       },
       {"m.xyz: record 2 (x coordinates) holds 48 bytes, 8589934588 are needed\n",
        "m.xyz: record 3 (y coordinates) holds 48 bytes, 8589934588 are needed\n",
        "m.xyz: record 4 (z coordinates) holds 48 bytes, 8589934588 are needed\n",
        "m.xyz: record 5 (element connectivity) holds 64 bytes, 68719476704 are needed\n",
        "m.xyz: record 6 (surface connectivity) holds 0 bytes, 34359738352 are needed\n",
        "m.lam: record 1 (zone codes) holds 4 bytes, 4294967294 are needed\n"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    MeshFixture m = TwoCubes();
    if (c.changeMesh) c.changeMesh(m);
    Records xyz = {header({m.nz(), m.kel(), m.kels()}),
                   Bytes(m.x),
                   Bytes(m.y),
                   Bytes(m.z),
                   Bytes(m.elemNodes),
                   Bytes(m.surfNodes)};
    Records lam = {Bytes(m.zones), Bytes(m.zoneValues)};
    if (c.changeRecords) c.changeRecords(xyz, lam);
    WriteFileBytes(dir.File("m.xyz"), SegmentedFile(xyz));
    WriteFileBytes(dir.File("m.lam"), SegmentedFile(lam));
    const ChildResult r = Meshkit(dir, {"info", "m"});
    EXPECT_EQ(r.exitStatus, 1) << c.name << "\n" << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "problems:          " + std::to_string(c.problems.size()) + "\n"))
        << c.name << "\n"
        << r.out;
    for (const std::string& problem : c.problems) {
      EXPECT_TRUE(Contains(r.out, "\n  " + problem)) << c.name << "\n" << r.out;
    }
    const size_t n = c.problems.size();
    EXPECT_EQ(r.err, "meshkit: m: " + std::to_string(n) + (n == 1 ? " problem" : " problems") + " found\n");
  }
}

TEST(MeshkitDump, ListsRecordsAsTheChosenType) {
  TempDir dir;
  // One byte more than the 128 that a full segment holds, so this record takes two segments.
  std::string long129(129, '\0');
  long129[0] = 7;
  // The expected offsets follow from the framing. The marker is byte 0 and each segment adds a
  // length byte at both ends: the empty record takes bytes 1 and 2, the 7-byte record starts at 3,
  // the 12-byte one at 3 + 9 = 12, the last at 12 + 14 = 26. That one takes 129 + 4 bytes, so the
  // end mark is at 159 and the file has 160 bytes.
  WriteFileBytes(dir.File("f"), SegmentedFile({"", Bytes(std::vector<int16_t>{-1, 2, 300}) + "z",
                                               Bytes(std::vector<float>{0.1f, -2.5f, 1e9f}), long129}));
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // The part that all item types share. It stops just before the type name, which each case adds.
  const std::string head = "f: 160 bytes, 4 records\nrecord 1 at byte 1: 0 bytes in 1 segment, 0 ";
  const std::string tail = "end-of-file mark at byte 159\n";
  // Bytes that do not fill a last item are counted apart: 7 bytes are 3 i16 and 1 byte. Items are
  // read in little-endian order, so 0.1f (0x3DCCCCCD) shows as -13107 and 15820. Without --items
  // eight values are printed, and dots follow when there are more. With --items 0 the colon goes
  // too.
  const Case cases[] = {
      {{"--as", "i16"},
       head +
           "i16\n"
           "record 2 at byte 3: 7 bytes in 1 segment, 3 i16 + 1 byte: -1 2 300\n"
           "record 3 at byte 12: 12 bytes in 1 segment, 6 i16: -13107 15820 0 -16352 27432 20078\n"
           "record 4 at byte 26: 129 bytes in 2 segments, 64 i16 + 1 byte: 7 0 0 0 0 0 0 0 ...\n" +
           tail},
      {{"--as", "f32", "--items", "2"},
       head +
           "f32\n"
           "record 2 at byte 3: 7 bytes in 1 segment, 1 f32 + 3 bytes: 2.75505e-40\n"
           "record 3 at byte 12: 12 bytes in 1 segment, 3 f32: 0.1 -2.5 ...\n"
           "record 4 at byte 26: 129 bytes in 2 segments, 32 f32 + 1 byte: 1e-44 0 ...\n" +
           tail},
      {{"--items", "0", "--as", "u8"},
       head +
           "u8\n"
           "record 2 at byte 3: 7 bytes in 1 segment, 7 u8\n"
           "record 3 at byte 12: 12 bytes in 1 segment, 12 u8\n"
           "record 4 at byte 26: 129 bytes in 2 segments, 129 u8\n" +
           tail},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"dump", "f"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ChildResult r = Meshkit(dir, args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// A broken framing: the records before the break are listed, then the byte
// offset of the break and what should stand there, with exit status 1.
TEST(MeshkitDump, BrokenFramingNamesTheOffset) {
  // The records field counts the whole records before the break; the error field starts with the
  // byte offset where reading had to stop.
  struct Case {
    const char* name;
    std::string bytes;
    int records;
    std::string error;
  };
  // The data of a full segment. After the marker at byte 0 and the leading 0x81 at byte 1 it fills
  // bytes 2 to 129, the trailing 0x81 is byte 130, and byte 131 is where the record must go on.
  const std::string full(128, 'a');
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows: written together, \x02ab would be read as one character. The case with zero bytes
  // passes its length, since a string built from a plain literal ends at the first zero. In
  // "segment cut short", 2 of 5 data bytes are present, so 3 and the trailing length byte, 4 in
  // all, are missing.
  const Case cases[] = {
      {"empty file", "", 0, "byte 0: expected the file marker 0x4B (75), the file is empty"},
      {"not a record file", "#!/bin/sh\n", 0, "byte 0: expected the file marker 0x4B (75), found 0x23 (35)"},
      {"trailing byte differs",
       std::string("\x4B\x02"
                   "ab\x03\x82"),
       0,
       "byte 4: expected the trailing length byte 0x02 (2) of the segment that begins at byte 1, found "
       "0x03 (3)"},
      {"no end-of-file mark",
       std::string("\x4B\x02"
                   "ab\x02"),
       1, "byte 5: expected a length byte or the end-of-file mark 0x82 (130), the file ends"},
      {"segment cut short",
       std::string("\x4B\x01"
                   "a\x01\x05"
                   "ab"),
       1,
       "byte 7: expected 4 more bytes to finish the segment of 5 bytes that begins at byte 4, the file ends"},
      {"leading byte above 130", std::string("\x4B\x90"), 0,
       "byte 1: expected a leading length byte 0 to 129 or the end-of-file mark 0x82 (130), found 0x90 "
       "(144)"},
      {"end mark inside a record", "\x4B\x81" + full + "\x81\x82", 0,
       "byte 131: expected a leading length byte 0 to 129, found 0x82 (130)"},
      {"continued record cut after a segment", "\x4B\x81" + full + "\x81", 0,
       "byte 131: expected the next segment of the record that begins at byte 1, the file ends"},
      {"bytes after the end-of-file mark", std::string("\x4B\x00\x00\x82\x00", 5), 1,
       "byte 4: expected the file to end after the end-of-file mark at byte 3, 1 more bytes follow"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("f.xyz"), c.bytes);
    const ChildResult r = Meshkit(dir, {"dump", "f.xyz"});
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    // The listing on standard output still appears when the framing is broken, and its count
    // covers the complete records alone.
    EXPECT_TRUE(Contains(r.out, ", " + std::to_string(c.records) + " records\n")) << c.name << r.out;
    EXPECT_EQ(r.err, "meshkit: f.xyz: framing broken at " + c.error + "\n") << c.name;
  }
}

TEST(MeshkitDump, FileThatCannotBeReadIsBadInput) {
  TempDir dir;
  EXPECT_EQ(Meshkit(dir, {"dump", "none"}).err, "meshkit: cannot read none: No such file or directory\n");
  // A folder can be named but not read as a file, so this reaches a different error from the
  // missing file above.
  const ChildResult r = Meshkit(dir, {"dump", "."});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "meshkit: cannot read .: Is a directory\n");
}

// VTK's hexahedron lists the bottom quad counter-clockwise seen from above and
// the top quad above it; for the program's element (0 3 4 1 6 7 10 9 from 0)
// that is 0 1 4 3 6 7 10 9.
TEST(MeshkitVtu, HexahedraInVtkOrderWithZonesAndVolumes) {
  TempDir dir;
  WriteMeshFixture(dir.path, "m", TwoCubes());
  const ChildResult r = Meshkit(dir, {"vtu", "m"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "wrote m.vtu: 12 points, 2 hexahedra\n");
  const std::string vtu = ReadFileBytes(dir.File("m.vtu"));
  EXPECT_TRUE(Contains(vtu, "<Piece NumberOfPoints=\"12\" NumberOfCells=\"2\">\n"));
  EXPECT_TRUE(Contains(vtu,
                       "<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n"
                       "          0 1 4 3 6 7 10 9\n"
                       "          1 2 5 4 7 8 11 10\n"))
      << vtu;
  // Each offset is the end of a cell's node list, 8 and then 16, and 12 is VTK's cell type for a
  // hexahedron. Zones are written as printed codes, from 1, not as stored.
  EXPECT_TRUE(Contains(vtu, "Name=\"offsets\" format=\"ascii\">\n          8 16\n"));
  EXPECT_TRUE(Contains(vtu, "Name=\"types\" format=\"ascii\">\n          12 12\n"));
  EXPECT_TRUE(Contains(vtu, "Name=\"zone\" format=\"ascii\">\n          1 5\n"));
  EXPECT_TRUE(Contains(vtu, "Name=\"volume\" format=\"ascii\">\n          1 1\n"));

  // A dash as output name sends the document to standard output. It must equal the file byte for
  // byte, so the "wrote" message may not be mixed into it.
  const ChildResult out = Meshkit(dir, {"vtu", "m", "-o", "-"});
  EXPECT_EQ(out.exitStatus, 0);
  EXPECT_EQ(out.out, vtu);
}

TEST(MeshkitVtu, RefusesWhatItCannotConvert) {
  struct Case {
    const char* name;
    bool writeLam;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no LAM file", false, {"vtu", "m"}, "meshkit: cannot read m.lam: No such file or directory\n"},
      {"damaged mesh",
       true,
       {"vtu", "bad"},
       "meshkit: bad is damaged: 1 element node numbers outside 0 to 11 (as stored, from 0; elements "
       "counting from 1; ParaView counts from 0): element 2 "
       "names node 12 (meshkit info bad lists all)\n"},
      {"output folder missing",
       true,
       {"vtu", "m", "-o", "no/m.vtu"},
       "meshkit: cannot write no/m.vtu: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("m.xyz"), XyzBytes(TwoCubes()));
    if (c.writeLam) WriteFileBytes(dir.File("m.lam"), LamBytes(TwoCubes()));
    MeshFixture bad = TwoCubes();
    bad.elemNodes[8] = 12;
    WriteMeshFixture(dir.path, "bad", bad);
    const ChildResult r = Meshkit(dir, c.args);
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_FALSE(FileExists(dir.File("m.vtu"))) << c.name;
    EXPECT_FALSE(FileExists(dir.File("bad.vtu"))) << c.name;
  }
}

// The files of meshkit box go through a whole run of fill, and info reads the
// LAM file that the run rewrote (codes, then the zone value table twice).
TEST(MeshkitBox, FilesGoThroughARunOfFill) {
  TempDir dir;
  ASSERT_EQ(Meshkit(dir, {"box", "proto", "--cells", "2", "1", "1", "--size", "0", "2", "0", "1", "0", "1",
                          "--zones", "slab-x"})
                .exitStatus,
            0);
  // The target covers the same box with cells half as long. Its centroids lie at x = 0.25, 0.75,
  // 1.25 and 1.75, the prototype's at 0.5 and 1.5, so each is 0.25 from the centroid of the cell
  // that holds it and at least 0.75 from the other. With DX=0.5 the expected codes are 0, 0, 1, 1.
  ASSERT_EQ(Meshkit(dir, {"box", "target", "--cells", "4", "1", "1", "--size", "0", "2", "0", "1", "0", "1"})
                .exitStatus,
            0);
  WriteFileBytes(dir.File("a.txt"),
                 "&MESH KZON=1 XMIN=-1 XMAX=3 YMIN=-1 YMAX=2 ZMIN=-1 ZMAX=2\n"
                 " DX=0.5 DY=0.5 DZ=0.5 /\n");
  // The program fill reads its answers from standard input, one per line: the prototype, the
  // target and an empty line. Both meshes and a.txt must be in the folder before it starts.
  const ChildResult run = RunProgram({FILL_BINARY}, dir.path, "proto\ntarget\n\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
  // The counts confirm that fill read the headers as box wrote them: 3 x 2 x 2 = 12 and 5 x 2 x 2
  // = 20 nodes. The target has 4 faces on each of its four long sides and one at each end, 18 in
  // all. Lines from fill end in a carriage return and a line feed.
  EXPECT_TRUE(Contains(run.out, "nz1=         12 kel1=          2 kels1=         10\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "nz2=         20 kel2=          4 kels2=         18\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, " Replace=          4\r\n")) << run.out;
  EXPECT_EQ(ReadFileBytes(dir.File("target.lam")), TargetLamBytes({0, 0, 1, 1}, OneToTwenty()));
  const ChildResult info = Meshkit(dir, {"info", "target"});
  EXPECT_EQ(info.exitStatus, 0) << info.out;
  // Each zone has two target elements of volume 0.5, hence volume 1.
  EXPECT_TRUE(Contains(info.out, "zone  elements  volume\n   1         2  1\n   2         2  1\n"))
      << info.out;
}

// Every truncation and a spread of single-byte changes of a valid mesh: info,
// dump and vtu end with status 0 or 1 and a message, never with a signal (the
// sanitizer build turns any read outside a buffer into a failure here).
TEST(Meshkit, NoFileMakesItCrash) {
  TempDir dir;
  MeshFixture m = TwoCubes();
  // One surface element, so that the last record of the xyz file has data that can be cut or
  // changed.
  m.surfNodes = {0, 1, 2, 3};
  const std::string xyz = XyzBytes(m);
  const std::string lam = LamBytes(m);
  std::vector<std::pair<std::string, std::string>> variants;
  // Cuts the file at lengths 0, 17, 34 and so on, starting with an empty file, while the LAM file
  // stays whole. The next loop does the reverse in steps of 11.
  for (size_t n = 0; n < xyz.size(); n += 17) variants.push_back({xyz.substr(0, n), lam});
  for (size_t n = 0; n < lam.size(); n += 11) variants.push_back({xyz, lam.substr(0, n)});
  // A fixed start value makes the same variants in every run, so the variant number in a failure
  // message is enough to find the damage again.
  uint32_t state = 12345;
  for (int i = 0; i < 30; ++i) {
    // Unsigned arithmetic wraps modulo 2 to the power 32, which the generator relies on. The
    // position and the value are taken from higher bits below, because the lowest bits of such a
    // generator repeat after very few steps.
    state = state * 1664525u + 1013904223u;
    std::string changed = xyz;
    // Limits of signed and unsigned bytes, together with 0x81 and 0x82, which the framing uses for
    // a continued segment and the end of the file. A pick may equal the byte already there; the
    // mesh is then unchanged, and status 0 is accepted as well.
    const unsigned char values[] = {0x00, 0x7F, 0x80, 0x81, 0x82, 0xFF};
    changed[(state >> 8) % changed.size()] = static_cast<char>(values[(state >> 4) % 6]);
    variants.push_back({changed, lam});
  }
  // Each variant through info; every third also through dump and vtu (a
  // process costs a tenth of a second under the sanitizers).
  for (size_t v = 0; v < variants.size(); ++v) {
    // All variants share one folder, so both files are written anew each time; otherwise damage
    // from the previous variant would stay in the other file.
    WriteFileBytes(dir.File("m.xyz"), variants[v].first);
    WriteFileBytes(dir.File("m.lam"), variants[v].second);
    std::vector<std::vector<std::string>> commands = {{"info", "m"}};
    if (v % 3 == 0) commands.insert(commands.end(), {{"dump", "m.xyz"}, {"vtu", "m", "-o", "m.vtu"}});
    for (const std::vector<std::string>& args : commands) {
      const ChildResult r = Meshkit(dir, args);
      EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1)
          << args[0] << " variant " << v << " status " << r.exitStatus << "\n"
          << r.err;
      // A failure must explain itself on standard error under the program's name, whichever
      // command it was.
      if (r.exitStatus == 1) {
        EXPECT_TRUE(Contains(r.err, "meshkit: ")) << args[0] << " variant " << v;
      }
    }
  }
}

// Two zone files of four unit cubes along x, the last listed mirrored (its
// volume -1): per zone the elements and volume of each, then the elements
// that changed zone, by old and new zone, in element order.
TEST(MeshkitCompare, ZonesSideBySideAndWhatMoved) {
  TempDir dir;
  MeshFixture mesh = BoxMeshFixture(4, 1, 1, 0, 4, 0, 1, 0, 1);
  int32_t* last = &mesh.elemNodes[24];
  std::swap(last[1], last[3]);
  std::swap(last[5], last[7]);
  mesh.zones = {0, 1, 2, 2};
  mesh.zoneValues = OneToTwenty();
  WriteMeshFixture(dir.path, "m", mesh);
  WriteFileBytes(dir.File("n.lam"), TargetLamBytes({0, 10, 10, 1}, OneToTwenty()));
  const ChildResult r = Meshkit(dir, {"compare", "m", "n.lam"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out,
            "4 elements of m.xyz; old m.lam, new n.lam\n"
            "per zone:\n"
            "  zone  old elements  old volume  new elements  new volume\n"
            "     1             1           1             1           1\n"
            "     2             1           1             1          -1\n"
            "     3             2           0             0           0\n"
            "    11             0           0             2           2\n"
            "   all             4           2             4           2\n"
            "elements that changed zone: 3, volume 1\n"
            "moved:\n"
            "  from  to  elements  volume\n"
            "     2  11         1       1\n"
            "     3   2         1      -1\n"
            "     3  11         1       1\n");
  EXPECT_EQ(Meshkit(dir, {"compare", "n", "n", "--mesh", "m.xyz"}).out,
            "4 elements of m.xyz; old n.lam, new n.lam\n"
            "per zone:\n"
            "  zone  old elements  old volume  new elements  new volume\n"
            "     1             1           1             1           1\n"
            "     2             1          -1             1          -1\n"
            "    11             2           2             2           2\n"
            "   all             4           2             4           2\n"
            "elements that changed zone: 0, volume 0\n");
}

// The command line as Python's argparse reads it: options shortened, values
// after '=', "--" and negative numbers as plain words, help at its place.
TEST(MeshkitCompare, CommandLineAsArgparseReadsIt) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // start of standard output
    std::string err;
  } cases[] = {
      {{}, 2, "", "meshkit: the following arguments are required: OLD, NEW\nTry 'meshkit compare --help'.\n"},
      {{"m"}, 2, "", "meshkit: the following arguments are required: NEW\nTry 'meshkit compare --help'.\n"},
      {{"m", "m", "x", "", "-q"},
       2,
       "",
       "meshkit: unrecognized arguments: x  -q\nTry 'meshkit compare --help'.\n"},
      {{"m", "m", "--mesh"},
       2,
       "",
       "meshkit: argument --mesh: expected one argument\nTry 'meshkit compare --help'.\n"},
      {{"--=m", "m", "m"},
       2,
       "",
       "meshkit: ambiguous option: --=m could match --help, --mesh\nTry 'meshkit compare --help'.\n"},
      {{"-hx"},
       2,
       "",
       "meshkit: argument -h/--help: ignored explicit argument 'x'\nTry 'meshkit compare --help'.\n"},
      {{"--help=it's"},
       2,
       "",
       "meshkit: argument -h/--help: ignored explicit argument \"it's\"\nTry 'meshkit compare --help'.\n"},
      {{"m", "m", "x", "--he"},
       0,
       "Usage: meshkit compare OLD NEW [--mesh BASE]\n\nOLD and NEW are zone files",
       ""},
      {{"-hh"}, 0, "Usage: meshkit compare OLD NEW [--mesh BASE]\n", ""},
      {{"m", "--me=m", "m"}, 0, "2 elements of m.xyz; old m.lam, new m.lam\n", ""},
      {{"-1", "m"},
       1,
       "",
       "meshkit: cannot read -1.xyz: No such file or directory (--mesh BASE names the mesh)\n"},
      {{"--", "-h", "m", "--mesh", "m"},
       2,
       "",
       "meshkit: unrecognized arguments: --mesh m\nTry 'meshkit compare --help'.\n"},
  };
  TempDir dir;
  WriteMeshFixture(dir.path, "m", TwoCubes());
  for (const auto& c : cases) {
    std::vector<std::string> args = {"compare"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = Meshkit(dir, args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(r.exitStatus, c.status) << what;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

// argparse's help, laid out to the width COLUMNS gives.
TEST(MeshkitCompare, HelpFitsTheWidth) {
  TempDir dir;
  const std::string head =
      "Usage: meshkit compare OLD NEW [--mesh BASE]\n"
      "\n"
      "OLD and NEW are zone files of the same mesh: OLD.lam and NEW.lam, each a base\n"
      "name or a .lam file. The mesh is OLD.xyz, or the one named by --mesh.\n"
      "\n"
      "positional arguments:\n"
      "  OLD\n"
      "  NEW\n"
      "\n"
      "options:\n";
  const struct {
    const char* columns;
    std::string options;
  } cases[] = {
      {"80",
       "  -h, --help   show this help message and exit\n"
       "  --mesh BASE  the mesh whose BASE.xyz the zone files belong to\n"},
      {"40",
       "  -h, --help   show this help message\n"
       "               and exit\n"
       "  --mesh BASE  the mesh whose BASE.xyz\n"
       "               the zone files belong\n"
       "               to\n"},
      {"30",
       "  -h, --help\n"
       "        show this help\n"
       "        message and exit\n"
       "  --mesh BASE\n"
       "        the mesh whose\n"
       "        BASE.xyz the zone\n"
       "        files belong to\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r =
        RunProgram({"/usr/bin/env", std::string("COLUMNS=") + c.columns, MESHKIT_BINARY, "compare", "--help"},
                   dir.path, "");
    EXPECT_EQ(r.exitStatus, 0) << c.columns;
    EXPECT_EQ(r.out, head + c.options) << c.columns;
  }
}

// Every fault names the file, and where the framing breaks, the byte; the
// first leading byte other than 129 among a record's full segments is looked
// for before their trailing bytes are.
TEST(MeshkitCompare, FaultsNameTheFileAndTheByte) {
  const std::string full(128, 'a');
  MeshFixture outside = TwoCubes();
  outside.elemNodes[9] = 12;
  MeshFixture badZone = TwoCubes();
  badZone.zones[1] = 20;
  const MeshFixture cubes = TwoCubes();
  const struct {
    const char* what;
    std::string xyz, lam;
    std::string err;
  } cases[] = {
      {"LAM file of one record", XyzBytes(cubes), SegmentedFile({Bytes(cubes.zones)}),
       "m.lam: the file ends after 1 records, 2 expected"},
      {"not a record file", XyzBytes(cubes), "hello",
       "m.lam: not a segmented record file (the first byte is not 0x4B)"},
      {"a full segment's trailing byte broken, the file ending", XyzBytes(cubes), "\x4B\x81" + full + '\x00',
       "m.lam: the file ends inside a record at byte offset 1"},
      {"a full segment's trailing byte broken, a last segment after", XyzBytes(cubes),
       "\x4B\x81" + full + '\x00' +
           "\x01"
           "b\x01\x82",
       "m.lam: the segment at byte offset 1 has mismatched length bytes"},
      {"end-of-file mark inside a record", XyzBytes(cubes), "\x4B\x81" + full + "\x81\x82",
       "m.lam: a record ends at byte offset 131 (end-of-file mark)"},
      {"last segment cut short", XyzBytes(cubes),
       std::string("\x4B\x05"
                   "ab",
                   4),
       "m.lam: the file ends inside a record at byte offset 1"},
      {"short coordinates",
       SegmentedFile({Bytes(std::vector<int32_t>{12, 2, 0, 0, 0, 0, 0, 0, 0, 0}),
                      Bytes(std::vector<float>{0, 1}), "", "", "", ""}),
       LamBytes(cubes), "m.xyz: the record of x coordinates holds 2 items, 12 expected"},
      {"node outside", XyzBytes(outside), LamBytes(cubes),
       "m.xyz: element 2 has a node number outside 0 to 11"},
      {"zone code outside", XyzBytes(cubes), LamBytes(badZone),
       "m.lam: element 2 has the zone code 20, outside 0 to 19"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("m.xyz"), c.xyz);
    WriteFileBytes(dir.File("m.lam"), c.lam);
    const ChildResult r = Meshkit(dir, {"compare", "m", "m"});
    EXPECT_EQ(r.exitStatus, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "meshkit: " + c.err + "\n") << c.what;
  }
  TempDir dir;
  EXPECT_EQ(Meshkit(dir, {"compare", "a", "b"}).err,
            "meshkit: cannot read a.xyz: No such file or directory (--mesh BASE names the mesh)\n");
  EXPECT_EQ(Meshkit(dir, {"compare", "a", "b", "--mesh", "c"}).err,
            "meshkit: cannot read c.xyz: No such file or directory\n");
}

// A prototype of two blocks along x, [0,3] in zone 1 and [3,4] in zone 5
// (centroids at x = 1.5 and 3.5), and a target of three blocks of unequal
// volume: one inside the first prototype element but nearer the second's
// centroid, one beyond each end of the prototype.
struct TransferPair {
  MeshFixture prototype, target;
};

// Builds the pair with its numbers: the first target block has its centroid at x = 2.8, which is
// 1.3 from the first prototype centroid but 0.7 from the second, so the contain and nearest rules
// disagree about it. The other two have centroids at -1 and 5.5 and volumes 1 and 2.
TransferPair UnevenPair() {
  TransferPair pair;
  pair.prototype = Blocks({{0, 3, 0, 1, 0, 1}, {3, 4, 0, 1, 0, 1}});
  pair.prototype.zones = {0, 4};
  // A table unlike the one box writes, so that the target's file shows whether the values came
  // from the prototype.
  pair.prototype.zoneValues = HalfSteps();
  pair.target = Blocks({{2.6f, 3, 0, 1, 0, 1}, {-1.5f, -0.5f, 0, 1, 0, 1}, {4.5f, 6.5f, 0, 1, 0, 1}});
  return pair;
}

// Each rule's zones and counts: the element inside the prototype keeps the
// holder's zone under contain, those outside get the nearest centroid's
// (the first prototype element's for the one below) or zone 11, and the
// not-defined volume is theirs (1 + 2), not their neighbours'.
TEST(MeshkitTransfer, RulesOnElementsInsideAndOutside) {
  const struct {
    std::vector<std::string> rule;
    std::vector<int16_t> codes;
    std::string counts;
  } cases[] = {
      {{"--rule", "contain", "--outside", "nearest"}, {0, 0, 4}, "replace 3\nnot defined 0, volume 0\n"},
      {{"--rule", "contain"}, {0, 10, 10}, "replace 1\nnot defined 2, volume 3\n"},
      {{"--rule", "nearest"}, {4, 0, 4}, "replace 3\nnot defined 0, volume 0\n"},
      {{"--rule", "overlap"}, {0, 10, 10}, "replace 1\nnot defined 2, volume 3\n"},
      {{"--rule", "overlap", "--outside", "nearest"}, {0, 0, 4}, "replace 3\nnot defined 0, volume 0\n"},
      // Centroids 2.5 from the nearest (beyond 2) and 2 from it (not beyond).
      {{"--rule", "overlap", "--outside", "nearest", "--max-distance", "2"},
       {0, 10, 4},
       "replace 2\nnot defined 1, volume 1\n"},
      {{"--rule", "contain", "--outside", "nearest", "--max-distance", "2"},
       {0, 10, 4},
       "replace 2\nnot defined 1, volume 1\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const TransferPair pair = UnevenPair();
    WriteMeshFixture(dir.path, "p", pair.prototype);
    WriteFileBytes(dir.File("t.xyz"), XyzBytes(pair.target));
    std::vector<std::string> args = {"transfer", "p", "t"};
    args.insert(args.end(), c.rule.begin(), c.rule.end());
    const ChildResult r = Meshkit(dir, args);
    const std::string what = c.rule[1] + (c.rule.size() > 2 ? " " + c.rule[3] : "");
    EXPECT_EQ(r.exitStatus, 0) << what << ": " << r.err;
    EXPECT_TRUE(Contains(r.out, c.counts)) << what << ":\n" << r.out;
    EXPECT_EQ(ReadFileBytes(dir.File("t.lam")), TargetLamBytes(c.codes, HalfSteps())) << what;
  }
}

// Overlap on elements across the prototype's two zones: [2.5, 3.5] half in
// each (a tie, to zone 1), [2.9, 3.5] mostly in zone 5, [3.5, 4.5] half
// outside (zone 5, its only zone); the fractions file and the balance.
TEST(MeshkitTransfer, OverlapSharesTiesAndFractions) {
  TempDir dir;
  TransferPair pair = UnevenPair();
  pair.target = Blocks({{2.5f, 3.5f, 0, 1, 0, 1}, {2.9f, 3.5f, 0, 1, 0, 1}, {3.5f, 4.5f, 0, 1, 0, 1}});
  WriteMeshFixture(dir.path, "p", pair.prototype);
  WriteFileBytes(dir.File("t.xyz"), XyzBytes(pair.target));
  const ChildResult r = Meshkit(dir, {"transfer", "p", "t", "--rule", "overlap", "--fractions", "f.vtu"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("t.lam")), TargetLamBytes({0, 4, 4}, HalfSteps()));
  EXPECT_TRUE(Contains(r.out, "mixed elements (largest share below 0.99) 3\n")) << r.out;
  // Zone 1 holds 0.5 + 0.1 of the target (2.9 in single precision) and is
  // given 1; zone 5 holds 0.5 + 0.5 + 0.5 and is given 0.6 + 1.
  EXPECT_TRUE(Contains(r.out, "   1  0.599999905        1                 0.400000095       6.667e-01\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "   5  1.5                1.5999999         0.0999999046      6.667e-02\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "outside the prototype 0.5\n")) << r.out;
  const std::string vtu = ReadFileBytes(dir.File("f.vtu"));
  for (const char* array : {"fraction_0", "fraction_1", "fraction_5"}) {
    EXPECT_TRUE(Contains(vtu, std::string("Name=\"") + array + "\"")) << array;
  }
  EXPECT_FALSE(Contains(vtu, "fraction_2"));
  // The volumes and shares carry every digit of the double: the form's volume
  // of the unit cube is 1 to rounding, zone 5 holds 0.5 of 0.6 (in single).
  EXPECT_TRUE(Contains(vtu,
                       "<DataArray type=\"Float64\" Name=\"fraction_5\" format=\"ascii\">\n"
                       "          0.5000000000000002 0.8333334657881204 0.5000000000000002\n"))
      << vtu;
  // A fractions file goes with the overlap rule only.
  EXPECT_EQ(Meshkit(dir, {"transfer", "p", "t", "--rule", "contain", "--fractions", "f.vtu"}).exitStatus, 2);
  EXPECT_EQ(Meshkit(dir, {"transfer", "p", "t", "--rule", "overlap", "--max-distance", "1"}).exitStatus, 2);
  // A fractions file that cannot be written leaves TARGET.lam as it was.
  const std::string lam = ReadFileBytes(dir.File("t.lam"));
  struct stat before {};
  ASSERT_EQ(stat(dir.File("t.lam").c_str(), &before), 0);  // a replacement would be a new file
  const ChildResult nowhere =
      Meshkit(dir, {"transfer", "p", "t", "--rule", "overlap", "--fractions", "missing/f.vtu"});
  EXPECT_EQ(nowhere.exitStatus, 1) << nowhere.err;
  EXPECT_EQ(ReadFileBytes(dir.File("t.lam")), lam);
  struct stat after {};
  ASSERT_EQ(stat(dir.File("t.lam").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(nowhere.out, "");
}

// A prototype of three unit cubes along x in zones 1, 5 and 11, and target
// blocks of unequal volume: two on the first two centroids, matched at every
// setting of the sweep; and three the box leaves alone at every setting, the
// not-defined ones: one in zone 5 (volume 0.1) and one beyond the prototype
// (2), against one in zone 11, which agrees (0.25). Every setting ties, and
// the file's own is kept.
TEST(MeshkitTune, TiesKeepTheFilesSettingAndRowsCountTheNotDefined) {
  TempDir dir;
  MeshFixture prototype = BoxMeshFixture(3, 1, 1, 0, 3, 0, 1, 0, 1);
  prototype.zones = {0, 4, 10};
  WriteMeshFixture(dir.path, "p", prototype);
  // The centroids lie at x = 0.5, 1.5, 1.95, 4 and 2.325. The first two coincide with prototype
  // centroids, so even the smallest tolerance matches them. The other three lie beyond XMAX=1.9,
  // which no change of tolerance can alter. Their volumes are 0.1, 2 and 0.25.
  WriteFileBytes(dir.File("t.xyz"), XyzBytes(Blocks({{0.4f, 0.6f, 0.4f, 0.6f, 0.4f, 0.6f},
                                                     {1.3f, 1.7f, 0.3f, 0.7f, 0.3f, 0.7f},
                                                     {1.9f, 2, 0, 1, 0, 1},
                                                     {3, 5, 0, 1, 0, 1},
                                                     {2.2f, 2.45f, 0, 1, 0, 1}})));
  WriteFileBytes(dir.File("a.txt"),
                 "&MESH KZON=1 XMIN=0 XMAX=1.9 YMIN=-1 YMAX=2 ZMIN=-1 ZMAX=2\n"
                 " DX=0.05 DY=0.05 DZ=0.05 /\n");
  // Tries DX, DY and DZ multiplied by factors from 0.1 to 10, six equal steps on a logarithmic
  // scale for each factor of ten, with the file's own setting at scale 1.
  const ChildResult r = Meshkit(dir, {"tune", "p", "t", "--boxes", "a.txt"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Three of five cells agree, the two matched ones and the one in zone 11, hence 60%. By volume
  // this is 0.008 + 0.064 + 0.25 = 0.322 of 2.422, or 13.295%. The not-defined volume is 0.1 + 2 =
  // 2.1, without the 0.25 that agrees. With every row equal, the mark must stand at scale 1 and
  // not at the first or last row.
  EXPECT_EQ(
      r.out,
      "box  scale        DX            DY            DZ            misplaced      not defined    agree\n"
      "  1  0.1          0.005         0.005         0.005         0              2.1            60.000%\n"
      "  1  0.1468       0.0073389965  0.0073389965  0.0073389965  0              2.1            60.000%\n"
      "  1  0.2154       0.010772173   0.010772173   0.010772173   0              2.1            60.000%\n"
      "  1  0.3162       0.01581139    0.01581139    0.01581139    0              2.1            60.000%\n"
      "  1  0.4642       0.023207944   0.023207944   0.023207944   0              2.1            60.000%\n"
      "  1  0.6813       0.034064602   0.034064602   0.034064602   0              2.1            60.000%\n"
      "  1  1            0.05          0.05          0.05          0              2.1            60.000%  <- "
      "chosen\n"
      "  1  1.468        0.07338996    0.07338996    0.07338996    0              2.1            60.000%\n"
      "  1  2.154        0.10772174    0.10772174    0.10772174    0              2.1            60.000%\n"
      "  1  3.162        0.15811388    0.15811388    0.15811388    0              2.1            60.000%\n"
      "  1  4.642        0.23207945    0.23207945    0.23207945    0              2.1            60.000%\n"
      "  1  6.813        0.34064603    0.34064603    0.34064603    0              2.1            60.000%\n"
      "  1  10           0.5           0.5           0.5           0              2.1            60.000%\n"
      "with the file's tolerances: agree 60.000% of cells, misplaced volume 0, not defined 2.1\n"
      "with the chosen tolerances: agree 60.000% of cells (3), 13.295% of volume; misplaced and "
      "not-defined volume 2.1\n");
}

// Three boxes over the whole of two target blocks on the first two prototype
// centroids: boxes 1 and 2 with a tolerance that gives both the first
// prototype element's zone, box 3 with one that gives each its own. fill lets
// box 3 decide, so the file's setting agrees everywhere, and so does every row
// of box 1's sweep, which boxes 2 and 3 follow.
TEST(MeshkitTune, LaterBoxesOverwriteEarlierOnes) {
  TempDir dir;
  MeshFixture prototype = BoxMeshFixture(3, 1, 1, 0, 3, 0, 1, 0, 1);
  prototype.zones = {0, 4, 10};
  WriteMeshFixture(dir.path, "p", prototype);
  WriteFileBytes(
      dir.File("t.xyz"),
      XyzBytes(Blocks({{0.4f, 0.6f, 0.4f, 0.6f, 0.4f, 0.6f}, {1.3f, 1.7f, 0.3f, 0.7f, 0.3f, 0.7f}})));
  WriteFileBytes(dir.File("a.txt"),
                 "&MESH KZON=3 XMIN=3*-1 XMAX=3*4 YMIN=3*-1 YMAX=3*2 ZMIN=3*-1 ZMAX=3*2\n"
                 " DX=10,10,0.05 DY=10,10,0.05 DZ=10,10,0.05 /\n");
  const ChildResult r = Meshkit(dir, {"tune", "p", "t", "--boxes", "a.txt"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "with the file's tolerances: agree 100.000% of cells, misplaced volume 0, not "
                       "defined 0\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "with the chosen tolerances: agree 100.000% of cells (2)")) << r.out;
  int rows = 0;
  for (size_t from = 0, to = r.out.find('\n'); to != std::string::npos;
       from = to + 1, to = r.out.find('\n', from)) {
    const std::string line = r.out.substr(from, to - from);
    if (!line.starts_with("  1  ")) continue;
    ++rows;
    EXPECT_TRUE(Contains(line, " 100.000%")) << line;
  }
  EXPECT_EQ(rows, 13) << r.out;
}

// Elements long in y: a prototype of 20 x 2 x 2 cells in 20 slabs along x,
// a target of 20 x 3 x 2 cells on the same x and z centroids. A tolerance
// that reaches the y centroids of the prototype (1/12 off) reaches the
// neighbouring slab too when DX grows alike, so the joint sweep keeps the
// file's; DY swept alone finds them, and tune writes that.
TEST(MeshkitTune, AxesSweptApartWhereThatHelps) {
  TempDir dir;
  ASSERT_EQ(Meshkit(dir, {"box", "p", "--cells", "20", "2", "2", "--zones", "slab-x:20"}).exitStatus, 0);
  ASSERT_EQ(Meshkit(dir, {"box", "t", "--cells", "20", "3", "2", "--zones", "one"}).exitStatus, 0);
  WriteFileBytes(dir.File("a.txt"),
                 "&MESH KZON=1 XMIN=-1 XMAX=2 YMIN=-1 YMAX=2 ZMIN=-1 ZMAX=2 DX=0.02 DY=0.02 DZ=0.02 /\n");
  const ChildResult r = Meshkit(dir, {"tune", "p", "t", "--boxes", "a.txt", "--write", "tuned.txt"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  for (const char* line :
       {"  1  1            0.02          0.02          0.02          0              0.95           5.000%\n",
        "  1  DY 4.642     0.02          0.092831776   0.02          0              0.316667       68.333%  "
        "<- "
        "chosen\n"}) {
    EXPECT_TRUE(Contains(r.out, line)) << r.out;
  }
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '<'), 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "with the chosen tolerances: agree 68.333% of cells (82)")) << r.out;
  EXPECT_TRUE(Contains(ReadFileBytes(dir.File("tuned.txt")), " DX=0.02\n DY=0.092831776\n DZ=0.02\n"));
}

// Boxes fill reads but matches nothing in, and a KZON of 0: boxes lists them
// with a note each on standard error, tune keeps them at the file's setting
// without a sweep and says why, in its table and in the file it writes.
TEST(MeshkitTune, BoxesThatMatchNothingAreKeptAndNamed) {
  TempDir dir;
  ASSERT_EQ(Meshkit(dir, {"box", "p", "--cells", "4", "4", "4", "--zones", "slab-x:2"}).exitStatus, 0);
  ASSERT_EQ(Meshkit(dir, {"box", "t", "--cells", "5", "5", "5", "--zones", "one"}).exitStatus, 0);
  const struct {
    const char* table;
    std::vector<std::string> notes;
  } cases[] = {
      {"&MESH KZON=0 /\n", {"KZON 0: fill uses no box, every target element keeps zone 11"}},
      {"&MESH KZON=3 XMIN=2,-1,-1 XMAX=0,2,2 YMIN=3*-1 YMAX=3*2 ZMIN=3*-1 ZMAX=3*2\n"
       " DX=3*0.3 DY=3*0.3 DZ=0.3,-0.1,0.3 /\n",
       {"box 1: XMIN above XMAX, fill matches nothing in it",
        "box 2: DZ below 0, fill matches nothing in it"}},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.File("a.txt"), c.table);
    const ChildResult listed = Meshkit(dir, {"boxes", "a.txt"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    std::string errors;
    for (const std::string& note : c.notes) errors += "meshkit: a.txt: " + note + "\n";
    EXPECT_EQ(listed.err, errors);
    const ChildResult r = Meshkit(dir, {"tune", "p", "t", "--boxes", "a.txt", "--write", "tuned.txt"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string written = ReadFileBytes(dir.File("tuned.txt"));
    for (const std::string& note : c.notes) {
      EXPECT_TRUE(r.out.starts_with(c.notes[0] + "\n")) << r.out;
      EXPECT_TRUE(Contains(r.out, note + "\n")) << r.out;
      EXPECT_TRUE(Contains(written, "! " + note + "\n")) << written;
    }
  }
  // The boxes fill matches nothing in: one row each, at the file's setting,
  // measured with box 3 after them.
  const ChildResult r = Meshkit(dir, {"tune", "p", "t", "--boxes", "a.txt", "--write", "tuned.txt"});
  for (const char* line :
       {"  1  1            0.3           0.3           0.3           0              0      "
        "        100.000%  <- kept, fill matches nothing in it\n",
        "  2  1            0.3           0.3           -0.1          0              0      "
        "        100.000%  <- kept, fill matches nothing in it\n"}) {
    EXPECT_TRUE(Contains(r.out, line)) << r.out;
  }
  const std::string written = ReadFileBytes(dir.File("tuned.txt"));
  EXPECT_TRUE(Contains(written, " XMIN=2,-1,-1\n XMAX=0,2,2\n")) << written;
  EXPECT_TRUE(Contains(written, " DZ=0.3,-0.1,")) << written;
}

}  // namespace
