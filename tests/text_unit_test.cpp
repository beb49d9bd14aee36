/*
 * Checks which bytes the text readers deliver and how they end the program when the text runs out
 * or a read fails. Each reading runs in a child process, because the reader ends the process
 * itself; the parent then compares the exit status, the echoed bytes, the error text and the file
 * left on disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "recio/open_unit.h"
#include "recio/records.h"
#include "support/child_run.h"
#include "support/os_fault.h"

namespace {

struct TextCase {
  const char* what;
  std::string file;
  std::string bytesRead;  // what the reader gets before the end of the file
};

// Reads unit 1 to its end in a child, echoing every byte to standard output.
ChildResult ReadToTheEnd(const std::string& path) {
  return RunInChild([&] {
    // Status 3 sets a failed opening apart from the status 1 the tests expect of the reader.
    if (OpenUnit(1, path, "", true) != 0) std::_Exit(3);
    for (;;) {
      // The loop has no exit of its own: ReadTextByte ends the child at the end of the text.
      const unsigned char c = ReadTextByte(1);
      // Descriptor 1, standard output, not unit 1. Written unbuffered, so no byte is lost when the
      // process ends abruptly.
      [[maybe_unused]] ssize_t n = write(1, &c, 1);
    }
  });
}

// Reads the same bytes from memory, as meshkit and the Python module read a.txt.
ChildResult ReadInMemoryToTheEnd(const std::string& path, const std::string& bytes) {
  return RunInChild([&] {
    TextInMemory text{bytes, path};
    for (;;) {
      const unsigned char c = NextTextByte(text);
      [[maybe_unused]] ssize_t n = write(1, &c, 1);
    }
  });
}

TEST(ReadTextByte, RefillsAddALineEndOnlyWhenShort) {
  const std::string slashes1024 = std::string(1023, ' ') + "/";
  const std::string line1500(1500, 'x');
  // The added LF is expected after 1500 bytes, but not after 1024 bytes ending in '/' nor for an
  // empty file.
  const TextCase cases[] = {
      {"last line without LF", "ab", "ab\n"},
      {"last line with LF", "ab\n", "ab\n"},
      {"CR LF kept as bytes", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"empty file", "", ""},
      {"1024 bytes ending in '/'", slashes1024, slashes1024},
      {"1500 bytes without LF", line1500, line1500 + "\n"},
      {"2048 bytes ending in LF", std::string(2047, 'y') + "\n", std::string(2047, 'y') + "\n"},
  };
  for (const TextCase& c : cases) {
    TempDir dir;
    const std::string path = dir.File("a.txt");
    WriteFileBytes(path, c.file);
    SCOPED_TRACE(c.what);
    // Both children have finished before the first comparison, and both must name the path in the
    // same message.
    for (const ChildResult& r : {ReadToTheEnd(path), ReadInMemoryToTheEnd(path, c.file)}) {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(r.out, c.bytesRead);
      EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(" + path +
                           ")\r\n- end of file: the text ended before the reading was done\r\n");
    }
    // The added LF must reach the reader only, never the file.
    EXPECT_EQ(ReadFileBytes(path), c.file);
  }
}

TEST(ReadTextByte, CreatedFileIsEmptyAndEndsAtOnce) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  // No file is written first: opening the unit has to create it.
  const ChildResult r = ReadToTheEnd(path);
  EXPECT_EQ(r.exitStatus, 1);
  // 29 characters stand before the path and one bracket after it, hence 30.
  EXPECT_EQ(r.err.substr(0, 30 + path.size()), "\r\nrun-time error F6501: READ(" + path + ")");
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadFileBytes(path), "") << "a text file gets no marks";
}

TEST(ReadTextByte, ReadErrorIs6500) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  WriteFileBytes(path, "MESH\n");
  const ChildResult r = RunInChild([&] {
    OsFaultGuard faults;
    if (OpenUnit(1, path, "", true) != 0) std::_Exit(3);
    // Set after the opening and only on this unit's descriptor, so that the next read of the file
    // is the one that fails.
    InjectOsFault(OsCall::Read, 1, EIO, FindUnit(1)->handle);
    ReadTextByte(1);
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6500: READ(" + path +
                       ")\r\n- the operating system could not read the file\r\n");
}

}  // namespace
