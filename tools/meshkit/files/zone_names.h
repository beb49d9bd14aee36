// The names of a mesh's zones, kept by meshkit import in BASE.names beside
// BASE.xyz and BASE.lam (fill does not read it): one record of UTF-8 text, a
// line "n<TAB>name" per named zone.
#pragma once

#include <array>
#include <string>

#include "mesh/mesh.h"

// names[z - 1] is zone z's name, empty where it has none.
using ZoneNames = std::array<std::string, kZoneCount>;

// The names kept beside BASE; none when BASE.names is missing or cannot be
// read (names help a reader, they are never a reason to stop).
ZoneNames ReadZoneNames(const std::string& base);

// True when some zone has a name.
bool AnyZoneName(const ZoneNames& names);
