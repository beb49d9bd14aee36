#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/file_descriptor.h"

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A descriptor is closed exactly once, by whoever holds it last; one handed
// over with Release stays open for its new owner.
TEST(FileDescriptor, ClosedOnceByItsLastHolder) {
  int raw = -1;
  {
    FileDescriptor first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = first.Get();
    ASSERT_TRUE(first.Valid());
    FileDescriptor second = std::move(first);
    EXPECT_FALSE(first.Valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(second.Get(), raw);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  FileDescriptor replaced(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int old = replaced.Get();
  replaced = FileDescriptor(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_NE(replaced.Get(), old);
  EXPECT_FALSE(IsOpen(old));

  int kept = -1;
  {
    FileDescriptor handed(open("/dev/null", O_RDONLY | O_CLOEXEC));
    kept = handed.Release();
    EXPECT_FALSE(handed.Valid());
  }
  EXPECT_TRUE(IsOpen(kept));
  close(kept);
}

}  // namespace
