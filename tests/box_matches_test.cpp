// meshkit tune's in-process box rule against fill itself: on random pairs of
// meshes and random box tables, the zones the rule gives in process, written
// as a target LAM file, are byte for byte the file a run of fill writes; and
// the boxes run one at a time and overlaid in order give the same zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "files/box_mesh.h"
#include "geometry/centroids.h"
#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "truth/box_matches.h"

namespace {

// Turns a mesh held in memory, which numbers nodes and zones from 1, into the fixture the files
// are written from, which numbers both from 0: node 8 becomes 7 and zone 5 becomes 4. Coordinates
// pass through unchanged.
MeshFixture FixtureOf(const Mesh& mesh) {
  MeshFixture f;
  f.x.assign(mesh.x.begin(), mesh.x.end());
  f.y.assign(mesh.y.begin(), mesh.y.end());
  f.z.assign(mesh.z.begin(), mesh.z.end());
  for (const int32_t node : mesh.elemNodes) f.elemNodes.push_back(node - 1);
  for (const int32_t node : mesh.surfNodes) f.surfNodes.push_back(node - 1);
  for (const int16_t zone : mesh.zone) f.zones.push_back(static_cast<int16_t>(zone - 1));
  // Halves are exact in binary, and each zone gets its own value, so a mix-up between zones shows
  // in the bytes.
  for (int z = 0; z < kZoneCount; ++z) f.zoneValues[static_cast<size_t>(z)] = 0.5f * static_cast<float>(z);
  return f;
}

// Every value as the 17 digits of its double, which the reader narrows back exactly.
std::string ConfigText(const BoxTable& boxes) {
  // Writes one array as a value list from subscript 1, KZON values long: two boxes give "
  // XMIN=0.5,1" and a line end.
  const auto list = [&](const char* name, const float* values) {
    std::string line = std::string(" ") + name + "=";
    for (int k = 0; k < boxes.KZON; ++k) {
      char text[40];
      std::snprintf(text, sizeof text, "%s%.17g", k == 0 ? "" : ",", static_cast<double>(values[k]));
      line += text;
    }
    return line + "\n";
  };
  return "&MESH KZON=" + std::to_string(boxes.KZON) + "\n" + list("XMIN", boxes.XMIN) +
         list("XMAX", boxes.XMAX) + list("YMIN", boxes.YMIN) + list("YMAX", boxes.YMAX) +
         list("ZMIN", boxes.ZMIN) + list("ZMAX", boxes.ZMAX) + list("DX", boxes.DX) + list("DY", boxes.DY) +
         list("DZ", boxes.DZ) + " /\n";
}

// Each seed builds one pair of meshes and one box table, gives them to fill as files and to the
// rule in memory, and compares the two results.
TEST(BoxRule, InProcessRuleWritesTheLamFileOfFill) {
  // Summed over all six seeds, so a single seed with few matches does not fail the test.
  int matched = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int32_t> cells(3, 14);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    BoxSpec protoSpec;
    protoSpec.cells[0] = cells(random);
    protoSpec.cells[1] = cells(random);
    protoSpec.cells[2] = cells(random);
    protoSpec.rule = seed % 2 == 0 ? ZoneRule::Checker : ZoneRule::SlabY;
    protoSpec.jitter = 0.3;
    protoSpec.seed = seed;
    BoxSpec targetSpec = protoSpec;
    // The target gets 7 to 18 cells along each axis against the prototype's 3 to 14.
    for (int32_t& n : targetSpec.cells) n = cells(random) + 4;
    targetSpec.low[0] = -0.1;
    targetSpec.high[2] = 1.2;
    targetSpec.seed = seed + 100;
    Mesh prototype = BuildBoxMesh(protoSpec);
    Mesh target = BuildBoxMesh(targetSpec);
    TempDir dir;
    const MeshFixture protoFiles = FixtureOf(prototype);
    WriteMeshFixture(dir.path, "p", protoFiles);
    // Written before RunBoxRule below, which changes the zones of target in place.
    WriteMeshFixture(dir.path, "t", FixtureOf(target));

    BoxTable boxes;
    // Seeds 1 to 6 give 2, 3, 4, 5, 1 and 2 boxes.
    boxes.KZON = static_cast<int32_t>(seed % 5) + 1;
    for (int k = 0; k < boxes.KZON; ++k) {
      const float a = unit(random), b = unit(random);
      // Sorting the two draws and widening by 0.2 keeps XMIN below XMAX even when they are equal:
      // 0.5 twice gives about 0.3 to 0.7.
      boxes.XMIN[k] = std::min(a, b) - 0.2f;
      boxes.XMAX[k] = std::max(a, b) + 0.2f;
      boxes.YMIN[k] = -1.0f;
      boxes.YMAX[k] = unit(random) + 0.5f;
      // ZMIN stays between -0.6 and 0.4, well below ZMAX, so no box is empty.
      boxes.ZMIN[k] = unit(random) - 0.6f;
      boxes.ZMAX[k] = 2.0f;
      boxes.DX[k] = 0.15f * unit(random);
      boxes.DY[k] = 0.15f * unit(random);
      // The first box has a DZ of exactly 0, the smallest value that can still match.
      boxes.DZ[k] = k == 0 ? 0.0f : 0.15f * unit(random);
    }
    WriteFileBytes(dir.File("a.txt"), ConfigText(boxes));
    const ChildResult run = RunProgram({FILL_BINARY}, dir.path, "p\nt\n\n");
    // Stops the whole test, since without a finished run there is no result to compare.
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    ComputeCentroids(prototype);
    ElementPass pass;
    // Fills pass, which the centroid step, RunBoxRule and BoxMatches below all take, so it has to
    // come first.
    RunElementPass(target, pass, PassParts::VolumesAndCentroids);
    RecomputeMarkedCentroids(target, pass);
    RunBoxRule(boxes, prototype, target, pass);
    std::vector<int16_t> codes;
    // Back to the codes the file stores, one lower than in memory: zone 11 is written as 10.
    for (const int16_t zone : target.zone) codes.push_back(static_cast<int16_t>(zone - 1));
    EXPECT_EQ(TargetLamBytes(codes, protoFiles.zoneValues), ReadFileBytes(dir.File("t.lam")))
        << "seed " << seed;

    // Box by box, later boxes overwriting: the same zones.
    const RulePrototype rule = PrepareRulePrototype(prototype);
    const std::vector<int16_t> whole(target.zone.begin(), target.zone.end());
    // 0 stands for "no box matched yet", which is free for this because zones in memory start at
    // 1.
    std::vector<int16_t> overlaid(whole.size(), 0);
    std::vector<int16_t> matches;
    // BoxOf counts boxes from 1, while the arrays of the table start at 0.
    for (int k = 1; k <= boxes.KZON; ++k) {
      BoxMatches(BoxOf(boxes, k), rule, target, pass, matches);
      for (size_t i = 0; i < matches.size(); ++i) {
        // A box that misses an element leaves the earlier zone alone: 5,0,5 overlaid with 0,3,3
        // gives 5,3,3.
        if (matches[i] != 0) overlaid[i] = matches[i];
      }
    }
    for (int16_t& zone : overlaid) {
      // Counted before the next line replaces 0, or unmatched elements would count too.
      matched += zone != 0 ? 1 : 0;
      // RunBoxRule leaves 11 in elements that no box matched, so the overlay needs the same value
      // to compare equal.
      if (zone == 0) zone = 11;
    }
    EXPECT_EQ(overlaid, whole) << "seed " << seed;
  }
  EXPECT_GT(matched, 1000);  // the boxes match something
}

