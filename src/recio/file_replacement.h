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
// gives true when the unit now writes its new content elsewhere, to be put in
// place at the closing: to a new file beside its own (the replacement), or,
// where no such file can be made or take the old one's owner and attributes,
// to a file in memory that is then copied over the old one. Gives false when
// the unit must cut and write its file in place at once: a unit opened
// read-only (its write then fails as it always did), a file that is not a
// regular file, or an offset past 0. Where the staging in memory fails, the
// run ends with the write failure.
bool BeginReplacement(UnitConnection& unit, int64_t offset);

// True while the unit writes new content that is not yet in place.
inline bool Replacing(const UnitConnection& unit) {
  return !unit.replacedPath.empty() || unit.targetHandle >= 0;
}

// Flushes the replacement to disk and renames it over the replaced file, or
// reserves the room for staged content and copies it over the old content.
// Gives 0, or the errno of the step that failed; the unit then still holds
// the new content, and a later call tries again.
int PutReplacementInPlace(UnitConnection& unit);

// Drops a replacement that must not be put in place (the run failed): the
// replaced file keeps its old content and no new file is left behind.
void DiscardReplacement(UnitConnection& unit);

// For a handler of a signal that ends the process, set by the program itself
// (which the replacement leaves in place of its own): removes the named new
// file that is not yet in place, if there is one. Safe in a signal handler.
void RemovePendingReplacement();
