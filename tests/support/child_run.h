// Runs code in a forked child with standard input given and standard output
// and standard error captured, so that tests can compare every byte of a run
// that ends the process (a stop or a run-time failure) and its exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Every wait for a child process or a pipe in the tests has a deadline of its
// own, so that a fault that leaves a child waiting (for input that never
// comes, say) fails the test within seconds instead of hanging it.
constexpr int kChildSeconds = 10;

// A point in time some seconds from now. Once a wait of the running test has
// missed its deadline, the test has failed, and every later deadline of that
// test has passed already: a fault that hangs each of its cases costs one
// deadline, not one per case.
struct Deadline {
  std::chrono::steady_clock::time_point at;
  explicit Deadline(int seconds);
  // Milliseconds until the deadline, 0 once it has passed.
  int MillisecondsLeft() const;
  // Fails the running test with `what`; its later deadlines have passed.
  static void Missed(const std::string& what);
};

struct ChildResult {
  int exitStatus = -1;  // exit status, or 128 + signal number
  std::string out;      // standard output
  std::string err;      // standard error
};

// Forks; the child, in a process group of its own, gets `input` on standard
// input (a file, so redirected input), runs `body` and exits 0 if body
// returns. A child still running after `timeoutSeconds` is killed with its
// process group, and the test fails.
ChildResult RunInChild(const std::function<void()>& body, const std::string& input = "",
                       int timeoutSeconds = kChildSeconds);

// Runs a program with arguments in `workDir`, input from a file holding `input`
// (redirected, not a pipe), and captures both outputs. With oneCpu the program
// may run on one CPU only (and so works with one thread).
ChildResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                       const std::string& input, int timeoutSeconds = kChildSeconds, bool oneCpu = false);

// Waits for child `pid` to end and gives its exit status (128 + signal number
// for a signal). At the deadline the child is killed, with its process group
// when it leads one, and the test fails.
int WaitForChild(pid_t pid, const Deadline& deadline);

// Everything read from `fd` until its end (end of file, or EIO from a terminal
// whose other side has closed). The test fails if the deadline comes first.
std::string ReadToEnd(int fd, const Deadline& deadline);

// A fresh empty directory under the system's temporary folder, removed with its
// files when the object is destroyed.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// Whole-file helpers for fixtures.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
