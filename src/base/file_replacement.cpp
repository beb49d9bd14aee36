// Replacing a file whole, beside it, through one exchange of names.
//
// The new content goes first to an unnamed file in the folder of the replaced
// file (O_TMPFILE), which the system removes by itself however the process
// ends. Only once it is complete and on disk does it get a hidden name, and
// that name is at once exchanged with the replaced file's (renameat2 with
// RENAME_EXCHANGE): the old file then stands under the hidden name, where it is
// checked to be the file that was opened. Were it another (someone put a link
// or another file under the name meanwhile), the names are exchanged back and
// nothing is replaced; otherwise the old file's hidden name is removed. Every
// catchable signal is held back while names change.
//
// Where the file system cannot make unnamed files, the new file is named from
// the start, hidden and unguessable (".NAME.TAG-PID-RANDOM"), and every signal
// that would end the process removes it first; its handlers are in place
// before the name exists. Where names cannot be exchanged, the old file keeps a
// second hidden name while the new one is renamed over it, which both checks
// that it is the file opened and lets a failure put it back. A name left
// behind by a kill -9 is never read; the next run of the same program that
// replaces the same file removes it.
#include "base/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/file_descriptor.h"
#include "base/os_calls.h"

namespace {

constexpr int kNameAttempts = 100;
const char* hiddenNameTag = "fill";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The regular file found at the place; a link or anything else that took its
// number since is not.
bool IsPlacedFile(const struct stat& info, const FilePlace& place) {
  return S_ISREG(info.st_mode) && info.st_dev == place.device && info.st_ino == place.inode;
}

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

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

// The named new files that the ending signals must remove, kept where a
// signal handler may read them: a folder and a name each.
constexpr int kMaxPending = 8;
struct PendingName {
  int folder;
  char name[NAME_MAX + 1];
};
PendingName pending[kMaxPending];
volatile sig_atomic_t pendingCount = 0;
struct sigaction savedActions[NSIG];
bool watched[NSIG];
bool handlersInstalled = false;

void RemovePendingNames(int signal) {
  RemovePendingReplacement();
  struct sigaction original = {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  // Held while the handler runs, the signal arrives again as soon as it
  // returns, now with its default action: the process ends by it.
  raise(signal);
}

// Every signal that would end the process removes the pending names first:
// the usual ones (HUP INT QUIT TERM PIPE ALRM USR1 USR2 XCPU XFSZ VTALRM PROF),
// the other terminating ones (POLL, PWR, SYS, the real-time signals) and those
// of a fault (ABRT BUS ILL SEGV TRAP). Signals the user chose to ignore
// (nohup, a background job) stay ignored, and a handler someone else set stays
// theirs. Installed before any such name exists.
void InstallHandlers() {
  if (handlersInstalled) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    watched[signal] = false;
    if (!EndsTheProcess(signal) || sigaction(signal, nullptr, &savedActions[signal]) != 0) continue;
    if (savedActions[signal].sa_handler != SIG_DFL || (savedActions[signal].sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = RemovePendingNames;
    sigfillset(&action.sa_mask);
    watched[signal] = sigaction(signal, &action, nullptr) == 0;
  }
  handlersInstalled = true;
}

void RestoreHandlers() {
  if (!handlersInstalled || pendingCount != 0) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (watched[signal]) sigaction(signal, &savedActions[signal], nullptr);
    watched[signal] = false;
  }
  handlersInstalled = false;
}

// Holds every catchable signal back while it lives; they arrive when it ends.
// A fault of the program's own while they are held still ends the process.
struct HeldSignals {
  sigset_t previous;
  HeldSignals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Called with every signal held.
void Watch(int folder, const std::string& name) {
  if (pendingCount == kMaxPending || name.size() > NAME_MAX) return;
  PendingName& entry = pending[pendingCount];
  entry.folder = folder;
  std::memcpy(entry.name, name.c_str(), name.size() + 1);
  pendingCount = pendingCount + 1;
}

void Forget(int folder, const std::string& name) {
  HeldSignals held;
  int kept = 0;
  for (int i = 0; i < pendingCount; ++i) {
    if (pending[i].folder == folder && name == pending[i].name) continue;
    pending[kept++] = pending[i];
  }
  pendingCount = kept;
}

std::string Hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

uint64_t RandomWord() {
  uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) == sizeof word) return word;
  // Without the system's randomness the name is still unique to this process.
  static uint64_t counter = 0;
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^ ++counter;
}

// ".LEAF.TAG-PID-": what every hidden name of this program's runs for this
// file begins with, before a random part no other user can guess in advance.
std::string HiddenPrefix(const std::string& leaf, long pid) {
  return "." + leaf + "." + hiddenNameTag + "-" + std::to_string(pid) + "-";
}

std::string HiddenName(const std::string& leaf) { return HiddenPrefix(leaf, getpid()) + Hex(RandomWord()); }

// The process of a hidden name's prefix, or 0 when the name is not one of ours.
long HiddenNameProcess(std::string_view name, std::string_view leafPrefix) {
  if (name.substr(0, leafPrefix.size()) != leafPrefix) return 0;
  name.remove_prefix(leafPrefix.size());
  long pid = 0;
  size_t at = 0;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 1'000'000'000; ++at) {
    pid = pid * 10 + (name[at] - '0');
  }
  if (at == 0 || at >= name.size() || name[at] != '-' || name.size() - at != 17) return 0;
  return pid;
}

