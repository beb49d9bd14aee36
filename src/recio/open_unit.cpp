// Opening a unit on a file, and closing every unit when the run ends.
#include "recio/open_unit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "base/failure_numbers.h"
#include "base/file_descriptor.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "recio/records.h"
#include "recio/unit_buffer.h"
#include "recio/unit_replacement.h"
#include "recio/unit_table.h"

namespace {

constexpr size_t kNameLimit = 259;

std::string TrimmedName(std::string_view name) {
  name = name.substr(0, std::min(name.size(), kNameLimit));
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = name.find_last_not_of(' ');
  return std::string(name.substr(first, last - first + 1));
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameWordIgnoringCase(std::string_view text, std::string_view upperWord) {
  if (text.size() != upperWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upperWord[i]) return false;
  }
  return true;
}

// The kind a form word selects; false when the word is none the system knows.
bool FormKind(std::string_view form, UnitKind& kind) {
  const size_t end = form.find_last_not_of(' ');
  form = end == std::string_view::npos ? std::string_view() : form.substr(0, end + 1);
  if (SameWordIgnoringCase(form, "UNFORMATTED")) {
    kind = UnitKind::Segmented;
    return true;
  }
  if (form.empty() || SameWordIgnoringCase(form, "FORMATTED")) {
    kind = UnitKind::Text;
    return true;
  }
  return false;
}

// Reserved device names, judged on the last part of the path before its last
// ".". A name with an extension is a device only for the first eight; without
// one the whole list applies. A device is a device in any folder.
bool IsDeviceName(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  static constexpr std::array<std::string_view, 15> kDevices = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",
                                                                "COM2", "COM3", "COM4", "LPT1", "LPT2",
                                                                "LPT3", "LPT4", "USER", "ERR",  "LINE"};
  const size_t dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string_view::npos;
  const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
  const size_t candidates = hasExtension ? 8 : kDevices.size();
  for (size_t i = 0; i < candidates; ++i) {
    if (SameWordIgnoringCase(stem, kDevices[i])) return true;
  }
  return false;
}

// Why an opening failed: the failure number (0: it did not) and the message.
struct OpenFailure {
  int number = 0;
  std::string message;
};

OpenFailure FailureFor(int error) {
  switch (error) {
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ:
    case ELOOP: return {kFailInvalidName, "the operating system rejects the name or the request as invalid"};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return {kFailAccessDenied, "access to the file is denied"};
    case EEXIST: return {kFailExists, "the file to be created exists already"};
    case ENOENT:
    case ENOTDIR: return {kFailNoSuchPath, "the file or a directory on its path does not exist"};
    case EMFILE:
    case ENFILE: return {kFailTooManyFiles, "too many files are open"};
    case ENOMEM: return {kFailNoMemory, "no memory for the connection"};
    default: return {kFailOpenRefused, "the operating system refused to open the file"};
  }
}

// A segmented record file created by an opening holds no records: the marker
// and the end-of-file mark, there from the moment the file has its name (a run
// killed later leaves it so).
constexpr std::string_view kEmptyRecordFile = "\x4B\x82";
static_assert(kEmptyRecordFile[0] == static_cast<char>(kFileMarker) &&
              kEmptyRecordFile[1] == static_cast<char>(kEndOfFileMark));

