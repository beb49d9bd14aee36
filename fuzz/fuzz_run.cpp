#include "fuzz_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>

#include "base/failure_numbers.h"
#include "base/fp_traps.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "recio/open_unit.h"
#include "recio/unit_table.h"
#include "textio/console_input.h"
#include "textio/console_output.h"

namespace {

// A run's output is kept up to this size; the checks need its start and end only.
constexpr size_t kCaptureLimit = 1 << 20;

// State of the run in progress. At namespace scope, not in the frame of
// RunCatchingEnd, because a jump back from the trap handler may not find the
// locals of that frame as they were.
struct Capture {
  std::string_view input;
  size_t inputPos = 0;
  size_t pieceSize = 0;
  bool interactive = false;
  RunOutcome outcome;
};
Capture capture;

struct RunEnded {
  int status;
};

sigjmp_buf trapJump;

// The blocks allocated during a run and not yet freed, kept by the allocator's
// hooks in a fixed open-addressing table (a hook may not allocate). A jump out
// of the trap handler strands what the faulting frames held; those blocks are
// then told to the leak checker as not leaked. A real leak in a run that ends
// in a trap goes unseen; every other run is checked in full.
constexpr size_t kSlots = size_t{1} << 16;
// A slot is in use for the run whose number it carries; older slots are free,
// so the table need not be cleared between runs.
struct LiveBlock {
  const void* block;
  uint64_t run;
};
LiveBlock liveBlocks[kSlots];
uint64_t runNumber = 0;
bool recording = false;

size_t SlotOf(const volatile void* block) {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull >> 48);
}

// Freed slots stay marked (block null) so that a search runs past them.
void OnAllocate(const volatile void* block, size_t) {
  if (!recording) return;
  for (size_t i = SlotOf(block), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
    if (liveBlocks[i].run != runNumber || liveBlocks[i].block == nullptr) {
      liveBlocks[i] = {const_cast<const void*>(block), runNumber};
      return;
    }
  }
}

void OnFree(const volatile void* block) {
  if (!recording) return;
  for (size_t i = SlotOf(block), n = 0; n < kSlots && liveBlocks[i].run == runNumber;
       i = (i + 1) % kSlots, ++n) {
    if (liveBlocks[i].block == block) {
      liveBlocks[i].block = nullptr;
      return;
    }
  }
}

void StartRecording() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
  (void)installed;
  ++runNumber;
  recording = true;
}

void ForgiveStrandedBlocks() {
  recording = false;
  for (const LiveBlock& slot : liveBlocks) {
    if (slot.run == runNumber && slot.block != nullptr) __lsan_ignore_object(slot.block);
  }
}

// Exceptions unwind the program's frames and free what they hold; from the
// trap handler only a jump leaves (see ForgiveStrandedBlocks).
[[noreturn]] void OnRunEnd(int status, bool fromTrap) {
  if (fromTrap) {
    capture.outcome.exitStatus = status;
    capture.outcome.fromTrap = true;
    siglongjmp(trapJump, 1);
  }
  throw RunEnded{status};
}

void Keep(std::string& to, const void* bytes, size_t count) {
  if (to.size() < kCaptureLimit) {
    to.append(static_cast<const char*>(bytes), std::min(count, kCaptureLimit - to.size()));
  }
}

// Standard input as a terminal delivers it: one line per read; as a file or a
// pipe: as much as asked for, or pieces of at most pieceSize bytes.
ssize_t FuzzRead(int fd, void* buffer, size_t count) {
  if (fd != 0) return RealOsCalls().read(fd, buffer, count);
  const std::string_view rest = capture.input.substr(capture.inputPos);
  size_t n = std::min(count, rest.size());
  if (capture.pieceSize > 0) n = std::min(n, capture.pieceSize);
  if (capture.interactive) {
    const size_t lineFeed = rest.substr(0, n).find('\n');
    if (lineFeed != std::string_view::npos) n = lineFeed + 1;
  }
  std::memcpy(buffer, rest.data(), n);
  capture.inputPos += n;
  return static_cast<ssize_t>(n);
}

ssize_t FuzzWrite(int fd, const void* buffer, size_t count) {
  if (fd == 1) {
    Keep(capture.outcome.out, buffer, count);
    return static_cast<ssize_t>(count);
  }
  if (fd == 2) {
    Keep(capture.outcome.err, buffer, count);
    return static_cast<ssize_t>(count);
  }
  return RealOsCalls().write(fd, buffer, count);
}

int FuzzIsatty(int fd) {
  if (fd == 0 || fd == 1) return capture.interactive ? 1 : 0;
  return 0;
}

// Units that a failure during the closing left connected are dropped, so the
// next input finds the table empty, as a new process would.
void DropAllUnits() {
  for (UnitConnection*& entry : Units().entries) {
    if (entry == nullptr) continue;
    RealOsCalls().close(entry->handle);
    // A file written in place keeps its own descriptor while the new content
    // is staged in memory.
    if (entry->targetHandle >= 0) RealOsCalls().close(entry->targetHandle);
    if (entry->place.folder >= 0) RealOsCalls().close(entry->place.folder);
    delete entry;
    entry = nullptr;
  }
}

}  // namespace