// Removes the hidden files that runs of this program, now gone, left beside
// the place's file: regular files of this user under a name of ours whose
// process no longer exists. Nothing else is touched.
void RemoveLeftovers(const FilePlace& place) {
  const int fd = OsOpenAt(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    OsClose(fd);
    return;
  }
  const std::string leafPrefix = "." + place.leaf + "." + hiddenNameTag + "-";
  while (const dirent* entry = readdir(folder)) {
    const long pid = HiddenNameProcess(entry->d_name, leafPrefix);
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    if (OsFstatAt(place.folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid()) {
      OsUnlinkAt(place.folder, entry->d_name, 0);
    }
  }
  closedir(folder);
}

// The extended attributes of the file open on `fd` (ACLs among them). A file
// system without them gives none; false where they exist but cannot be read.
bool ReadAttributes(int fd, FileAttributes& attributes) {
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

bool WriteAttributes(int fd, const FileAttributes& attributes) {
  for (const auto& [name, value] : attributes) {
    if (OsFsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

std::string SelfLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A named new file in the folder, made with its handlers in place; -1 with
// errno when none can be made.
int CreateHiddenFile(const FilePlace& place, mode_t mode, std::string& name) {
  InstallHandlers();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    HeldSignals held;
    name = HiddenName(place.leaf);
    const int fd =
        OsOpenAt(place.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      Watch(place.folder, name);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  name.clear();
  RestoreHandlers();
  errno = error;
  return -1;
}

// Gives the unnamed new file a hidden name; called with every signal held.
int NameNewFile(const FilePlace& place, NewFile& file) {
  const std::string self = SelfLink(file.fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = HiddenName(place.leaf);
    if (OsLinkAt(AT_FDCWD, self.c_str(), place.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.hiddenName = name;
      Watch(place.folder, name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || NotSupported(error); }

// The new file takes the place; called with every signal held. Where a file
// was found there, it must still be there: after the exchange it stands under
// the hidden name, where it is checked. Where none was, the name must still be
// free. 0, an errno or kPlaceChanged, with nothing changed.
int TakePlace(const FilePlace& place, NewFile& file) {
  const char* hidden = file.hiddenName.c_str();
  const char* leaf = place.leaf.c_str();
  if (!place.holdsFile) {
    if (OsRenameAt(place.folder, hidden, place.folder, leaf, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return kPlaceChanged;
    if (!CannotExchange(errno)) return errno;
    // Without RENAME_NOREPLACE: a second link, which an existing name refuses.
    if (OsLinkAt(place.folder, hidden, place.folder, leaf, 0) != 0)
      return errno == EEXIST ? kPlaceChanged : errno;
    OsUnlinkAt(place.folder, hidden, 0);
    file.hiddenName.clear();
    return 0;
  }
  struct stat was;
  if (OsRenameAt(place.folder, hidden, place.folder, leaf, RENAME_EXCHANGE) == 0) {
    if (OsFstatAt(place.folder, hidden, &was, AT_SYMLINK_NOFOLLOW) == 0 && IsPlacedFile(was, place)) return 0;
    const int error = OsRenameAt(place.folder, hidden, place.folder, leaf, RENAME_EXCHANGE);
    return error == 0 ? kPlaceChanged : errno;
  }
  if (errno == ENOENT) return kPlaceChanged;
  if (!CannotExchange(errno)) return errno;
  // Without an exchange: the old file gets a second hidden name first, which
  // tells that it is still the file found there and keeps it for a way back.
  const std::string old = HiddenName(place.leaf);
  if (OsLinkAt(place.folder, leaf, place.folder, old.c_str(), 0) != 0) {
    return errno == ENOENT ? kPlaceChanged : errno;
  }
  Watch(place.folder, old);
  if (OsFstatAt(place.folder, old.c_str(), &was, AT_SYMLINK_NOFOLLOW) != 0 || !IsPlacedFile(was, place)) {
    OsUnlinkAt(place.folder, old.c_str(), 0);
    Forget(place.folder, old);
    return kPlaceChanged;
  }
  if (OsRenameAt(place.folder, hidden, place.folder, leaf, 0) != 0) {
    const int error = errno;
    OsUnlinkAt(place.folder, old.c_str(), 0);
    Forget(place.folder, old);
    return error;
  }
  Forget(place.folder, file.hiddenName);
  file.hiddenName = old;
  return 0;
}

// Puts the old file back where a later file failed; called with every signal held.
void PutBack(const FilePlace& place, NewFile& file) {
  if (file.hiddenName.empty()) {
    OsUnlinkAt(place.folder, place.leaf.c_str(), 0);
  } else if (OsRenameAt(place.folder, file.hiddenName.c_str(), place.folder, place.leaf.c_str(),
                        RENAME_EXCHANGE) != 0) {
    OsRenameAt(place.folder, file.hiddenName.c_str(), place.folder, place.leaf.c_str(), 0);
    Forget(place.folder, file.hiddenName);
    file.hiddenName.clear();
  }
  file.placed = false;
}

// The exchange reaches the disk with its folder. A failure here loses nothing
// that a reader of the file could see, so it is not reported.
void FlushFolder(const FilePlace& place) {
  const FileDescriptor folder(OsOpenAt(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder.Valid()) OsFsync(folder.Get());
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

unsigned char copyBuffer[1 << 16];

}  // namespace

void SetHiddenNameTag(const char* tag) { hiddenNameTag = tag; }

void RemovePendingReplacement() {
  // Only async-signal-safe calls here; the seam is for the program's own flow.
  for (int i = 0; i < pendingCount; ++i) unlinkat(pending[i].folder, pending[i].name, 0);
  pendingCount = 0;
}

int FindFilePlace(const std::string& name, int fd, FilePlace& place) {
  struct stat opened;
  if (OsFstat(fd, &opened) != 0) return errno;
  char resolved[PATH_MAX];
  if (OsRealPath(name.c_str(), resolved) == nullptr) return errno;
  const auto [folderPath, leaf] = SplitPath(resolved);
  FileDescriptor folder(OsOpen(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (!folder.Valid()) return errno;
  struct stat named;
  if (OsFstatAt(folder.Get(), leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, opened)) {
    return kPlaceChanged;
  }
  place.folder = folder.Release();
  place.leaf = leaf;
  place.holdsFile = true;
  place.device = opened.st_dev;
  place.inode = opened.st_ino;
  return 0;
}

int FindNewFilePlace(const std::string& name, FilePlace& place) {
  const auto [folderPath, leaf] = SplitPath(name);
  if (leaf.empty() || leaf == "." || leaf == "..") return EISDIR;
  char resolved[PATH_MAX];
  if (OsRealPath(folderPath.c_str(), resolved) == nullptr) return errno;
  const int folder = OsOpen(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder < 0) return errno;
  place.folder = folder;
  place.leaf = leaf;
  place.holdsFile = false;
  return 0;
}

bool CreateWholeFile(const std::string& name, std::string_view bytes) {
  FilePlace place;
  if (FindNewFilePlace(name, place) != 0) return false;
  const FileDescriptor folder(place.folder);
  const FileDescriptor fd(OsOpenAt(place.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (!fd.Valid()) return false;
  // The link fails where the name exists meanwhile, as an exclusive creation
  // would: nothing is taken over.
  const std::string self = SelfLink(fd.Get());
  return OsWrite(fd.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         OsLinkAt(AT_FDCWD, self.c_str(), place.folder, place.leaf.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void CloseFilePlace(FilePlace& place) {
  if (place.folder >= 0) OsClose(place.folder);
  place.folder = -1;
}

bool PlaceHoldsItsFile(const FilePlace& place) {
  struct stat named;
  if (place.folder < 0 || OsFstatAt(place.folder, place.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return !place.holdsFile && place.folder >= 0 && errno == ENOENT;
  }
  return place.holdsFile && IsPlacedFile(named, place);
}

int ReopenPlacedFile(const FilePlace& place, int flags) {
  FileDescriptor fd(OsOpenAt(place.folder, place.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat info;
  if (!fd.Valid() || OsFstat(fd.Get(), &info) != 0 || !IsPlacedFile(info, place)) {
    return -1;
  }
  return fd.Release();
}

int TakeTraitsOf(int old, NewFile& file) {
  struct stat was;
  if (OsFstat(old, &was) != 0) return errno;
  FileAttributes attributes;
  errno = 0;
  if (!ReadAttributes(old, attributes)) return errno != 0 ? errno : EIO;
  file.takesOwner = true;
  file.owner = was.st_uid;
  file.group = was.st_gid;
  file.mode = was.st_mode & 07777;
  file.attributes = std::move(attributes);
  return 0;
}

int MakeNewFile(const FilePlace& place, NewFile& file) {
  if (place.holdsFile) RemoveLeftovers(place);
  // The new file is private until it is complete; a file that takes no old
  // one's bits gets those a plain creation would give.
  const mode_t mode = file.takesOwner ? 0600 : 0666;
  std::string name;
  FileDescriptor fd(OsOpenAt(place.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (!fd.Valid() && (errno == EMFILE || errno == ENFILE)) return errno;
  if (!fd.Valid()) fd = FileDescriptor(CreateHiddenFile(place, mode, name));
  if (!fd.Valid()) return errno;
  file.fd = fd.Release();
  file.hiddenName = name;
  file.placed = false;
  if (!file.takesOwner) {
    struct stat made;
    if (OsFstat(file.fd, &made) != 0) {
      const int error = errno;
      DropNewFile(place, file);
      return error;
    }
    file.mode = made.st_mode & 07777;
    return 0;
  }
  // The owner, then the extended attributes, then the permission bits, in
  // this order: a change of owner clears set-user-ID bits and file
  // capabilities. Where any is not allowed, no new file is made rather than
  // one handed to someone else or with other access rules.
  errno = 0;
  const bool ok = ((file.owner == geteuid() && file.group == getegid()) ||
                   OsFchown(file.fd, file.owner, file.group) == 0) &&
                  WriteAttributes(file.fd, file.attributes) && OsFchmod(file.fd, file.mode) == 0;
  if (!ok) {
    const int error = errno != 0 ? errno : EPERM;
    DropNewFile(place, file);
    return error;
  }
  return 0;
}

int PutNewFilesInPlace(std::span<std::pair<FilePlace*, NewFile*>> files, size_t& failed) {
  for (failed = 0; failed < files.size(); ++failed) {
    const auto& [place, file] = files[failed];
    if (!WriteAttributes(file->fd, file->attributes) || OsFchmod(file->fd, file->mode) != 0 ||
        OsFsync(file->fd) != 0) {
      return errno;
    }
  }
  int error = 0;
  {
    HeldSignals held;
    for (failed = 0; failed < files.size(); ++failed) {
      const auto& [place, file] = files[failed];
      if (file->hiddenName.empty()) error = NameNewFile(*place, *file);
      if (error == 0) error = TakePlace(*place, *file);
      if (error != 0) break;
      file->placed = true;
    }
    if (error != 0) {
      for (size_t i = 0; i < failed; ++i) PutBack(*files[i].first, *files[i].second);
    } else {
      // Each old file, now under the hidden name, goes before any signal can
      // end the process.
      for (const auto& [place, file] : files) {
        if (!file->hiddenName.empty() && OsUnlinkAt(place->folder, file->hiddenName.c_str(), 0) == 0) {
          Forget(place->folder, file->hiddenName);
          file->hiddenName.clear();
        }
      }
    }
  }
  if (error != 0) return error;
  // An old file whose name could not go is tried once more; where it stays, the
  // next run that replaces the file removes it.
  for (const auto& [place, file] : files) {
    if (file->old >= 0) OsClose(file->old);
    file->old = -1;
    if (!file->hiddenName.empty()) OsUnlinkAt(place->folder, file->hiddenName.c_str(), 0);
    Forget(place->folder, file->hiddenName);
    file->hiddenName.clear();
    FlushFolder(*place);
  }
  RestoreHandlers();
  return 0;
}

void DropNewFile(const FilePlace& place, NewFile& file) {
  // The descriptor is closed before the name goes: under a descriptor limit
  // the old file may need it.
  if (file.fd >= 0) OsClose(file.fd);
  file.fd = -1;
  if (file.old >= 0) OsClose(file.old);
  file.old = -1;
  if (!file.hiddenName.empty() && !file.placed) {
    OsUnlinkAt(place.folder, file.hiddenName.c_str(), 0);
    Forget(place.folder, file.hiddenName);
  }
  file.hiddenName.clear();
  RestoreHandlers();
}

int CopyContentInPlace(int staged, int target) {
  struct stat stagedInfo, targetInfo;
  if (OsFstat(staged, &stagedInfo) != 0 || OsFstat(target, &targetInfo) != 0) return errno;
  const off_t size = stagedInfo.st_size;
  const bool regular = S_ISREG(targetInfo.st_mode);
  if (regular) {
    struct rlimit limit;
    if (OsGetrlimit(RLIMIT_FSIZE, &limit) != 0) return errno;
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(size) > limit.rlim_cur) return EFBIG;
    // The old length stays until the copy: a failure here leaves the file as it
    // was. A file system that cannot reserve room is written without the
    // reservation.
    if (size > 0 && OsFallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && !NotSupported(errno))
      return errno;
    if (OsSeek(target, 0, SEEK_SET) != 0) return errno;
  }
  if (OsSeek(staged, 0, SEEK_SET) != 0) return errno;
  for (off_t done = 0; done < size;) {
    const ssize_t n = OsRead(staged, copyBuffer, sizeof copyBuffer);
    if (n <= 0) return n < 0 ? errno : EIO;
    errno = 0;
    if (!OsWriteAll(target,
                    std::string_view(reinterpret_cast<const char*>(copyBuffer), static_cast<size_t>(n)))) {
      return errno != 0 ? errno : EIO;
    }
    done += n;
  }
  if (regular && (OsTruncate(target, size) != 0 || OsFsync(target) != 0)) return errno;
  return 0;
}
