// Replacing a file whole: the new content of an existing file is written to a
// new file beside it, flushed to disk and then put in its place in one step,
// so that whatever ends the process, the file holds either its old content or
// the complete new one, never a mixture. The place of the file is found once,
// when it is opened: its folder is held open from then on and every later step
// works relative to it, so that a name swapped meanwhile (a link planted where
// the file was) is never followed. The new file takes the place only while the
// name still holds the file that was opened.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Given instead of an errno where the name of a file no longer leads to the
// file that was opened there: nothing was replaced.
constexpr int kPlaceChanged = -1;

// What a report says of kPlaceChanged.
constexpr std::string_view kPlaceChangedText =
    "the name no longer leads to the file that was opened (another file or a link was put in its place); "
    "nothing was replaced";

// Where a file lies: its folder, held open, and its name in that folder.
struct FilePlace {
  int folder = -1;
  std::string leaf;
  // The file the name held when it was found; no file for a place where a
  // file is still to be made.
  bool holdsFile = false;
  dev_t device = 0;
  ino_t inode = 0;
};

using FileAttributes = std::vector<std::pair<std::string, std::string>>;

// A new file made beside the one it replaces (or in the place of a missing
// one), not yet in place.
struct NewFile {
  int fd = -1;
  // Its name in the folder while it has one, "" while it is unnamed.
  std::string hiddenName;
  // What it takes again once its content is written: a write clears set-ID
  // bits (for a user without the right to keep them) and file capabilities.
  uint32_t mode = 0;
  FileAttributes attributes;
  // The old file's owner and group; unset for a file that replaces none.
  bool takesOwner = false;
  uid_t owner = 0;
  gid_t group = 0;
  // Put in place: the old file now stands under hiddenName until it goes.
  bool placed = false;
  // The old file, held open until it is replaced where a descriptor can be
  // spared for it: while it is open no other file can take its number, so that
  // finding that number under the name means finding that very file.
  int old = -1;
};

// The word in the hidden names of new files ("fill", "meshkit"): a run removes
// the leftovers of its own program's runs that a kill -9 left.
void SetHiddenNameTag(const char* tag);

// The place of the file open on `fd`, reached by `name`: links are resolved
// here, once. 0, an errno, or kPlaceChanged where the name already leads to
// another file than the one open.
int FindFilePlace(const std::string& name, int fd, FilePlace& place);

// The place where the missing file `name` is to be made: its folder must exist.
int FindNewFilePlace(const std::string& name, FilePlace& place);

// Creates the missing file `name` already holding `bytes`: the content is
// written to an unnamed file in the same folder, which then gets the name, so
// that the name never shows a file without its content. Gives false, with
// nothing created, where that cannot be done (the caller then creates the
// file the plain way, which also tells why, if it fails too).
bool CreateWholeFile(const std::string& name, std::string_view bytes);

void CloseFilePlace(FilePlace& place);

// Whether the place's name still holds the file found there.
bool PlaceHoldsItsFile(const FilePlace& place);

// Opens the place's file again, without following a link, and only if it is
// still the file found there; -1 otherwise.
int ReopenPlacedFile(const FilePlace& place, int flags);

// Reads what a new file must take from the old one open on `old`: owner,
// group, permission bits and extended attributes (ACLs among them). 0 or an
// errno.
int TakeTraitsOf(int old, NewFile& file);

// Makes the new file in the place's folder with the traits taken (a file that
// replaces none gets 0666 less the umask). Leftovers of earlier runs killed at
// the wrong moment are removed first. 0 or an errno, with nothing made (the
// traits stay).
int MakeNewFile(const FilePlace& place, NewFile& file);

// Puts the new files in place together, all or none: each must be complete;
// each takes its attributes and permission bits again, is flushed to disk,
// and takes the place of the file found there, which must still be there
// (else kPlaceChanged). Every catchable signal is held while names change. A
// failure puts back what was already placed. 0, or the errno of the first
// failure and `failed` the index of its file.
int PutNewFilesInPlace(std::span<std::pair<FilePlace*, NewFile*>> files, size_t& failed);

// For a handler of a signal that ends the process, set by the program itself
// (which the replacement leaves in place of its own): removes the named new
// files that are not yet in place. Safe in a signal handler.
void RemovePendingReplacement();

// Drops a new file that must not be put in place.
void DropNewFile(const FilePlace& place, NewFile& file);

// Copies the content of `staged` over the file open on `target`, which could
// not be replaced by a new one. For a regular file the room is reserved and the
// file-size limit checked before the first old byte is overwritten, so that a
// full disk or the limit leave the old content whole; then the file is cut to
// the new length and flushed. Other files (a FIFO, a device) are written from
// their current position, as a shell redirection writes them. 0 or an errno.
int CopyContentInPlace(int staged, int target);
