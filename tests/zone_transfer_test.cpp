#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/fp_traps.h"
#include "base/work_threads.h"
#include "support/child_run.h"
#include "transfer/zone_transfer.h"
#include "transfer/zone_transfer_detail.h"

namespace {

struct Point {
  float x, y, z;
};

// A mesh whose elements are all the unit cube (volume exactly 1) but whose
// centroids are set by hand: the transfer reads only centroids, zones and,
// for Vunds, volumes.
Mesh MeshAt(const std::vector<Point>& centroids, const std::vector<int16_t>& zones = {}) {
  // One set of eight nodes serves every element, so the elements differ only in number, centroid
  // and zone.
  Mesh m;
  m.nz = 8;
  m.x = {0, 0, 1, 1, 0, 1, 1, 0};
  m.y = {0, 1, 1, 0, 0, 0, 1, 1};
  m.z = {0, 0, 0, 0, 1, 1, 1, 1};
  m.kel = static_cast<int32_t>(centroids.size());
  for (size_t e = 0; e < centroids.size(); ++e) {
    for (int32_t n = 1; n <= 8; ++n) m.elemNodes.push_back(n);
    m.xc.push_back(centroids[e].x);
    m.yc.push_back(centroids[e].y);
    m.zc.push_back(centroids[e].z);
    // Without a list every element gets zone 1; a list that is given needs one entry per centroid.
    m.zone.push_back(zones.empty() ? int16_t{1} : zones[e]);
  }
  return m;
}

// The same limits and tolerance on all three axes, so a case can be judged along x, y or z alike.
ZoneBox Box(float lo, float hi, float tol) { return {lo, hi, lo, hi, lo, hi, tol, tol, tol}; }

struct Outcome {
  std::vector<int16_t> zones;
  std::vector<int32_t> kzz;
  TransferCounts counts;
};

// The target comes by value, so each run starts from untouched zones and the caller's mesh can
// serve both searches. StartTransfer comes once, before the first box; counts and work then carry
// over from box to box, which is why the totals cover the whole table while kzz has one entry per
// box.
Outcome RunBoxes(const std::vector<ZoneBox>& boxes, const Mesh& prototype, Mesh target,
                 TransferSearch search) {
  Outcome out;
  TransferWork work;
  StartTransfer(target, out.counts, work);
  for (const ZoneBox& box : boxes) {
    out.kzz.push_back(TransferBox(box, prototype, target, out.counts, work, search));
  }
  out.zones = target.zone;
  return out;
}

struct TransferCase {
  const char* name;
  std::vector<Point> prototype;
  std::vector<int16_t> prototypeZones;
  std::vector<Point> target;
  std::vector<ZoneBox> boxes;
  std::vector<int16_t> zones;
  // One entry per box: the target centroids strictly inside it, whether or not a prototype element
  // matched them.
  std::vector<int32_t> kzz;
  int32_t replace;
  // Summed over the boxes, counting a target element again in each box that gives it no match,
  // even one it lies outside. In each row below, replace plus notDefined is therefore the number
  // of boxes times the number of targets.
  int32_t notDefined;
};

TEST(ZoneTransfer, CasesAgreeForBothSearches) {
  // The last row shows the counting. Box 1 holds target 1 and matches it, leaving target 2 without
  // a match: 1 replaced, 1 not defined. Box 2 holds target 2 but no prototype, so both go without:
  // 1 and 3. Box 3 holds both and its zero tolerance matches only target 1: 2 and 4. Target 1
  // keeps zone 8 through box 2, since a box without a match takes nothing back. Zone 11 marks a
  // target that no box matched, although MeshAt started it at 1.
  const std::vector<TransferCase> cases = {
      {"lowest-numbered match wins, not the nearest",
       {{5, 5, 5}, {4.9f, 5, 5}, {5, 5, 5}},
       {2, 3, 4},
       {{5, 5, 5}},
       {Box(0, 10, 0.5f)},
       {2},
       {1},
       1,
       0},
      {"centroid on a box limit is outside",
       {{5, 5, 5}},
       {2},
       {{10, 5, 5}, {5, 0, 5}, {5, 5, 5}},
       {Box(0, 10, 20)},
       {11, 11, 2},
       {1},
       1,
       2},
      {"difference equal to the tolerance matches",
       {{5, 5, 5}},
       {3},
       {{5.5f, 5, 5}, {5.50001f, 5, 5}},
       {Box(0, 10, 0.5f)},
       {3, 11},
       {2},
       1,
       1},
      {"zero tolerance matches only equal coordinates",
       {{1, 1, 1}, {2, 2, 2}},
       {4, 5},
       {{2, 2, 2}, {2, 2, 2.000001f}},
       {Box(0, 10, 0)},
       {5, 11},
       {2},
       1,
       1},
      {"negative tolerance matches nothing", {{1, 1, 1}}, {4}, {{1, 1, 1}}, {Box(0, 10, -1)}, {11}, {1}, 0, 1},
      {"prototype centroid outside the box never matches",
       {{20, 20, 20}, {1, 1, 1}},
       {6, 7},
       {{1.5f, 1.5f, 1.5f}},
       {Box(0, 10, 100)},
       {7},
       {1},
       1,
       0},
      {"a later box overwrites and both count",
       {{1, 1, 1}, {2, 2, 2}},
       {6, 7},
       {{1.5f, 1.5f, 1.5f}},
       {Box(0, 10, 1), Box(1.2f, 10, 1)},
       {7},
       {1, 1},
       2,
       0},
      {"degenerate box holds nothing",
       {{1, 1, 1}},
       {6},
       {{1, 1, 1}},
       {Box(1, 1, 5), Box(3, 2, 5)},
       {11},
       {0, 0},
       0,
       2},
      {"no prototype elements", {}, {}, {{1, 1, 1}, {2, 2, 2}}, {Box(0, 10, 5)}, {11, 11}, {2}, 0, 2},
      {"not defined grows box by box",
       {{1, 1, 1}},
       {8},
       {{1, 1, 1}, {9, 9, 9}},
       {Box(0, 5, 1), Box(5, 10, 1), Box(0, 10, 0)},
       {8, 11},
       {1, 1, 2},
       2,
       4},
  };
  for (const TransferCase& c : cases) {
    const Mesh prototype = MeshAt(c.prototype, c.prototypeZones);
    const Mesh target = MeshAt(c.target);
    for (TransferSearch search : {TransferSearch::Exhaustive, TransferSearch::Indexed}) {
      const Outcome out = RunBoxes(c.boxes, prototype, target, search);
      EXPECT_EQ(out.zones, c.zones) << c.name;
      EXPECT_EQ(out.kzz, c.kzz) << c.name;
      EXPECT_EQ(out.counts.replaceCount, c.replace) << c.name;
      EXPECT_EQ(out.counts.notDefinedCount, c.notDefined) << c.name;
      // Each element has volume 1, so the undefined volume must equal the undefined count exactly.
      EXPECT_EQ(out.counts.Vunds, static_cast<float>(c.notDefined)) << c.name;
    }
  }
}

// Differences are compared after rounding to single: 2^25 + 2^-30 is above
// the tolerance 2^25 but rounds to it.
TEST(ZoneTransfer, DifferenceRoundedToSingleBeforeTheTest) {
  // The y and z tolerances can be 0 because those coordinates are equal, which leaves x alone to
  // decide. Singles just above 2^25 are 4 apart, so the extra 2^-30 is lost in rounding.
  const ZoneBox box = {-1e9f, 1e9f, -1, 10, -1, 10, 0x1p25f, 0, 0};
  const Mesh prototype = MeshAt({{-0x1p-30f, 1, 1}}, {9});
  const Mesh target = MeshAt({{0x1p25f, 1, 1}});
  for (TransferSearch search : {TransferSearch::Exhaustive, TransferSearch::Indexed}) {
    EXPECT_EQ(RunBoxes({box}, prototype, target, search).zones, std::vector<int16_t>{9});
  }
}

// Random meshes and box tables: exact boundary hits, tolerances equal to
// differences, zero and negative tolerances, degenerate and overlapping boxes.
TEST(ZoneTransfer, IndexedAgreesWithExhaustiveOnRandomMeshes) {
  // The fixed seed repeats the same sequence of meshes, so a round number in a failure message is
  // enough to find the case again.
  std::mt19937 rng(12345);
  // Multiples of 0.25 are exact in binary, so centroids, limits and differences can be truly equal
  // rather than nearly so.
  auto grid = [&](int steps) {
    return static_cast<float>(std::uniform_int_distribution<int>(0, steps)(rng)) * 0.25f;
  };
  for (int round = 0; round < 2000; ++round) {
    const int steps = std::uniform_int_distribution<int>(2, 40)(rng);
    std::vector<Point> protoPoints, targetPoints;
    std::vector<int16_t> protoZones;
    const int np = std::uniform_int_distribution<int>(0, 200)(rng);
    const int nt = std::uniform_int_distribution<int>(0, 200)(rng);
    const bool onGrid = round % 2 == 0;
    std::uniform_real_distribution<float> anywhere(0.0f, static_cast<float>(steps) * 0.25f);
    for (int j = 0; j < np; ++j) {
      protoPoints.push_back(onGrid ? Point{grid(steps), grid(steps), grid(steps)}
                                   : Point{anywhere(rng), anywhere(rng), anywhere(rng)});
      // Zones cycle through 1 to 20, so choosing a wrong prototype element shows in the result
      // unless the two numbers differ by a multiple of 20.
      protoZones.push_back(static_cast<int16_t>(1 + j % 20));
    }
    for (int i = 0; i < nt; ++i) {
      targetPoints.push_back(onGrid ? Point{grid(steps), grid(steps), grid(steps)}
                                    : Point{anywhere(rng), anywhere(rng), anywhere(rng)});
    }
    std::vector<ZoneBox> boxes;
    const int boxCount = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int k = 0; k < boxCount; ++k) {
      ZoneBox b;
      b.xmin = grid(steps) - 0.25f;
      // About one box in ten gets equal x limits and so holds nothing. The limits are drawn
      // independently, so others come out reversed: draws of 1.0 and 0 give xmin 0.75 and xmax
      // 0.25.
      b.xmax = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? b.xmin : grid(steps) + 0.25f;
      b.ymin = grid(steps) - 0.25f;
      b.ymax = grid(steps) + 0.25f;
      b.zmin = grid(steps) - 0.25f;
      b.zmax = grid(steps) + 0.25f;
      const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
      float tol = 0.0f;
      if (kind == 1) tol = -0.25f;
      if (kind == 2) tol = 0.25f * static_cast<float>(std::uniform_int_distribution<int>(1, 8)(rng));
      // Both meshes may be empty, and the remainder below needs a divisor above zero. If either is
      // empty, the tolerance stays 0.
      if (kind == 3 && np > 0 && nt > 0) {
        // A tolerance equal to the difference of one pair.
        const Point& p = protoPoints[static_cast<size_t>(rng() % np)];
        const Point& t = targetPoints[static_cast<size_t>(rng() % nt)];
        // Subtracted in double and then rounded to single, so the tolerance lands exactly on a
        // difference as the transfer compares it.
        tol = static_cast<float>(std::fabs(static_cast<double>(p.x) - static_cast<double>(t.x)));
      }
      if (kind == 4) tol = 1000.0f;
      b.dx = tol;
      // Coordinates stay within 0 to 10, so 1000 rules out nothing in y and z, and the exact x
      // tolerance alone decides.
      b.dy = kind == 3 ? 1000.0f : tol;
      b.dz = kind == 3 ? 1000.0f : tol;
      boxes.push_back(b);
    }
    const Mesh prototype = MeshAt(protoPoints, protoZones);
    const Mesh target = MeshAt(targetPoints);
    const Outcome a = RunBoxes(boxes, prototype, target, TransferSearch::Exhaustive);
    const Outcome b = RunBoxes(boxes, prototype, target, TransferSearch::Indexed);
    ASSERT_EQ(a.zones, b.zones) << "round " << round;
    ASSERT_EQ(a.kzz, b.kzz) << "round " << round;
    ASSERT_EQ(a.counts.replaceCount, b.counts.replaceCount) << "round " << round;
    ASSERT_EQ(a.counts.notDefinedCount, b.counts.notDefinedCount) << "round " << round;
    ASSERT_EQ(a.counts.Vunds, b.counts.Vunds) << "round " << round;
  }
}

