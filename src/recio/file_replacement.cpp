// Replacing a file whole, beside it, through one rename.
//
// The new content goes first to an unnamed file in the folder of the replaced
// file (O_TMPFILE), which the system removes by itself however the process
// ends. Only once it is complete and on disk does it get a name, and that name
// is at once renamed over the replaced file; the signals that end a process
// from outside are held back for those two calls. Where the file system cannot
// make unnamed files, the new file is named from the start, hidden and unique
// (".NAME.fill-PID-N"), and every signal that would end the process removes it
// first. A name left behind by a kill at the wrong moment is never read and
// never reused: every run makes a name of its own.
//
// Where no new file can be made beside the old one (a folder the user may not
// write) or the new file cannot take the old one's owner or extended
// attributes, the file is written in place, but not byte by byte as the run
// goes: the new content is staged in memory, and at the closing the room for
// it is reserved on the disk and the file-size limit checked before the first
// old byte is overwritten. A full disk or a limit then fails the run with the
// old content whole; only a kill during the final copy can leave a mixture.
#include "recio/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "base/os_calls.h"
#include "recio/unit_buffer.h"

namespace {

constexpr int kNameAttempts = 100;

// Signals that never end the process by default (or cannot be caught), and
// SIGFPE, which the floating-point trap handler owns: its ending closes the
// units and so removes the file itself.
bool EndsTheProcess(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGFPE:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH: return false;
    default: return true;
  }
}

// Signals raised by the faulting instruction itself; holding them back would
// not delay them but end the process at once.
bool ArisesFromAFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGTRAP || signal == SIGSYS;
}

// The named new file that the ending signals must remove, kept where a signal
// handler may read it; empty when there is none.
char pendingName[PATH_MAX + 64];
struct sigaction savedActions[NSIG];
bool watched[NSIG];
bool handlersInstalled = false;

