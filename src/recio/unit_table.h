// The connection of a unit number to an open file, and the table of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/file_replacement.h"

constexpr int kUnitBufferSize = 1024;
// Long records are read in blocks of this size instead of 1024 bytes at a
// time; what a block brings beyond the record stays for the next records.
constexpr int kBlockReadSize = 2 << 20;
constexpr int kUnitTableSize = 61;

struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};

enum class UnitKind { Segmented, Text };

// What the opening obtained: read-write, else read-only, else write-only.
enum class UnitAccess { ReadWrite, ReadOnly, WriteOnly };

struct UnitConnection {
  int16_t unitNumber = 0;
  std::string fileName;  // as opened: blanks trimmed, at most 259 characters
  int handle = -1;
  UnitKind kind = UnitKind::Segmented;
  UnitAccess access = UnitAccess::ReadWrite;
  bool markerPending = false;  // the file marker is not yet read or written
  bool writing = false;        // last transfer was a write, or the opening created the file
  bool dirty = false;          // the buffer holds bytes not yet written
  bool endMarkPut = false;     // the closing put the end-of-file mark in the buffer, not yet written
  unsigned char buffer[kUnitBufferSize] = {};
  // Reading only: the bytes between bufferPos and bufferLast lie in `block`
  // when blockInUse is set, in `buffer` otherwise. Writing always uses buffer.
  std::unique_ptr<unsigned char, FreeBlock> block;
  bool blockInUse = false;
  int32_t bufferPos = 0;
  int32_t bufferLast = -1;
  int64_t filePos = 0;  // 64-bit: files may exceed 2 GiB
  // Where the file lies, found once at the opening of an existing file the
  // unit may write (base/file_replacement.h); placeError tells why it could not
  // be found (kPlaceChanged: the name led elsewhere already).
  FilePlace place;
  int placeError = 0;
  // While the unit writes the new content of an existing file beside it: the
  // new file (its descriptor is the unit's handle).
  bool replacing = false;
  NewFile replacement;
  // While the new content of a file that must be written in place is staged
  // in memory (the unit's handle is then the staging file): the file itself.
  int targetHandle = -1;
  // A write of this unit has failed and been reported; the closing does not
  // report it a second time.
  bool writeFailed = false;
};

struct UnitTable {
  // Entries in the order of opening; null where free.
  std::array<UnitConnection*, kUnitTableSize> entries = {};
};

UnitTable& Units();

// Where the unit's buffered bytes for reading lie.
inline const unsigned char* ReadArea(const UnitConnection& unit) {
  return unit.blockInUse ? unit.block.get() : unit.buffer;
}

// The connection of a unit number, or null when the unit is not connected.
UnitConnection* FindUnit(int16_t unitNumber);