// A not-a-number prototype centroid traps only where the full scan reaches
// its box test: before the first match, not after it.
TEST(ZoneTransfer, NotANumberTrapsAtTheSamePointForBothSearches) {
  // Copying a quiet not-a-number raises nothing; an ordered comparison with it raises the invalid
  // exception, so the trap marks the moment a coordinate is tested.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct TrapCase {
    const char* name;
    std::vector<Point> prototype;
    std::vector<Point> target;
    int exitStatus;
    // Rows that leave out the last two fields get this box and the message for an invalid
    // operation; only the overflow row sets its own.
    ZoneBox box = Box(0, 10, 0.5f);
    const char* err = "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
  };
  // The box test goes x, y, z and stops at the first axis that fails, so x = 20 hides a bad y. The
  // last row has finite input, but its difference of 6e38 is beyond the largest single, about
  // 3.4e38.
  const TrapCase cases[] = {
      {"reached before any match", {{nan, 1, 1}, {1, 1, 1}}, {{1, 1, 1}}, 1},
      {"after the match: never reached", {{1, 1, 1}, {nan, 1, 1}}, {{1, 1, 1}}, 0},
      {"x outside first: y never compared", {{20, nan, 1}, {1, 1, 1}}, {{1, 1, 1}}, 0},
      {"no target in the box: never reached", {{nan, 1, 1}}, {{20, 20, 20}}, 0},
      {"target centroid", {{1, 1, 1}}, {{1, 1, nan}}, 1},
      {"difference beyond the single range",
       {{-3e38f, 1, 1}},
       {{3e38f, 1, 1}},
       1,
       {-3.4e38f, 3.4e38f, 0, 10, 0, 10, 1, 1, 1},
       "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
  };
  for (const TrapCase& c : cases) {
    const Mesh prototype = MeshAt(c.prototype);
    const Mesh target = MeshAt(c.target);
    for (TransferSearch search : {TransferSearch::Exhaustive, TransferSearch::Indexed}) {
      const ChildResult r = RunInChild([&] {
        // Traps are switched on only inside the child and after the meshes are built, so nothing
        // but the transfer can set them off.
        InstallFloatingPointTraps();
        RunBoxes({c.box}, prototype, target, search);
        DisableFloatingPointTraps();
      });
      EXPECT_EQ(r.exitStatus, c.exitStatus) << c.name;
      if (c.exitStatus == 1) {
        EXPECT_EQ(r.err, c.err) << c.name;
      }
    }
  }
}

