// Runs ended from outside at every moment: killed or interrupted just before
// each system call of a whole run. The target LAM file must then hold either
// what it held before the run or what a completed run writes, and no other
// file may be left behind. Also: what replacing the file keeps (permission
// bits, owner, the link it was reached through) and a name with a NUL byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/file_replacement.h"
#include "base/fp_traps.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "driver/fill.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"
#include "support/mesh_fixture.h"
#include "support/os_fault.h"
#include "support/terminal.h"
#include "textio/console_output.h"

namespace {

const std::string kAnswers = "proto\ntarget\n\n";
const std::string kOldLam = "old zones of an earlier run";

// A prototype of two cells and a target of 1500 along x, so that the target
// LAM file spans several 1024-byte buffers and a segment's leading byte is
// mended in the file.
struct Scenario {
  TempDir dir;
  explicit Scenario(bool oldLam = true) {
    MeshFixture prototype = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
    prototype.zones = {0, 4};
    WriteFileBytes(dir.File("a.txt"), kTwoBoxes);
    WriteMeshFixture(dir.path, "proto", prototype);
    WriteFileBytes(dir.File("target.xyz"), XyzBytes(BoxMeshFixture(1500, 1, 1, 0, 4, 0, 1, 0, 1)));
    if (oldLam) WriteFileBytes(dir.File("target.lam"), kOldLam);
  }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
    return files;
  }
};

void ReportCallTotal(int status, bool) {
  const std::string text = std::to_string(OsCallTotal());
  RealOsCalls().write(2, text.data(), text.size());
  std::_Exit(status);
}

int (*faultOpenAt)(int, const char*, int, mode_t) = nullptr;
// A file system without unnamed files: the new file is named from the start.
int OpenWithoutTmpfile(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return faultOpenAt(folder, path, flags, mode);
}

struct Interruption {
  int signal = 0;  // 0: none, and the child reports its call total
  int atCall = 0;
  bool namedFromStart = false;
};

// `setup` runs in the child just before the run, after the seam is set.
ChildResult RunInterrupted(const Scenario& s, const Interruption& i,
                           const std::function<void()>& setup = {}) {
  return RunInChild(
      [&] {
        if (chdir(s.dir.path.c_str()) != 0) _exit(126);
        ResetOsFaults();
        if (i.signal == 0 && !setup) SetRunEndHook(ReportCallTotal);
        if (i.signal != 0) SignalAtCall(i.atCall, i.signal);
        if (i.namedFromStart) {
          faultOpenAt = Os().openat;
          Os().openat = OpenWithoutTmpfile;
        }
        if (setup) setup();
        InstallFloatingPointTraps();
        InitConsole();
        Fill();
      },
      kAnswers, 20);
}

struct Completed {
  std::map<std::string, std::string> files;
  std::string out;
  int calls = 0;
};

Completed CompletedRun(bool oldLam, bool namedFromStart) {
  Scenario s(oldLam);
  const ChildResult r = RunInterrupted(s, {0, 0, namedFromStart});
  EXPECT_EQ(r.exitStatus, 0);
  Completed c;
  c.files = s.Files();
  c.out = r.out;
  c.calls = std::stoi(r.err);
  return c;
}

bool IsHelperName(const std::string& name) { return name.rfind(".target.lam.fill-", 0) == 0; }

bool HasHelperFile(const Scenario& s) {
  for (const auto& [name, bytes] : s.Files()) {
    if (IsHelperName(name)) return true;
  }
  return false;
}

struct SweepCase {
  const char* what;
  int signal;
  bool oldLam;
  bool namedFromStart;
  bool everyCall;  // else every call of the last 40 (the writing phase and
                   // the ending) and every 10th before them
};

