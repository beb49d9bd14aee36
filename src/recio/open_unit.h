// Opening a unit on a file name, and closing every unit at the end of the run.
#pragma once

#include <cstdint>
#include <string_view>

// Connects `unit` to the file `name` (blanks trimmed; created when missing).
// `form` is "UNFORMATTED" (any case, trailing blanks ignored) for a segmented
// record file, or empty for a text file. Gives 0 on success; on failure gives
// the failure number when returnFailure is set, and otherwise ends the run
// with the report OPEN(name).
int OpenUnit(int16_t unit, std::string_view name, std::string_view form, bool returnFailure);

// Closes every connected unit in the order of opening, finishing written files.
// A file whose new content was written beside it is put in place when
// `keepReplacements` is set (the run stopped), and dropped otherwise (the run
// failed: the file keeps its old content). A failure is reported as CLOSE(name).
void CloseAllUnits(bool keepReplacements = true);

// Finishes the file written on `unit` now and puts it in place, so that the
// results are safe before the run waits for the user. A failure is not
// reported here: the unit is left as it was, and the closing tries again and
// reports it, as it would have without this call.
void PutWrittenFileInPlace(int16_t unit);

// Removes every new file not yet put in place; for the last moment of a
// process that ends from inside its closing.
void DiscardUnfinishedReplacements();
