#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "support/child_run.h"
#include "support/os_fault.h"
#include "textio/console_output.h"
#include "textio/console_sink.h"

namespace {

struct LayoutCase {
  const char* what;
  std::vector<FreeItem> items;
  std::vector<std::string> records;  // control character first
};

std::vector<FreeItem> TwentyReals() {
  std::vector<FreeItem> items = {RealItem(12.5f)};
  for (int i = 0; i < 18; ++i) items.push_back(RealItem(0.0f));
  items.push_back(RealItem(1.0e8f));
  return items;
}

// A text of n columns, "0123456789" over and over.
std::string Columns(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

TEST(FreeForm, Layouts) {
  // Text items refer to their texts, which must outlive the table.
  const std::string c68 = Columns(68), c77 = Columns(77), c78 = Columns(78), c79 = Columns(79),
                    c158 = Columns(158);
  const std::string zeros4 = "    0.000000E+00    0.000000E+00    0.000000E+00    0.000000E+00";
  const LayoutCase cases[] = {
      {"a prompt", {TextItem("FileName1 (prototip)")}, {" FileName1 (prototip)"}},
      {"the counts line",
       {TextItem("nz1="), IntegerItem(1500), TextItem(" kel1="), IntegerItem(1200), TextItem(" kels1="),
        IntegerItem(300)},
       {" nz1=       1500 kel1=       1200 kels1=        300"}},
      {"the volume line",
       {TextItem("Vsumm="), RealItem(1000.0f), TextItem(" Vmin="), RealItem(0.5f), TextItem(" Vmax="),
        RealItem(2.0f)},
       {" Vsumm=    1000.000000 Vmin=   5.000000E-01 Vmax=       2.000000"}},
      {"a text with its own blank", {TextItem(" kzz1="), IntegerItem(12)}, {"  kzz1=         12"}},
      {"integer then real",
       {TextItem(" Not defined="), IntegerItem(3), TextItem(" Vunds="), RealItem(0.0f)},
       {"  Not defined=          3 Vunds=   0.000000E+00"}},
      {"the longest integer right after a text",
       {TextItem("n="), IntegerItem(-2147483647 - 1)},
       {" n=-2147483648"}},
      {"numbers first and after numbers",
       {IntegerItem(1), IntegerItem(-2), RealItem(1.0f), IntegerItem(3)},
       {"           1          -2        1.000000           3"}},
      {"twenty reals wrap into five lines of four",
       TwentyReals(),
       {"       12.500000    0.000000E+00    0.000000E+00    0.000000E+00", zeros4, zeros4, zeros4,
        "    0.000000E+00    0.000000E+00    0.000000E+00    1.000000E+08"}},
      {"seven integers wrap after six",
       {IntegerItem(1), IntegerItem(2), IntegerItem(3), IntegerItem(4), IntegerItem(5), IntegerItem(6),
        IntegerItem(7)},
       {"           1           2           3           4           5           6", "           7"}},
      {"a text too long for one line",
       {TextItem("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ")},
       {" abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzA", " BCDEFGHIJ"}},
      {"no items", {}, {""}},
      // A text that exactly fills the rest of its line ends that record there,
      // and the items after it begin the next record, its first blank the
      // control character; when nothing follows, that record stays empty.
      {"a text of 79 columns", {TextItem(c79)}, {" " + Columns(79), ""}},
      {"a text filling the line after a text", {TextItem("ab"), TextItem(c77)}, {" ab" + Columns(77), ""}},
      {"a text filling the line after a number, then a text",
       {IntegerItem(7), TextItem(c68), TextItem("z")},
       {"           7" + Columns(68), " z"}},
      {"a text filling the line, then numbers",
       {TextItem(c79), IntegerItem(5), RealItem(1.0f)},
       {" " + Columns(79), "           5        1.000000"}},
      {"one column left and a text of one", {TextItem(c78), TextItem("x")}, {" " + Columns(78) + "x", ""}},
      {"a text of two whole lines", {TextItem(c158)}, {" " + Columns(79), " " + Columns(158).substr(79), ""}},
      {"a text one column short of the line", {TextItem(c78)}, {" " + Columns(78)}},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(FreeFormRecords(c.items), c.records) << c.what;
  }
}

// Every printed line of the twenty reals is 63 columns; each continued line
// begins in the first column of its number's field.
TEST(FreeForm, TwentyRealsLineLengths) {
  const std::vector<FreeItem> items = TwentyReals();
  const std::vector<std::string> records = FreeFormRecords(items);
  ASSERT_EQ(records.size(), 5u);
  for (const std::string& r : records) EXPECT_EQ(r.size(), 64u) << r;
}

std::string Name(const std::string& text) {
  std::string name = text;
  name.resize(20, ' ');
  return name;
}

void WriteCalculateFile(const std::string& name) {
  char workingName[20];
  const std::string padded = Name(name);
  padded.copy(workingName, 20);
  WriteCalculateFileLine(workingName);
}

// The bytes on standard output: records without their control characters, the
// CR LF of each line written only when the next record comes.
TEST(ConsoleOutput, BytesOfStatementsInOrder) {
  const ChildResult r = RunInChild([] {
    WriteFreeForm({TextItem("nz1="), IntegerItem(1500), TextItem(" kel1="), IntegerItem(1200),
                   TextItem(" kels1="), IntegerItem(300)});
    WriteCalculateFile("mesh1");
    WriteCalculateFile("abcdefghijklmnopqrst");
    WriteCalculateFile("123456789012345");
    WriteCalculateFile("");
    WriteLamReadOutLine();
    WriteFreeForm({RealItem(1.0f), RealItem(2.0f), RealItem(3.0f), RealItem(4.0f), RealItem(5.0f)});
    WriteConsoleRecord("");
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out,
            "nz1=       1500 kel1=       1200 kels1=        300\r\n"
            "Calculate file is  mesh1          \r\n"
            "Calculate file is  abcdefghijklmno\r\n"
            "Calculate file is  123456789012345\r\n"
            "Calculate file is                 \r\n"
            "the LAM file is read out          \r\n"
            "       1.000000        2.000000        3.000000        4.000000\r\n"
            "       5.000000\r\n");  // the empty record is an empty line, its CR LF still owed
  EXPECT_EQ(r.err, "");
}

// A statement whose text fills its last line leaves an empty record: an empty
// line on the screen before whatever comes next.
TEST(ConsoleOutput, TextFillingItsLineIsFollowedByAnEmptyLine) {
  const std::string text = Columns(79);
  const ChildResult r = RunInChild([&text] {
    WriteFreeForm({TextItem(text)});
    WriteFreeForm({TextItem("ab"), TextItem(text.substr(0, 77)), IntegerItem(5)});
    StopRun();
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, text + "\r\n\r\nab" + text.substr(0, 77) + "\r\n          5\r\n" +
                       "Stop - Program terminated.\r\n");
}

TEST(ConsoleOutput, OwedLineEndIsWrittenOnceByTheStop) {
  const ChildResult r = RunInChild([] {
    WriteFreeForm({TextItem("last")});
    FlushLineEnd();
    FlushLineEnd();
    StopRun();
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "last\r\nStop - Program terminated.\r\n");
}

TEST(ConsoleOutput, FullDeviceEndsTheRun) {
  const ChildResult r = RunInChild([] {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0) _exit(99);
    WriteFreeForm({TextItem("FileName1 (prototip)")});
    _exit(0);
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6422: WRITE(CON)\r\n- no space left on the device\r\n");
}

struct WriteFaultCase {
  int error;
  int exitStatus;
  const char* out;
  const char* err;
};

// The second record's write fails. The CR LF it carried is not owed again, so
// the ending writes nothing more and reports once.
TEST(ConsoleOutput, FailedWriteOfALaterRecord) {
  const WriteFaultCase cases[] = {
      {ENOSPC, 1, "first", "\r\nrun-time error F6422: WRITE(CON)\r\n- no space left on the device\r\n"},
      {EACCES, 1, "first", "\r\nrun-time error F6421: WRITE(CON)\r\n- write to the console refused\r\n"},
      // Any other shortfall is ignored and the run goes on.
      {EIO, 0, "first\r\nthird\r\nStop - Program terminated.\r\n", ""},
  };
  for (const WriteFaultCase& c : cases) {
    const ChildResult r = RunInChild([&c] {
      InjectOsFault(OsCall::Write, 2, c.error, 1);
      WriteFreeForm({TextItem("first")});
      WriteFreeForm({TextItem("second")});
      WriteFreeForm({TextItem("third")});
      StopRun();
    });
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.error;
    EXPECT_EQ(r.out, c.out) << c.error;
    EXPECT_EQ(r.err, c.err) << c.error;
  }
}

}  // namespace
