#include "base/os_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t RealRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t RealWrite(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
off_t RealSeek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int RealTruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int RealStat(const char* path, struct stat* info) { return ::stat(path, info); }
int RealFstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int RealClose(int fd) { return ::close(fd); }
int RealIsatty(int fd) { return ::isatty(fd); }
int RealFsync(int fd) { return ::fsync(fd); }
int RealFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int RealFchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
// An unnamed file is given a name through its /proc/self/fd entry, which is a
// link to it: hence AT_SYMLINK_FOLLOW.
int RealLink(const char* from, const char* to) {
  return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
int RealRename(const char* from, const char* to) { return ::rename(from, to); }
int RealUnlink(const char* path) { return ::unlink(path); }
char* RealRealPath(const char* path, char* resolved) { return ::realpath(path, resolved); }
int RealMemfd(const char* name, unsigned flags) { return ::memfd_create(name, flags); }
int RealFallocate(int fd, int mode, off_t offset, off_t length) {
  return ::fallocate(fd, mode, offset, length);
}
int RealGetrlimit(int resource, struct rlimit* limit) {
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
ssize_t RealFlistxattr(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size); }
ssize_t RealFgetxattr(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int RealFsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

const OsCalls kRealCalls = {RealOpen,      RealRead,     RealWrite,     RealSeek,      RealTruncate,
                            RealStat,      RealFstat,    RealClose,     RealIsatty,    RealFsync,
                            RealFchmod,    RealFchown,   RealLink,      RealRename,    RealUnlink,
                            RealRealPath,  RealMemfd,    RealFallocate, RealGetrlimit, RealFlistxattr,
                            RealFgetxattr, RealFsetxattr};

OsCalls calls = kRealCalls;

}  // namespace

OsCalls& Os() { return calls; }

const OsCalls& RealOsCalls() { return kRealCalls; }

int OsOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = calls.open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t OsRead(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = calls.read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t OsWrite(int fd, const void* buffer, size_t count) {
  ssize_t n;
  do {
    n = calls.write(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

off_t OsSeek(int fd, off_t offset, int whence) { return calls.lseek(fd, offset, whence); }

int OsTruncate(int fd, off_t length) {
  int rc;
  do {
    rc = calls.ftruncate(fd, length);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

int OsStat(const char* path, struct stat* info) { return calls.stat(path, info); }

int OsFstat(int fd, struct stat* info) { return calls.fstat(fd, info); }

// close is not retried: on Linux the descriptor is gone even when EINTR is reported.
int OsClose(int fd) { return calls.close(fd); }

bool OsIsTerminal(int fd) { return calls.isatty(fd) == 1; }

int OsFsync(int fd) {
  int rc;
  do {
    rc = calls.fsync(fd);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

int OsFchmod(int fd, mode_t mode) { return calls.fchmod(fd, mode); }

int OsFchown(int fd, uid_t owner, gid_t group) { return calls.fchown(fd, owner, group); }

int OsLink(const char* from, const char* to) { return calls.link(from, to); }

int OsRename(const char* from, const char* to) { return calls.rename(from, to); }

int OsUnlink(const char* path) { return calls.unlink(path); }

char* OsRealPath(const char* path, char* resolved) { return calls.realpath(path, resolved); }

int OsMemfd(const char* name, unsigned flags) { return calls.memfd(name, flags); }

int OsFallocate(int fd, int mode, off_t offset, off_t length) {
  int rc;
  do {
    rc = calls.fallocate(fd, mode, offset, length);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

int OsGetrlimit(int resource, struct rlimit* limit) { return calls.getrlimit(resource, limit); }

ssize_t OsFlistxattr(int fd, char* names, size_t size) { return calls.flistxattr(fd, names, size); }

ssize_t OsFgetxattr(int fd, const char* name, void* value, size_t size) {
  return calls.fgetxattr(fd, name, value, size);
}

int OsFsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return calls.fsetxattr(fd, name, value, size, flags);
}

void OsAdviseHugePages(void* address, size_t bytes) {
  // Only the whole 2 MiB blocks inside the range can become huge pages.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end > first) ::madvise(static_cast<char*>(address) + (first - start), end - first, MADV_HUGEPAGE);
}

bool OsWriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = OsWrite(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
