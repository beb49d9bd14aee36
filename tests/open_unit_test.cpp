/*
 * Checks how a file is connected to a numbered unit: how name and form word are read, which names
 * and system errors are refused and with which number, and what a refusal leaves behind. The tests
 * go through OpenUnit, then look at the result by FindUnit, the unit table and the bytes on disk.
 * That table is shared by the whole process, so units stay connected until CloseAllUnits. System
 * refusals come from injected faults or from a replaced open call. Failures that end the run are
 * watched in a child process, by its exit status and error text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failure_numbers.h"
#include "recio/open_unit.h"
#include "recio/records.h"
#include "support/child_run.h"
#include "support/os_fault.h"

namespace {

// TearDown runs before the members are destroyed, so units are closed while the folder and the
// fault guard still exist. Without it a unit connected here would make the next test's opening of
// the same number fail.
class OpenUnitTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAllUnits(); }
  TempDir dir;
  OsFaultGuard faults;
};

// The last argument asks for the failure number to be returned; with false the same failure ends
// the process.
int OpenRecords(int16_t unit, const std::string& name) { return OpenUnit(unit, name, "UNFORMATTED", true); }

TEST_F(OpenUnitTest, NameLosesOuterBlanksOnlyAndStopsAt259Characters) {
  const std::string path = dir.File("my mesh.xyz");
  ASSERT_EQ(OpenRecords(9, "   " + path + "   "), 0);
  ASSERT_NE(FindUnit(9), nullptr);
  EXPECT_EQ(FindUnit(9)->fileName, path);
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(FileExists(dir.File("my")));

  // Whatever stands after the 259th character is not part of the name.
  const std::string cut = dir.File("cut.lam");
  // The blanks fill the name up to 259 characters, so "zzz" begins at the 260th: a path of 40
  // characters gets 219 blanks. The cut has to come before the trimming, or the blanks would be
  // inner ones and stay in the name. The folder's path must leave cut shorter than 259, since the
  // subtraction is unsigned.
  ASSERT_EQ(OpenRecords(10, cut + std::string(259 - cut.size(), ' ') + "zzz"), 0);
  EXPECT_EQ(FindUnit(10)->fileName, cut);
  EXPECT_TRUE(FileExists(cut));
}

TEST_F(OpenUnitTest, FormWords) {
  struct FormCase {
    const char* form;
    int result;
    // Compared only when result is 0; in the refused rows it is a filler.
    UnitKind kind;
  };
  // Case and trailing blanks do not count and an empty word means a text file, but a leading blank
  // makes the word unknown.
  const FormCase cases[] = {
      {"UNFORMATTED", 0, UnitKind::Segmented},
      {"unformatted", 0, UnitKind::Segmented},
      {"Unformatted    ", 0, UnitKind::Segmented},
      {"", 0, UnitKind::Text},
      {"formatted ", 0, UnitKind::Text},
      {"binary", kFailInvalidName, UnitKind::Text},
      {" unformatted", kFailInvalidName, UnitKind::Text},
  };
  int16_t unit = 20;
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string path = dir.File("f" + std::to_string(unit));
    ASSERT_EQ(OpenUnit(unit, path, c.form, true), c.result);
    if (c.result == 0) {
      EXPECT_EQ(FindUnit(unit)->kind, c.kind);
      EXPECT_EQ(FindUnit(unit)->markerPending, c.kind == UnitKind::Segmented);
    } else {
      EXPECT_EQ(FindUnit(unit), nullptr);
    }
    // Earlier rows stay connected, so each row needs a unit and a file of its own.
    ++unit;
  }
}

TEST_F(OpenUnitTest, MissingFileIsCreatedAndExistingOneLeftAlone) {
  const std::string missing = dir.File("new.lam");
  const std::string existing = dir.File("old.xyz");
  WriteFileBytes(existing, "not even a record file");
  ASSERT_EQ(OpenRecords(9, missing), 0);
  ASSERT_EQ(OpenRecords(15, existing), 0);
  // A created record file is whole from its opening: no records, end mark.
  EXPECT_EQ(ReadFileBytes(missing), "K\x82");
  EXPECT_FALSE(FindUnit(9)->writing);
  EXPECT_FALSE(FindUnit(15)->writing);
  EXPECT_EQ(FindUnit(15)->access, UnitAccess::ReadWrite);
  // Neither unit was written to, so closing must leave the bytes of both files as they were.
  CloseAllUnits();
  EXPECT_EQ(FindUnit(9), nullptr);
  EXPECT_EQ(FindUnit(15), nullptr);
  EXPECT_EQ(ReadFileBytes(missing), "K\x82");
  EXPECT_EQ(ReadFileBytes(existing), "not even a record file");
}

struct Refusal {
  std::string name;
  int number;
  bool leavesFile;
};

TEST_F(OpenUnitTest, OpeningsThisSystemRefuses) {
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteFileBytes(dir.File("plain"), "x");
  ASSERT_EQ(symlink(dir.File("nowhere/target").c_str(), dir.File("dangling.xyz").c_str()), 0);
  // The name of 256 characters is under the cut at 259, so it reaches the system whole and is
  // refused there as too long for one path component.
  const Refusal cases[] = {
      {dir.File("nowhere/m.xyz"), kFailNoSuchPath, false},
      {dir.File("plain/m.xyz"), kFailNoSuchPath, false},
      {dir.File("sub"), kFailAccessDenied, true},
      {dir.File("dangling.xyz"), kFailExists, false},  // nothing is created behind the link
      {std::string(256, 'n'), kFailInvalidName, false},
      {"     ", kFailInvalidName, false},
      {dir.File("CON.xyz"), kFailDevice, false},
      {dir.File("nul.lam"), kFailDevice, false},
      {dir.File("Aux.xyz"), kFailDevice, false},
      {dir.File("com4.lam"), kFailDevice, false},
      {dir.File("con"), kFailDevice, false},
      {dir.File("LPT1"), kFailDevice, false},
      {dir.File("user"), kFailDevice, false},
      {dir.File("err"), kFailDevice, false},
      {dir.File("Line"), kFailDevice, false},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenRecords(9, c.name), c.number);
    EXPECT_EQ(FindUnit(9), nullptr);
    // The long and the blank name are relative and lie outside the test's folder, so only absolute
    // names are looked up on disk.
    if (!c.name.empty() && c.name[0] == '/') {
      EXPECT_EQ(FileExists(c.name), c.leavesFile);
    }
  }
  // A device name is a device for a text file too; a directory refuses both kinds.
  EXPECT_EQ(OpenUnit(1, dir.File("con.txt"), "", true), kFailDevice);
  EXPECT_EQ(OpenUnit(1, dir.File("sub"), "", true), kFailAccessDenied);
}

// Counterpart of the refusals above: "user", "err", "Line" and "LPT1" are devices only without an
// extension, while "com4.lam" is one even with it and COM5 is none.
TEST_F(OpenUnitTest, DeviceLikeNamesThatAreOrdinaryFiles) {
  int16_t unit = 30;
  for (const char* name :
       {"user.xyz", "lpt1.xyz", "ERR.lam", "line.xyz", "COM5.xyz", "console.xyz", "nul.d/m.xyz"}) {
    SCOPED_TRACE(name);
    // Only the last part of a path is judged, so a folder called nul.d is allowed. It must be made
    // first, because an opening creates files but not folders.
    if (std::string(name).find('/') != std::string::npos) mkdir(dir.File("nul.d").c_str(), 0755);
    EXPECT_EQ(OpenRecords(unit, dir.File(name)), 0);
    EXPECT_TRUE(FileExists(dir.File(name)));
    ++unit;
  }
}

TEST_F(OpenUnitTest, SameFileOnAnotherUnit) {
  const std::string path = dir.File("proto.xyz");
  ASSERT_EQ(OpenRecords(9, path), 0);
  ASSERT_EQ(symlink(path.c_str(), dir.File("soft.xyz").c_str()), 0);
  ASSERT_EQ(link(path.c_str(), dir.File("hard.xyz").c_str()), 0);
  // The hard link has a path of its own that resolves to nothing else, so comparing names, even
  // resolved ones, would miss it; the files themselves must be compared.
  for (const std::string& name :
       {path, dir.path + "/./proto.xyz", "  " + path, dir.File("soft.xyz"), dir.File("hard.xyz")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenRecords(15, name), kFailAlreadyConnected);
    EXPECT_EQ(FindUnit(15), nullptr);
  }
  // A unit already connected is not connected a second time.
  EXPECT_EQ(OpenRecords(9, dir.File("other.xyz")), kFailAlreadyConnected);
  EXPECT_EQ(FindUnit(9)->fileName, path);
}

TEST_F(OpenUnitTest, TableOf61Units) {
  for (int16_t unit = 1; unit <= 61; ++unit) {
    ASSERT_EQ(OpenRecords(unit, dir.File("u" + std::to_string(unit))), 0) << unit;
  }
  // The full table is noticed only after the file has been created, which is why u62 exists
  // although no unit holds it.
  EXPECT_EQ(OpenRecords(62, dir.File("u62")), kFailUnitTableFull);
  EXPECT_EQ(FindUnit(62), nullptr);
  EXPECT_TRUE(FileExists(dir.File("u62"))) << "a file the opening created stays";
  // Entries are in the order of opening.
  for (int k = 0; k < 61; ++k) EXPECT_EQ(Units().entries[k]->unitNumber, k + 1);
  CloseAllUnits();
  for (const UnitConnection* entry : Units().entries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(ReadFileBytes(dir.File("u61")), "K\x82");
  // The closed units gave their places back, and u62 is now opened as an existing file.
  EXPECT_EQ(OpenRecords(62, dir.File("u62")), 0);
}

TEST_F(OpenUnitTest, ReasonsTheSystemGives) {
  struct ReasonCase {
    int error;
    int number;
  };
  const ReasonCase cases[] = {
      {EACCES, kFailAccessDenied}, {EPERM, kFailAccessDenied}, {EROFS, kFailAccessDenied},
      {EISDIR, kFailAccessDenied}, {EINVAL, kFailInvalidName}, {ENAMETOOLONG, kFailInvalidName},
      {EILSEQ, kFailInvalidName},  {ELOOP, kFailInvalidName},  {EEXIST, kFailExists},
      {ENOENT, kFailNoSuchPath},   {ENOTDIR, kFailNoSuchPath}, {EMFILE, kFailTooManyFiles},
      {ENFILE, kFailTooManyFiles}, {ENOMEM, kFailNoMemory},    {EIO, kFailOpenRefused},
      {ETXTBSY, kFailOpenRefused},
  };
  const std::string existing = dir.File("e.xyz");
  WriteFileBytes(existing, "K\x82");
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.error);
    // Every mode refused for an existing file; the creation refused for a missing one.
    InjectOsFault(OsCall::Open, 0, c.error);
    EXPECT_EQ(OpenRecords(9, existing), c.number);
    // Read-write, read-only and write-only are tried in turn whatever the error, even ENOENT. The
    // count is taken before the missing file adds its own call.
    EXPECT_EQ(OsCallCount(OsCall::Open), 3);
    const std::string missing = dir.File("m" + std::to_string(c.error));
    EXPECT_EQ(OpenRecords(9, missing), c.number);
    EXPECT_FALSE(FileExists(missing));
    EXPECT_EQ(FindUnit(9), nullptr);
    ResetOsFaults();
  }
  // Here the open itself succeeds and the query after it fails; the unit must still end up
  // unconnected.
  InjectOsFault(OsCall::Fstat, 1, EIO);
  EXPECT_EQ(OpenRecords(9, existing), kFailOpenRefused);
  EXPECT_EQ(FindUnit(9), nullptr);
}

// Works as a switch: above 0 the write-only attempt fails as well. It outlives a test, so whoever
// sets it must put it back to 0.
int refusedModes = 0;
int OpenWriteOnlyThenTooMany(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_WRONLY) {
    errno = EACCES;
    return -1;
  }
  if (refusedModes > 0) {
    errno = EMFILE;
    return -1;
  }
  // Goes to the real call directly, since Os().open is this very function while it is installed.
  return RealOsCalls().open(path, flags, mode);
}

TEST_F(OpenUnitTest, ReadWriteThenReadOnlyThenWriteOnly) {
  const std::string path = dir.File("e.xyz");
  WriteFileBytes(path, "K\x82");
  InjectOsFault(OsCall::Open, 1, EACCES);
  ASSERT_EQ(OpenRecords(9, path), 0);
  EXPECT_EQ(FindUnit(9)->access, UnitAccess::ReadOnly);
  ResetOsFaults();

  Os().open = OpenWriteOnlyThenTooMany;
  // w.lam does not exist, and creating it asks for more than write-only access, so the replacement
  // turns it away with EACCES.
  ASSERT_EQ(OpenRecords(10, dir.File("w.lam")), kFailAccessDenied) << "the creation is refused";
  ASSERT_EQ(OpenRecords(10, path), kFailAlreadyConnected);
  const std::string other = dir.File("o.lam");
  WriteFileBytes(other, "K\x82");
  ASSERT_EQ(OpenRecords(10, other), 0);
  EXPECT_EQ(FindUnit(10)->access, UnitAccess::WriteOnly);
  // The reason given for the last of the three attempts decides the number.
  refusedModes = 1;
  const std::string third = dir.File("t.lam");
  WriteFileBytes(third, "K\x82");
  EXPECT_EQ(OpenRecords(11, third), kFailTooManyFiles);
  refusedModes = 0;
}

TEST_F(OpenUnitTest, WriteOnlyUnitCannotBeRead) {
  const std::string path = dir.File("w.xyz");
  WriteFileBytes(path, "K\x82");
  const ChildResult r = RunInChild([&] {
    Os().open = OpenWriteOnlyThenTooMany;
    // Status 3 marks a failed setup, distinct from the 1 with which a run-time error ends the
    // process.
    if (OpenRecords(9, path) != 0) std::_Exit(3);
    BeginRecordRead(9);
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6500: READ(" + path +
                       ")\r\n- the operating system could not read the file\r\n");
}

TEST_F(OpenUnitTest, FailureEndsTheRunWhenNotHandedBack) {
  ASSERT_EQ(mkdir(dir.File("a.txt").c_str(), 0755), 0);
  const ChildResult r = RunInChild([&] {
    if (chdir(dir.path.c_str()) != 0) std::_Exit(3);
    OpenUnit(1, "  a.txt ", "", false);
    // Reached only if OpenUnit returns, so a status of 4 would show that the failure did not end
    // the run.
    std::_Exit(4);
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\r\nrun-time error F6414: OPEN(a.txt)\r\n- the name is a directory, not a file\r\n");

  const ChildResult blank = RunInChild([] { OpenUnit(1, "", "", false); });
  EXPECT_EQ(blank.exitStatus, 1);
  EXPECT_EQ(blank.err, "\r\nrun-time error F6412: OPEN()\r\n- the file name is blank\r\n");
}

}  // namespace
