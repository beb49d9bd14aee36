// Reading a whole file into memory, and writing one out.
#pragma once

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

// Creates or replaces the file with `bytes` ("-" is standard output). Gives an
// empty text on success, otherwise the reason.
std::string WriteWholeFile(const std::string& name, std::string_view bytes);

// The same, but an existing file is replaced whole: the bytes go to a new
// file beside it, flushed to disk and renamed over it, so that the file holds
// its old content or all of the new one, never a part.
std::string ReplaceWholeFile(const std::string& name, std::string_view bytes);
