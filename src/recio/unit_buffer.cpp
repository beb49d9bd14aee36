#include "recio/unit_buffer.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/failure_numbers.h"
#include "base/os_calls.h"

void UnitWriteFailure(UnitConnection& unit, FailedAction action, int error) {
  unit.writeFailed = true;
  if (error == ENOSPC || error == EDQUOT) {
    RunTimeFailure('F', kFailDiskFull, action, unit.fileName, "no space left on the device");
  }
  // A unit opened read-only has a descriptor that cannot write; the system
  // answers EBADF or EINVAL, which here means the same as a denied access.
  if (error == EACCES || error == EPERM || error == EAGAIN || error == EROFS ||
      unit.access == UnitAccess::ReadOnly) {
    RunTimeFailure('F', kFailWriteRefused, action, unit.fileName, "writing to the file was refused");
  }
  // Any other shortfall (an I/O error, a file grown past its limit, a write
  // that took nothing) has no number of its own: 6423.
  if (error == EFBIG) {
    RunTimeFailure('F', kFailWriteFailed, action, unit.fileName,
                   "the file could not be written: it would pass the file-size limit");
  }
  RunTimeFailure('F', kFailWriteFailed, action, unit.fileName, "the file could not be written");
}

namespace {

int32_t Refill(UnitConnection& unit, unsigned char* into, int32_t size) {
  const ssize_t n = OsRead(unit.handle, into, static_cast<size_t>(size));
  if (n < 0) {
    RunTimeFailure('F', kFailReadError, FailedAction::Read, unit.fileName,
                   "the operating system could not read the file");
  }
  unit.filePos += n;
  unit.bufferPos = 0;
  unit.bufferLast = static_cast<int32_t>(n) - 1;
  return static_cast<int32_t>(n);
}

}  // namespace

int32_t RefillUnitBuffer(UnitConnection& unit) {
  unit.blockInUse = false;
  return Refill(unit, unit.buffer, kUnitBufferSize);
}

int32_t RefillUnitBlock(UnitConnection& unit) {
  if (!unit.block) {
    void* block = std::aligned_alloc(kBlockReadSize, kBlockReadSize);
    if (block == nullptr) return RefillUnitBuffer(unit);
    OsAdviseHugePages(block, kBlockReadSize);
    unit.block.reset(static_cast<unsigned char*>(block));
  }
  unit.blockInUse = true;
  return Refill(unit, unit.block.get(), kBlockReadSize);
}

bool TryWriteUnitBuffer(UnitConnection& unit, int& error) {
  const int32_t count = unit.bufferPos;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = OsWrite(unit.handle, unit.buffer + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int32_t>(n);
      continue;
    }
    error = n < 0 ? errno : 0;
    // What was written stays written; what was not moves to the front of the
    // buffer, so that the closing at the end of the run can try it once more.
    std::memmove(unit.buffer, unit.buffer + done, static_cast<size_t>(count - done));
    unit.filePos += done;
    unit.bufferPos = count - done;
    return false;
  }
  unit.filePos += count;
  unit.bufferPos = 0;
  unit.dirty = false;
  return true;
}

void WriteUnitBytes(UnitConnection& unit, const unsigned char* bytes, int64_t count, FailedAction action) {
  while (count > 0) {
    const ssize_t n = OsWrite(unit.handle, bytes, static_cast<size_t>(count));
    if (n <= 0) UnitWriteFailure(unit, action, n < 0 ? errno : 0);
    bytes += n;
    count -= n;
    unit.filePos += n;
  }
}

void WriteUnitBuffer(UnitConnection& unit, FailedAction action) {
  int error = 0;
  if (!TryWriteUnitBuffer(unit, error)) UnitWriteFailure(unit, action, error);
}

void CutUnitFile(UnitConnection& unit, int64_t offset) {
  if (OsTruncate(unit.handle, offset) != 0) UnitWriteFailure(unit, FailedAction::Write, errno);
  if (OsSeek(unit.handle, offset, SEEK_SET) != offset) UnitWriteFailure(unit, FailedAction::Write, errno);
  unit.filePos = offset;
}

void RewriteUnitByte(UnitConnection& unit, int64_t offset, unsigned char value) {
  if (OsSeek(unit.handle, offset, SEEK_SET) != offset) UnitWriteFailure(unit, FailedAction::Write, errno);
  const ssize_t n = OsWrite(unit.handle, &value, 1);
  if (n != 1) {
    const int error = n < 0 ? errno : 0;
    // Back to filePos first, so that the closing's write of the buffer still
    // lands in its own place.
    OsSeek(unit.handle, unit.filePos, SEEK_SET);
    UnitWriteFailure(unit, FailedAction::Write, error);
  }
  if (OsSeek(unit.handle, unit.filePos, SEEK_SET) != unit.filePos) {
    UnitWriteFailure(unit, FailedAction::Write, errno);
  }
}
