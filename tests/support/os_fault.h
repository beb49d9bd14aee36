// Fault injection through the OS seam: make the nth call of one kind (counted
// from when the fault is set) fail with a chosen errno, optionally only on one
// descriptor. OsFaultGuard restores the real calls when it goes out of scope.
#pragma once

#include "base/os_calls.h"

enum class OsCall {
  Open,
  Read,
  Write,
  Seek,
  Truncate,
  Stat,
  Fstat,
  Close,
  Isatty,
  Fsync,
  Fchmod,
  Fchown,
  RealPath,
  Memfd,
  Fallocate,
  Getrlimit,
  Flistxattr,
  Fgetxattr,
  Fsetxattr,
  OpenAt,
  FstatAt,
  Link,    // linkat
  Rename,  // renameat2
  Unlink,  // unlinkat
  Pread,
};

// Matches every descriptor above standard error: the files, not the console.
constexpr int kAnyFile = -2;

// The nth matching call (1 = the next one) fails with `error`; fd -1 matches
// any descriptor, kAnyFile any file's.
// For Open and Stat the descriptor is ignored. A count of 0 makes every
// matching call fail.
void InjectOsFault(OsCall call, int nth, int error, int fd = -1);

// Calls of this kind seen since the last reset (for fault sweeps).
int OsCallCount(OsCall call);

// Sends `signal` to this process just before the nth call of any kind but
// isatty (1 = the next one), counted from now: a kill between two system calls.
void SignalAtCall(int nth, int signal);

// Calls of every kind but isatty seen since the last reset.
int OsCallTotal();

// Restores the real calls and clears all counters.
void ResetOsFaults();

struct OsFaultGuard {
  OsFaultGuard() { ResetOsFaults(); }
  ~OsFaultGuard() { ResetOsFaults(); }
  OsFaultGuard(const OsFaultGuard&) = delete;
  OsFaultGuard& operator=(const OsFaultGuard&) = delete;
};
