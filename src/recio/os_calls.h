// The one seam between the program and the operating system. Every file and
// console operation goes through the table returned by Os(); tests swap entries
// to make a chosen call fail with a chosen errno, as a real system would.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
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
  int (*link)(const char* from, const char* to);  // follows `from` if it is a link
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  char* (*realpath)(const char* path, char* resolved);  // resolved holds PATH_MAX bytes
};

// The table in use; starts as the real system calls.
OsCalls& Os();

// The real system calls, for restoring the table or wrapping single entries.
const OsCalls& RealOsCalls();

// Calls that the system may interrupt are retried on EINTR here, in one place.
int OsOpen(const char* path, int flags, mode_t mode);
ssize_t OsRead(int fd, void* buffer, size_t count);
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
int OsLink(const char* from, const char* to);
int OsRename(const char* from, const char* to);
int OsUnlink(const char* path);
char* OsRealPath(const char* path, char* resolved);

// A hint that big arrays be backed by huge pages (fewer, cheaper first-touch
// faults). Outside the table: nothing depends on it, a refusal changes nothing.
void OsAdviseHugePages(void* address, size_t bytes);

// Writes all of `text`, a short write continued with the rest; false when a
// write fails or writes nothing.
bool OsWriteAll(int fd, std::string_view text);
