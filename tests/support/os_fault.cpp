/*
 * Puts counting wrappers in front of the operating system calls, so that a test can make a chosen
 * call fail or raise a signal just before it. Each wrapper asks Fails first, then either returns
 * that call's failure value or passes its arguments on to RealOsCalls. InjectOsFault and
 * SignalAtCall set the state the wrappers share and install their table through Os();
 * ResetOsFaults clears that state but leaves the table in place. Only the counters are atomic, so
 * faults and signals have to be set while no other thread is making calls.
 */
#include "support/os_fault.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// One slot for each OsCall enumerator, whose value is the index into the arrays below. A new
// enumerator needs a larger number here, or its slot would lie past their end.
constexpr int kCallKinds = 25;

struct Fault {
  bool armed = false;
  int nth = 0;
  int error = 0;
  int fd = -1;
};

Fault faults[kCallKinds];
// Positioned reads come from several threads at once.
std::atomic<int> counts[kCallKinds];
// Counts only calls that pass the armed fault's descriptor test, and restarts with each
// InjectOsFault, while counts runs on until a reset.
std::atomic<int> matched[kCallKinds];
std::atomic<int> total{0};
// A position in total, not a distance from now. 0 means no signal, since total is at least 1 when
// compared.
int signalAt = 0;
int signalToSend = 0;

// Counts the call and tells whether it must fail (errno already set then).
bool Fails(OsCall call, int fd) {
  const int k = static_cast<int>(call);
  ++counts[k];
  if (call != OsCall::Isatty) {
    // Comes before the fault test and the real call, so a process killed here has not made this
    // call.
    if (++total == signalAt) raise(signalToSend);
  }
  Fault& f = faults[k];
  if (!f.armed) return false;
  // Wrappers of calls without a descriptor argument pass -1, which a fault armed with the default
  // -1 lets through.
  if (f.fd >= 0 && fd != f.fd) return false;
  if (f.fd == kAnyFile && fd <= 2) return false;
  const int seen = ++matched[k];
  // With nth 2 the first matching call is real, the second fails and the third is real again; the
  // fault stays armed but its number has passed.
  if (f.nth == 0 || seen == f.nth) {
    errno = f.error;
    return true;
  }
  return false;
}

int FaultOpen(const char* p, int flags, mode_t m) {
  return Fails(OsCall::Open, -1) ? -1 : RealOsCalls().open(p, flags, m);
}
ssize_t FaultRead(int fd, void* b, size_t n) {
  return Fails(OsCall::Read, fd) ? -1 : RealOsCalls().read(fd, b, n);
}
ssize_t FaultPread(int fd, void* b, size_t n, off_t at) {
  return Fails(OsCall::Pread, fd) ? -1 : RealOsCalls().pread(fd, b, n, at);
}
ssize_t FaultWrite(int fd, const void* b, size_t n) {
  return Fails(OsCall::Write, fd) ? -1 : RealOsCalls().write(fd, b, n);
}
off_t FaultSeek(int fd, off_t o, int w) {
  return Fails(OsCall::Seek, fd) ? -1 : RealOsCalls().lseek(fd, o, w);
}
int FaultTruncate(int fd, off_t l) {
  return Fails(OsCall::Truncate, fd) ? -1 : RealOsCalls().ftruncate(fd, l);
}
int FaultStat(const char* p, struct stat* s) {
  return Fails(OsCall::Stat, -1) ? -1 : RealOsCalls().stat(p, s);
}
int FaultFstat(int fd, struct stat* s) { return Fails(OsCall::Fstat, fd) ? -1 : RealOsCalls().fstat(fd, s); }
int FaultClose(int fd) {
  if (Fails(OsCall::Close, fd)) {
    RealOsCalls().close(fd);  // a failed close still releases the descriptor on Linux
    return -1;
  }
  return RealOsCalls().close(fd);
}
// isatty reports failure as 0, not -1.
int FaultIsatty(int fd) { return Fails(OsCall::Isatty, fd) ? 0 : RealOsCalls().isatty(fd); }

int FaultFsync(int fd) { return Fails(OsCall::Fsync, fd) ? -1 : RealOsCalls().fsync(fd); }
int FaultFchmod(int fd, mode_t m) { return Fails(OsCall::Fchmod, fd) ? -1 : RealOsCalls().fchmod(fd, m); }
int FaultFchown(int fd, uid_t u, gid_t g) {
  return Fails(OsCall::Fchown, fd) ? -1 : RealOsCalls().fchown(fd, u, g);
}
char* FaultRealPath(const char* p, char* r) {
  return Fails(OsCall::RealPath, -1) ? nullptr : RealOsCalls().realpath(p, r);
}

