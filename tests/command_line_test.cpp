// The command line of build/bin/fill: --help and --version print and end the
// process, anything else is wrong usage, and none of them touches a file (not
// even a.txt, which a run would create).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_run.h"

namespace {

bool FolderIsEmpty(const TempDir& dir) { return std::filesystem::is_empty(std::filesystem::path(dir.path)); }

TEST(CommandLine, HelpAndVersionPrintAndTouchNothing) {
  struct Case {
    std::string argument;
    std::string outStart;
  };
  const Case cases[] = {
      {"--help", "Usage: fill\n       fill --help | --version\n"},
      {"--version", "fill "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Answers are there for the taking: the program must not read them.
    const ChildResult r = RunProgram({FILL_BINARY, c.argument}, dir.path, "m\nm\n\n");
    EXPECT_EQ(r.exitStatus, 0) << c.argument;
    EXPECT_EQ(r.err, "") << c.argument;
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << c.argument;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.argument;
    EXPECT_EQ(r.out.back(), '\n') << c.argument;
    EXPECT_TRUE(FolderIsEmpty(dir)) << c.argument;
  }
}

TEST(CommandLine, VersionIsOneLine) {
  TempDir dir;
  const ChildResult r = RunProgram({FILL_BINARY, "--version"}, dir.path, "");
  EXPECT_EQ(r.out, "fill " FILL_VERSION_TEXT "\n");
}

TEST(CommandLine, AnyOtherArgumentIsWrongUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string hint = " (a run takes no arguments; try 'fill --help')\n";
  const Case cases[] = {
      {{"-h"}, "fill: unknown argument '-h'" + hint},
      {{"a.txt"}, "fill: unknown argument 'a.txt'" + hint},
      {{""}, "fill: unknown argument ''" + hint},
      {{"--help=x"}, "fill: unknown argument '--help=x'" + hint},
      {{"--help", "--version"}, "fill: unexpected argument '--version'" + hint},
      {{"--version", "x"}, "fill: unexpected argument 'x'" + hint},
      {{"mesh1", "mesh2"}, "fill: unknown argument 'mesh1'" + hint},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> argv = {FILL_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ChildResult r = RunProgram(argv, dir.path, "m\nm\n\n");
    EXPECT_EQ(r.exitStatus, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(FolderIsEmpty(dir)) << c.err;
  }
}

}  // namespace
