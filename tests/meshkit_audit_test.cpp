// meshkit audit run as a program: the measures, the figures within the
// prototype, the gate's exit statuses, the centroids two prototype elements
// hold, and its refusals of input and outputs it cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/mesh_fixture.h"

namespace {

ChildResult Meshkit(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), MESHKIT_BINARY);
  return RunProgram(args, dir.path, "");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A prototype of two blocks along x, [0,3] in zone 1 and [3,4] in zone 5, and
// a target of the blocks given, with their zone codes (from 0).
void WritePair(const TempDir& dir, const std::vector<std::array<float, 6>>& target,
               const std::vector<int16_t>& codes) {
  MeshFixture prototype = Blocks({{0, 3, 0, 1, 0, 1}, {3, 4, 0, 1, 0, 1}});
  prototype.zones = {0, 4};
  prototype.zoneValues = OneToTwenty();
  WriteMeshFixture(dir.path, "p", prototype);
  WriteFileBytes(dir.File("t.xyz"), XyzBytes(Blocks(target)));
  WriteFileBytes(dir.File("t.lam"), TargetLamBytes(codes, OneToTwenty()));
}

// The number after "key": in the JSON text, after the text `after`; NaN where
// it is missing.
double Figure(const std::string& json, const std::string& key, const std::string& after = "") {
  const size_t from = json.find(after);
  const size_t at = from == std::string::npos ? from : json.find("\"" + key + "\": ", from);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// Each measure's figures, and the gate on the agreement within the
// prototype: [1,2] rightly in zone 1, [2.5,3.5] given zone 1 (half its volume
// in zone 5: by centroid, on the face at x = 3, the lower element's zone 1
// holds it), and [5,6] rightly left at zone 11 outside the prototype.
TEST(MeshkitAudit, MeasuresAndTheGate) {
  struct Expected {
    std::string key, after;
    double value;
  };
  const struct {
    std::vector<std::string> options;
    int status;
    std::vector<Expected> figures;
  } cases[] = {
      {{"--min-agree", "1"},
       0,
       {{"agree_volume", "", 2.0 / 3.0},
        {"inside_agree_volume", "", 1},
        {"face_centroids", "", 1},
        {"two_zone_centroids", "", 1},
        {"0->11", "misplaced", 1}}},
      {{"--by", "overlap", "--min-agree", "0.75"},
       0,
       {{"agree_volume", "", 0.5},
        {"inside_volume", "", 2},
        {"inside_agree_volume", "", 0.75},
        {"0->11", "misplaced", 1},
        {"5->1", "misplaced", 0.5},
        {"5->1", "misplaced_cells", 0},
        {"given_volume", "\"1\": {", 2},
        {"true_volume", "\"1\": {", 1.5},
        {"precision_volume", "\"1\": {", 0.75},
        {"recall_volume", "\"1\": {", 1},
        {"recall_volume", "\"5\": {", 0},
        {"true_volume", "\"5\": {", 0.5}}},
      {{"--by", "overlap", "--min-agree", "0.76"}, 3, {{"inside_agree_volume", "", 0.75}}},
      {{"--min-agree", "1.5"}, 2, {}},
      {{"--min-agree", "0.5", "--picture", "a.png"}, 2, {}},
      {{"--by", "volume"}, 2, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WritePair(dir, {{1, 2, 0, 1, 0, 1}, {2.5f, 3.5f, 0, 1, 0, 1}, {5, 6, 0, 1, 0, 1}}, {0, 0, 10});
    std::vector<std::string> args = {"audit", "p", "t", "--json", "a.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ChildResult r = Meshkit(dir, args);
    const std::string what = c.options[0] + " " + c.options[1];
    EXPECT_EQ(r.exitStatus, c.status) << what << ": " << r.err;
    if (c.status == 3) {
      EXPECT_TRUE(Contains(r.err,
                           "\nmeshkit: agreement 0.75 of the volume within the prototype (by overlap) is "
                           "below --min-agree 0.76\n"))
          << r.err;
    }
    if (c.status == 2) {
      EXPECT_FALSE(FileExists(dir.File("a.json"))) << what;
      continue;
    }
    const std::string json = ReadFileBytes(dir.File("a.json"));
    for (const Expected& e : c.figures) {
      EXPECT_NEAR(Figure(json, e.key, e.after), e.value, 1e-12) << what << ": " << e.after << " " << e.key;
    }
  }
}

// The report without new options is the report it always was; --detail and
// --by overlap add the figures within the prototype, per zone and of the
// centroids two elements hold; the warnings go to standard error.
TEST(MeshkitAudit, ReportAndWarnings) {
  TempDir dir;
  WritePair(dir, {{1, 2, 0, 1, 0, 1}, {2.5f, 3.5f, 0, 1, 0, 1}, {5, 6, 0, 1, 0, 1}}, {0, 0, 10});
  const ChildResult plain = Meshkit(dir, {"audit", "p", "t"});
  EXPECT_EQ(plain.out,
            "audit of t.lam against p\n"
            "cells 3, volume 3\n"
            "agree: 2 cells (66.667%), volume 2 (66.667%)\n"
            "outside the prototype: 1 cells, volume 1\n"
            "misplaced (true zone -> given zone):\n"
            "  true  given       cells          volume  share of volume\n"
            "     0     11           1               1  33.333%\n");
  EXPECT_EQ(
      plain.err,
      "meshkit: warning: 1 target centroids lie where prototype elements of two zones hold them; each is "
      "judged by the lower-numbered element (see --detail, and status 3 of --cells)\n");
  const ChildResult detail = Meshkit(dir, {"audit", "p", "t", "--detail"});
  EXPECT_TRUE(Contains(detail.out, "audit of t.lam against p (by centroid)\n")) << detail.out;
  EXPECT_TRUE(Contains(
      detail.out, "within the prototype: 2 cells, volume 2; agree 100.000% of cells, 100.000% of volume\n"))
      << detail.out;
  EXPECT_TRUE(Contains(detail.out,
                       "     1            2            2   100.000%   100.000%               2    "
                       "           2   100.000%   100.000%\n"))
      << detail.out;
  EXPECT_TRUE(Contains(detail.out, "centroids two prototype elements hold: 1 on a face they share"))
      << detail.out;
  // An inverted prototype element (its first face turned), meshes apart.
  MeshFixture prototype = Blocks({{0, 1, 0, 1, 0, 1}, {1, 2, 0, 1, 0, 1}});
  std::swap(prototype.elemNodes[8 + 1], prototype.elemNodes[8 + 3]);
  std::swap(prototype.elemNodes[8 + 5], prototype.elemNodes[8 + 7]);
  prototype.zoneValues = OneToTwenty();
  WriteMeshFixture(dir.path, "q", prototype);
  const ChildResult odd = Meshkit(dir, {"audit", "q", "t"});
  EXPECT_EQ(odd.exitStatus, 0) << odd.err;
  EXPECT_TRUE(Contains(odd.err,
                       "meshkit: warning: 1 prototype elements are inverted (first: element 2, counting "
                       "from 1; ParaView counts from 0)"))
      << odd.err;
  WritePair(dir, {{7, 8, 0, 1, 0, 1}}, {0});
  EXPECT_TRUE(Contains(
      Meshkit(dir, {"audit", "p", "t"}).err,
      "meshkit: warning: the meshes do not overlap: no target centroid lies inside the prototype\n"));
}

// A folded prototype: two elements that overlap on [1, 2], zones 1 and 5,
// hold the centroid at 1.5 inside both.
TEST(MeshkitAudit, FoldedPrototypeIsReported) {
  TempDir dir;
  MeshFixture prototype = Blocks({{0, 2, 0, 1, 0, 1}, {1, 3, 0, 1, 0, 1}});
  prototype.zones = {0, 4};
  prototype.zoneValues = OneToTwenty();
  WriteMeshFixture(dir.path, "p", prototype);
  WriteFileBytes(dir.File("t.xyz"), XyzBytes(Blocks({{1.2f, 1.8f, 0, 1, 0, 1}})));
  WriteFileBytes(dir.File("t.lam"), TargetLamBytes({4}, OneToTwenty()));
  const ChildResult r = Meshkit(dir, {"audit", "p", "t", "--json", "a.json", "--cells", "c.vtu"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string json = ReadFileBytes(dir.File("a.json"));
  EXPECT_TRUE(
      Contains(json, "\"face_centroids\": 0,\n  \"folded_centroids\": 1,\n  \"two_zone_centroids\": 1,"))
      << json;
  const std::string vtu = ReadFileBytes(dir.File("c.vtu"));
  EXPECT_TRUE(Contains(vtu, "Name=\"status\" format=\"ascii\">\n          3\n")) << vtu;
  EXPECT_TRUE(Contains(vtu, "Name=\"true\" format=\"ascii\">\n          1\n")) << vtu;
}

// Input and outputs it cannot use: one line, status 1, nothing printed and
// nothing written.
TEST(MeshkitAudit, RefusesWhatItCannotUse) {
  const struct {
    std::vector<std::string> args;
    std::string line;  // a part of the one line
  } cases[] = {
      {{"audit", "p", "short"},
       "short.lam: record 1 holds 2 zone codes for 3 elements (a LAM file of another mesh)"},
      {{"audit", "p", "long"},
       "long.lam: record 1 holds 4 zone codes for 3 elements (a LAM file of another mesh)"},
      {{"audit", "p.vtu", "t"},
       "cannot read p.vtu.xyz: p.vtu is not a mesh of fill's; import it first: meshkit "
       "import p.vtu p"},
      {{"audit", "p", "t", "--json", "a.json", "--cells", "none/c.vtu"}, "cannot write none/c.vtu"},
      {{"audit", "p", "t", "--cells", "c.vtu", "--json", "none/a.json"}, "cannot write none/a.json"},
      {{"audit", "p", "t", "--json", "."}, "cannot write .: Is a directory"},
      {{"audit", "p", "range"},
       "range.lam: element 2 (counting from 1; ParaView counts from 0) has zone code 20"},
      {{"audit", "p", "t", "--json", "a.json", "--picture", "none/a.png"}, "cannot write none/a.png"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::vector<std::array<float, 6>> target = {{1, 2, 0, 1, 0, 1},
                                                      {2, 3, 0, 1, 0, 1},
                                                      {3, 4, 0, 1, 0, 1}};
    WritePair(dir, target, {0, 0, 4});
    for (const char* base : {"short", "long"})
      WriteFileBytes(dir.File(std::string(base) + ".xyz"), XyzBytes(Blocks(target)));
    WriteFileBytes(dir.File("short.lam"), TargetLamBytes({0, 0}, OneToTwenty()));
    WriteFileBytes(dir.File("long.lam"), TargetLamBytes({0, 0, 4, 4}, OneToTwenty()));
    WriteFileBytes(dir.File("range.xyz"), XyzBytes(Blocks(target)));
    WriteFileBytes(dir.File("range.lam"), TargetLamBytes({0, 20, 4}, OneToTwenty()));
    WriteFileBytes(dir.File("p.vtu"), "<VTKFile/>\n");
    const ChildResult r = Meshkit(dir, c.args);
    const std::string what = c.args[1] + " " + c.args[2];
    EXPECT_EQ(r.exitStatus, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_TRUE(r.err.rfind("meshkit: ", 0) == 0 && Contains(r.err, c.line) &&
                r.err.find('\n') == r.err.size() - 1)
        << what << ": " << r.err;
    EXPECT_FALSE(FileExists(dir.File("a.json"))) << what;
    EXPECT_FALSE(FileExists(dir.File("c.vtu"))) << what;
  }
}

}  // namespace