// The whole transfer gives what the boxes give one by one, and hands each box's
// kzz to the caller as the box is finished, in box order.
TEST(ZoneTransfer, TransferReportsEachBoxAsItIsFinished) {
  const Mesh prototype = MeshAt({{1, 1, 1}, {6, 6, 6}}, {4, 5});
  const Mesh target = MeshAt({{1, 1, 1}, {6, 6, 6}, {9, 9, 9}});
  const std::vector<ZoneBox> boxes = {Box(0, 5, 1), Box(5, 10, 1), Box(20, 30, 1), Box(0, 10, 0)};
  for (TransferSearch search : {TransferSearch::Exhaustive, TransferSearch::Indexed}) {
    const Outcome one = RunBoxes(boxes, prototype, target, search);
    Mesh whole = target;
    std::vector<int32_t> seen;
    const TransferResult r = Transfer(boxes, prototype, whole, search, nullptr, [&](int32_t k, int32_t kzz) {
      EXPECT_EQ(k, static_cast<int32_t>(seen.size()) + 1);
      seen.push_back(kzz);
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0, 3}));
    EXPECT_EQ(r.kzz, seen);
    EXPECT_EQ(one.kzz, seen);
    EXPECT_EQ(whole.zone, one.zones);
    EXPECT_EQ(r.counts.replaceCount, one.counts.replaceCount);
    EXPECT_EQ(r.counts.notDefinedCount, one.counts.notDefinedCount);
    EXPECT_EQ(r.counts.Vunds, one.counts.Vunds);
  }
}

