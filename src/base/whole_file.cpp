#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "base/file_replacement.h"
#include "base/os_calls.h"

namespace {

std::string Reason(const std::string& name, int error) {
  return name + ": " + (error == kPlaceChanged ? std::string(kPlaceChangedText) : std::strerror(error));
}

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

namespace {

// One file on its way: where it goes and how.
struct Destination {
  const FileContent* content = nullptr;
  FilePlace place;
  NewFile file;
  bool beside = false;  // a new file is made beside it (or in its place)
  int inPlace = -1;     // else the file itself, open for writing in place
  bool toStandardOutput = false;
};

void Release(Destination& d) {
  if (d.beside) DropNewFile(d.place, d.file);
  if (d.inPlace >= 0) OsClose(d.inPlace);
  d.inPlace = -1;
  CloseFilePlace(d.place);
}

// Writes the whole content to `fd`.
int WriteContent(const FileContent& content, int fd) {
  errno = 0;
  if (content.fd < 0) return OsWriteAll(fd, content.bytes) ? 0 : (errno != 0 ? errno : EIO);
  if (OsSeek(content.fd, 0, SEEK_SET) != 0) return errno;
  static char buffer[1 << 20];
  for (;;) {
    const ssize_t n = OsRead(content.fd, buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0) return 0;
    errno = 0;
    if (!OsWriteAll(fd, std::string_view(buffer, static_cast<size_t>(n)))) return errno != 0 ? errno : EIO;
  }
}

// The content as an open file, for a copy in place that checks its length
// before it overwrites anything.
int StagedContent(const FileContent& content, FileDescriptor& staged) {
  if (content.fd >= 0) return 0;
  staged = FileDescriptor(OsMemfd("whole-file", MFD_CLOEXEC));
  if (!staged.Valid()) return errno;
  return OsWriteAll(staged.Get(), content.bytes) ? 0 : (errno != 0 ? errno : EIO);
}

// Decides how the file is written and makes its new file. 0 or an errno.
int Prepare(Destination& d) {
  const std::string& name = d.content->name;
  if (name == "-") {
    d.toStandardOutput = true;
    return 0;
  }
  // Opening for writing follows links (the content goes where a link points)
  // and proves the user may write the file. A FIFO is opened for writing only,
  // waiting for its reader as a shell redirection does: opened for reading too,
  // it would swallow what no reader took.
  struct stat named;
  const bool fifo = OsStat(name.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  FileDescriptor old(OsOpen(name.c_str(), (fifo ? O_WRONLY : O_RDWR | O_NONBLOCK) | O_NOCTTY | O_CLOEXEC, 0));
  if (!old.Valid()) {
    if (errno != ENOENT) return errno;
    // A link that leads nowhere is a name that exists: nothing is made where it points.
    struct stat link;
    if (lstat(name.c_str(), &link) == 0) return EEXIST;
    if (const int error = FindNewFilePlace(name, d.place); error != 0) return error;
    d.beside = true;
    return MakeNewFile(d.place, d.file);
  }
  struct stat info;
  if (OsFstat(old.Get(), &info) != 0) return errno;
  if (!fifo && S_ISFIFO(info.st_mode)) return kPlaceChanged;
  if (!S_ISREG(info.st_mode)) {
    const int flags = fcntl(old.Get(), F_GETFL);
    if (flags >= 0) fcntl(old.Get(), F_SETFL, flags & ~O_NONBLOCK);
    d.inPlace = old.Release();
    return 0;
  }
  if (const int error = FindFilePlace(name, old.Get(), d.place); error != 0) return error;
  if (const int error = TakeTraitsOf(old.Get(), d.file); error != 0) return error;
  // The old file's stamp is not the new one's.
  if (!d.content->stamp.empty()) {
    std::erase_if(d.file.attributes,
                  [](const auto& attribute) { return attribute.first == kPairStampAttribute; });
  }
  if (MakeNewFile(d.place, d.file) == 0) {
    // Held open until replaced: no other file can take its number meanwhile.
    d.file.old = old.Release();
    d.beside = true;
    return 0;
  }
  // No new file beside it: the file itself is written, in place.
  d.inPlace = old.Release();
  return 0;
}

}  // namespace

WriteOutcome WriteWholeFiles(std::span<const FileContent> files) {
  std::vector<Destination> all(files.size());
  WriteOutcome outcome;
  std::string& reason = outcome.reason;
  const auto fail = [&](size_t index, int error) {
    reason = Reason(files[index].name, error);
    outcome.failed = index;
    outcome.error = error;
  };
  for (size_t i = 0; i < files.size() && reason.empty(); ++i) {
    all[i].content = &files[i];
    if (const int error = Prepare(all[i]); error != 0) fail(i, error);
    if (reason.empty() && all[i].beside) {
      if (const int error = WriteContent(files[i], all[i].file.fd); error != 0) fail(i, error);
      // A file system without such attributes keeps no stamp: nothing to tell then.
      const std::string& stamp = files[i].stamp;
      if (!stamp.empty()) OsFsetxattr(all[i].file.fd, kPairStampAttribute, stamp.data(), stamp.size(), 0);
    }
  }
  std::vector<std::pair<FilePlace*, NewFile*>> beside;
  for (Destination& d : all) {
    if (d.beside) beside.emplace_back(&d.place, &d.file);
  }
  if (reason.empty() && !beside.empty()) {
    size_t failed = 0;
    if (const int error = PutNewFilesInPlace(beside, failed); error != 0) {
      for (size_t i = 0; i < all.size(); ++i) {
        if (&all[i].file == beside[failed].second) fail(i, error);
      }
    }
  }
  for (size_t i = 0; i < files.size() && reason.empty(); ++i) {
    Destination& d = all[i];
    if (d.inPlace < 0 && !d.toStandardOutput) continue;
    FileDescriptor staged;
    int error = StagedContent(files[i], staged);
    const int from = staged.Valid() ? staged.Get() : files[i].fd;
    if (error == 0) {
      error = d.toStandardOutput ? WriteContent(files[i], 1) : CopyContentInPlace(from, d.inPlace);
    }
    if (error != 0) fail(i, error);
  }
  for (Destination& d : all) Release(d);
  return outcome;
}

std::string WriteWholeFile(const std::string& name, std::string_view bytes) {
  const FileContent file{name, bytes, -1};
  return WriteWholeFiles({&file, 1}).reason;
}
