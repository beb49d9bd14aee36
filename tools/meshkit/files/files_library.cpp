// The program's whole-file writer (base/whole_file.h) for meshkit's Python
// half, loaded with ctypes: every file meshkit writes from Python (the mesh
// pair of an import, an export with its companion files, pictures and plots)
// is written by the same code and the same policy as fill's and meshkit's own.
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replacement.h"
#include "base/whole_file.h"

extern "C" {

__attribute__((visibility("default")))

// Writes `count` files whole, all or none: file i is named names[i] and takes
// the whole content of the file open on fds[i]; each carries `stamp` as its
// pair stamp unless it is null. Gives 0, or the errno of the first failure
// (-1 where a name came to lead to another file than the one opened), with
// `failed` its index and `reason` ("NAME: why") cut to `size`.
int meshkit_write_files(int count, const char* const* names, const int* fds, const char* stamp, int* failed,
                        char* reason, size_t size) {
  SetHiddenNameTag("meshkit");
  std::vector<FileContent> files;
  files.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) files.push_back({names[i], {}, fds[i], stamp != nullptr ? stamp : ""});
  const WriteOutcome outcome = WriteWholeFiles(files);
  *failed = static_cast<int>(outcome.failed);
  if (size > 0) {
    const size_t n = std::min(size - 1, outcome.reason.size());
    std::memcpy(reason, outcome.reason.data(), n);
    reason[n] = '\0';
  }
  return outcome.reason.empty() ? 0 : outcome.error;
}
}
