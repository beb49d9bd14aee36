/*
 * Moves whole files between disk and memory through the Os calls and gives failures back as text.
 * Reading gathers chunks until end of file; plain writing truncates the target in place, while
 * replacing fills a sibling file and renames it over the target. Error paths take errno before
 * they close the descriptor, since a close can change it.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/os_calls.h"

namespace {

std::string Reason(const std::string& name, int error) { return name + ": " + std::strerror(error); }

}  // namespace

WholeFile ReadWholeFile(const std::string& name) {
  WholeFile file;
  const int fd = OsOpen(name.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    file.missing = errno == ENOENT;
    file.error = Reason(name, errno);
    return file;
  }
  struct stat info;
  if (OsFstat(fd, &info) != 0) {
    file.error = Reason(name, errno);
    OsClose(fd);
    return file;
  }
  if (S_ISDIR(info.st_mode)) {
    file.error = Reason(name, EISDIR);
    OsClose(fd);
    return file;
  }
  // The size is only a hint (a sparse file can claim terabytes): reserve up to
  // 1 GiB of it for a regular file, then take what comes.
  constexpr off_t kReserveLimit = off_t{1} << 30;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    file.bytes.reserve(static_cast<size_t>(info.st_size < kReserveLimit ? info.st_size : kReserveLimit));
  }
  constexpr size_t kChunk = 1 << 16;
  // A short read does not end the loop, only a read of 0 does: 100000 bytes can arrive as 65536,
  // 34464, then 0. Trimming to n each time keeps the next `at` at the end of the real data.
  for (;;) {
    const size_t at = file.bytes.size();
    file.bytes.resize(at + kChunk);
    const ssize_t n = OsRead(fd, file.bytes.data() + at, kChunk);
    if (n < 0) {
      file.error = Reason(name, errno);
      file.bytes.clear();
      OsClose(fd);
      return file;
    }
    file.bytes.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
  }
  OsClose(fd);
  file.ok = true;
  return file;
}

std::string WriteWholeFile(const std::string& name, std::string_view bytes) {
  const bool toStandardOutput = name == "-";
  const int fd = toStandardOutput ? 1 : OsOpen(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return Reason(name, errno);
  while (!bytes.empty()) {
    const ssize_t n = OsWrite(fd, bytes.data(), bytes.size());
    // A write of 0 sets no errno and could repeat forever, so it counts as EIO.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      if (!toStandardOutput) OsClose(fd);
      return Reason(name, error);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (!toStandardOutput && OsClose(fd) != 0) return Reason(name, errno);
  return "";
}

std::string ReplaceWholeFile(const std::string& name, std::string_view bytes) {
  if (name == "-") return WriteWholeFile(name, bytes);
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  // For out/m.xyz and process 42 this is out/.m.xyz.meshkit-42; staying in the same folder lets
  // the rename work within one file system.
  const std::string temporary = folder + "." + leaf + ".meshkit-" + std::to_string(getpid());
  // O_EXCL refuses a name already taken, and returning at once leaves that file alone.
  const int fd = OsOpen(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Reason(name, errno);
  int error = 0;
  while (!bytes.empty() && error == 0) {
    const ssize_t n = OsWrite(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
    } else {
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The flush must come before the rename, or a crash could leave the name on incomplete data.
  if (error == 0 && OsFsync(fd) != 0) error = errno;
  if (OsClose(fd) != 0 && error == 0) error = errno;
  if (error == 0 && OsRename(temporary.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    OsUnlink(temporary.c_str());
    return Reason(name, error);
  }
  return "";
}
