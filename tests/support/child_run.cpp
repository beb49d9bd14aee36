#include "support/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Reads both pipes until they close or the deadline passes.
void Drain(int outFd, int errFd, ChildResult& result, int timeoutSeconds, pid_t pid) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  int waitedMs = 0;
  char buffer[65536];
  while (open > 0) {
    const int rc = poll(fds, 2, 100);
    if (rc == 0) {
      waitedMs += 100;
      if (waitedMs > timeoutSeconds * 1000) {
        kill(pid, SIGKILL);
        break;
      }
      continue;
    }
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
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
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body, const std::string& input,
                       int timeoutSeconds) {
  // The input goes through a temporary file so that a large input cannot block
  // the parent; the child sees a regular file, i.e. redirected input.
  char inName[] = "/tmp/fill-input-XXXXXX";
  const int inFd = mkstemp(inName);
  if (inFd < 0) throw std::runtime_error("mkstemp");
  if (!input.empty() && write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write input");
  lseek(inFd, 0, SEEK_SET);
  unlink(inName);

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(inFd, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(inFd);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    body();
    _exit(0);
  }
  close(inFd);
  close(outPipe[1]);
  close(errPipe[1]);
  ChildResult result;
  Drain(outPipe[0], errPipe[0], result, timeoutSeconds, pid);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = StatusOf(status);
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
