#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "base/run_failure.h"
#include "support/child_run.h"
#include "support/os_fault.h"
#include "support/terminal.h"
#include "textio/console_input.h"
#include "textio/console_output.h"
#include "textio/console_sink.h"

namespace {

// Runs read statements in order, 'N' reading a name and 'L' a line with no
// items, and shows each result on standard output: "[name]" or "-".
void RunReads(const std::string& reads) {
  InitConsole();
  ResetConsoleInput();
  for (char op : reads) {
    if (op == 'N') {
      char name[20];
      ReadName(name);
      const std::string shown = "[" + std::string(name, 20) + "]";
      (void)!write(1, shown.data(), shown.size());
    } else {
      ReadLineNoItems();
      (void)!write(1, "-", 1);
    }
  }
}

std::string Shown(const std::string& name) {
  std::string padded = name;
  padded.resize(20, ' ');
  return "[" + padded + "]";
}

const char kEndOfInputReport[] =
    "\r\nrun-time error F6501: READ(CON)\r\n- end of console input where a line was expected\r\n";
const char kCtrlZReport[] =
    "\r\nrun-time error F6501: READ(CON)\r\n"
    "- end of console input (Ctrl-Z) where a line was expected\r\n";

struct ReadCase {
  const char* what;
  std::string input;
  const char* reads;
  std::string out;
};

// Input from a file: blocks may hold several lines or part of one.
TEST(ConsoleInput, ReadsFromAFile) {
  const std::string x200(200, 'x');
  const ReadCase cases[] = {
      {"a name", "mesh1\n", "N", Shown("mesh1")},
      {"an empty line gives 20 blanks", "\n", "N", Shown("")},
      {"leading blanks are kept", "  leading\n", "N", Shown("  leading")},
      {"exactly 20 characters", "abcdefghijklmnopqrst\nnext\n", "NN",
       Shown("abcdefghijklmnopqrst") + Shown("next")},
      {"25 characters: the rest of the line is discarded", "abcdefghijklmnopqrstuvwxy\nnext\n", "NN",
       Shown("abcdefghijklmnopqrst") + Shown("next")},
      {"CR LF and LF give the same name", "mesh1\r\nmesh2\n", "NN", Shown("mesh1") + Shown("mesh2")},
      {"a CR ends the name, the line ends at LF", "ab\rcd\nnext\n", "NN", Shown("ab") + Shown("next")},
      {"tabs and control bytes are stored", "a\tb\x01\n", "N", Shown("a\tb\x01")},
      {"'a', 'b' and an empty line", "a\nb\n\n", "NNL", Shown("a") + Shown("b") + "-"},
      {"a line with no items consumes one line", "ignored text\nname\n", "LN", "-" + Shown("name")},
      {"the last line without a line end", "a\nlast", "NN", Shown("a") + Shown("last")},
      {"a line longer than a block", x200 + "\nnext\n", "NN", Shown(x200.substr(0, 20)) + Shown("next")},
      {"a last line of exactly one block without a line end", std::string(132, 'y'), "N",
       Shown(std::string(20, 'y'))},
  };
  for (const ReadCase& c : cases) {
    const ChildResult r = RunInChild([&c] { RunReads(c.reads); }, c.input);
    EXPECT_EQ(r.exitStatus, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST(ConsoleInput, FailuresFromAFile) {
  const ReadCase cases[] = {
      {"no input at all", "", "N", ""},
      {"end of input before the second name", "mesh1\n", "NN", Shown("mesh1")},
      {"end of input before the closing line", "a\nb\n", "NNL", Shown("a") + Shown("b")},
      {"the last line without a line end is the last", "a", "NL", Shown("a")},
  };
  for (const ReadCase& c : cases) {
    const ChildResult r = RunInChild([&c] { RunReads(c.reads); }, c.input);
    EXPECT_EQ(r.exitStatus, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, kEndOfInputReport) << c.what;
  }
  const ChildResult z = RunInChild([] { RunReads("N"); }, "\x1a\r\n");
  EXPECT_EQ(z.exitStatus, 1);
  EXPECT_EQ(z.err, kCtrlZReport);
}

TEST(ConsoleInput, FailedReadEndsTheRun) {
  const ChildResult r = RunInChild(
      [] {
        InjectOsFault(OsCall::Read, 1, EIO, 0);
        RunReads("N");
      },
      "mesh1\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "\r\nrun-time error F6500: READ(CON)\r\n- standard input could not be read: "
            "Input/output error\r\n");
}

// A child whose standard input and output are each either one end of a pipe or
// the slave side of a pseudo-terminal, driven step by step from the test.
struct Dialogue {
  pid_t pid = -1;
  int typeFd = -1;  // where the test types: the pty master or a pipe
  int outFd = -1;   // where the child's standard output arrives
  int errFd = -1;
};

Dialogue StartDialogue(bool terminalIn, bool terminalOut, const std::function<void()>& body) {
  Dialogue d;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty";
    return d;
  }
  SetTypedLineMode(slave);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe";
    return d;
  }
  fflush(nullptr);
  d.pid = fork();
  if (d.pid == 0) {
    dup2(terminalIn ? slave : inPipe[0], 0);
    dup2(terminalOut ? slave : outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {master, slave, inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      close(fd);
    }
    body();
    _exit(0);
  }
  close(slave);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  d.typeFd = terminalIn ? master : inPipe[1];
  d.outFd = terminalOut ? master : outPipe[0];
  if (terminalIn) close(inPipe[1]);
  if (terminalOut) close(outPipe[0]);
  if (!terminalIn && !terminalOut) close(master);
  d.errFd = errPipe[0];
  return d;
}

// The number of read calls the child has finished.
long FinishedReads(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (in >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

// Waits until the child is blocked reading standard input in a read that began
// after `finished` reads had ended, so that everything it wrote before is out
// and what is typed next arrives in that read. Returns the finished reads then.
long WaitForReadOfInput(pid_t pid, long finished = -1) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const std::string reading = std::to_string(SYS_read) + " 0x0 ";
  const Deadline deadline(kChildSeconds);
  while (deadline.MillisecondsLeft() > 0) {
    const long before = FinishedReads(pid);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const long after = FinishedReads(pid);
    if (line.rfind(reading, 0) == 0 && before == after && after > finished) return after;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Deadline::Missed("the child did not wait for input");
  return -1;
}

// Everything that can be read from fd within `waitMs`, stopping early once
// `want` bytes have come; an end of file or EIO (pty closed) also stops.
std::string ReadOutput(int fd, size_t want, int waitMs) {
  std::string got;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (got.size() < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void Type(const Dialogue& d, const std::string& bytes) {
  ASSERT_EQ(write(d.typeFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads the rest of both outputs and the exit status, all within one deadline:
// a child still waiting for input then is killed and the test fails.
ChildResult FinishDialogue(Dialogue& d) {
  const Deadline deadline(kChildSeconds);
  ChildResult r;
  r.out = ReadOutput(d.outFd, SIZE_MAX, deadline.MillisecondsLeft());
  r.err = ReadOutput(d.errFd, SIZE_MAX, deadline.MillisecondsLeft());
  r.exitStatus = WaitForChild(d.pid, deadline);
  close(d.outFd);
  if (d.typeFd >= 0 && d.typeFd != d.outFd) close(d.typeFd);
  close(d.errFd);
  return r;
}

// A short dialogue: prompt, a name, the formatted line, a line, the closing read.
void ShortDialogue() {
  InitConsole();
  ResetConsoleInput();
  WriteFreeForm({TextItem("FileName1 (prototip)")});
  char name[20];
  ReadName(name);
  WriteCalculateFileLine(name);
  WriteFreeForm({TextItem("There is a XYZ file reading")});
  ReadLineNoItems();
  StopRun();
}

struct DialogueCase {
  bool terminalIn;
  bool terminalOut;
  // Standard output at each of the three moments: before the first answer,
  // before the closing answer, and to the end.
  const char* beforeName;
  const char* beforeLast;
  const char* end;
};

TEST(ConsoleDialogue, BytesInEachConsoleState) {
  const DialogueCase cases[] = {
      // Shared console state: the owed CR LF is written as each read begins.
      {true, true, "FileName1 (prototip)\r\n",
       "Calculate file is  mesh1          \r\nThere is a XYZ file reading\r\n",
       "Stop - Program terminated.\r\n"},
      // Redirected: the CR LF waits for the next record.
      {false, false, "FileName1 (prototip)",
       "\r\nCalculate file is  mesh1          \r\nThere is a XYZ file reading",
       "\r\nStop - Program terminated.\r\n"},
      {true, false, "FileName1 (prototip)",
       "\r\nCalculate file is  mesh1          \r\nThere is a XYZ file reading",
       "\r\nStop - Program terminated.\r\n"},
      {false, true, "FileName1 (prototip)",
       "\r\nCalculate file is  mesh1          \r\nThere is a XYZ file reading",
       "\r\nStop - Program terminated.\r\n"},
  };
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "terminal in " << c.terminalIn << ", out " << c.terminalOut);
    Dialogue d = StartDialogue(c.terminalIn, c.terminalOut, ShortDialogue);
    ASSERT_GT(d.pid, 0);
    WaitForReadOfInput(d.pid);
    // A pty passes output on with a small delay; a missing CR LF shows as a
    // shorter text after the wait.
    EXPECT_EQ(ReadOutput(d.outFd, std::string(c.beforeName).size() + 1, 300), c.beforeName);
    Type(d, "mesh1\n");
    EXPECT_EQ(ReadOutput(d.outFd, std::string(c.beforeLast).size(), 10000), c.beforeLast);
    WaitForReadOfInput(d.pid);
    EXPECT_EQ(ReadOutput(d.outFd, 1, 300), "");
    Type(d, "\n");
    const ChildResult r = FinishDialogue(d);
    EXPECT_EQ(r.out, c.end);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
  }
}

// Typed lines: one read is one line, and the rest of it is discarded.
TEST(ConsoleInput, TypedLines) {
  const ReadCase cases[] = {
      {"a name and the next line", "mesh1\nmesh2\n", "NN", Shown("mesh1") + Shown("mesh2")},
      {"25 characters", "abcdefghijklmnopqrstuvwxy\nnext\n", "NN",
       Shown("abcdefghijklmnopqrst") + Shown("next")},
      {"CR LF", "mesh1\r\n\n", "NL", Shown("mesh1") + "-"},
      {"132 bytes with the line end", std::string(131, 'y') + "\nnext\n", "NN",
       Shown(std::string(20, 'y')) + Shown("next")},
      {"a line ended by end of input (Ctrl-D) without Enter", "abc\x04next\n", "NN",
       Shown("abc") + Shown("next")},
      {"an empty line for the closing read", "\nname\n", "LN", "-" + Shown("name")},
  };
  for (const ReadCase& c : cases) {
    Dialogue d = StartDialogue(true, false, [&c] { RunReads(c.reads); });
    ASSERT_GT(d.pid, 0);
    Type(d, c.input);
    const ChildResult r = FinishDialogue(d);
    EXPECT_EQ(r.exitStatus, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(ConsoleInput, TypedLineFailures) {
  struct FailureCase {
    const char* what;
    std::string typed;
    const char* out;
    const char* err;
  };
  const FailureCase cases[] = {
      {"133 bytes with the line end", std::string(132, 'z') + "\n", "",
       "\r\nrun-time error F6407: READ(CON)\r\n- a typed line holds more than 132 bytes with its "
       "line end\r\n"},
      {"Ctrl-Z and Enter", "mesh1\n\x1a\r\n", "[mesh1               ]", kCtrlZReport},
      {"Ctrl-D on an empty line", "mesh1\n\x04", "[mesh1               ]", kEndOfInputReport},
  };
  for (const FailureCase& c : cases) {
    Dialogue d = StartDialogue(true, false, [] { RunReads("NN"); });
    ASSERT_GT(d.pid, 0);
    Type(d, c.typed);
    const ChildResult r = FinishDialogue(d);
    EXPECT_EQ(r.exitStatus, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// A pipe may deliver a line in pieces: each piece is not a line of its own.
TEST(ConsoleInput, PipeDeliveringALineInPieces) {
  Dialogue d = StartDialogue(false, false, [] { RunReads("NNN"); });
  ASSERT_GT(d.pid, 0);
  long finished = -1;
  for (const char* piece : {"me", "sh", "1\nb", "c\n", "last"}) {
    finished = WaitForReadOfInput(d.pid, finished);
    ASSERT_GE(finished, 0) << piece;
    Type(d, piece);
  }
  close(d.typeFd);
  d.typeFd = -1;
  const ChildResult r = FinishDialogue(d);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, Shown("mesh1") + Shown("bc") + Shown("last"));
}

// The pieces make one block: a Ctrl-Z line sent in two pieces still ends the input.
TEST(ConsoleInput, PipeDeliveringACtrlZLineInPieces) {
  Dialogue d = StartDialogue(false, false, [] { RunReads("NN"); });
  ASSERT_GT(d.pid, 0);
  long finished = -1;
  for (const char* piece : {"mesh1\n", "\x1a", "\r\n"}) {
    finished = WaitForReadOfInput(d.pid, finished);
    ASSERT_GE(finished, 0) << piece;
    Type(d, piece);
  }
  const ChildResult r = FinishDialogue(d);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, Shown("mesh1"));
  EXPECT_EQ(r.err, kCtrlZReport);
}

}  // namespace