// A trap in box 2 ends the run after box 1 was reported and before box 2 is.
TEST(ZoneTransfer, ATrapInALaterBoxComesAfterTheEarlierBoxesAreReported) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Mesh prototype = MeshAt({{nan, 1, 1}, {1, 1, 1}});
  const Mesh target = MeshAt({{1, 1, 1}});
  for (TransferSearch search : {TransferSearch::Exhaustive, TransferSearch::Indexed}) {
    const ChildResult r = RunInChild([&] {
      InstallFloatingPointTraps();
      Mesh copy = target;
      Transfer(std::vector<ZoneBox>{Box(5, 10, 1), Box(0, 10, 1)}, prototype, copy, search, nullptr,
               [](int32_t k, int32_t kzz) { std::printf("box %d kzz %d\n", k, kzz), std::fflush(stdout); });
    });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "box 1 kzz 0\n");
  }
}

// The index of a box built from the prototype's masks, across the threads,
// answers every query as the index built by the box tests does. The prototype
// spans several stretches, and the second holds centroids whose y is not a
// number but whose x lies outside every box: its stretch is left to the box
// tests, which must still gather its members, and nothing traps.
TEST(ZoneTransfer, IndexFromTheMasksAgreesWithTheBoxTests) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> anywhere(0.0f, 10.0f);
  std::vector<Point> points;
  // Three full stretches and a short one of 100 elements, so the last stretch is a partial one.
  for (int j = 0; j < 3 * kStretch + 100; ++j)
    points.push_back({anywhere(rng), anywhere(rng), anywhere(rng)});
  // Five elements are changed, at offsets 10, 1007, 2004, 3001 and 3998 from the start of the
  // second stretch. Their x of -5 lies below the lowest box limit, 0.
  for (int j = kStretch + 10; j < kStretch + 4000; j += 997) {
    points[static_cast<size_t>(j)] = {-5.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  }
  const Mesh prototype = MeshAt(points);
  BoxTable table;
  table.KZON = 4;
  // A box around nearly everything, two narrower ones, and one beyond all centroids whose index
  // must come out empty.
  const float limits[4][2] = {{0.0f, 10.5f}, {2.0f, 4.0f}, {5.0f, 5.5f}, {20.0f, 30.0f}};
  for (int k = 0; k < table.KZON; ++k) {
    table.XMIN[k] = table.YMIN[k] = table.ZMIN[k] = limits[k][0];
    table.XMAX[k] = table.YMAX[k] = table.ZMAX[k] = limits[k][1];
    table.DX[k] = table.DY[k] = table.DZ[k] = 0.05f * static_cast<float>(k + 1);
  }
  ZoneBox boxes[4];
  for (int k = 1; k <= table.KZON; ++k) boxes[k - 1] = BoxOf(table, k);
  for (int threads : {1, 2}) {
    SetWorkThreads(threads);
    BoxMasks masks;
    FindBoxMasks(boxes, table.KZON, prototype, masks, true);
    // Makes sure the data really takes both paths: the first stretch is settled by its masks, the
    // second is left to the box tests.
    ASSERT_EQ(masks.raised[0], 0);
    ASSERT_EQ(masks.raised[1], 1);
    for (int k = 1; k <= table.KZON; ++k) {
      const ZoneBox& box = boxes[k - 1];
      BoxIndex fromMasks, fromTests;
      ASSERT_TRUE(BuildBoxIndex(box, prototype, fromMasks, &masks, k));
      ASSERT_TRUE(BuildBoxIndex(box, prototype, fromTests));
      ASSERT_EQ(fromMasks.members.size(), fromTests.members.size()) << "box " << k;
      ASSERT_EQ(fromMasks.firstTrap, fromTests.firstTrap) << "box " << k;
      for (int q = 0; q < 3000; ++q) {
        const float x = anywhere(rng), y = anywhere(rng), z = anywhere(rng);
        const Point near = points[static_cast<size_t>(rng() % points.size())];
        // Every other query sits exactly on a prototype centroid, which guarantees a match
        // whenever that centroid is in the box; purely random points could miss often under the
        // small tolerances. Changed centroids are passed over, as their y would bring a
        // not-a-number into the query.
        const bool useNear = q % 2 == 0 && !std::isnan(near.y);
        const float px = useNear ? near.x : x, py = useNear ? near.y : y, pz = useNear ? near.z : z;
        ASSERT_EQ(FirstMatchIndexed(fromMasks, box, prototype, px, py, pz),
                  FirstMatchIndexed(fromTests, box, prototype, px, py, pz))
            << "box " << k << ", threads " << threads;
      }
    }
  }
  // The thread count belongs to the whole process, so later tests get back the default, 0 for the
  // CPU count.
  SetWorkThreads(0);
}

}  // namespace

