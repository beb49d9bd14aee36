/*
 * Runs a body in a forked child, drains its two output pipes in the parent until both close, and
 * then collects its status. RunProgram goes the same way with a body that ends in execv. The waits
 * work against a Deadline; one that runs out calls Deadline::Missed, which fails the test and
 * stores its name, so that a Deadline built later in that test starts expired and RunInChild
 * returns without forking. The folder and file helpers at the end stand on their own.
 */
#include "support/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Kills a child that has outlived its deadline, and whatever it started in
// its process group (such as a writer on the other end of its input pipe).
void KillChild(pid_t pid) {
  // A negative number addresses a group, so this goes out only when the child leads one; the
  // second kill reaches a child that does not.
  if (getpgid(pid) == pid) kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

// Waits for a child that cannot outlive the call: it has ended or been killed.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return StatusOf(status);
}

// Reads both pipes until they close; false if the deadline came first.
bool Drain(int outFd, int errFd, ChildResult& result, const Deadline& deadline) {
  // Both pipes are polled together: reading one to its end first could block the child on the
  // other once that is full, and neither side would go on.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    const int left = deadline.MillisecondsLeft();
    const int rc = left > 0 ? poll(fds, 2, left) : 0;
    if (rc == 0) break;
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed writer may show only as POLLHUP, and the
      // read then returns 0 and ends this pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  return open == 0;
}

}  // namespace

namespace {

// The test (suite.name) in which a wait missed its deadline.
std::string testPastDeadline;

std::string RunningTest() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

Deadline::Deadline(int seconds) : at(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {
  // Outside a test RunningTest() is empty, as the stored name is at first; without the first check
  // the two would match and the deadline would be expired from the start.
  if (!testPastDeadline.empty() && testPastDeadline == RunningTest()) {
    at = std::chrono::steady_clock::now();
  }
}

void Deadline::Missed(const std::string& what) {
  ADD_FAILURE() << what;
  testPastDeadline = RunningTest();
}

int Deadline::MillisecondsLeft() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
  // Callers test for exactly 0, so a past deadline must not come out negative; less than a
  // millisecond left already counts as 0.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int WaitForChild(pid_t pid, const Deadline& deadline) {
  int status = 0;
  // waitpid has no timeout, so it is asked again after pauses of 1, 2, 4, 8, 16 and then 20 ms.
  for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 20)) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return StatusOf(status);
    if (done < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so a child that has already ended keeps its own status even when the
    // deadline has passed.
    if (deadline.MillisecondsLeft() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  Deadline::Missed("child " + std::to_string(pid) + " still running at its deadline; killed");
  KillChild(pid);
  return Reap(pid);
}

std::string ReadToEnd(int fd, const Deadline& deadline) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    const int left = deadline.MillisecondsLeft();
    const int rc = left > 0 ? poll(&p, 1, left) : 0;
    if (rc == 0) {
      Deadline::Missed("no end of the output at the deadline; read so far:\n" + got);
      return got;
    }
    if (rc < 0) {
      if (errno == EINTR) continue;
      return got;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return got;  // the end of the file, or EIO from a closed terminal
    }
  }
}

ChildResult RunInChild(const std::function<void()>& body, const std::string& input, int timeoutSeconds) {
  const Deadline deadline(timeoutSeconds);
  if (deadline.MillisecondsLeft() == 0) {
    return {-1, "", "(not run: a wait of this test has missed its deadline)"};
  }
  // The input goes through a temporary file so that a large input cannot block
  // the parent; the child sees a regular file, i.e. redirected input.
  char inName[] = "/tmp/fill-input-XXXXXX";
  const int inFd = mkstemp(inName);
  if (inFd < 0) throw std::runtime_error("mkstemp");
  if (!input.empty() && write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write input");
  // The child shares this file offset, which the write left at the end.
  lseek(inFd, 0, SEEK_SET);
  unlink(inName);

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(inFd, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(inFd);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    body();
    // _exit skips the exit handlers and stream buffers of the copied test process, so body has to
    // flush what it prints.
    _exit(0);
  }
  // Set on both sides, so that the group exists whichever runs first.
  setpgid(pid, pid);
  close(inFd);
  // With its own write end open, the parent would never see the end of the pipe in Drain.
  close(outPipe[1]);
  close(errPipe[1]);
  ChildResult result;
  if (Drain(outPipe[0], errPipe[0], result, deadline)) {
    // Closed pipes do not prove that the child has ended, so the wait for it uses what is left of
    // the same deadline.
    result.exitStatus = WaitForChild(pid, deadline);
  } else {
    Deadline::Missed("the child did not end within " + std::to_string(timeoutSeconds) + " s; killed");
    KillChild(pid);
    result.exitStatus = Reap(pid);
  }
  return result;
}

ChildResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                       const std::string& input, int timeoutSeconds, bool oneCpu) {
  return RunInChild(
      [&] {
        if (chdir(workDir.c_str()) != 0) _exit(126);
        if (oneCpu) {
          // The program uses as many threads as it has CPUs: one.
          cpu_set_t set;
          CPU_ZERO(&set);
          if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(125);
          // CPU 0 may lie outside the allowed set: with CPUs 2 and 3 allowed this picks 2. The
          // choice survives execv.
          int first = 0;
          while (!CPU_ISSET(first, &set)) ++first;
          CPU_ZERO(&set);
          CPU_SET(first, &set);
          if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
      },
      input, timeoutSeconds);
}

TempDir::TempDir() {
  char name[] = "/tmp/fill-test-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
  path = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened gives an empty string, like an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