void RemovePendingName(int signal) {
  RemovePendingReplacement();
  struct sigaction original = {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  // Held while the handler runs, the signal arrives again as soon as it
  // returns, now with its default action: the process ends by it.
  raise(signal);
}

// Every signal that would end the process removes the name first: the usual
// ones (HUP INT QUIT TERM PIPE ALRM USR1 USR2 XCPU XFSZ VTALRM PROF), the
// other terminating ones (POLL, PWR, SYS, the real-time signals) and those of
// a fault (ABRT BUS ILL SEGV TRAP). Signals the user chose to ignore (nohup, a
// background job) stay ignored, and a handler someone else set stays theirs.
void WatchPendingName(const std::string& name) {
  if (name.size() >= sizeof pendingName) return;
  std::memcpy(pendingName, name.c_str(), name.size() + 1);
  if (handlersInstalled) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    watched[signal] = false;
    if (!EndsTheProcess(signal) || sigaction(signal, nullptr, &savedActions[signal]) != 0) continue;
    if (savedActions[signal].sa_handler != SIG_DFL || (savedActions[signal].sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = RemovePendingName;
    sigemptyset(&action.sa_mask);
    watched[signal] = sigaction(signal, &action, nullptr) == 0;
  }
  handlersInstalled = true;
}

void ForgetPendingName() {
  pendingName[0] = '\0';
  if (!handlersInstalled) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (watched[signal]) sigaction(signal, &savedActions[signal], nullptr);
    watched[signal] = false;
  }
  handlersInstalled = false;
}

// Holds the ending signals that come from outside back while it lives; they
// arrive when it ends.
struct HeldSignals {
  sigset_t previous;
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal = 1; signal < NSIG; ++signal) {
      if (EndsTheProcess(signal) && !ArisesFromAFault(signal)) sigaddset(&held, signal);
    }
    sigprocmask(SIG_BLOCK, &held, &previous);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SelfLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string HiddenName(const std::string& path, int attempt) {
  const size_t slash = path.find_last_of('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".fill-" + std::to_string(getpid()) +
         "-" + std::to_string(attempt);
}

// A new named file beside `path`, or -1.
int CreateHiddenFile(const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = HiddenName(path, attempt);
    const int fd = OsOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed file `fd` a hidden name beside `path`; 0 or an errno.
int NameUnnamedFile(int fd, const std::string& path, std::string& name) {
  const std::string self = SelfLink(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = HiddenName(path, attempt);
    if (OsLink(self.c_str(), name.c_str()) == 0) return 0;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  name.clear();
  return error;
}

// The new file's descriptor is closed before its name goes and before the old
// file may be opened again: under a descriptor limit there is room for one.
void DropNewFile(FileDescriptor fd, const std::string& name) {
  fd.Close();
  if (!name.empty()) OsUnlink(name.c_str());
  ForgetPendingName();
}

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

using Attributes = decltype(UnitConnection::replacedAttributes);

// The extended attributes of the file open on `fd` (ACLs among them). A file
// system without them gives none; false where they exist but cannot be read.
bool ReadAttributes(int fd, Attributes& attributes) {
  const ssize_t size = OsFlistxattr(fd, nullptr, 0);
  if (size < 0) return NotSupported(errno);
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t got = OsFlistxattr(fd, names.data(), names.size());
  if (got != size) return false;
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    const ssize_t length = OsFgetxattr(fd, name.c_str(), nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<size_t>(length), '\0');
    if (OsFgetxattr(fd, name.c_str(), value.data(), value.size()) != length) return false;
    attributes.emplace_back(name, std::move(value));
  }
  return true;
}

bool WriteAttributes(int fd, const Attributes& attributes) {
  for (const auto& [name, value] : attributes) {
    if (OsFsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// A new file beside `path`, unnamed where the file system allows, else named
// (and watched); -1 with errno when none can be made.
int CreateNewFile(const std::string& path, std::string& name) {
  name.clear();
  const int fd = OsOpen(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  const int named = CreateHiddenFile(path, name);
  if (named < 0) {
    name.clear();
    return -1;
  }
  WatchPendingName(name);
  return named;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `path` again for the unit, after its descriptor was given up; gives
// false unless it is still the same file.
bool ReopenOld(UnitConnection& unit, const std::string& path, const struct stat& old) {
  const int flags = unit.access == UnitAccess::WriteOnly ? O_WRONLY : O_RDWR;
  FileDescriptor handle(OsOpen(path.c_str(), flags | O_CLOEXEC, 0));
  struct stat now;
  if (handle.Valid() && OsFstat(handle.Get(), &now) == 0 && SameFile(now, old)) {
    unit.handle = handle.Release();
    return true;
  }
  unit.handle = -1;
  return false;
}

// Makes the new file beside the old one and gives it the old one's owner,
// permission bits and extended attributes. False where that cannot be done;
// the unit then still holds the old file.
bool ReplaceBeside(UnitConnection& unit, const struct stat& old) {
  // A link is followed: the new content goes where the link points.
  char resolved[PATH_MAX];
  if (OsRealPath(unit.fileName.c_str(), resolved) == nullptr) return false;
  const std::string path = resolved;
  Attributes attributes;
  if (!ReadAttributes(unit.handle, attributes)) return false;

  std::string name;
  FileDescriptor fd(CreateNewFile(path, name));
  // A descriptor limit is no reason to write in place: the old file's own
  // descriptor is not needed once the new file exists, so it is given up for it.
  bool oldClosed = false;
  if (!fd.Valid() && (errno == EMFILE || errno == ENFILE)) {
    OsClose(unit.handle);
    unit.handle = -1;
    oldClosed = true;
    fd = FileDescriptor(CreateNewFile(path, name));
  }
  // The new file takes the old one's owner, extended attributes and permission
  // bits (in this order: a change of owner clears set-user-ID bits and file
  // capabilities). Where that is not allowed, the file is written in place
  // rather than handed to someone else or with other access rules.
  const bool made = fd.Valid() &&
                    ((old.st_uid == geteuid() && old.st_gid == getegid()) ||
                     OsFchown(fd.Get(), old.st_uid, old.st_gid) == 0) &&
                    WriteAttributes(fd.Get(), attributes) && OsFchmod(fd.Get(), old.st_mode & 07777) == 0;
  if (!made) {
    if (fd.Valid()) DropNewFile(std::move(fd), name);
    if (oldClosed && !ReopenOld(unit, path, old)) UnitWriteFailure(unit, Statement::Write, EMFILE);
    return false;
  }
  // The old file stays as it is until the rename; nothing more is read from it.
  if (!oldClosed) OsClose(unit.handle);
  unit.handle = fd.Release();
  unit.filePos = 0;
  unit.replacedPath = path;
  unit.tempName = name;
  unit.replacedMode = old.st_mode & 07777;
  unit.replacedAttributes = std::move(attributes);
  return true;
}

// The unit writes the new content to a file in memory; the old file, kept
// open, is overwritten only at the putting in place.
void StageInPlace(UnitConnection& unit) {
  const int fd = OsMemfd("fill-staged", MFD_CLOEXEC);
  if (fd < 0) UnitWriteFailure(unit, Statement::Write, errno);
  unit.targetHandle = unit.handle;
  unit.handle = fd;
  unit.filePos = 0;
}

unsigned char copyBuffer[1 << 16];

// Copies the staged content over the file written in place: room reserved and
// the file-size limit checked first, so that a full disk or the limit leave
// the old content whole. Gives 0 or an errno.
int CopyStagedContent(UnitConnection& unit) {
  const int target = unit.targetHandle;
  struct stat staged;
  if (OsFstat(unit.handle, &staged) != 0) return errno;
  const off_t size = staged.st_size;
  struct rlimit limit;
  if (OsGetrlimit(RLIMIT_FSIZE, &limit) != 0) return errno;
  if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(size) > limit.rlim_cur) return EFBIG;
  // The old length stays until the copy: a failure here leaves the file as it was.
  // A file system that cannot reserve room is written without the reservation.
  if (size > 0 && OsFallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && !NotSupported(errno))
    return errno;
  if (OsSeek(unit.handle, 0, SEEK_SET) != 0 || OsSeek(target, 0, SEEK_SET) != 0) return errno;
  for (off_t done = 0; done < size;) {
    const ssize_t n = OsRead(unit.handle, copyBuffer, sizeof copyBuffer);
    if (n <= 0) return n < 0 ? errno : EIO;
    errno = 0;
    if (!OsWriteAll(target,
                    std::string_view(reinterpret_cast<const char*>(copyBuffer), static_cast<size_t>(n)))) {
      return errno != 0 ? errno : EIO;
    }
    done += n;
  }
  if (OsTruncate(target, size) != 0 || OsFsync(target) != 0) return errno;
  // The unit goes on with the file itself, positioned after its content.
  OsClose(unit.handle);
  unit.handle = target;
  unit.targetHandle = -1;
  unit.filePos = size;
  return 0;
}

}  // namespace

bool CreateWholeFile(const std::string& name, std::string_view bytes) {
  const FileDescriptor fd(OsOpen(FolderOf(name).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (!fd.Valid()) return false;
  // The link fails where the name exists meanwhile, as an exclusive creation
  // would: nothing is taken over.
  return OsWrite(fd.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         OsLink(SelfLink(fd.Get()).c_str(), name.c_str()) == 0;
}

bool BeginReplacement(UnitConnection& unit, int64_t offset) {
  if (offset != 0 || unit.access == UnitAccess::ReadOnly) return false;
  struct stat old;
  if (OsFstat(unit.handle, &old) != 0 || !S_ISREG(old.st_mode)) return false;
  if (!ReplaceBeside(unit, old)) StageInPlace(unit);
  return true;
}

int PutReplacementInPlace(UnitConnection& unit) {
  if (unit.targetHandle >= 0) return CopyStagedContent(unit);
  // The content is complete: the attributes and the permission bits that the
  // writes may have cleared are set again, in the order of the beginning (the
  // owner, which no write changes, was set there).
  if (!WriteAttributes(unit.handle, unit.replacedAttributes) ||
      OsFchmod(unit.handle, unit.replacedMode) != 0) {
    return errno;
  }
  if (OsFsync(unit.handle) != 0) return errno;
  {
    HeldSignals held;
    if (unit.tempName.empty()) {
      const int error = NameUnnamedFile(unit.handle, unit.replacedPath, unit.tempName);
      if (error != 0) return error;
      WatchPendingName(unit.tempName);
    }
    if (OsRename(unit.tempName.c_str(), unit.replacedPath.c_str()) != 0) return errno;
    ForgetPendingName();
  }
  // The rename itself reaches the disk with its folder. A failure here loses
  // nothing that a reader of the file could see, so it is not reported.
  if (const FileDescriptor folder(
          OsOpen(FolderOf(unit.replacedPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
      folder.Valid()) {
    OsFsync(folder.Get());
  }
  unit.replacedPath.clear();
  unit.tempName.clear();
  unit.replacedAttributes.clear();
  return 0;
}

void DiscardReplacement(UnitConnection& unit) {
  if (unit.targetHandle >= 0) OsClose(unit.targetHandle);
  unit.targetHandle = -1;
  if (!unit.tempName.empty()) OsUnlink(unit.tempName.c_str());
  ForgetPendingName();
  unit.replacedPath.clear();
  unit.tempName.clear();
  unit.replacedAttributes.clear();
}

void RemovePendingReplacement() {
  // Only async-signal-safe calls here; the seam is for the program's own flow.
  if (pendingName[0] != '\0') unlink(pendingName);
  pendingName[0] = '\0';
}
