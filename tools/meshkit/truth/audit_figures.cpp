/*
 * Locates the target's centroids in the prototype, then fills one AuditFigures by either measure.
 * Both measures set the true zones, statuses and per-zone tallies; by centroid an element counts
 * whole, by overlap its volume is split among zones. A second search over the reversed prototype
 * then finds centroids with two holders. That step comes last because it may overwrite statuses
 * already set.
 */
#include "truth/audit_figures.h"

#include <algorithm>
#include <cmath>

#include "geometry/hex_inverse.h"
#include "truth/stretches.h"
#include "truth/truth_locator.h"

namespace {

// The prototype with its elements in the reverse order: the locator's lowest
// holder there is the highest-numbered holder of the prototype.
Mesh Reversed(const Mesh& prototype) {
  // Zones are not copied, so a holder found here must be mapped back to the prototype's own
  // numbering before its zone is read.
  Mesh reversed;
  reversed.nz = prototype.nz;
  reversed.kel = prototype.kel;
  reversed.x = prototype.x;
  reversed.y = prototype.y;
  reversed.z = prototype.z;
  const size_t kel = static_cast<size_t>(std::max(prototype.kel, 0));
  ResizeOnHugePages(reversed.elemNodes, kel * kNodesPerElement);
  for (size_t e = 0; e < kel; ++e) {
    std::copy_n(&prototype.elemNodes[(kel - 1 - e) * kNodesPerElement], kNodesPerElement,
                &reversed.elemNodes[e * kNodesPerElement]);
  }
  return reversed;
}

// True when the point lies on the boundary of element e's reference cube,
// within the face tolerance.
bool OnBoundary(const Mesh& mesh, int32_t e, const double (&point)[3]) {
  HexNodes nodes;
  const int32_t* n = &mesh.elemNodes[static_cast<size_t>(e) * kNodesPerElement];
  for (int m = 0; m < kNodesPerElement; ++m) {
    // Node numbers in elemNodes count from 1, the coordinate arrays from 0.
    const size_t i = static_cast<size_t>(n[m] - 1);
    nodes[m][0] = mesh.x[i];
    nodes[m][1] = mesh.y[i];
    nodes[m][2] = mesh.z[i];
  }
  const ReferencePoint r = InvertTrilinear(nodes, point);
  if (!r.converged) return false;
  const double largest = std::max({std::fabs(r.xi[0]), std::fabs(r.xi[1]), std::fabs(r.xi[2])});
  // Reference coordinates run from -1 to 1, so the largest magnitude tells how near the closest
  // face is. There is no upper limit: a point slightly outside counts as on the boundary too.
  return largest >= 1.0 - kFaceTolerance;
}

// The centroids two prototype elements hold: counted, and marked ambiguous
// where the two give two zones.
void CountAmbiguous(const Mesh& prototype, const Mesh& target, const HugePageVector<int32_t>& lowest,
                    AuditFigures& f, bool markStatus) {
  const HugePageVector<int32_t> reversed = LocateTargetCentroids(Reversed(prototype), target);
  for (size_t e = 0; e < lowest.size(); ++e) {
    if (lowest[e] < 0) continue;
    // Undoes the reversal: with 5 elements, holder 1 of the reversed mesh is element 3 of the
    // prototype.
    const int32_t highest = prototype.kel - 1 - reversed[e];
    // The same element from both ends means a single holder. With three or more holders only the
    // lowest and the highest are compared.
    if (highest == lowest[e]) continue;
    const double point[3] = {target.xc[e], target.yc[e], target.zc[e]};
    if (OnBoundary(prototype, lowest[e], point) && OnBoundary(prototype, highest, point)) {
      ++f.faceCentroids;
    } else {
      ++f.foldedCentroids;
    }
    // Ambiguous replaces Agree or Misplaced in the status alone; the tallies made earlier keep
    // counting the cell by its lowest holder.
    if (prototype.zone[static_cast<size_t>(lowest[e])] != prototype.zone[static_cast<size_t>(highest)]) {
      ++f.twoZoneCentroids;
      if (markStatus) f.status[e] = CellStatus::Ambiguous;
    }
  }
}

HugePageVector<FormShape> PrototypeShapes(const Mesh& prototype) {
  HugePageVector<FormShape> shapes;
  ResizeOnHugePages(shapes, static_cast<size_t>(std::max(prototype.kel, 0)));
  ForStretches(std::max(prototype.kel, 0), [&](int32_t first, int32_t last) {
    // Each stretch has its own form and writes only its own entries of shapes, so stretches share
    // nothing they change.
    HexForm form;
    for (int32_t e = first; e < last; ++e) {
      FormOfElement(prototype, e + 1, form);
      shapes[static_cast<size_t>(e)] = MeasureForm(form).shape;
    }
  });
  return shapes;
}

// JudgeZones gives the totals for the whole target; the loop adds the statuses and the tallies
// within the prototype. A cell of volume 2 given zone 3 but truly in zone 5 adds 2 to the given
// volume of zone 3 and to the true volume of zone 5, and to no agreeing volume.
void ByCentroid(const Mesh& prototype, const Mesh& target, const HugePageVector<double>& volume,
                const HugePageVector<int32_t>& holders, AuditFigures& f) {
  f.trueZone = TrueZones(holders, prototype);
  f.whole = JudgeZones(f.trueZone, target.zone.data(), volume);
  for (size_t e = 0; e < f.trueZone.size(); ++e) {
    const int t = f.trueZone[e], g = target.zone[e];
    const double v = std::fabs(volume[e]);
    f.status[e] = t == 0 ? CellStatus::Outside : t == g ? CellStatus::Agree : CellStatus::Misplaced;
    if (t == 0) continue;
    ++f.insideCells;
    f.insideVolume += v;
    ZoneTally& given = f.zones[g];
    ZoneTally& truly = f.zones[t];
    ++given.givenCells;
    given.givenVolume += v;
    ++truly.trueCells;
    truly.trueVolume += v;
    if (t == g) {
      ++given.agreeCells;
      given.agreeVolume += v;
    }
  }
}

// Each row of the table holds one element's volume outside the prototype at 0 and its volume in
// each zone from 1. Take a body of 10, given zone 3, with 1 outside, 6 in zone 3 and 3 in zone 5:
// the agreeing fraction is 0.6, the inside volume 9, and the misplaced volume grows by 1 in row 0
// and 3 in row 5, both in column 2.
void ByOverlap(const Mesh& target, const OverlapTable& table, AuditFigures& f) {
  ZoneJudgement& j = f.whole;
  const size_t kel = table.body.size();
  j.cells = static_cast<int64_t>(kel);
  f.trueZone.assign(kel, 0);
  f.agreeFraction.assign(kel, 0.0f);
  for (size_t e = 0; e < kel; ++e) {
    const double* row = &table.zoneVolume[e * kTrueZones];
    const double body = table.body[e];
    const int g = target.zone[e];
    double inside = 0.0;
    for (int z = 1; z < kTrueZones; ++z) inside += row[z];
    const int t = LargestShareZone(table, e, g);
    f.trueZone[e] = static_cast<int16_t>(t);
    f.status[e] = t == 0 ? CellStatus::Outside : t == g ? CellStatus::Agree : CellStatus::Misplaced;
    // The clamp keeps rounding in the shares from pushing the fraction past 1, and an empty body
    // gives 0 instead of a division by zero.
    f.agreeFraction[e] = body > 0.0 ? static_cast<float>(std::clamp(row[g] / body, 0.0, 1.0)) : 0.0f;
    j.volume += body;
    j.agreeVolume += row[g];
    j.outsideVolume += row[0];
    // Shares within the tie of nothing are the rounding of the clipping.
    for (int z = 0; z < kTrueZones; ++z) {
      if (z != g && row[z] > kShareTie * body) j.misplacedVolume[z][g - 1] += row[z];
    }
    if (t == 0) {
      ++j.outsideCells;
    } else {
      ++f.insideCells;
    }
    if (t == g) {
      ++j.agreeCells;
    } else {
      // An element outside has t of 0, so it is counted in row 0 here as well as in outsideCells.
      ++j.misplacedCells[t][g - 1];
    }
    f.insideVolume += inside;
    ZoneTally& given = f.zones[g];
    given.givenVolume += inside;
    given.agreeVolume += row[g];
    // Volume goes to every zone the element touches, even when its true zone is 0, while the cell
    // counts below go to one true zone only.
    for (int z = 1; z < kTrueZones; ++z) f.zones[z].trueVolume += row[z];
    if (t != 0) {
      ++given.givenCells;
      ++f.zones[t].trueCells;
      if (t == g) ++given.agreeCells;
    }
  }
}

}  // namespace

AuditFigures JudgeAudit(const Mesh& prototype, const Mesh& target, const HugePageVector<double>& volume,
                        AuditMeasure by) {
  AuditFigures f;
  f.by = by;
  const size_t kel = static_cast<size_t>(std::max(target.kel, 0));
  // Sized before either measure runs, since both write statuses by index.
  f.status.assign(kel, CellStatus::Agree);
  const HugePageVector<int32_t> holders = LocateTargetCentroids(prototype, target);
  if (by == AuditMeasure::Centroid) {
    ByCentroid(prototype, target, volume, holders, f);
    f.prototypeShapes = CountShapes(PrototypeShapes(prototype));
  } else {
    const OverlapTable table = OverlapZoneVolumes(prototype, target);
    ByOverlap(target, table, f);
    // The overlap table already carries the prototype's shapes, so they are not measured a second
    // time.
    f.prototypeShapes = CountShapes(table.prototypeShape);
  }
  CountAmbiguous(prototype, target, holders, f, by == AuditMeasure::Centroid);
  return f;
}