namespace {

// The index keeps the first prototype element whose box test meets a
// not-a-number, not a later one: with a match between two such elements, the
// full scan traps at the first before it reaches the match, and so must the
// indexed search. Built from the box tests and from the masks alike.
TEST(ZoneTransfer, IndexKeepsTheFirstTrappingElement) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Mesh prototype = MeshAt({{5, 5, 5}, {nan, 1, 1}, {1, 1, 1}, {nan, 2, 2}, {1, 1, 1}});
  const ZoneBox box = Box(0, 10, 0.5f);
  BoxTable table;
  table.KZON = 1;
  table.XMIN[0] = table.YMIN[0] = table.ZMIN[0] = 0.0f;
  table.XMAX[0] = table.YMAX[0] = table.ZMAX[0] = 10.0f;
  table.DX[0] = table.DY[0] = table.DZ[0] = 0.5f;
  const ZoneBox boxes[1] = {BoxOf(table, 1)};
  BoxMasks masks;
  FindBoxMasks(boxes, table.KZON, prototype, masks, true);
  BoxIndex fromTests, fromMasks;
  ASSERT_TRUE(BuildBoxIndex(box, prototype, fromTests));
  ASSERT_TRUE(BuildBoxIndex(box, prototype, fromMasks, &masks, 1));
  EXPECT_EQ(fromTests.firstTrap, 1);
  EXPECT_EQ(fromMasks.firstTrap, 1);
  for (const BoxIndex* index : {&fromTests, &fromMasks}) {
    // Traps off: the match (element 2) is found past the trapping element.
    EXPECT_EQ(FirstMatchIndexed(*index, box, prototype, 1, 1, 1), 2);
    // Traps on: element 1's box test fires before the match is given.
    const ChildResult r = RunInChild([&] {
      InstallFloatingPointTraps();
      FirstMatchIndexed(*index, box, prototype, 1, 1, 1);
      DisableFloatingPointTraps();
    });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
  }
}

}  // namespace