// Between any two system calls of a run (and before the first), a signal
// ends it. The target LAM file is then old or complete (or, when it did not
// exist, absent or the empty record file its opening made), every other file
// is as it was, and no helper file is left, but for one that a SIGKILL can
// leave behind between naming the new file and renaming it.
TEST(InterruptedRun, EndedBeforeEverySystemCall) {
  const SweepCase cases[] = {
      {"SIGKILL", SIGKILL, true, false, true},
      {"SIGKILL, target LAM missing", SIGKILL, false, false, true},
      {"SIGKILL, file named from the start", SIGKILL, true, true, true},
      {"SIGINT, file named from the start", SIGINT, true, true, false},
      {"SIGTERM", SIGTERM, true, false, false},
      {"SIGHUP, file named from the start", SIGHUP, true, true, false},
      {"SIGXCPU, file named from the start", SIGXCPU, true, true, false},
      // Signals of a fault, sent from outside, find every name held as well.
      {"SIGILL", SIGILL, true, false, false},
      {"SIGSYS, file named from the start", SIGSYS, true, true, false},
  };
  const rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);  // no core file in the test's folder
  for (const SweepCase& c : cases) {
    const Completed done = CompletedRun(c.oldLam, c.namedFromStart);
    const std::string complete = done.files.at("target.lam");
    ASSERT_GT(complete.size(), 2048u);
    std::set<std::string> seenStates;
    for (int n = 1; n <= done.calls; ++n) {
      if (!c.everyCall && n <= done.calls - 40 && n % 10 != 0) continue;
      Scenario s(c.oldLam);
      const auto before = s.Files();
      const ChildResult r = RunInterrupted(s, {c.signal, n, c.namedFromStart});
      const std::string what = std::string(c.what) + " before call " + std::to_string(n);
      EXPECT_EQ(r.exitStatus, 128 + c.signal) << what << "\nerr: " << r.err;

      std::map<std::string, std::string> after = s.Files();
      std::string helpers;
      for (auto it = after.begin(); it != after.end();) {
        if (IsHelperName(it->first)) {
          helpers += it->first + " ";
          it = after.erase(it);
        } else {
          ++it;
        }
      }
      if (c.signal != SIGKILL) {
        EXPECT_EQ(helpers, "") << what;
      }
      const auto lam = after.find("target.lam");
      std::string state = lam == after.end() ? "absent" : lam->second;
      if (state == complete) state = "complete";
      if (c.oldLam) {
        EXPECT_TRUE(state == kOldLam || state == "complete") << what << ": " << state.size() << " bytes";
      } else {
        EXPECT_TRUE(state == "absent" || state == "K\x82" || state == "complete")
            << what << ": " << state.size() << " bytes";
      }
      seenStates.insert(state);
      after.erase("target.lam");
      std::map<std::string, std::string> others = before;
      others.erase("target.lam");
      EXPECT_EQ(after, others) << what;

      // A helper file left by a kill does not confuse the next run, which
      // removes it.
      if (!helpers.empty()) {
        const ChildResult again = RunInterrupted(s, {0, 0, c.namedFromStart});
        EXPECT_EQ(again.exitStatus, 0) << what;
        EXPECT_EQ(again.out, done.out) << what;
        EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), complete) << what;
        EXPECT_FALSE(HasHelperFile(s)) << what;
      }
    }
    EXPECT_TRUE(seenStates.count("complete")) << c.what;
  }
}

void EndOwnWay(int) {
  RemovePendingReplacement();
  _exit(130);
}

// On a file system without unnamed files, every signal whose default action
// ends the process, sent while the named new file exists, removes it and then
// ends the process by that very signal; the target keeps its old content. A
// signal the user set to be ignored stays ignored, and the run completes.
TEST(InterruptedRun, EveryEndingSignalRemovesTheNamedFile) {
  const rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);  // no core file in the test's folder
  const Completed done = CompletedRun(true, true);
  // A moment at which the named file exists: a kill there leaves it behind.
  int during = 0;
  for (int n = done.calls - 5; n > 0 && during == 0; n -= 5) {
    Scenario probe;
    RunInterrupted(probe, {SIGKILL, n, true});
    // The new file under its hidden name, not the old one after the exchange.
    if (HasHelperFile(probe) && ReadFileBytes(probe.dir.File("target.lam")) == kOldLam) during = n;
  }
  ASSERT_GT(during, 0);
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE,   SIGALRM,  SIGUSR1, SIGUSR2,
                         SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL,   SIGPWR,   SIGSYS,  SIGTRAP,
                         SIGABRT, SIGBUS,  SIGILL,    SIGSEGV, SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  for (const int signal : signals) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps these two for its own reports: the program leaves
    // a handler it did not set alone.
    if (signal == SIGSEGV || signal == SIGBUS) continue;
