// The program's files read and written by the program's own code, inside
// meshkit: the meshes through fill's XYZ and LAM readers, the box table through
// its configuration reader, a target LAM file through its writer and its
// whole-file replacement. A fault that would end a run of fill ends meshkit
// instead with one line, "meshkit: " and fill's report, and exit status 1; no
// missing file is created and no file is left half-written.
#pragma once

#include <functional>
#include <string>

#include "mesh/mesh.h"
#include "mesh/zone_box.h"

// Runs one step of fill's own code: a failure that would end a run of fill
// ends in InputError with fill's report on one line ("run-time error F6501:
// READ(m.xyz): end of file"); the units the step opened are closed either way.
void RunStep(const std::function<void()>& step);

// Reads BASE.xyz and, with `zoneValues`, BASE.lam (zone codes and table); the
// node numbers are then from 1 and the zone codes from 1, as in a run. A node
// coordinate that is not a finite number is refused: fill would stop on it.
// With `codesMustFit`, a LAM file whose first record holds another count of
// zone codes than the mesh has elements is refused before it is read
// (NeedZoneCodesFit).
void LoadMesh(const std::string& base, Mesh& mesh, ZoneValues* zoneValues, bool codesMustFit = false);

// Bad input unless the first record of BASE.lam holds exactly `kel` zone
// codes: fill reads a LAM file of another mesh without a word.
void NeedZoneCodesFit(const std::string& base, int32_t kel);

// Bad input where a file named `name` cannot be made or replaced: its folder
// is missing or not a folder, or the name is a folder. "-" (standard output)
// always can. Checked before any work, so that nothing is done in vain.
void NeedWritablePlace(const std::string& name);

// Reads the group MESH of a configuration file.
void LoadBoxes(const std::string& name, BoxTable& boxes);

// Writes BASE.lam as fill writes a target LAM file (the codes of `mesh`, then
// the zone value table twice), replacing the old file in one step.
void WriteTargetLam(const std::string& base, const Mesh& mesh, const ZoneValues& zoneValues);
