// The LAM file of a mesh. As read (prototype): record 1 holds kel zone codes
// (16-bit, from 0), record 2 the 20 singles of the zone value table. As written
// (target): the zone codes, then the zone value table twice.
#pragma once

#include <cstdint>

#include "mesh/mesh.h"

// Reads the zone codes of elements 1..kel and the zone value table, checks the
// codes (F6531 READ(name) for one outside 0..19) and numbers them from 1.
void ReadLam(int16_t unit, Mesh& mesh, ZoneValues& zoneValues);

// Writes the three records of a target LAM file.
void WriteLam(int16_t unit, const Mesh& mesh, const ZoneValues& zoneValues);
