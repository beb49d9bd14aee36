// Whole runs that compute volumes, centroids and box membership in passes over
// whole meshes, with one thread and with two, against the run that computes
// them element by element: the same console bytes, report, exit status and
// files, also when a floating-point trap ends the run in any of its phases.
// The meshes span several stretches, so that the thread split, the marked
// stretches and both sum regimes (within and beyond 10,000 elements) are met.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/fp_traps.h"
#include "base/work_threads.h"
#include "driver/fill.h"
#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "textio/console_output.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Four slabs along x over the body [0, 1]^3, tolerances of about a prototype
// cell; a narrower fifth box with tolerance 0.
const std::string kBoxes =
    "&MESH KZON=5\n"
    " XMIN=-0.1,0.25,0.5,0.75,0.3 XMAX=0.3,0.55,0.8,1.1,0.7\n"
    " YMIN=5*-0.1 YMAX=5*1.1 ZMIN=5*-0.1 ZMAX=5*1.1\n"
    " DX=4*0.06,0 DY=4*0.06,0 DZ=4*0.06,0 /\n";

// Boxes 2, 3 and 6 hold no element of either mesh, the others a third of the
// target each, all of it `scale` times as large: the loops of the empty boxes
// after a box run beside the index of the next box that holds elements.
std::string EmptyBoxes(double scale) {
  const auto at = [&](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v * scale);
    return std::string(text);
  };
  std::string config = "&MESH KZON=6\n XMIN=" + at(-0.1) + "," + at(2) + "," + at(2) + "," + at(0.25) + "," +
                       at(0.5) + "," + at(2) + " XMAX=" + at(0.3) + "," + at(3) + "," + at(3) + "," +
                       at(0.55) + "," + at(0.8) + "," + at(3) + "\n";
  config +=
      " YMIN=6*" + at(-0.1) + " YMAX=6*" + at(1.1) + " ZMIN=6*" + at(-0.1) + " ZMAX=6*" + at(1.1) + "\n";
  config += " DX=6*" + at(0.06) + " DY=6*" + at(0.06) + " DZ=6*" + at(0.06) + " /\n";
  return config;
}

// Scales at which the sum of the target volumes left not defined, Vunds,
// overflows single in box 3 (empty, beside box 4's index) and in box 6 (empty,
// after the last box with elements).
constexpr float kOverflowInBox3 = 5.95e12f;
constexpr float kOverflowInBox6 = 4.69e12f;
const std::string kEmptyBoxes = EmptyBoxes(1);
const std::string kEmptyBoxes3 = EmptyBoxes(kOverflowInBox3);
const std::string kEmptyBoxes6 = EmptyBoxes(kOverflowInBox6);

// Moves inner nodes a little, the same way every time, so that no two
// elements have quite the same volume.
void Distort(MeshFixture& m, int n, float amount) {
  uint32_t state = 12345;
  for (size_t i = 0; i < m.x.size(); ++i) {
    const int a = static_cast<int>(i % static_cast<size_t>(n + 1));
    const int b = static_cast<int>(i / static_cast<size_t>(n + 1) % static_cast<size_t>(n + 1));
    const int c = static_cast<int>(i / static_cast<size_t>((n + 1) * (n + 1)));
    if (a == 0 || a == n || b == 0 || b == n || c == 0 || c == n) continue;
    for (float* v : {&m.x[i], &m.y[i], &m.z[i]}) {
      state = state * 1664525u + 1013904223u;
      *v += amount * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) / static_cast<float>(n);
    }
  }
}

// Sets every coordinate of element e's first `nodes` nodes on `axis` (0..2).
void SetNodes(MeshFixture& m, int e, int nodes, int axis, float value) {
  for (int k = 0; k < nodes; ++k) {
    const size_t n = static_cast<size_t>(m.elemNodes[static_cast<size_t>(e) * 8 + static_cast<size_t>(k)]);
    (axis == 0 ? m.x : axis == 1 ? m.y : m.z)[n] = value;
  }
}

// Every coordinate times `factor`: each element's volume stays finite.
void Scale(MeshFixture& m, float factor) {
  for (std::vector<float>* axis : {&m.x, &m.y, &m.z}) {
    for (float& v : *axis) v *= factor;
  }
}

