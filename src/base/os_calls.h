// The one seam between the program and the operating system. Every file and
// console operation goes through the table returned by Os(); tests swap entries
// to make a chosen call fail with a chosen errno, as a real system would.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  // Reading at an offset, leaving the file position alone: several threads
  // read pieces of one file at once.
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*stat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
  int (*close)(int fd);
  int (*isatty)(int fd);
  // Putting a finished file in place of the one it replaces.
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  char* (*realpath)(const char* path, char* resolved);  // resolved holds PATH_MAX bytes
  // Writing a file in place: the staging of its new content and the room for it.
  int (*memfd)(const char* name, unsigned flags);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*getrlimit)(int resource, struct rlimit* limit);
  // Extended attributes (ACLs among them), kept when a file is replaced.
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  // Working inside a folder held open, so that a name is found once and never
  // followed again: the file replaced is the file that was opened.
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  int (*fstatat)(int folder, const char* name, struct stat* info, int flags);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*unlinkat)(int folder, const char* name, int flags);
};

// The table in use; starts as the real system calls.
OsCalls& Os();

// The real system calls, for restoring the table or wrapping single entries.
const OsCalls& RealOsCalls();

// Calls that the system may interrupt are retried on EINTR here, in one place.
int OsOpen(const char* path, int flags, mode_t mode);
ssize_t OsRead(int fd, void* buffer, size_t count);
ssize_t OsPread(int fd, void* buffer, size_t count, off_t offset);
ssize_t OsWrite(int fd, const void* buffer, size_t count);
off_t OsSeek(int fd, off_t offset, int whence);
int OsTruncate(int fd, off_t length);
int OsStat(const char* path, struct stat* info);
int OsFstat(int fd, struct stat* info);
int OsClose(int fd);
bool OsIsTerminal(int fd);
int OsFsync(int fd);
int OsFchmod(int fd, mode_t mode);
int OsFchown(int fd, uid_t owner, gid_t group);
int OsUnlink(const char* path);
char* OsRealPath(const char* path, char* resolved);
int OsMemfd(const char* name, unsigned flags);
int OsFallocate(int fd, int mode, off_t offset, off_t length);
int OsGetrlimit(int resource, struct rlimit* limit);
ssize_t OsFlistxattr(int fd, char* names, size_t size);
ssize_t OsFgetxattr(int fd, const char* name, void* value, size_t size);
int OsFsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
int OsOpenAt(int folder, const char* name, int flags, mode_t mode);
int OsFstatAt(int folder, const char* name, struct stat* info, int flags);
int OsLinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
// renameat2: `flags` 0, RENAME_NOREPLACE or RENAME_EXCHANGE.
int OsRenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
int OsUnlinkAt(int folder, const char* name, int flags);

// A hint that big arrays be backed by huge pages (fewer, cheaper first-touch
// faults). Outside the table: nothing depends on it, a refusal changes nothing.
void OsAdviseHugePages(void* address, size_t bytes);

// Writes all of `text`, a short write continued with the rest; false when a
// write fails or writes nothing.
bool OsWriteAll(int fd, std::string_view text);
