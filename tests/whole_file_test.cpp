// The one policy every writer of the program keeps (base/whole_file.h): what a
// replaced file keeps, what is never written, files put in place together,
// the file-size limit, a name swapped for a link, and the leftovers of runs
// killed at the wrong moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "base/file_replacement.h"
#include "base/os_calls.h"
#include "base/whole_file.h"
#include "support/child_run.h"
#include "support/os_fault.h"

namespace {

struct stat StatOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Write(const std::string& name, const std::string& bytes) { return WriteWholeFile(name, bytes); }

TEST(WholeFile, ReplacedFileKeepsWhatItWas) {
  TempDir dir;
  const std::string file = dir.File("kept");
  WriteFileBytes(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
  const ino_t before = StatOf(file).st_ino;
  EXPECT_EQ(Write(file, "new content"), "");
  EXPECT_EQ(ReadFileBytes(file), "new content");
  EXPECT_NE(StatOf(file).st_ino, before) << "replaced, not written in place";
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);
  char value[16] = {};
  EXPECT_EQ(getxattr(file.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_EQ(std::string(value), "kept");

  // A link is written through and stays the link it was.
  const std::string elsewhere = dir.File("elsewhere");
  WriteFileBytes(elsewhere, "old");
  ASSERT_EQ(symlink("elsewhere", dir.File("link").c_str()), 0);
  EXPECT_EQ(Write(dir.File("link"), "through the link"), "");
  EXPECT_TRUE(S_ISLNK(StatOf(dir.File("link")).st_mode));
  EXPECT_EQ(ReadFileBytes(elsewhere), "through the link");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"kept", "elsewhere", "link"}));
}

// A new file gets what a plain creation gives: 0666 less the umask.
TEST(WholeFile, NewFileTakesTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    TempDir dir;
    const mode_t previous = umask(mask);
    const std::string reason = Write(dir.File("new"), "bytes");
    umask(previous);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(StatOf(dir.File("new")).st_mode & 07777, 0666u & ~mask) << "umask " << mask;
  }
}

// Nothing is made where a name exists already: a link that leads nowhere is
// not followed to make a file where it points.
TEST(WholeFile, DanglingLinkIsRefused) {
  TempDir dir;
  ASSERT_EQ(symlink(dir.File("planted").c_str(), dir.File("out").c_str()), 0);
  EXPECT_EQ(Write(dir.File("out"), "bytes"), dir.File("out") + ": File exists");
  EXPECT_FALSE(FileExists(dir.File("planted")));
}

// A FIFO or a device is written as a shell redirection writes it.
TEST(WholeFile, FifoAndDeviceAreWrittenAsAStream) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFileBytes(fifo); });
  EXPECT_EQ(Write(fifo, "through the pipe"), "");
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  EXPECT_EQ(Write("/dev/null", "nothing"), "");
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

// A file the user may not write is not replaced, though the folder would
// take a new file (run as an ordinary user: root may write anything).
TEST(WholeFile, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string file = dir.File("read-only");
  WriteFileBytes(file, "old");
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const ChildResult r = RunInChild([&] {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(125);
    const std::string reason = Write(file, "new");
    if (write(1, reason.data(), reason.size()) < 0) _exit(124);
  });
  EXPECT_EQ(r.out, file + ": Permission denied");
  EXPECT_EQ(ReadFileBytes(file), "old");
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0444u);
}

// The file-size limit is a failure with the old content whole, beside and in
// place alike.
TEST(WholeFile, FileSizeLimitLeavesTheOldContent) {
  for (const bool inPlace : {false, true}) {
    TempDir dir;
    const std::string file = dir.File("limited");
    WriteFileBytes(file, "old");
    const ChildResult r = RunInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {1000, 1000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      if (inPlace) InjectOsFault(OsCall::OpenAt, 0, EACCES);
      const std::string reason = Write(file, std::string(5000, 'x'));
      if (write(1, reason.data(), reason.size()) < 0) _exit(124);
    });
    EXPECT_EQ(r.out, file + ": File too large") << (inPlace ? "in place" : "beside");
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"limited"});
  }
}