struct Case {
  const char* name;
  int protoCells, targetCells;
  void (*change)(MeshFixture& prototype, MeshFixture& target);
  const char* config = nullptr;  // kBoxes when null
};

const Case kCases[] = {
    {"clean, within the capacity", 12, 20, [](MeshFixture&, MeshFixture&) {}},
    {"clean, beyond the capacity", 14, 24, [](MeshFixture&, MeshFixture&) {}},
    {"mirrored target elements", 12, 24,
     [](MeshFixture&, MeshFixture& t) {
       for (size_t e = 0; e < t.elemNodes.size() / 8; e += 3) {
         int32_t* n = &t.elemNodes[e * 8];
         std::swap(n[1], n[3]);
         std::swap(n[5], n[7]);
       }
     }},
    {"tiny and subnormal coordinates", 12, 20,
     [](MeshFixture& p, MeshFixture& t) {
       SetNodes(p, 1500, 8, 0, 1.0e-40f);
       SetNodes(t, 5000, 3, 1, 1.0e-45f);
       SetNodes(t, 7000, 8, 2, 1.0e-30f);
     }},
    {"NaN in a prototype volume", 12, 20,
     [](MeshFixture& p, MeshFixture&) { SetNodes(p, 1500, 1, 1, kNaN); }},
    {"overflow in a prototype volume", 14, 20,
     [](MeshFixture& p, MeshFixture&) {
       SetNodes(p, 2600, 1, 0, 3.0e38f);
       SetNodes(p, 2601, 1, 1, 3.0e38f);
     }},
    {"infinity in a prototype node", 14, 20,
     [](MeshFixture& p, MeshFixture&) { SetNodes(p, 2000, 2, 2, kInf); }},
    {"overflow in a target centroid", 12, 24,
     [](MeshFixture&, MeshFixture& t) { SetNodes(t, 9000, 2, 0, 3.0e38f); }},
    {"NaN target centroid in the box tests", 12, 24,
     [](MeshFixture&, MeshFixture& t) { SetNodes(t, 13000, 1, 1, kNaN); }},
    {"huge target element, its single volume overflows", 12, 20,
     [](MeshFixture&, MeshFixture& t) {
       SetNodes(t, 6000, 1, 2, 1.0e30f);
       SetNodes(t, 6001, 1, 1, 1.0e30f);
     }},
    {"no boxes, NaN in a target volume", 12, 20,
     [](MeshFixture&, MeshFixture& t) { SetNodes(t, 7000, 1, 0, kNaN); }, "&MESH KZON=0 /\n"},
    {"target volumes whose sum overflows single, within the capacity", 12, 20,
     [](MeshFixture&, MeshFixture& t) { Scale(t, 1.0e14f); }},
    {"target volumes whose sum overflows single, beyond the capacity", 12, 24,
     [](MeshFixture&, MeshFixture& t) { Scale(t, 1.0e14f); }},
    {"empty boxes between and after the others", 12, 20, [](MeshFixture&, MeshFixture&) {},
     kEmptyBoxes.c_str()},
    {"Vunds overflows single in an empty box beside the next box's index", 12, 20,
     [](MeshFixture& p, MeshFixture& t) {
       Scale(p, kOverflowInBox3);
       Scale(t, kOverflowInBox3);
     },
     kEmptyBoxes3.c_str()},
    {"Vunds overflows single in the last, empty box", 12, 20,
     [](MeshFixture& p, MeshFixture& t) {
       Scale(p, kOverflowInBox6);
       Scale(t, kOverflowInBox6);
     },
     kEmptyBoxes6.c_str()},
    {"huge target element far outside every box", 12, 20,
     [](MeshFixture&, MeshFixture& t) {
       SetNodes(t, 6000, 8, 0, 1.0e20f);
       SetNodes(t, 6000, 4, 1, 2.0e20f);
     }},
};

struct Outcome {
  ChildResult result;
  std::map<std::string, std::string> files;
};

