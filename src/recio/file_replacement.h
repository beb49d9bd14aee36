// Replacing a file whole: the new content of an existing file is written to a
// new file beside it, flushed to disk and then renamed over the old one, so
// that whatever ends the process, the file holds either its old content or
// the complete new one, never a mixture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recio/unit_table.h"

// Creates the missing file `name` already holding `bytes`: the content is
// written to an unnamed file in the same folder, which then gets the name, so
// that the name never shows a file without its content. Gives false, with
// nothing created, where that cannot be done (the caller then creates the
// file the plain way, which also tells why, if it fails too).
bool CreateWholeFile(const std::string& name, std::string_view bytes);

// Called at a unit's first write, when the file is to be cut at `offset`:
// gives true when the unit now writes to a new file beside its own (the
// replacement), false when it must write in place. In place remains for what
// cannot be replaced safely: a unit opened read-only (its write then fails as
// it always did), a file that is not a regular file, an offset past 0, or a
// folder where no new file can be made.
bool BeginReplacement(UnitConnection& unit, int64_t offset);

// True while the unit writes a replacement that is not yet in place.
inline bool Replacing(const UnitConnection& unit) { return !unit.replacedPath.empty(); }

// Flushes the replacement to disk and renames it over the replaced file.
// Gives 0, or the errno of the step that failed; the unit then still holds
// the replacement, and a later call tries again from the fsync.
int PutReplacementInPlace(UnitConnection& unit);

// Drops a replacement that must not be put in place (the run failed): the
// replaced file keeps its old content and no new file is left behind.
void DiscardReplacement(UnitConnection& unit);
