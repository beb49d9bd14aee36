/*
 * Loads the prototype with its zone data, then the target, and measures the target in steps where
 * each one works on what the step before left in the pair.
 */
#include "files/mesh_pair.h"

#include "files/program_files.h"
#include "geometry/centroids.h"

void LoadMeshPair(const std::string& prototypeBase, const std::string& targetBase, bool targetZones,
                  MeshPair& pair) {
  pair.prototypeBase = prototypeBase;
  pair.targetBase = targetBase;
  LoadMesh(prototypeBase, pair.prototype, &pair.zoneValues, true);
  ComputeCentroids(pair.prototype);
  ZoneValues targetValues;
  // With `targetZones` the target's codes are kept, but its zone value table goes into a local and
  // is dropped.
  LoadMesh(targetBase, pair.target, targetZones ? &targetValues : nullptr, true);
  RunElementPass(pair.target, pair.targetPass, PassParts::VolumesAndCentroids);
  RecomputeMarkedCentroids(pair.target, pair.targetPass);
  const int32_t kel = pair.target.kel > 0 ? pair.target.kel : 0;
  ResizeOnHugePages(pair.volume, static_cast<size_t>(kel));
  for (int32_t e = 1; e <= kel; ++e) {
    pair.volume[static_cast<size_t>(e - 1)] = PassZoneVolume(pair.target, pair.targetPass, e);
  }
}