#endif
    Scenario s;
    const ChildResult r = RunInterrupted(s, {signal, during, true});
    const std::string what = std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    EXPECT_EQ(r.exitStatus, 128 + signal) << what << "\nerr: " << r.err;
    EXPECT_FALSE(HasHelperFile(s)) << what;
    EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), kOldLam) << what;
  }

  Scenario ignored;
  const ChildResult r = RunInterrupted(ignored, {SIGUSR1, during, true}, [] { ::signal(SIGUSR1, SIG_IGN); });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ignored.Files(), done.files);

  // A handler the program set itself stays, and removes the name through
  // RemovePendingReplacement (as meshkit's Ctrl-C does).
  Scenario own;
  const ChildResult o = RunInterrupted(own, {SIGINT, during, true}, [] { ::signal(SIGINT, EndOwnWay); });
  EXPECT_EQ(o.exitStatus, 130) << o.err;
  EXPECT_FALSE(HasHelperFile(own));
  EXPECT_EQ(ReadFileBytes(own.dir.File("target.lam")), kOldLam);
}

// Reads from `fd` until `text` has arrived, or the deadline passes.
bool AwaitText(int fd, const std::string& text, std::string& seen, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[4096];
  while (seen.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// A person at a terminal presses Ctrl-C while "Press any key" is on the
// screen: the results already shown are in the file.
TEST(InterruptedRun, CtrlCAtThePromptKeepsTheResults) {
  const Completed done = CompletedRun(true, false);
  Scenario s;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios mode;
  tcgetattr(slave, &mode);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  mode.c_lflag |= ICANON | ISIG;
  tcsetattr(slave, TCSANOW, &mode);
  const pid_t pid = StartProgramAtTerminal(master, slave, s.dir.path, true);
  close(slave);
  const std::string typed = "proto\ntarget\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string seen;
  const bool prompted = AwaitText(master, "Press any key", seen, 20);
  EXPECT_TRUE(prompted) << seen;
  const char interrupt = static_cast<char>(mode.c_cc[VINTR]);
  EXPECT_EQ(write(master, &interrupt, 1), 1);
  const int status = WaitForChild(pid, Deadline(kChildSeconds));
  close(master);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_EQ(s.Files(), done.files);
}

struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat info = {};
  EXPECT_EQ(follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The replaced file keeps its permission bits and owner; a link is written
// where it points and stays a link; a second hard link keeps the old content.
TEST(InterruptedRun, ReplacementKeepsWhatTheFileWas) {
  const Completed done = CompletedRun(true, false);
  const std::string complete = done.files.at("target.lam");

  Scenario bits;
  ASSERT_EQ(chmod(bits.dir.File("target.lam").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(bits.dir.File("target.lam").c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(RunInterrupted(bits, {}).exitStatus, 0);
  const struct stat info = StatOf(bits.dir.File("target.lam"));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(ReadFileBytes(bits.dir.File("target.lam")), complete);

  // Every permission bit, set-group-ID and sticky included, and a group that
  // is not the user's own while the owner is the user.
  for (const mode_t mode : {02640u, 01644u, 06750u}) {
    Scenario special;
    const std::string path = special.dir.File("target.lam");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const gid_t group = getegid() == 65534 ? 0 : 65534;
    if (root) {
      ASSERT_EQ(chown(path.c_str(), geteuid(), group), 0);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);  // a change of owner clears set-ID bits
    }
    EXPECT_EQ(RunInterrupted(special, {}).exitStatus, 0);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    if (root) {
      EXPECT_EQ(after.st_uid, geteuid());
      EXPECT_EQ(after.st_gid, group);
    }
    EXPECT_EQ(ReadFileBytes(path), complete);
  }

  Scenario linked;
  ASSERT_EQ(mkdir(linked.dir.File("store").c_str(), 0755), 0);
  ASSERT_EQ(rename(linked.dir.File("target.lam").c_str(), linked.dir.File("store/zones").c_str()), 0);
  ASSERT_EQ(symlink("store/zones", linked.dir.File("target.lam").c_str()), 0);
  EXPECT_EQ(RunInterrupted(linked, {}).exitStatus, 0);
  EXPECT_TRUE(S_ISLNK(StatOf(linked.dir.File("target.lam"), false).st_mode));
  EXPECT_EQ(ReadFileBytes(linked.dir.File("store/zones")), complete);
  EXPECT_EQ(std::filesystem::directory_iterator(linked.dir.File("store"))->path().filename(), "zones");

  Scenario hard;
  ASSERT_EQ(link(hard.dir.File("target.lam").c_str(), hard.dir.File("second.lam").c_str()), 0);
  EXPECT_EQ(RunInterrupted(hard, {}).exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(hard.dir.File("target.lam")), complete);
  EXPECT_EQ(ReadFileBytes(hard.dir.File("second.lam")), kOldLam);
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

// An access control list as the system stores it: a version, then entries of
// tag, permissions and id, sorted by tag.
std::string AclBytes(uint32_t otherUser) {
  std::string acl;
  auto put = [&acl](uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);                                              // version
  const uint32_t entries[][3] = {{0x01, 6, 0xFFFFFFFF},   // owner rw
                                 {0x02, 6, otherUser},    // a named user rw
                                 {0x04, 4, 0xFFFFFFFF},   // group r
                                 {0x10, 6, 0xFFFFFFFF},   // mask rw
                                 {0x20, 0, 0xFFFFFFFF}};  // others nothing
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return acl;
}

// The replaced file keeps its extended attributes, its access control list
// among them; on a file system without them the run is the same.
TEST(InterruptedRun, ReplacementKeepsExtendedAttributes) {
  const Completed done = CompletedRun(true, false);
  Scenario s;
  const std::string path = s.dir.File("target.lam");
  const std::string acl = AclBytes(65534);
  if (setxattr(path.c_str(), "user.fill.note", "kept", 4, 0) != 0 ||
      setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system takes no extended attributes";
  }
  const ino_t before = StatOf(path).st_ino;
  EXPECT_EQ(RunInterrupted(s, {}).exitStatus, 0);
  EXPECT_NE(StatOf(path).st_ino, before) << "replaced, not written in place";
  EXPECT_EQ(ReadFileBytes(path), done.files.at("target.lam"));
  EXPECT_EQ(Attribute(path, "user.fill.note"), "kept");
  EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
  EXPECT_EQ(StatOf(path).st_mode & 0777, 0660u) << "group bits show the mask";

  // Without extended attributes (the system says so), nothing is missed.
  Scenario none;
  const ChildResult r = RunInterrupted(none, {}, [] { InjectOsFault(OsCall::Flistxattr, 0, ENOTSUP); });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(none.Files(), done.files);
}

// A descriptor limit that leaves no descriptor for the new file: the old
// file's own is given up for it, and the replacement stays whole.
TEST(InterruptedRun, DescriptorLimitKeepsTheReplacement) {
  const Completed done = CompletedRun(true, false);
  for (const bool namedFromStart : {false, true}) {
    Scenario s;
    const ino_t before = StatOf(s.dir.File("target.lam")).st_ino;
    const ChildResult r = RunInterrupted(s, {0, 0, namedFromStart}, [] {
      // Only the console, the five units and the target's folder, held open
      // from its opening: nothing else is open.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      const rlimit limit = {9, 9};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    });
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, done.out);
    EXPECT_EQ(s.Files(), done.files);
    EXPECT_NE(StatOf(s.dir.File("target.lam")).st_ino, before) << "replaced, not written in place";
  }
}

// A new file cannot be made for a moment because the system's file table is
// full (ENFILE), as for the process's own limit: the target's descriptor is
// given up for it, and the replacement stays whole.
// The table is full until a descriptor is given back after a creation failed.
int (*plainOpenAt)(int, const char*, int, mode_t) = nullptr;
int (*plainClose)(int) = nullptr;
bool tableFull = true;
bool creationFailed = false;
int OpenAtWithTableFull(int folder, const char* path, int flags, mode_t mode) {
  const bool creates = (flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL) != 0;
  if (creates && tableFull) {
    creationFailed = true;
    errno = ENFILE;
    return -1;
  }
  return plainOpenAt(folder, path, flags, mode);
}
int CloseGivingBack(int fd) {
  if (creationFailed) tableFull = false;
  return plainClose(fd);
}

TEST(InterruptedRun, FullFileTableKeepsTheReplacement) {
  const Completed done = CompletedRun(true, false);
  Scenario s;
  const ino_t before = StatOf(s.dir.File("target.lam")).st_ino;
  const ChildResult r = RunInterrupted(s, {0, 0, false}, [] {
    plainOpenAt = Os().openat;
    Os().openat = OpenAtWithTableFull;
    plainClose = Os().close;
    Os().close = CloseGivingBack;
  });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, done.out);
  EXPECT_EQ(s.Files(), done.files);
  EXPECT_NE(StatOf(s.dir.File("target.lam")).st_ino, before) << "replaced, not written in place";
}

// A target that did not exist is made as a plain creation makes a file: 0666
// less the umask, not the private bits of a file being written.
TEST(InterruptedRun, NewTargetTakesTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{027}}) {
    Scenario s(false);
    const ChildResult r = RunInterrupted(s, {0, 0, false}, [mask] { umask(mask); });
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(StatOf(s.dir.File("target.lam")).st_mode & 07777, 0666u & ~mask) << "umask " << mask;
  }
}

// A FIFO or a device as the target is written as a shell redirection writes
// it, whole and from the start, and stays what it is: never replaced by a
// regular file.
TEST(InterruptedRun, FifoAndDeviceTargetsAreWrittenAsAStream) {
  const Completed done = CompletedRun(true, false);
  {
    Scenario s;
    unlink(s.dir.File("target.lam").c_str());
    ASSERT_EQ(mkfifo(s.dir.File("target.lam").c_str(), 0644), 0);
    // The reader is a process of its own: a thread of this one would be copied
    // into the run's child mid-call (and can hold the sanitizer's locks there).
    const std::string received = s.dir.File("received");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The reader comes late, after the run has written everything it would
    // have written at once: the run must wait for it, as a redirection waits,
    // not leave its content in a pipe nobody reads. A reader that never gets a
    // writer gives up, so that a fault fails the test instead of hanging it.
    const std::string fifo = s.dir.File("target.lam");
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>("sleep 0.3; exec timeout 20 cat \"$0\""),
                          const_cast<char*>(fifo.c_str()), nullptr};
    pid_t reader = 0;
    ASSERT_EQ(posix_spawnp(&reader, "sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const ChildResult r = RunInterrupted(s, {0, 0, false}, [] {});
    // A run that never wrote would leave cat waiting: a writer that comes and
    // goes lets it end.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, done.out);
    EXPECT_EQ(ReadFileBytes(received), done.files.at("target.lam"));
    unlink(received.c_str());
    EXPECT_TRUE(S_ISFIFO(StatOf(s.dir.File("target.lam")).st_mode));
  }
  {
    Scenario s;
    unlink(s.dir.File("target.lam").c_str());
    ASSERT_EQ(symlink("/dev/null", s.dir.File("target.lam").c_str()), 0);
    const ChildResult r = RunInterrupted(s, {0, 0, false}, [] {});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, done.out);
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
  }
}

// Hidden names another user made beforehand, as many as a run could once
// try: the new file's name is not guessable, so the replacement stays whole,
// and the other user's files are left as they are.
TEST(InterruptedRun, NamesTakenBeforehandDoNotStopTheReplacement) {
  const Completed done = CompletedRun(true, true);
  Scenario s;
  const ino_t before = StatOf(s.dir.File("target.lam")).st_ino;
  const ChildResult r = RunInterrupted(s, {0, 0, true}, [&] {
    for (int n = 0; n < 100; ++n) {
      const std::string name =
          s.dir.File(".target.lam.fill-" + std::to_string(getpid()) + "-" + std::to_string(n));
      WriteFileBytes(name, "taken");
      if (chown(name.c_str(), 65534, 65534) != 0) _exit(125);
    }
  });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, done.out);
  EXPECT_NE(StatOf(s.dir.File("target.lam")).st_ino, before) << "replaced, not written in place";
  EXPECT_EQ(ReadFileBytes(s.dir.File("target.lam")), done.files.at("target.lam"));
  int taken = 0;
  for (const auto& [name, bytes] : s.Files()) taken += IsHelperName(name) && bytes == "taken" ? 1 : 0;
  EXPECT_EQ(taken, 100);
}

// A target mounted on its own name (a bind mount), which no rename can
// replace: its complete new content is copied over it, checked against the
// limit and its room reserved first, and the run ends normally.
TEST(InterruptedRun, BindMountedTargetIsWrittenOver) {
  const Completed done = CompletedRun(true, false);
  Scenario s;
  WriteFileBytes(s.dir.File("mounted.lam"), kOldLam);
  const std::string from = s.dir.File("mounted.lam"), onto = s.dir.File("target.lam");
  const ChildResult r = RunInterrupted(s, {0, 0, false}, [&] {
    // In a mount namespace of the child's own, gone with it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      _exit(77);
    }
  });
  if (r.exitStatus == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, done.out);
  EXPECT_EQ(ReadFileBytes(from), done.files.at("target.lam")) << "written over, through the mount";
  EXPECT_EQ(ReadFileBytes(onto), kOldLam) << "the name under the mount was never touched";
  for (const auto& [name, bytes] : s.Files()) EXPECT_FALSE(IsHelperName(name)) << name;
}

// Where the folder takes no new file, the file is written in place, as the
// program always did: the run still completes.
TEST(InterruptedRun, FolderWithoutRoomForANewFileWritesInPlace) {
  const Completed done = CompletedRun(true, false);
  Scenario s;
  const ChildResult r = RunInChild(
      [&] {
        if (chdir(s.dir.path.c_str()) != 0) _exit(126);
        ResetOsFaults();
        faultOpenAt = Os().openat;
        Os().openat = [](int folder, const char* path, int flags, mode_t mode) {
          if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL) != 0) {
            errno = EACCES;
            return -1;
          }
          return faultOpenAt(folder, path, flags, mode);
        };
        InstallFloatingPointTraps();
        InitConsole();
        Fill();
      },
      kAnswers, 20);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, done.out);
  EXPECT_EQ(s.Files(), done.files);
}

