// Files read and written whole, by one policy for every writer of the project:
// a file is never left half-written, a link is written through and stays a
// link, the file replaced keeps its owner, group, permission bits (set-ID bits
// included) and extended attributes (ACLs included), a file the user may not
// write is not replaced, and nothing is created where a name exists already.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct WholeFile {
  bool ok = false;
  bool missing = false;  // the file does not exist
  std::string bytes;
  std::string error;  // why it could not be read: "m.xyz: No such file or directory"
};

// Reads every byte of the file. Memory grows only with the bytes that actually
// arrive, so a special file that claims any size cannot ask for more.
WholeFile ReadWholeFile(const std::string& name);

// The new content of one file: `bytes`, or the whole content of the file open
// on `fd` when that is not -1.
struct FileContent {
  std::string name;
  std::string_view bytes;
  int fd = -1;
  // Where not empty, the new file carries it as the extended attribute
  // kPairStampAttribute (where the file system keeps such attributes): files
  // written together carry the same stamp, so that a later look can tell a
  // pair written by two different runs.
  std::string stamp = {};
};

constexpr const char* kPairStampAttribute = "user.meshkit.pair";

// How a writing went: `reason` is "" or "NAME: why"; on a failure `failed`
// is the index of the file and `error` its errno (kPlaceChanged where its name
// came to lead to another file).
struct WriteOutcome {
  std::string reason;
  size_t failed = 0;
  int error = 0;
};

// Writes each file whole: a missing one is created (0666 less the umask), an
// existing regular file is replaced by a new file made beside it, and all the
// new files are put in place together, all or none. Where no new file can be
// made beside a file (a folder the user may not write), or for a FIFO or a
// device, the content is written in place, after all the others; a regular
// file so written is checked against the file-size limit and its room reserved
// first. "-" is standard output.
WriteOutcome WriteWholeFiles(std::span<const FileContent> files);

// The same for one file; "" or the reason.
std::string WriteWholeFile(const std::string& name, std::string_view bytes);
