// Replacing a file whole, beside it, through one rename.
//
// The new content goes first to an unnamed file in the folder of the replaced
// file (O_TMPFILE), which the system removes by itself however the process
// ends. Only once it is complete and on disk does it get a name, and that name
// is at once renamed over the replaced file; the signals that end a process
// from the keyboard or the session are held back for those two calls. Where the
// file system cannot make unnamed files, the new file is named from the start,
// hidden and unique (".NAME.fill-PID-N"), and those signals remove it before
// they end the process. A name left behind by a kill at the wrong moment is
// never read and never reused: every run makes a name of its own.
#include "recio/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "recio/os_calls.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kNameAttempts = 100;

// The named new file that the ending signals must remove, kept where a signal
// handler may read it; empty when there is none.
char pendingName[PATH_MAX + 64];
struct sigaction savedActions[std::size(kEndingSignals)];
bool handlersInstalled = false;

void RemovePendingName(int signal) {
  // Only async-signal-safe calls here; the seam is for the program's own flow.
  if (pendingName[0] != '\0') unlink(pendingName);
  pendingName[0] = '\0';
  struct sigaction original = {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  raise(signal);
}

// Signals the user chose to ignore (nohup, a background job) stay ignored.
void WatchPendingName(const std::string& name) {
  if (name.size() >= sizeof pendingName) return;
  std::memcpy(pendingName, name.c_str(), name.size() + 1);
  if (handlersInstalled) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &savedActions[i]);
    if (savedActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = RemovePendingName;
    sigemptyset(&action.sa_mask);
    sigaction(kEndingSignals[i], &action, nullptr);
  }
  handlersInstalled = true;
}

void ForgetPendingName() {
  pendingName[0] = '\0';
  if (!handlersInstalled) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (savedActions[i].sa_handler == SIG_IGN) continue;
    sigaction(kEndingSignals[i], &savedActions[i], nullptr);
  }
  handlersInstalled = false;
}

// Holds the ending signals back while it lives; they arrive when it ends.
struct HeldSignals {
  sigset_t previous;
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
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

void DropNewFile(int fd, const std::string& name) {
  OsClose(fd);
  if (!name.empty()) OsUnlink(name.c_str());
  ForgetPendingName();
}

}  // namespace

bool CreateWholeFile(const std::string& name, std::string_view bytes) {
  const int fd = OsOpen(FolderOf(name).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The link fails where the name exists meanwhile, as an exclusive creation
  // would: nothing is taken over.
  const bool made = OsWrite(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    OsLink(SelfLink(fd).c_str(), name.c_str()) == 0;
  OsClose(fd);
  return made;
}

bool BeginReplacement(UnitConnection& unit, int64_t offset) {
  if (offset != 0 || unit.access == UnitAccess::ReadOnly) return false;
  struct stat old;
  if (OsFstat(unit.handle, &old) != 0 || !S_ISREG(old.st_mode)) return false;
  // A link is followed: the new content goes where the link points.
  char resolved[PATH_MAX];
  if (OsRealPath(unit.fileName.c_str(), resolved) == nullptr) return false;
  const std::string path = resolved;

  std::string name;
  int fd = OsOpen(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    fd = CreateHiddenFile(path, name);
    if (fd < 0) return false;
    WatchPendingName(name);
  }
  // The new file takes the old one's owner and permission bits (in this order:
  // a change of owner clears set-user-ID bits). Where that is not allowed, the
  // file is written in place rather than handed to someone else.
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) && OsFchown(fd, old.st_uid, old.st_gid) != 0) {
    DropNewFile(fd, name);
    return false;
  }
  if (OsFchmod(fd, old.st_mode & 07777) != 0) {
    DropNewFile(fd, name);
    return false;
  }
  // The old file stays as it is until the rename; nothing more is read from it.
  OsClose(unit.handle);
  unit.handle = fd;
  unit.filePos = 0;
  unit.replacedPath = path;
  unit.tempName = name;
  return true;
}

int PutReplacementInPlace(UnitConnection& unit) {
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
  const int folder = OsOpen(FolderOf(unit.replacedPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    OsFsync(folder);
    OsClose(folder);
  }
  unit.replacedPath.clear();
  unit.tempName.clear();
  return 0;
}

void DiscardReplacement(UnitConnection& unit) {
  if (!unit.tempName.empty()) OsUnlink(unit.tempName.c_str());
  ForgetPendingName();
  unit.replacedPath.clear();
  unit.tempName.clear();
}