namespace {

// A pair of meshes whose element numbers are shuffled in space, so that the
// lowest-numbered match of a target is rarely the nearest prototype element,
// nor the first met in memory or in any visiting order that follows space.
struct ShuffledPair {
  Mesh prototype;
  Mesh target;
  ElementPass pass;  // the target's volumes, distinct so that Vunds depends on their order
};

// Points of an n^3 grid over [lo, hi]^3 (cell centres, moved by up to `jitter`
// cells), in an order shuffled by `rng` unless `inOrder`. On a grid of
// spacing 1/32 the coordinates are exact, so differences meet tolerances exactly.
std::vector<Point> GridPoints(int n, float lo, float hi, float jitter, bool inOrder, std::mt19937& rng) {
  std::uniform_real_distribution<float> move(-jitter, jitter);
  std::vector<Point> points;
  const float h = (hi - lo) / static_cast<float>(n);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        points.push_back({lo + h * (static_cast<float>(i) + 0.5f + move(rng)),
                          lo + h * (static_cast<float>(j) + 0.5f + move(rng)),
                          lo + h * (static_cast<float>(k) + 0.5f + move(rng))});
      }
    }
  }
  if (!inOrder) std::shuffle(points.begin(), points.end(), rng);
  return points;
}

struct ShuffledCase {
  const char* name;
  int prototypeCells, targetCells;
  float jitter;
  bool targetInOrder;
  // Elements (from 0) given a not-a-number coordinate: prototype x, y, z; target x, y, z.
  std::vector<int> nanAt[6];
  bool nanOutsideInX;     // the element's x is moved below every box, so its box test never reaches the NaN
  int raisedPassStretch;  // a stretch whose volumes the pass leaves to the element code, or -1
  int exitStatus;         // of the run with the traps on
};

ShuffledPair MakeShuffledPair(const ShuffledCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Point> p = GridPoints(c.prototypeCells, 0.0f, 1.0f, c.jitter, false, rng);
  std::vector<Point> t = GridPoints(c.targetCells, 0.125f, 0.875f, c.jitter, c.targetInOrder, rng);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int axis = 0; axis < 6; ++axis) {
    std::vector<Point>& points = axis < 3 ? p : t;
    for (int e : c.nanAt[axis]) {
      Point& at = points[static_cast<size_t>(e)];
      (axis % 3 == 0 ? at.x : axis % 3 == 1 ? at.y : at.z) = nan;
      if (c.nanOutsideInX && axis % 3 != 0) at.x = -5.0f;
    }
  }
  std::vector<int16_t> zones;
  for (size_t j = 0; j < p.size(); ++j) zones.push_back(static_cast<int16_t>(1 + rng() % 20));
  ShuffledPair pair{MeshAt(p, zones), MeshAt(t), {}};
  std::uniform_real_distribution<float> volume(0.5f, 1.5f);
  for (size_t i = 0; i < t.size(); ++i) pair.pass.elementVolume.push_back(volume(rng));
  pair.pass.raised.assign(static_cast<size_t>(StretchCount(pair.target.kel)), 0);
  if (c.raisedPassStretch >= 0) pair.pass.raised[static_cast<size_t>(c.raisedPassStretch)] = 1;
  return pair;
}

// Overlapping slabs, a box over the whole body, tolerances from below a
// prototype cell to a few cells (many candidates, of which the lowest-numbered
// wins), one that a difference on the grid meets exactly, and one negative.
std::vector<ZoneBox> ShuffledBoxes(int prototypeCells) {
  const float h = 1.0f / static_cast<float>(prototypeCells);
  return std::vector<ZoneBox>{
      {-0.1f, 0.4f, -1, 2, -1, 2, 0.5f * h, 0.5f * h, 0.5f * h},
      {0.3f, 0.7f, 0.1f, 0.9f, -1, 2, 1.5f * h, 2.5f * h, 0.75f * h},
      {-1, 2, -1, 2, -1, 2, 0.7f * h, 0.3f * h, 1.1f * h},
      {0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 1.0f / 64.0f, 1.0f / 32.0f, 1.0f / 64.0f},
      {0.6f, 2, -1, 2, -1, 2, 3.0f * h, 3.0f * h, 3.0f * h},
      {-1, 2, -1, 2, -1, 2, -h, h, h}};
}