// A putting in place that keeps failing is reported by the closing, after
// the stop line, and the file keeps its old content.
TEST(InterruptedRun, PuttingInPlaceThatFailsIsReportedAtTheClosing) {
  const Completed done = CompletedRun(true, false);
  struct Case {
    OsCall call;
    int error;
    const char* report;
  };
  const Case cases[] = {
      {OsCall::Fsync, EIO,
       "\r\nrun-time error F6423: CLOSE(target.lam)\r\n- the file could not be written\r\n"},
      {OsCall::Fsync, ENOSPC,
       "\r\nrun-time error F6422: CLOSE(target.lam)\r\n- no space left on the device\r\n"},
      {OsCall::Rename, EACCES,
       "\r\nrun-time error F6421: CLOSE(target.lam)\r\n- writing to the file was refused\r\n"},
      {OsCall::Link, EIO,
       "\r\nrun-time error F6423: CLOSE(target.lam)\r\n- the file could not be written\r\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    const auto before = s.Files();
    const ChildResult r = RunInChild(
        [&] {
          if (chdir(s.dir.path.c_str()) != 0) _exit(126);
          ResetOsFaults();
          InjectOsFault(c.call, 0, c.error);
          InstallFloatingPointTraps();
          InitConsole();
          Fill();
        },
        kAnswers, 20);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, done.out);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(s.Files(), before) << "old content kept, no helper file left";
  }
}

