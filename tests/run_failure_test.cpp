#include <gtest/gtest.h>

#include <string>

#include "recio/run_failure.h"
#include "support/child_run.h"

namespace {

struct ReportCase {
  char letter;
  int number;
  Statement statement;
  const char* file;
  const char* message;
  const char* expected;
};

TEST(RunTimeFailure, ReportBytesForEveryStatementKind) {
  const ReportCase cases[] = {
      {'F', 6414, Statement::Open, "a.txt", "access denied",
       "\r\nrun-time error F6414: OPEN(a.txt)\r\n- access denied\r\n"},
      {'F', 6501, Statement::Read, "mesh1.xyz", "end of file",
       "\r\nrun-time error F6501: READ(mesh1.xyz)\r\n- end of file\r\n"},
      {'F', 6422, Statement::Write, "CON", "", "\r\nrun-time error F6422: WRITE(CON)\r\n\r\n"},
      {'F', 6422, Statement::Close, "m.lam", "disk full",
       "\r\nrun-time error F6422: CLOSE(m.lam)\r\n- disk full\r\n"},
      {'F', 6511, Statement::Group, "", "no such name", "\r\nrun-time error F6511\r\n- no such name\r\n"},
      {'M', 6104, Statement::Math, "", "floating-point error: overflow",
       "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
  };
  for (const ReportCase& c : cases) {
    const ChildResult r =
        RunInChild([&] { RunTimeFailure(c.letter, c.number, c.statement, c.file, c.message); });
    EXPECT_EQ(r.exitStatus, 1) << c.expected;
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "");
  }
}

TEST(StopRun, WritesTheStopLineAndExitsZero) {
  const ChildResult r = RunInChild([] { StopRun(); });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "Stop - Program terminated.\r\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
