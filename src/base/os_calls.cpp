/*
 * Routes file and console operations through one mutable table of function pointers, so that
 * replacing an entry changes what the matching wrapper does from its next call on. Thin adapters
 * around the system calls fill a constant table, and the working table starts as a copy of it. The
 * wrappers read the working table at call time and leave errno as the last call set it; those that
 * can be interrupted midway loop while a call fails with EINTR. Whole-text writing is built on the
 * single write wrapper, while the huge-page hint calls madvise directly.
 */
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

// The C library declares open, like openat, with variable arguments, so its address does not fit
// the table's pointer type; this adapter gives it a fixed signature.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t RealRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t RealPread(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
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
char* RealRealPath(const char* path, char* resolved) { return ::realpath(path, resolved); }
int RealMemfd(const char* name, unsigned flags) { return ::memfd_create(name, flags); }
int RealFallocate(int fd, int mode, off_t offset, off_t length) {
  return ::fallocate(fd, mode, offset, length);
}
int RealGetrlimit(int resource, struct rlimit* limit) {
  // With GNU extensions the C library takes an enum here, and C++ does not convert an int to an
  // enum by itself.
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
ssize_t RealFlistxattr(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size); }
ssize_t RealFgetxattr(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int RealFsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

// An unnamed file is given a name through its /proc/self/fd entry, which is a
// link to it: hence AT_SYMLINK_FOLLOW where that is asked.
int RealOpenAt(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}
int RealFstatAt(int folder, const char* name, struct stat* info, int flags) {
  return ::fstatat(folder, name, info, flags);
}
int RealLinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return ::linkat(fromFolder, from, toFolder, to, flags);
}
int RealRenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  // renameat2 rather than renameat, since only the former takes flags.
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}
int RealUnlinkAt(int folder, const char* name, int flags) { return ::unlinkat(folder, name, flags); }

// Filled by position, so the order must be that of the fields of OsCalls. The compiler does not
// catch every mix-up: close, isatty and fsync share one signature and could be swapped unnoticed.
const OsCalls kRealCalls = {RealOpen,      RealRead,      RealPread,      RealWrite,     RealSeek,
                            RealTruncate,  RealStat,      RealFstat,      RealClose,     RealIsatty,
                            RealFsync,     RealFchmod,    RealFchown,     RealRealPath,  RealMemfd,
                            RealFallocate, RealGetrlimit, RealFlistxattr, RealFgetxattr, RealFsetxattr,
                            RealOpenAt,    RealFstatAt,   RealLinkAt,     RealRenameAt,  RealUnlinkAt};

// No lock guards this table, so entries must be swapped while no other thread is making calls.
OsCalls calls = kRealCalls;

}  // namespace

OsCalls& Os() { return calls; }

// Assigning this to Os() undoes all swaps at once.
const OsCalls& RealOsCalls() { return kRealCalls; }

int OsOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = calls.open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Only a call that failed is repeated. A short count goes back to the caller as it is, and 0 means
// end of file.
ssize_t OsRead(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = calls.read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Repeating with the same offset is correct because a failed call moved nothing.
ssize_t OsPread(int fd, void* buffer, size_t count, off_t offset) {
  ssize_t n;
  do {
    n = calls.pread(fd, buffer, count, offset);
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

// The length is absolute, so a repeated call has the same result as a single one.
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

// isatty gives 0 both for a descriptor that is no terminal and for a bad one; both come out as
// false.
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

// Has no table entry of its own: AT_FDCWD makes a relative path start at the working directory, as
// unlink does, so a test that swaps unlinkat also governs this call.
int OsUnlink(const char* path) { return calls.unlinkat(AT_FDCWD, path, 0); }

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

// With a size of 0 the real call stores nothing and returns the length needed, as fgetxattr does
// too.
ssize_t OsFlistxattr(int fd, char* names, size_t size) { return calls.flistxattr(fd, names, size); }

ssize_t OsFgetxattr(int fd, const char* name, void* value, size_t size) {
  return calls.fgetxattr(fd, name, value, size);
}

int OsFsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return calls.fsetxattr(fd, name, value, size, flags);
}

int OsOpenAt(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = calls.openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OsFstatAt(int folder, const char* name, struct stat* info, int flags) {
  return calls.fstatat(folder, name, info, flags);
}

int OsLinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return calls.linkat(fromFolder, from, toFolder, to, flags);
}

int OsRenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return calls.renameat(fromFolder, from, toFolder, to, flags);
}

int OsUnlinkAt(int folder, const char* name, int flags) { return calls.unlinkat(folder, name, flags); }

void OsAdviseHugePages(void* address, size_t bytes) {
  // Only the whole 2 MiB blocks inside the range can become huge pages.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(address);
  // Rounds the start up and the end down by masking, which works because the size is a power of
  // two. For 6 MiB starting at 3 MiB, first is 4 MiB and end is 8 MiB, so 4 MiB are advised, 1 MiB
  // into the range.
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // A range without a whole block gives end equal to or below first; the test also keeps the
  // unsigned difference from wrapping.
  if (end > first) ::madvise(static_cast<char*>(address) + (first - start), end - first, MADV_HUGEPAGE);
}

// Empty text succeeds without a call. On false, part of the text may already have been written,
// and the caller is not told how much.
bool OsWriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = OsWrite(fd, text.data(), text.size());
    // A result of 0 must end the loop too: the text would not shrink, and the loop might never
    // finish.
    if (n <= 0) return false;
    // If 4 of 10 bytes were taken, the next round offers the remaining 6.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