RunOutcome RunCatchingEnd(const std::function<void()>& body, std::string_view input, size_t pieceSize,
                          bool interactive) {
  capture = Capture{};
  capture.input = input;
  capture.pieceSize = pieceSize;
  capture.interactive = interactive;
  Os() = RealOsCalls();
  Os().read = FuzzRead;
  Os().write = FuzzWrite;
  Os().isatty = FuzzIsatty;
  SetRunEndHook(OnRunEnd);
  ResetConsoleInput();
  InitConsole();

  StartRecording();
  InstallFloatingPointTraps();
  if (sigsetjmp(trapJump, 1) == 0) {
    try {
      body();
      // A piece of the program that returns leaves its units open; the end of
      // a run would close them, and may fail doing so.
      CloseAllUnits();
    } catch (const RunEnded& ended) {
      capture.outcome.exitStatus = ended.status;
    }
    capture.outcome.ended = capture.outcome.exitStatus >= 0;
  } else {
    capture.outcome.ended = true;
    ForgiveStrandedBlocks();
  }
  recording = false;
  DisableFloatingPointTraps();

  DropAllUnits();
  ResetConsoleInput();
  InitConsole();
  Os() = RealOsCalls();
  SetRunEndHook(nullptr);
  return capture.outcome;
}

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    // Memory-backed when the system has it: every input writes and reads real
    // files, and a disk would make that the whole cost of an execution.
    struct stat info;
    const bool memory = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode);
    char pattern[] = "/dev/shm/fill_fuzz_XXXXXX";
    char diskPattern[] = "/tmp/fill_fuzz_XXXXXX";
    if (mkdtemp(memory ? pattern : diskPattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return std::string(memory ? pattern : diskPattern);
  }();
  return folder;
}

void EmptyScratchFolder() {
  DIR* dir = opendir(ScratchFolder().c_str());
  Require(dir != nullptr, "the scratch folder cannot be listed");
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unlink((ScratchFolder() + "/" + name).c_str());
  }
  closedir(dir);
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0, "a scratch file cannot be created");
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    Require(n > 0, "a scratch file cannot be written");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

namespace {

// The failure numbers the program raises; the letter M only for the three traps.
bool KnownNumber(char letter, int number) {
  if (letter == 'M') return number == kTrapInvalid || number == kTrapDivideByZero || number == kTrapOverflow;
  static constexpr int kNumbers[] = {
      kFailIntegerRange,     kFailDoubleRange,    kFailSingleRange,      kFailSecondHash,
      kFailRadixBase,        kFailRepeatCount,    kFailRepeatOwed,       kFailUnknownName,
      kFailSubscriptDigit,   kFailSubscriptRange, kFailBoxCount,         kFailDevice,
      kFailOpenRefused,      kFailInvalidName,    kFailAlreadyConnected, kFailAccessDenied,
      kFailExists,           kFailNoSuchPath,     kFailTooManyFiles,     kFailUnitTableFull,
      kFailTypedLineTooLong, kFailBadFraming,     kFailWriteRefused,     kFailDiskFull,
      kFailWriteFailed,      kFailNotRecordUnit,  kFailPlaceChanged,     kFailReadError,
      kFailEndOfFile,        kFailRecordTooShort, kFailNodeOutsideMesh,  kFailZoneCodeRange,
      kFailNegativeCount,    kFailNoMemory};
  return std::find(std::begin(kNumbers), std::end(kNumbers), number) != std::end(kNumbers);
}

// One report: "\r\nrun-time error " letter, four digits, the statement's
// text, and lines ended by CR LF. Gives the length of the report, or 0.
size_t OneReport(std::string_view err) {
  constexpr std::string_view kStart = "\r\nrun-time error ";
  if (err.substr(0, kStart.size()) != kStart || err.size() < kStart.size() + 5) return 0;
  const char letter = err[kStart.size()];
  if (letter != 'F' && letter != 'M') return 0;
  int number = 0;
  for (size_t i = kStart.size() + 1; i < kStart.size() + 5; ++i) {
    if (err[i] < '0' || err[i] > '9') return 0;
    number = number * 10 + (err[i] - '0');
  }
  if (!KnownNumber(letter, number)) return 0;
  // The report ends at its last CR LF before the next report, or at the end.
  const size_t next = err.find(kStart, kStart.size());
  const size_t length = next == std::string_view::npos ? err.size() : next;
  if (length < 2 || err.substr(length - 2, 2) != "\r\n") return 0;
  return length;
}

}  // namespace

bool IsFailureReport(std::string_view err) {
  const size_t first = OneReport(err);
  if (first == 0) return false;
  if (first == err.size()) return true;
  return OneReport(err.substr(first)) == err.size() - first;
}
