// The figures of meshkit audit (and fillmesh.audit): a target's given zones
// judged against the prototype, by one of two measures.
//
// By centroid, an element's true zone is the zone of the prototype element
// that holds its centroid (0 outside), and the whole element counts as right
// or wrong. By overlap, the volume an element shares with each prototype zone
// (overlap_volumes.h) counts: the volume in its given zone is right, the
// volume in every other zone is misplaced from that zone, and its true zone
// is the zone of the largest share (the given zone where it ties for the
// largest).
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "mesh/mesh.h"
#include "truth/overlap_volumes.h"
#include "truth/zone_judgement.h"

enum class AuditMeasure { Centroid, Overlap };

// An element's status in the judgement (the --cells array "status").
enum class CellStatus : uint8_t { Agree = 0, Misplaced = 1, Outside = 2, Ambiguous = 3 };

// One zone's cells and volume within the prototype: given it, truly in it,
// and both.
struct ZoneTally {
  int64_t givenCells = 0, trueCells = 0, agreeCells = 0;
  double givenVolume = 0.0, trueVolume = 0.0, agreeVolume = 0.0;
};

struct AuditFigures {
  AuditMeasure by = AuditMeasure::Centroid;
  // The whole target: by overlap, volumes are those of the elements' forms
  // and the misplaced volume is the volume of each true zone in the elements
  // given another.
  ZoneJudgement whole;
  // Within the prototype: the elements (by overlap, the volume) the
  // prototype covers. Every agreeing cell and volume lies within it.
  int64_t insideCells = 0;
  double insideVolume = 0.0;
  ZoneTally zones[kTrueZones];  // zone z at z (1..20); [0] unused
  // Target centroids held by two prototype elements: on a face both share
  // (within the face tolerance), or inside one of two elements that overlap
  // (a folded prototype); and how many of those the two give two zones.
  int64_t faceCentroids = 0, foldedCentroids = 0, twoZoneCentroids = 0;
  ShapeCount prototypeShapes;
  // Per element (from 0): the true zone, the status, and by overlap the share
  // of its volume in its given zone (empty by centroid).
  std::vector<int16_t> trueZone;
  std::vector<CellStatus> status;
  std::vector<float> agreeFraction;
};

// Judges target.zone (1..20) against the prototype. Both meshes have their
// centroids; `volume` holds the target's element volumes (fill's, used by
// centroid; by overlap the forms' bodies count). The result does not depend
// on the number of threads.
AuditFigures JudgeAudit(const Mesh& prototype, const Mesh& target, const HugePageVector<double>& volume,
                        AuditMeasure by);