// Files written together are put in place together: where the second cannot
// be, the first gets its old content back, a link stays the link it was, and
// no other file is left.
TEST(WholeFile, FilesWrittenTogetherArePutInPlaceAllOrNone) {
  for (const bool link : {false, true}) {
    TempDir dir;
    if (link) {
      WriteFileBytes(dir.File("elsewhere"), "old xyz");
      ASSERT_EQ(symlink("elsewhere", dir.File("m.xyz").c_str()), 0);
    } else {
      WriteFileBytes(dir.File("m.xyz"), "old xyz");
    }
    WriteFileBytes(dir.File("m.lam"), "old lam");
    const auto before = Names(dir.path);
    const FileContent files[] = {{dir.File("m.xyz"), "new xyz", -1}, {dir.File("m.lam"), "new lam", -1}};
    WriteOutcome outcome;
    {
      OsFaultGuard guard;
      InjectOsFault(OsCall::Rename, 2, EIO);
      outcome = WriteWholeFiles(files);
    }
    EXPECT_EQ(outcome.reason, dir.File("m.lam") + ": Input/output error");
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(ReadFileBytes(dir.File("m.xyz")), "old xyz");
    EXPECT_EQ(ReadFileBytes(dir.File("m.lam")), "old lam");
    EXPECT_EQ(S_ISLNK(StatOf(dir.File("m.xyz")).st_mode), link);
    EXPECT_EQ(Names(dir.path), before);
    // Without the fault both are in place.
    EXPECT_EQ(WriteWholeFiles(files).reason, "");
    EXPECT_EQ(ReadFileBytes(dir.File("m.xyz")) + ReadFileBytes(dir.File("m.lam")), "new xyznew lam");
  }
}

// A name swapped for a link while the file is written: the link and what it
// points to are left alone, and the writer says so.
std::string swapFolder;
int (*realRename)(int, const char*, int, const char*, unsigned) = nullptr;
int SwapThenRename(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  unlink((swapFolder + "/out").c_str());
  if (symlink((swapFolder + "/secret").c_str(), (swapFolder + "/out").c_str()) != 0) return -1;
  return realRename(fromFolder, from, toFolder, to, flags);
}

TEST(WholeFile, NameSwappedForALinkIsLeftAlone) {
  TempDir dir;
  WriteFileBytes(dir.File("out"), "old");
  WriteFileBytes(dir.File("secret"), "private");
  std::string reason;
  {
    OsFaultGuard guard;
    swapFolder = dir.path;
    realRename = RealOsCalls().renameat;
    Os().renameat = SwapThenRename;
    reason = Write(dir.File("out"), "new");
  }
  EXPECT_EQ(reason,
            dir.File("out") +
                ": the name no longer leads to the file that was opened (another file or a link was put "
                "in its place); nothing was replaced");
  EXPECT_TRUE(S_ISLNK(StatOf(dir.File("out")).st_mode));
  EXPECT_EQ(ReadFileBytes(dir.File("secret")), "private");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"out", "secret"}));
}

// What a kill -9 left beside a file, of this program's runs now gone, goes
// with the next replacement of that file; a live run's file stays.
TEST(WholeFile, LeftoversOfRunsNowGoneAreRemoved) {
  TempDir dir;
  WriteFileBytes(dir.File("t"), "old");
  pid_t gone = 0;
  for (pid_t pid = 4'000'000; pid > 1000 && gone == 0; --pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) gone = pid;
  }
  ASSERT_GT(gone, 0);
  const std::string left = ".t.fill-" + std::to_string(gone) + "-0123456789abcdef";
  const std::string live = ".t.fill-" + std::to_string(getppid()) + "-0123456789abcdef";
  const std::string other = ".t.fill-" + std::to_string(gone) + "-not-ours";
  for (const std::string& name : {left, live, other}) WriteFileBytes(dir.File(name), "partial");
  EXPECT_EQ(Write(dir.File("t"), "new"), "");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"t", live, other}));
}

}  // namespace