// What a run shows: every box's kzz as it is reported (on standard output),
// then the counts and the codes.
std::string RunShown(const ShuffledPair& pair, std::span<const ZoneBox> boxes, TransferSearch search) {
  Mesh target = pair.target;
  const TransferResult r =
      Transfer(boxes, pair.prototype, target, search, &pair.pass, [](int32_t k, int32_t kzz) {
        std::printf("box %d kzz %d\n", k, kzz);
        std::fflush(stdout);
      });
  std::string shown;
  char counts[120];
  std::snprintf(counts, sizeof counts, "replace %lld not defined %lld Vunds %a\n",
                static_cast<long long>(r.counts.replaceCount),
                static_cast<long long>(r.counts.notDefinedCount), static_cast<double>(r.counts.Vunds));
  shown += counts;
  for (const int16_t code : target.zone) shown += std::to_string(code) + " ";
  return shown;
}

// The indexed search, with the masks, the searches ahead across the threads
// and whatever order they visit the targets in, against the plain scan of
// every prototype element in order: the same codes, counts and Vunds bits,
// box by box, for any number of threads; and with the traps on, the same
// report of the same box before the same trap.
TEST(ZoneTransfer, ReorderedSearchAgreesWithThePlainScanOnShuffledMeshes) {
  const std::vector<ShuffledCase> cases = {
      {"jittered, both shuffled", 18, 22, 0.3f, false, {}, false, -1, 0},
      {"on the grid: exact ties and differences equal to tolerances", 16, 24, 0.0f, false, {}, false, -1, 0},
      {"target in space order, volumes of one stretch from the elements", 18, 22, 0.3f, true, {}, false, 1, 0},
      {"not-a-number centroids whose box tests stop before them",
       18,
       22,
       0.3f,
       false,
       {{}, {5, 4100}, {77}, {}, {3, 9000}, {4097}},
       true,
       -1,
       0},
      {"prototype x not a number: traps in the first box", 18, 22, 0.3f, false, {{4500}}, false, -1, 1},
      {"target z not a number: traps where its box test reaches it",
       18,
       22,
       0.3f,
       false,
       {{}, {}, {}, {}, {}, {8191}},
       false,
       -1,
       1},
  };
  for (const ShuffledCase& c : cases) {
    const ShuffledPair pair = MakeShuffledPair(c, 4242);
    const std::vector<ZoneBox> boxes = ShuffledBoxes(c.prototypeCells);
    const auto run = [&](TransferSearch search, int threads) {
      return RunInChild([&] {
        SetWorkThreads(threads);
        InstallFloatingPointTraps();
        std::fputs(RunShown(pair, boxes, search).c_str(), stdout);
        DisableFloatingPointTraps();
      });
    };
    const ChildResult plain = run(TransferSearch::Exhaustive, 1);
    EXPECT_EQ(plain.exitStatus, c.exitStatus) << c.name;
    for (int threads : {1, 2, 3}) {
      const ChildResult indexed = run(TransferSearch::Indexed, threads);
      EXPECT_EQ(indexed.exitStatus, plain.exitStatus) << c.name << ", threads " << threads;
      EXPECT_EQ(indexed.out, plain.out) << c.name << ", threads " << threads;
      EXPECT_EQ(indexed.err, plain.err) << c.name << ", threads " << threads;
    }
  }
}

}  // namespace