// Each way a box can match nothing, against the same box that matches: fill's
// rule run in process gives it no element, and its note says so.
TEST(BoxRule, BoxesThatMatchNothing) {
  BoxSpec spec;
  spec.cells[0] = spec.cells[1] = spec.cells[2] = 4;
  Mesh prototype = BuildBoxMesh(spec);
  // Built from the same spec as the prototype, so the good box can match every target element.
  Mesh target = BuildBoxMesh(spec);
  ComputeCentroids(prototype);
  ElementPass pass;
  RunElementPass(target, pass, PassParts::VolumesAndCentroids);
  RecomputeMarkedCentroids(target, pass);
  const RulePrototype rule = PrepareRulePrototype(prototype);
  // The order is the lower and upper limit of x, y and z, then DX, DY and DZ.
  const ZoneBox good = {-1, 2, -1, 2, -1, 2, 0.1f, 0.1f, 0.1f};
  // A null note marks the box that matches. The last row has two faults at once, which must come
  // out as one note naming both.
  const struct {
    ZoneBox box;
    const char* note;
  } cases[] = {
      {good, nullptr},
      {{2, -1, -1, 2, -1, 2, 0.1f, 0.1f, 0.1f}, "box 1: XMIN above XMAX, fill matches nothing in it"},
      {{-1, 2, 0.5f, 0.5f, -1, 2, 0.1f, 0.1f, 0.1f}, "box 1: YMIN equal to YMAX, fill matches nothing in it"},
      {{-1, 2, -1, 2, -1, 2, 0.1f, 0.1f, -0.1f}, "box 1: DZ below 0, fill matches nothing in it"},
      {{-1, 2, -1, 2, 3, 2, -1, 0.1f, 0.1f},
       "box 1: ZMIN above ZMAX, DX below 0, fill matches nothing in it"},
  };
  // Shared by all cases: the good box fills it with nonzero zones, so the 0 expected next also
  // shows that BoxMatches clears old results.
  std::vector<int16_t> matches;
  for (const auto& c : cases) {
    BoxTable table;
    table.KZON = 1;
    table.XMIN[0] = c.box.xmin, table.XMAX[0] = c.box.xmax, table.YMIN[0] = c.box.ymin;
    table.YMAX[0] = c.box.ymax, table.ZMIN[0] = c.box.zmin, table.ZMAX[0] = c.box.zmax;
    table.DX[0] = c.box.dx, table.DY[0] = c.box.dy, table.DZ[0] = c.box.dz;
    BoxMatches(BoxOf(table, 1), rule, target, pass, matches);
    const int matched =
        static_cast<int>(std::count_if(matches.begin(), matches.end(), [](int16_t z) { return z != 0; }));
    const std::vector<std::string> notes = BoxTableNotes(table);
    if (c.note == nullptr) {
      EXPECT_EQ(matched, target.kel);
      EXPECT_TRUE(notes.empty());
      EXPECT_FALSE(MatchesNothing(BoxOf(table, 1)));
    } else {
      EXPECT_EQ(matched, 0) << c.note;
      EXPECT_EQ(notes, std::vector<std::string>{c.note});
      EXPECT_TRUE(MatchesNothing(BoxOf(table, 1))) << c.note;
    }
  }
  BoxTable none;
  EXPECT_EQ(BoxTableNotes(none),
            std::vector<std::string>{"KZON 0: fill uses no box, every target element keeps zone 11"});
}

}  // namespace
