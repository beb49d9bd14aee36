// A file descriptor that closes itself, through the OS seam, when it goes out
// of scope: a failure path needs no close of its own. Moved, never copied.
#pragma once

#include <utility>

#include "base/os_calls.h"

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor to its next owner (a unit); nothing is closed here.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now; a failed close is not reported (nothing written is lost by it).
  void Close() {
    if (fd_ >= 0) OsClose(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};