// A full disk or a file-size limit (its signal ignored) while the target is
// written: one report, for the write that failed, none for the closing, and
// standard output ends its last line; the target keeps its old content.
TEST(InterruptedRun, FailedWriteIsReportedOnce) {
  const Completed done = CompletedRun(true, false);
  const struct {
    const char* what;
    std::function<void()> setup;
    const char* report;
  } cases[] = {
      {"disk full", [] { InjectOsFault(OsCall::Write, 0, ENOSPC, kAnyFile); },
       "\r\nrun-time error F6422: WRITE(target.lam)\r\n- no space left on the device\r\n"},
      {"file-size limit",
       [] {
         if (!LimitFileSize(1000)) _exit(125);
       },
       "\r\nrun-time error F6423: WRITE(target.lam)\r\n- the file could not be written: it would pass the "
       "file-size limit\r\n"},
  };
  for (const auto& c : cases) {
    for (const bool inPlace : {false, true}) {
      Scenario s;
      const auto before = s.Files();
      const ChildResult r = RunInterrupted(s, {}, [&] {
        if (inPlace) InjectOsFault(OsCall::RealPath, 0, EACCES);
        c.setup();
      });
      const std::string what = std::string(c.what) + (inPlace ? ", in place" : ", beside");
      EXPECT_EQ(r.exitStatus, 1) << what;
      EXPECT_EQ(r.err, c.report) << what;
      EXPECT_TRUE(r.out.ends_with("\r\n")) << what << ": " << r.out;
      EXPECT_EQ(done.out.substr(0, r.out.size()), r.out) << what;
      EXPECT_EQ(s.Files(), before) << what;
    }
  }
}

// The operating system cuts a name at a NUL byte; such a name is refused
// like any other opening that fails, and no file is touched.
TEST(InterruptedRun, NameWithANulByteIsRefused) {
  for (const std::string& answers :
       {std::string("p\0q\ntarget\n\n", 12), std::string("proto\nta\0get\n\n", 15)}) {
    Scenario s;
    const auto before = s.Files();
    const ChildResult r = RunProgram({FILL_BINARY}, s.dir.path, answers);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.out.find("Errors \r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s.Files(), before);
  }
}

}  // namespace
