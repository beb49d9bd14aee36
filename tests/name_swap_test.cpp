// The file replaced is the file opened. A user who owns target.lam in a sticky
// world-writable folder swaps it for a symbolic link to a private file of
// someone else's while the run goes on: at the moment it is opened, or just
// before the new content is put in place. The run must end with its numbered
// report and touch nothing: the private file keeps its bytes, owner and mode,
// the link stays, and no new file is left in the folder. Run as root and as an
// ordinary user, whose own private file is the one at stake.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/fp_traps.h"
#include "base/os_calls.h"
#include "driver/fill.h"
#include "support/child_run.h"
#include "support/mesh_fixture.h"
#include "textio/console_output.h"

namespace {

constexpr uid_t kNobody = 65534;
const std::string kSecret = "private bytes";
const std::string kOldLam = "old zones of an earlier run";

struct Scenario {
  TempDir dir;
  std::string shared;  // the sticky world-writable folder of the run
  std::string secret;  // the private file the link points to
  explicit Scenario(uid_t user) {
    shared = dir.File("shared");
    std::filesystem::create_directory(shared);
    chmod(dir.path.c_str(), 0755);
    chmod(shared.c_str(), 01777);
    MeshFixture prototype = BoxMeshFixture(2, 1, 1, 0, 2, 0, 1, 0, 1);
    prototype.zones = {0, 4};
    WriteFileBytes(shared + "/a.txt", kTwoBoxes);
    WriteMeshFixture(shared, "proto", prototype);
    WriteFileBytes(shared + "/target.xyz", XyzBytes(BoxMeshFixture(40, 1, 1, 0, 4, 0, 1, 0, 1)));
    WriteFileBytes(shared + "/target.lam", kOldLam);
    for (const auto& entry : std::filesystem::directory_iterator(shared)) {
      EXPECT_EQ(chown(entry.path().c_str(), user, user), 0);
    }
    const std::string vault = dir.File("vault");
    std::filesystem::create_directory(vault);
    secret = vault + "/secret";
    WriteFileBytes(secret, kSecret);
    EXPECT_EQ(chown(vault.c_str(), user, user), 0);
    EXPECT_EQ(chown(secret.c_str(), user, user), 0);
    chmod(vault.c_str(), 0700);
    chmod(secret.c_str(), 0600);
  }
};

// The swap, as the owner of target.lam would do it from outside.
std::string swapTo;
void SwapTargetForALink() {
  unlink("target.lam");
  if (symlink(swapTo.c_str(), "target.lam") != 0) _exit(124);
}

int (*realOpen)(const char*, int, mode_t) = nullptr;
int SwapAfterTheOpening(const char* path, int flags, mode_t mode) {
  const int fd = realOpen(path, flags, mode);
  if (fd >= 0 && std::string(path) == "target.lam") SwapTargetForALink();
  return fd;
}

int (*realRename)(int, const char*, int, const char*, unsigned) = nullptr;
int SwapBeforeTheRename(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  SwapTargetForALink();
  return realRename(fromFolder, from, toFolder, to, flags);
}

TEST(NameSwap, AFileSwappedForALinkIsNeverReplaced) {
  for (const uid_t user : {uid_t{0}, kNobody}) {
    for (const bool atTheOpening : {true, false}) {
      const std::string what = std::string(user == 0 ? "root" : "an ordinary user") +
                               (atTheOpening ? ", swapped at the opening" : ", swapped before the rename");
      Scenario s(user);
      struct stat before = {};
      ASSERT_EQ(stat(s.secret.c_str(), &before), 0);
      const ChildResult r = RunInChild(
          [&] {
            if (chdir(s.shared.c_str()) != 0) _exit(126);
            if (user != 0 && (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
              _exit(125);
            swapTo = s.secret;
            if (atTheOpening) {
              realOpen = Os().open;
              Os().open = SwapAfterTheOpening;
            } else {
              realRename = Os().renameat;
              Os().renameat = SwapBeforeTheRename;
            }
            InstallFloatingPointTraps();
            InitConsole();
            Fill();
          },
          "proto\ntarget\n\n");
      EXPECT_EQ(r.exitStatus, 1) << what << "\nout: " << r.out;
      EXPECT_EQ(r.err.substr(0, 25), std::string("\r\nrun-time error F6425: ") + (atTheOpening ? "W" : "C"))
          << what << "\nerr: " << r.err;
      struct stat after = {};
      ASSERT_EQ(stat(s.secret.c_str(), &after), 0);
      EXPECT_EQ(ReadFileBytes(s.secret), kSecret) << what;
      EXPECT_EQ(after.st_ino, before.st_ino) << what;
      EXPECT_EQ(after.st_uid, before.st_uid) << what;
      EXPECT_EQ(after.st_mode, before.st_mode) << what;
      struct stat link = {};
      ASSERT_EQ(lstat((s.shared + "/target.lam").c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode)) << what << ": the link is left as the swap made it";
      for (const auto& entry : std::filesystem::directory_iterator(s.shared)) {
        EXPECT_NE(entry.path().filename().string().substr(0, 12), ".target.lam.") << what;
      }
    }
  }
}

}  // namespace
