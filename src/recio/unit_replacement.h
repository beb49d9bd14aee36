// A unit's file replaced whole at its closing (base/file_replacement.h): the
// place of the file is found when the unit is opened, the new content goes to
// a new file beside it from the first write, and the closing puts it in place.
#pragma once

#include <cstdint>

#include "base/run_failure.h"
#include "recio/unit_table.h"

// Called when the unit has been opened on an existing file it may write:
// finds where that file lies, once; nothing a later change of its name does
// is followed.
void FindUnitPlace(UnitConnection& unit);

// Called at a unit's first write, when the file is to be cut at `offset`:
// gives true when the unit now writes its new content elsewhere, to be put in
// place at the closing: to a new file beside its own (the replacement), or,
// where no such file can be made or take the old one's owner and attributes,
// and for a file that is not a regular file (a FIFO, a device), to a file in
// memory that is then copied over the old one. Gives false when the unit must
// cut and write its file in place at once: a unit opened read-only (its write
// then fails as it always did), or an offset past 0. A file whose name already
// leads elsewhere ends the run with kFailPlaceChanged; where the staging in
// memory fails, the run ends with the write failure.
bool BeginReplacement(UnitConnection& unit, int64_t offset);

// True while the unit writes new content that is not yet in place.
inline bool Replacing(const UnitConnection& unit) { return unit.replacing || unit.targetHandle >= 0; }

// Flushes the replacement to disk and puts it in place of the replaced file,
// or reserves the room for staged content and copies it over the old content.
// Gives 0, kPlaceChanged, or the errno of the step that failed; the unit then
// still holds the new content, and a later call tries again.
int PutReplacementInPlace(UnitConnection& unit);

// Drops a replacement that must not be put in place (the run failed): the
// replaced file keeps its old content and no new file is left behind.
void DiscardReplacement(UnitConnection& unit);

// Reports a failure of the putting in place: a name that leads elsewhere by
// its own number, any other as a failed write.
[[noreturn]] void ReplacementFailure(UnitConnection& unit, FailedAction action, int error);
