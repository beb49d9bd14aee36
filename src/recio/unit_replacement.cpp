// A unit's file replaced whole, beside it, through one exchange of names
// (base/file_replacement.cpp tells how).
//
// Where no new file can be made beside the old one (a folder the user may not
// write) or the new file cannot take the old one's owner or extended
// attributes, and for a file that is not a regular file, the file is written
// in place, but not byte by byte as the run goes: the new content is staged in
// memory, and at the closing the room for it is reserved on the disk and the
// file-size limit checked before the first old byte is overwritten. A full
// disk or a limit then fails the run with the old content whole; only a kill
// during the final copy can leave a mixture. A file mounted on its own name
// (a bind mount), which no rename can replace, is written over in the same way
// from its complete new file.
#include "recio/unit_replacement.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/failure_numbers.h"
#include "base/file_descriptor.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "recio/unit_buffer.h"

namespace {

int WriteFlags(const UnitConnection& unit) {
  return unit.access == UnitAccess::WriteOnly ? O_WRONLY : O_RDWR;
}

// Makes the new file beside the old one, with the old one's owner, permission
// bits and extended attributes. False where that cannot be done; the unit then
// still holds the old file.
bool ReplaceBeside(UnitConnection& unit) {
  NewFile& file = unit.replacement;
  file = NewFile{};
  if (TakeTraitsOf(unit.handle, file) != 0) return false;
  int error = MakeNewFile(unit.place, file);
  // A descriptor limit is no reason to write in place: the old file's own
  // descriptor is not needed once the new file exists, so it is given up for it.
  bool oldClosed = false;
  if (error == EMFILE || error == ENFILE) {
    OsClose(unit.handle);
    unit.handle = -1;
    oldClosed = true;
    error = MakeNewFile(unit.place, file);
  }
  if (error != 0) {
    if (oldClosed) {
      unit.handle = ReopenPlacedFile(unit.place, WriteFlags(unit));
      if (unit.handle < 0) UnitWriteFailure(unit, FailedAction::Write, EMFILE);
    }
    return false;
  }
  // The old file stays as it is until it is replaced; nothing more is read
  // from it, but it is held open (where the descriptor limit allows) so that
  // its number is not given to another file meanwhile.
  if (!oldClosed) file.old = unit.handle;
  unit.handle = std::exchange(file.fd, -1);
  unit.filePos = 0;
  unit.replacing = true;
  return true;
}

// The unit writes the new content to a file in memory; the old file, kept
// open, is overwritten only at the putting in place.
void StageInPlace(UnitConnection& unit) {
  const int fd = OsMemfd("fill-staged", MFD_CLOEXEC);
  if (fd < 0) UnitWriteFailure(unit, FailedAction::Write, errno);
  unit.targetHandle = unit.handle;
  unit.handle = fd;
  unit.filePos = 0;
}

// The unit goes on with `target`, positioned after the content copied to it.
void ContinueWith(UnitConnection& unit, int target) {
  struct stat content;
  const off_t size = OsFstat(unit.handle, &content) == 0 ? content.st_size : 0;
  OsClose(unit.handle);
  unit.handle = target;
  unit.filePos = size;
}

// A FIFO is written as a redirection writes it. The unit's own descriptor,
// opened for reading and writing (which never waits), is itself a reader: the
// content written through it would stay in the pipe and be lost at the
// closing where no other reader has come, or fill the pipe and wait forever.
// So the FIFO is opened again for writing only, which waits for a reader, and
// it must be the FIFO that was opened.
int OpenFifoForItsReader(UnitConnection& unit) {
  struct stat opened;
  if (OsFstat(unit.targetHandle, &opened) != 0) return errno;
  if (!S_ISFIFO(opened.st_mode)) return 0;
  OsClose(std::exchange(unit.targetHandle, -1));
  FileDescriptor writer(OsOpen(unit.fileName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0));
  if (!writer.Valid()) return errno;
  struct stat now;
  if (OsFstat(writer.Get(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
    return kPlaceChanged;
  }
  unit.targetHandle = writer.Release();
  return 0;
}

int CopyStagedContent(UnitConnection& unit) {
  if (const int error = OpenFifoForItsReader(unit); error != 0) return error;
  const int error = CopyContentInPlace(unit.handle, unit.targetHandle);
  if (error != 0) return error;
  ContinueWith(unit, std::exchange(unit.targetHandle, -1));
  return 0;
}

// The complete new file copied over a file that cannot be renamed over (a
// bind mount), checked to be the file opened.
int CopyOverMountedFile(UnitConnection& unit) {
  FileDescriptor target(ReopenPlacedFile(unit.place, WriteFlags(unit)));
  if (!target.Valid()) return kPlaceChanged;
  const int error = CopyContentInPlace(unit.handle, target.Get());
  if (error != 0) return error;
  ContinueWith(unit, target.Release());
  unit.replacement.fd = -1;
  DropNewFile(unit.place, unit.replacement);
  return 0;
}

}  // namespace

void FindUnitPlace(UnitConnection& unit) {
  struct stat info;
  if (unit.access == UnitAccess::ReadOnly || OsFstat(unit.handle, &info) != 0 || !S_ISREG(info.st_mode))
    return;
  unit.placeError = FindFilePlace(unit.fileName, unit.handle, unit.place);
}

bool BeginReplacement(UnitConnection& unit, int64_t offset) {
  if (offset != 0 || unit.access == UnitAccess::ReadOnly) return false;
  struct stat old;
  if (OsFstat(unit.handle, &old) != 0) return false;
  // A FIFO or a device is written as a shell redirection writes it, from the
  // start and never cut; its content is staged so that the framing can still
  // be mended on the way.
  if (!S_ISREG(old.st_mode)) {
    StageInPlace(unit);
    return true;
  }
  if (unit.placeError == kPlaceChanged || (unit.place.folder >= 0 && !PlaceHoldsItsFile(unit.place))) {
    ReplacementFailure(unit, FailedAction::Write, kPlaceChanged);
  }
  if (unit.place.folder < 0 || !ReplaceBeside(unit)) StageInPlace(unit);
  return true;
}

int PutReplacementInPlace(UnitConnection& unit) {
  if (unit.targetHandle >= 0) return CopyStagedContent(unit);
  unit.replacement.fd = unit.handle;
  std::pair<FilePlace*, NewFile*> one{&unit.place, &unit.replacement};
  size_t failed = 0;
  int error = PutNewFilesInPlace({&one, 1}, failed);
  unit.replacement.fd = -1;
  if (error == EBUSY) error = CopyOverMountedFile(unit);
  if (error == 0) unit.replacing = false;
  return error;
}

void DiscardReplacement(UnitConnection& unit) {
  if (unit.targetHandle >= 0) OsClose(unit.targetHandle);
  unit.targetHandle = -1;
  if (unit.replacing) {
    // The unit's handle, the new file's descriptor, is closed with the unit.
    unit.replacement.fd = -1;
    DropNewFile(unit.place, unit.replacement);
  }
  unit.replacing = false;
}

void ReplacementFailure(UnitConnection& unit, FailedAction action, int error) {
  if (error != kPlaceChanged) UnitWriteFailure(unit, action, error);
  unit.writeFailed = true;
  RunTimeFailure('F', kFailPlaceChanged, action, unit.fileName, kPlaceChangedText);
}
