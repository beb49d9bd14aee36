/*
 * Checks how a run ends, by letting forked children stop, fail or trap and comparing their exit
 * status and output bytes in the parent. The cases go from the text of a single report, through
 * the order of the ending's steps and the floating-point traps, to units whose closing succeeds or
 * fails. Faults, traps and registered steps are set up inside the child, so they end with it and
 * do not reach the next case. Where a child has to signal trouble of its own, it exits with a
 * status the test does not expect, such as 3 or 5.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>

#include "base/fp_traps.h"
#include "base/run_failure.h"
#include "recio/open_unit.h"
#include "recio/unit_table.h"
#include "support/child_run.h"
#include "support/os_fault.h"
#include "textio/console_output.h"
#include "textio/console_sink.h"

namespace {

// One call of RunTimeFailure and the exact bytes it must put on standard error. The Group and Math
// cases pass an empty file name and expect no parentheses; an empty message leaves a bare line end
// where the dashed line would be.
struct ReportCase {
  char letter;
  int number;
  FailedAction action;
  const char* file;
  const char* message;
  const char* expected;
};

TEST(RunTimeFailure, ReportBytesForEveryStatementKind) {
  const ReportCase cases[] = {
      {'F', 6414, FailedAction::Open, "a.txt", "access denied",
       "\r\nrun-time error F6414: OPEN(a.txt)\r\n- access denied\r\n"},
      {'F', 6501, FailedAction::Read, "mesh1.xyz", "end of file",
       "\r\nrun-time error F6501: READ(mesh1.xyz)\r\n- end of file\r\n"},
      {'F', 6422, FailedAction::Write, "CON", "", "\r\nrun-time error F6422: WRITE(CON)\r\n\r\n"},
      {'F', 6422, FailedAction::Close, "m.lam", "disk full",
       "\r\nrun-time error F6422: CLOSE(m.lam)\r\n- disk full\r\n"},
      {'F', 6511, FailedAction::Group, "", "no such name", "\r\nrun-time error F6511\r\n- no such name\r\n"},
      {'M', 6104, FailedAction::Math, "", "floating-point error: overflow",
       "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
  };
  for (const ReportCase& c : cases) {
    // RunTimeFailure ends the process, so each case needs its own child. Were it to return, the
    // child would exit 0 and the status check would fail.
    const ChildResult r =
        RunInChild([&] { RunTimeFailure(c.letter, c.number, c.action, c.file, c.message); });
    EXPECT_EQ(r.exitStatus, 1) << c.expected;
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "");
  }
}

TEST(StopRun, WritesTheStopLineAndExitsZero) {
  const ChildResult r = RunInChild([] { StopRun(); });
  // A body that merely returns also gives status 0, so it is the stop line below that shows
  // StopRun did its work.
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "Stop - Program terminated.\r\n");
  EXPECT_EQ(r.err, "");
}

// The ending runs the registered steps in its own order, whatever order they
// were registered in, and tells each whether the run stopped or failed.
TEST(RunEnding, RegisteredStepsRunInTheOrderOfTheEnding) {
  // Registered in the reverse of the expected order. Each step writes its expected place and then
  // s for stopped or f for failed, so the output shows both the order and the flag.
  const auto registerSteps = [] {
    AtRunEnd(EndingStep::DiscardReplacements, [](bool stopped) { WriteConsoleBytes(stopped ? "3s" : "3f"); });
    AtRunEnd(EndingStep::FlushConsole, [](bool stopped) { WriteConsoleBytes(stopped ? "2s" : "2f"); });
    AtRunEnd(EndingStep::CloseUnits, [](bool stopped) { WriteConsoleBytes(stopped ? "1s " : "1f "); });
  };
  const ChildResult failed = RunInChild([&] {
    registerSteps();
    RunTimeFailure('F', 6511, FailedAction::Group, "", "no such name");
  });
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.out, "1f 2f3f");
  // A second child starts from the parent's state, without the steps the first one registered.
  const ChildResult stopped = RunInChild([&] {
    registerSteps();
    StopRun();
  });
  EXPECT_EQ(stopped.exitStatus, 0);
  // The discarding after a stop finds nothing left to discard: it is told the run failed.
  EXPECT_EQ(stopped.out, "Stop - Program terminated.\r\n1s 2s3f");
}

struct TrapCase {
  const char* what;
  void (*compute)();
  const char* expected;
};

TEST(FloatingPointTraps, EachConditionEndsTheRunWithItsReport) {
  const TrapCase cases[] = {
      {"overflow",
       [] {
         // The volatile operands keep the compiler from working out the result beforehand or
         // dropping it, so the multiplication happens with the traps installed. 1e308 times 10 is
         // beyond the largest double, about 1.8e308.
         volatile double big = 1e308;
         volatile double product = big * 10.0;
         (void)product;
       },
       "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
      {"division by zero",
       [] {
         volatile double zero = 0.0;
         volatile double quotient = 1.0 / zero;
         (void)quotient;
       },
       "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
      {"NaN compared with <",
       [] {
         volatile double nan = std::numeric_limits<double>::quiet_NaN();
         // An ordered comparison such as < raises the invalid condition even for a quiet NaN,
         // whereas == does not; the next test relies on that difference.
         volatile bool less = nan < 1.0;
         (void)less;
       },
       "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = RunInChild([&] {
      InstallFloatingPointTraps();
      // Leaves a console line open when the trap strikes, so the expected output also shows that
      // the pending text is written and its line ended.
      WriteConsoleRecord(" volume=");
      c.compute();
      // Reached only if the computation did not trap; status 3 then fails the check for 1.
      std::_Exit(3);
    });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "volume=\r\n") << "the ending ends the console line";
  }
}

TEST(FloatingPointTraps, UnderflowAndQuietComparisonsGoOn) {
  const ChildResult r = RunInChild([] {
    InstallFloatingPointTraps();
    volatile double tiny = 1e-300;
    // The true product, 1e-600, is far below the smallest subnormal double, about 4.9e-324, so it
    // becomes 0 and the run must carry on.
    volatile double product = tiny * 1e-300;
    volatile double nan = std::numeric_limits<double>::quiet_NaN();
    volatile bool same = nan == nan;
    std::_Exit(product == 0.0 && !same ? 0 : 5);
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
}

// Two created units on a full disk: neither could get its marks at its
// opening, so both owe them, and the first one's finishing fails.
void OpenTwoWithFullDisk(const TempDir& dir) {
  InjectOsFault(OsCall::Write, 0, ENOSPC, kAnyFile);
  // Opening must succeed even though writes fail, or the failure would not be left for the
  // closing. Status 3 tells a failed opening apart from the expected status 1.
  if (OpenUnit(10, dir.File("first.lam"), "UNFORMATTED", true) != 0) std::_Exit(3);
  if (OpenUnit(16, dir.File("second.lam"), "UNFORMATTED", true) != 0) std::_Exit(3);
}

// The closing after the stop fails: the file is incomplete, so the run has
// failed after all and a script must see it.
TEST(RunEnding, FailureWhileClosingAfterTheStopEndsWithStatusOne) {
  TempDir dir;
  const ChildResult r = RunInChild([&] {
    OpenTwoWithFullDisk(dir);
    StopRun();
  });
  EXPECT_EQ(r.exitStatus, 1);
  // The stop line is already out when the closing fails, so it stays, and the report follows on
  // standard error.
  EXPECT_EQ(r.out, "Stop - Program terminated.\r\n");
  EXPECT_EQ(r.err, "\r\nrun-time error F6422: CLOSE(" + dir.File("first.lam") +
                       ")\r\n- no space left on the device\r\n");
  EXPECT_EQ(ReadFileBytes(dir.File("first.lam")), "");
  EXPECT_EQ(ReadFileBytes(dir.File("second.lam")), "") << "units after the failing one are left";
}

TEST(RunEnding, FailureWhileClosingAfterAFailureKeepsStatusOne) {
  TempDir dir;
  const ChildResult r = RunInChild([&] {
    OpenTwoWithFullDisk(dir);
    // Opens a console line before the first failure, to show what becomes of it when the closing
    // fails too.
    WriteConsoleRecord(" kel1=");
    RunTimeFailure('F', 6508, FailedAction::Read, "mesh1.xyz", "record too short");
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "kel1=") << "no line end after a second failure";
  // Both reports are expected, the original failure first and the one from the closing after it.
  EXPECT_EQ(r.err,
            "\r\nrun-time error F6508: READ(mesh1.xyz)\r\n- record too short\r\n"
            "\r\nrun-time error F6422: CLOSE(" +
                dir.File("first.lam") + ")\r\n- no space left on the device\r\n");
}

TEST(RunEnding, ClosingFinishesWrittenUnitsInOrder) {
  TempDir dir;
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // a and b would be read as part of the escape.
  WriteFileBytes(dir.File("kept.xyz"),
                 "K\x02"
                 "ab\x02\x82");
  const ChildResult r = RunInChild([&] {
    if (OpenUnit(9, dir.File("kept.xyz"), "unformatted", true) != 0) std::_Exit(3);
    if (OpenUnit(10, dir.File("made.lam"), "unformatted", true) != 0) std::_Exit(3);
    StopRun();
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  // An existing file that is opened but not written to must keep its bytes, while the newly made
  // one below ends up with its marks although no record was written.
  EXPECT_EQ(ReadFileBytes(dir.File("kept.xyz")),
            "K\x02"
            "ab\x02\x82");
  EXPECT_EQ(ReadFileBytes(dir.File("made.lam")), "K\x82");
}

}  // namespace