namespace {

// The search ahead compares each difference with the largest double that
// rounds to at most the tolerance; the plain scan rounds the difference to
// single first. Differences at and next to the midpoint between a tolerance
// and the next single, which rounds to the even of the two, and tolerances
// of zero, subnormal and near the largest single.
TEST(ZoneTransfer, SearchAheadRoundsDifferencesAsThePlainScan) {
  struct RoundingCase {
    float prototypeX, targetX, tolerance;
  };
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float big = std::numeric_limits<float>::max();
  const RoundingCase cases[] = {
      {0x1p-24f, 1.0f + 0x1p-23f, 1.0f},             // the midpoint; 1 is even: passes
      {0x1p-24f, 1.0f + 0x1p-22f, 1.0f + 0x1p-23f},  // the midpoint; odd: fails
      {0x1p-23f, 1.0f + 0x1p-23f, 1.0f},             // exactly the tolerance
      {0.0f, 1.0f + 0x1p-23f, 1.0f},                 // the next single
      {0x1p-25f, 1.0f + 0x1p-23f, 1.0f},             // just above the midpoint
      {0.5f, 0.5f, 0.0f},                            // zero difference, zero tolerance
      {0.5f, 0.5f, -0.0f},                           // ... negative zero
      {1.0f, 1.0f + 0x1p-23f, 0.0f},                 // the smallest difference at 1
      {tiny, 2 * tiny, 0.0f},                        // a subnormal difference
      {tiny, 3 * tiny, tiny},                        // twice the subnormal tolerance
      {-4.0e37f, 4.0e37f, big},                      // the largest tolerance: the plain test
      {-4.0e37f, 4.0e37f, std::numeric_limits<float>::infinity()},
      {-4.0e37f, 4.0e37f, 7.0e37f},
  };
  for (const RoundingCase& c : cases) {
    const Mesh prototype = MeshAt({{c.prototypeX, 0.5f, 0.5f}}, {7});
    const Mesh target = MeshAt({{c.targetX, 0.5f, 0.5f}, {c.prototypeX, 0.5f, 0.5f}});
    ElementPass pass;
    pass.elementVolume = {1.0f, 2.0f};
    pass.raised = {0};
    // As wide as the index allows for the largest differences, so that the search ahead runs.
    const float wide = std::fabs(c.targetX) > 2.0f ? 4.5e37f : 2.0f;
    const std::vector<ZoneBox> boxes{{-wide, wide, 0, 1, 0, 1, c.tolerance, 1, 1}};
    Mesh plain = target, ahead = target;
    const TransferResult a = Transfer(boxes, prototype, plain, TransferSearch::Exhaustive, &pass);
    const TransferResult b = Transfer(boxes, prototype, ahead, TransferSearch::Indexed, &pass);
    EXPECT_EQ(plain.zone, ahead.zone) << c.prototypeX << " " << c.targetX << " " << c.tolerance;
    EXPECT_EQ(a.counts.replaceCount, b.counts.replaceCount) << c.targetX << " " << c.tolerance;
  }
}

// Work on the final zone codes runs beside the loops of the last boxes when
// those hold no target element, and is reported done only where it ran there
// without raising anything; the counts are those of a transfer without it.
TEST(ZoneTransfer, WorkOnTheFinalZonesRunsBesideTheLastEmptyBoxes) {
  const Mesh prototype = MeshAt({{1, 1, 1}}, {7});
  const Mesh target = MeshAt({{1, 1, 1}, {2, 2, 2}, {9, 9, 9}});
  ElementPass pass;
  pass.elementVolume = {1.0f, 2.0f, 4.0f};
  pass.raised = {0};
  const ZoneBox holds = Box(0, 5, 1), empty = Box(20, 30, 1);
  struct Case {
    const char* name;
    std::vector<ZoneBox> boxes;
    int threads;
    bool raises;
    bool done;
  };
  const Case cases[] = {
      {"two empty boxes last", {holds, empty, empty}, 2, false, true},
      {"every box empty", {empty, empty}, 2, false, true},
      {"the work raises", {holds, empty}, 2, true, false},
      {"the last box holds elements", {empty, holds}, 2, false, false},
      {"one thread", {holds, empty}, 1, false, false},
  };
  feenableexcept(FE_DIVBYZERO);
  for (const Case& c : cases) {
    SetWorkThreads(c.threads);
    Mesh plain = target, beside = target;
    const TransferResult a = Transfer(c.boxes, prototype, plain, TransferSearch::Indexed, &pass);
    std::vector<int16_t> seen;
    const TransferResult b =
        Transfer(c.boxes, prototype, beside, TransferSearch::Indexed, &pass, nullptr, [&] {
          seen = beside.zone;
          volatile float zero = 0.0f;
          if (c.raises) seen.push_back(static_cast<int16_t>(1.0f / zero));
        });
    EXPECT_EQ(b.finalWorkDone, c.done) << c.name;
    if (c.done) {
      EXPECT_EQ(seen, plain.zone) << c.name;
    }
    EXPECT_EQ(beside.zone, plain.zone) << c.name;
    EXPECT_EQ(b.kzz, a.kzz) << c.name;
    EXPECT_EQ(b.counts.notDefinedCount, a.counts.notDefinedCount) << c.name;
    EXPECT_EQ(b.counts.Vunds, a.counts.Vunds) << c.name;
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO) << c.name;
  }
  fedisableexcept(FE_ALL_EXCEPT);
  SetWorkThreads(0);
}

}  // namespace