int FaultMemfd(const char* n, unsigned f) {
  return Fails(OsCall::Memfd, -1) ? -1 : RealOsCalls().memfd(n, f);
}
int FaultFallocate(int fd, int m, off_t o, off_t l) {
  return Fails(OsCall::Fallocate, fd) ? -1 : RealOsCalls().fallocate(fd, m, o, l);
}
int FaultGetrlimit(int r, struct rlimit* l) {
  return Fails(OsCall::Getrlimit, -1) ? -1 : RealOsCalls().getrlimit(r, l);
}
ssize_t FaultFlistxattr(int fd, char* n, size_t s) {
  return Fails(OsCall::Flistxattr, fd) ? -1 : RealOsCalls().flistxattr(fd, n, s);
}
ssize_t FaultFgetxattr(int fd, const char* n, void* v, size_t s) {
  return Fails(OsCall::Fgetxattr, fd) ? -1 : RealOsCalls().fgetxattr(fd, n, v, s);
}
int FaultFsetxattr(int fd, const char* n, const void* v, size_t s, int f) {
  return Fails(OsCall::Fsetxattr, fd) ? -1 : RealOsCalls().fsetxattr(fd, n, v, s, f);
}

// The calls inside a folder held open: an opening there is an Open, a status
// there a Stat, as the plain calls they stand for.
int FaultOpenAt(int d, const char* p, int flags, mode_t m) {
  // Counted as OpenAt, apart from Open, so a fault set for one kind leaves the other alone. The
  // folder's descriptor is not handed to Fails.
  return Fails(OsCall::OpenAt, -1) ? -1 : RealOsCalls().openat(d, p, flags, m);
}
int FaultFstatAt(int d, const char* p, struct stat* s, int flags) {
  return Fails(OsCall::FstatAt, -1) ? -1 : RealOsCalls().fstatat(d, p, s, flags);
}
int FaultLinkAt(int d1, const char* a, int d2, const char* b, int flags) {
  return Fails(OsCall::Link, -1) ? -1 : RealOsCalls().linkat(d1, a, d2, b, flags);
}
int FaultRenameAt(int d1, const char* a, int d2, const char* b, unsigned flags) {
  return Fails(OsCall::Rename, -1) ? -1 : RealOsCalls().renameat(d1, a, d2, b, flags);
}
int FaultUnlinkAt(int d, const char* p, int flags) {
  return Fails(OsCall::Unlink, -1) ? -1 : RealOsCalls().unlinkat(d, p, flags);
}

// Filled by position, so the order must follow the members of OsCalls. The OsCall enumerators are
// ordered differently: Pread is last there but third here.
const OsCalls kFaultCalls = {FaultOpen,      FaultRead,      FaultPread,      FaultWrite,     FaultSeek,
                             FaultTruncate,  FaultStat,      FaultFstat,      FaultClose,     FaultIsatty,
                             FaultFsync,     FaultFchmod,    FaultFchown,     FaultRealPath,  FaultMemfd,
                             FaultFallocate, FaultGetrlimit, FaultFlistxattr, FaultFgetxattr, FaultFsetxattr,
                             FaultOpenAt,    FaultFstatAt,   FaultLinkAt,     FaultRenameAt,  FaultUnlinkAt};

}  // namespace

void InjectOsFault(OsCall call, int nth, int error, int fd) {
  Os() = kFaultCalls;
  const int k = static_cast<int>(call);
  // Replaces an earlier fault of the same kind; faults of other kinds stay armed.
  faults[k] = {true, nth, error, fd};
  matched[k] = 0;
}

int OsCallCount(OsCall call) { return counts[static_cast<int>(call)]; }

void SignalAtCall(int nth, int signal) {
  Os() = kFaultCalls;
  // After 7 calls, nth 1 gives 8, the value total takes at the next call.
  signalAt = total + nth;
  signalToSend = signal;
}

int OsCallTotal() { return total; }

void ResetOsFaults() {
  for (int k = 0; k < kCallKinds; ++k) {
    faults[k] = {};
    counts[k] = 0;
    matched[k] = 0;
  }
  total = 0;
  // Enough to disarm the signal; the signalToSend left over is then never used.
  signalAt = 0;
  Os() = kFaultCalls;  // counting stays on; with no fault armed every call is real
}