// Writes the case's files into `dir`.
void WriteCase(const Case& c, const TempDir& dir) {
  MeshFixture prototype = BoxMeshFixture(c.protoCells, c.protoCells, c.protoCells, 0, 1, 0, 1, 0, 1);
  MeshFixture target =
      BoxMeshFixture(c.targetCells, c.targetCells, c.targetCells, 0.05f, 0.95f, 0.05f, 0.95f, 0.05f, 0.95f);
  Distort(prototype, c.protoCells, 0.3f);
  Distort(target, c.targetCells, 0.3f);
  for (size_t e = 0; e < prototype.zones.size(); ++e) prototype.zones[e] = static_cast<int16_t>(e * 7 % 20);
  c.change(prototype, target);
  WriteFileBytes(dir.File("a.txt"), c.config != nullptr ? c.config : kBoxes);
  WriteMeshFixture(dir.path, "proto", prototype);
  WriteFileBytes(dir.File("target.xyz"), XyzBytes(target));
}

std::map<std::string, std::string> Files(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

// One run of Fill() in a child, in a fresh copy of the case's files.
Outcome RunCase(const Case& c, bool passes, int threads) {
  TempDir dir;
  WriteCase(c, dir);
  Outcome o;
  o.result = RunInChild(
      [&] {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        SetElementPasses(passes);
        SetWorkThreads(threads);
        InstallFloatingPointTraps();
        InitConsole();
        Fill();
      },
      "proto\ntarget\n\n", 120);
  o.files = Files(dir);
  return o;
}

// The program itself, given one CPU or all the test has, runs with one thread
// or more and gives the same bytes.
TEST(RunPaths, TheProgramOnOneCpuGivesTheSameBytes) {
  for (const Case& c : kCases) {
    Outcome outcomes[2];
    for (bool oneCpu : {false, true}) {
      TempDir dir;
      WriteCase(c, dir);
      outcomes[oneCpu].result = RunProgram({FILL_BINARY}, dir.path, "proto\ntarget\n\n", 120, oneCpu);
      outcomes[oneCpu].files = Files(dir);
    }
    EXPECT_EQ(outcomes[0].result.exitStatus, outcomes[1].result.exitStatus) << c.name;
    EXPECT_EQ(outcomes[0].result.out, outcomes[1].result.out) << c.name;
    EXPECT_EQ(outcomes[0].result.err, outcomes[1].result.err) << c.name;
    EXPECT_TRUE(outcomes[0].files == outcomes[1].files) << c.name;
  }
}

TEST(RunPaths, PassesGiveTheBytesOfTheElementByElementRun) {
  for (const Case& c : kCases) {
    const Outcome reference = RunCase(c, false, 1);
    for (int threads : {1, 2}) {
      const Outcome o = RunCase(c, true, threads);
      EXPECT_EQ(o.result.exitStatus, reference.result.exitStatus) << c.name << ", threads " << threads;
      EXPECT_EQ(o.result.out, reference.result.out) << c.name << ", threads " << threads;
      EXPECT_EQ(o.result.err, reference.result.err) << c.name << ", threads " << threads;
      EXPECT_TRUE(o.files == reference.files) << c.name << ", threads " << threads;
    }
  }
}

// The cases above reach every phase: a clean stop, and traps in the prototype's
// volumes, in the target's centroids (before its LAM file is opened), in the box
// tests, in a target volume or Vunds during the transfer and in the target's
// sums.
TEST(RunPaths, TheCasesEndInEveryWay) {
  std::map<std::string, int> endings;
  for (const Case& c : kCases) {
    const Outcome o = RunCase(c, true, 2);
    const bool lam = o.files.count("target.lam") != 0;
    const std::string report = o.result.err.size() > 22 ? o.result.err.substr(17, 5) : "stop";
    const bool boxes = o.result.out.find(" kzz1=") != std::string::npos;
    ++endings[report + (lam ? " lam" : "") + (boxes ? " kzz" : "")];
  }
  EXPECT_EQ(endings["stop lam kzz"], 6);
  EXPECT_EQ(endings["M6101"], 2);          // prototype volumes
  EXPECT_EQ(endings["M6104"], 2);          // prototype volumes, target centroids
  EXPECT_EQ(endings["M6101 lam kzz"], 1);  // box tests
  EXPECT_EQ(endings["M6104 lam"], 3);      // a target volume, or Vunds, in the first box
  EXPECT_EQ(endings["M6101 lam"], 1);      // the target's volume sums
  EXPECT_EQ(endings["M6104 lam kzz"], 2);  // Vunds in a later, empty box
}

}  // namespace
