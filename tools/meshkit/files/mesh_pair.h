// A prototype and a target mesh read and measured as a run of fill reads and
// measures them: the prototype's zones, zone value table and centroids; the
// target's centroids and element volumes from fill's own element pass.
#pragma once

#include <string>
#include <vector>

#include "geometry/element_pass.h"
#include "mesh/mesh.h"

struct MeshPair {
  std::string prototypeBase, targetBase;
  Mesh prototype;
  ZoneValues zoneValues;
  Mesh target;
  ElementPass targetPass;
  HugePageVector<double> volume;  // the target's element volumes in double (fill's ZoneVolumes grouping)
};

// Reads both meshes (the target's LAM file too, with `targetZones`: its codes
// are then in target.zone, from 1) and computes what the pair needs. A LAM
// file of another mesh (another count of zone codes) is refused.
void LoadMeshPair(const std::string& prototypeBase, const std::string& targetBase, bool targetZones,
                  MeshPair& pair);
