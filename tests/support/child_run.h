// Runs code in a forked child with standard input given and standard output
// and standard error captured, so that tests can compare every byte of a run
// that ends the process (a stop or a run-time failure) and its exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
  int exitStatus = -1;  // exit status, or 128 + signal number
  std::string out;      // standard output
  std::string err;      // standard error
};

// Forks; the child gets `input` on standard input (a pipe, closed after it),
// runs `body` and exits 0 if body returns. Waits at most `timeoutSeconds`.
ChildResult RunInChild(const std::function<void()>& body, const std::string& input = "",
                       int timeoutSeconds = 60);

// Runs a program with arguments in `workDir`, input from a file holding `input`
// (redirected, not a pipe), and captures both outputs. With oneCpu the program
// may run on one CPU only (and so works with one thread).
ChildResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                       const std::string& input, int timeoutSeconds = 120, bool oneCpu = false);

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