// Where the file could only be created empty, the marks are written at once.
// Where that fails too, the file stays empty and the unit owes both bytes, as
// a unit that created its file always did; the closing then writes them or
// reports why not.
bool WriteEmptyRecordFile(int handle) {
  if (OsWrite(handle, kEmptyRecordFile.data(), kEmptyRecordFile.size()) == 2 &&
      OsSeek(handle, 0, SEEK_SET) == 0) {
    return true;
  }
  OsTruncate(handle, 0);
  OsSeek(handle, 0, SEEK_SET);
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The request itself: a name, a form the system knows, no device, a unit not
// yet connected.
OpenFailure CheckRequest(int16_t unit, const std::string& fileName, std::string_view form, UnitKind& kind) {
  if (fileName.empty()) return {kFailInvalidName, "the file name is blank"};
  // The system would cut the name at a NUL byte and open a file not named.
  if (fileName.find('\0') != std::string::npos) return {kFailInvalidName, "the file name holds a NUL byte"};
  if (!FormKind(form, kind)) return {kFailInvalidName, "the form '" + std::string(form) + "' is not known"};
  // This system reaches no devices: a device name fails for every form.
  if (IsDeviceName(fileName)) {
    return {kFailDevice, "the name denotes a device, which cannot be opened as a file"};
  }
  if (const UnitConnection* same = FindUnit(unit); same != nullptr) {
    return {kFailAlreadyConnected,
            "unit " + std::to_string(unit) + " is already connected to " + same->fileName};
  }
  return {};
}

// An existing file is connected to one unit at most, whatever name reaches it.
OpenFailure CheckNotConnected(const struct stat& named) {
  for (const UnitConnection* other : Units().entries) {
    struct stat info;
    if (other != nullptr && OsFstat(other->handle, &info) == 0 && SameFile(info, named)) {
      return {kFailAlreadyConnected,
              "the file is already connected to unit " + std::to_string(other->unitNumber)};
    }
  }
  return {};
}

// Status UNKNOWN: a missing file is created empty and the unit then owes it
// a marker and an end-of-file mark. The creation is exclusive, so that a
// file that appeared meanwhile (or a dangling link) is not taken over.
// `whole`: the file was created holding its marks already.
OpenFailure CreateMissing(const std::string& fileName, UnitKind kind, bool& whole) {
  whole = kind == UnitKind::Segmented && CreateWholeFile(fileName, kEmptyRecordFile);
  if (whole) return {};
  const FileDescriptor created(OsOpen(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created.Valid()) return FailureFor(errno);
  return {};
}

// Opens the file read-write, else read-only, else write-only; the unit may
// then do what it got. A directory opens read-only here; as a unit it is a
// file access denied.
OpenFailure OpenHandle(const std::string& fileName, FileDescriptor& opened, UnitAccess& access) {
  static constexpr struct {
    int flags;
    UnitAccess access;
  } kModes[] = {{O_RDWR, UnitAccess::ReadWrite},
                {O_RDONLY, UnitAccess::ReadOnly},
                {O_WRONLY, UnitAccess::WriteOnly}};
  FileDescriptor handle;
  int lastError = 0;
  for (const auto& mode : kModes) {
    handle = FileDescriptor(OsOpen(fileName.c_str(), mode.flags | O_CLOEXEC, 0));
    if (handle.Valid()) {
      access = mode.access;
      break;
    }
    lastError = errno;
  }
  if (!handle.Valid()) return FailureFor(lastError);
  // On a failure below, the failure is taken (errno read) before the handle
  // closes on the way out.
  struct stat info;
  if (OsFstat(handle.Get(), &info) != 0) return FailureFor(errno);
  if (S_ISDIR(info.st_mode)) return {kFailAccessDenied, "the name is a directory, not a file"};
  opened = std::move(handle);
  return {};
}

// Connects `unit` to the file open on `handle`, in the first free entry of
// the table; without one (or without memory) the handle closes on the way out.
// A file this opening created owes its marks, written at once where possible.
OpenFailure Connect(int16_t unit, const std::string& fileName, FileDescriptor handle, UnitKind kind,
                    UnitAccess access, bool created) {
  std::unique_ptr<UnitConnection> connection(new (std::nothrow) UnitConnection);
  if (connection == nullptr) return {kFailNoMemory, "no memory for the connection"};
  const bool writing = created && !(kind == UnitKind::Segmented && WriteEmptyRecordFile(handle.Get()));
  for (UnitConnection*& entry : Units().entries) {
    if (entry != nullptr) continue;
    connection->unitNumber = unit;
    connection->fileName = fileName;
    connection->handle = handle.Release();
    connection->kind = kind;
    connection->access = access;
    connection->markerPending = kind == UnitKind::Segmented;
    connection->writing = writing;
    FindUnitPlace(*connection);
    entry = connection.release();
    return {};
  }
  return {kFailUnitTableFull, "all 61 units are in use"};
}

// The steps of an opening, each ending it where it fails.
OpenFailure OpenSteps(int16_t unit, const std::string& fileName, std::string_view form) {
  UnitKind kind = UnitKind::Text;
  if (OpenFailure f = CheckRequest(unit, fileName, form, kind); f.number != 0) return f;
  struct stat named;
  const bool exists = OsStat(fileName.c_str(), &named) == 0;
  const bool missing = !exists && errno == ENOENT;
  if (exists) {
    if (OpenFailure f = CheckNotConnected(named); f.number != 0) return f;
  }
  bool whole = false;
  if (missing) {
    if (OpenFailure f = CreateMissing(fileName, kind, whole); f.number != 0) return f;
  }
  FileDescriptor handle;
  UnitAccess access = UnitAccess::ReadWrite;
  if (OpenFailure f = OpenHandle(fileName, handle, access); f.number != 0) return f;
  return Connect(unit, fileName, std::move(handle), kind, access, missing && !whole);
}

}  // namespace

int OpenUnit(int16_t unit, std::string_view name, std::string_view form, bool returnFailure) {
  // Units exist only once one has been opened; from then on the ending of the
  // run closes them, and removes any new file a failure left out of its place.
  AtRunEnd(EndingStep::CloseUnits, [](bool stopped) { CloseAllUnits(stopped); });
  AtRunEnd(EndingStep::DiscardReplacements, [](bool) { DiscardUnfinishedReplacements(); });
  const std::string fileName = TrimmedName(name);
  const OpenFailure failure = OpenSteps(unit, fileName, form);
  if (failure.number != 0 && !returnFailure) {
    RunTimeFailure('F', failure.number, FailedAction::Open, fileName, failure.message);
  }
  return failure.number;
}

void CloseAllUnits(bool keepReplacements) {
  for (UnitConnection*& entry : Units().entries) {
    if (entry == nullptr) continue;
    // A failure here ends the run from inside; the units after this one stay
    // open. New content that is to be dropped is not finished first, and a unit
    // whose write failed (and was reported) is finished if it now can be, but
    // not reported a second time: the run then goes on to its line end.
    const bool dropped = !keepReplacements && Replacing(*entry);
    if (entry->writing && !dropped) {
      int error = 0;
      if (!entry->writeFailed) {
        FinishWrittenFile(*entry, FailedAction::Close);
      } else {
        TryFinishWrittenFile(*entry, error);
      }
    }
    if (Replacing(*entry)) {
      const int error = keepReplacements ? PutReplacementInPlace(*entry) : 0;
      if (!keepReplacements || error != 0) DiscardReplacement(*entry);
      if (error != 0) ReplacementFailure(*entry, FailedAction::Close, error);
    }
    // A failed close has nothing left to lose: every byte was written above.
    OsClose(entry->handle);
    CloseFilePlace(entry->place);
    delete entry;
    entry = nullptr;
  }
}

void PutWrittenFileInPlace(int16_t unit) {
  UnitConnection* connection = FindUnit(unit);
  if (connection == nullptr) return;
  int error = 0;
  if (connection->writing && !TryFinishWrittenFile(*connection, error)) return;
  if (Replacing(*connection)) PutReplacementInPlace(*connection);
}

void DiscardUnfinishedReplacements() {
  for (UnitConnection* entry : Units().entries) {
    if (entry != nullptr && Replacing(*entry)) DiscardReplacement(*entry);
  }
}
