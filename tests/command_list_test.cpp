// The one list of meshkit's commands (tools/meshkit/commands/commands.def)
// against the manual's COMMANDS section and the user docs.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_run.h"

namespace {

constexpr std::string_view kListed[] = {
#define MESHKIT_COMMAND(name, function, usage, summary) name,
#include "commands/commands.def"
#undef MESHKIT_COMMAND
};

// The commands that the manual's COMMANDS section describes, in its order: the
// first word after .B of each entry (.TP) at the top level of the section,
// outside the lists of options that .RS and .RE set in.
std::vector<std::string> ManualCommands(const std::string& page) {
  std::vector<std::string> names;
  std::istringstream lines(page);
  std::string line;
  bool inCommands = false, entryNext = false;
  int depth = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH")) inCommands = line == ".SH COMMANDS";
    if (!inCommands) continue;
    if (line == ".RS") ++depth;
    if (line == ".RE") --depth;
    if (entryNext && line.starts_with(".B ")) {
      const std::string rest = line.substr(3);
      names.push_back(rest.substr(0, rest.find_first_of(" \\")));
    }
    entryNext = line == ".TP" && depth == 0;
  }
  return names;
}

TEST(CommandList, TheManualDescribesTheListedCommandsInTheirOrder) {
  const std::vector<std::string> listed(std::begin(kListed), std::end(kListed));
  EXPECT_EQ(ManualCommands(ReadFileBytes(std::string(FILL_SOURCE_DIR) + "/man/meshkit.1")), listed);
}

// "meshkit NAME" as a whole word somewhere in the README or a page of docs/.
TEST(CommandList, TheUserDocsNameEveryCommand) {
  std::string docs = ReadFileBytes(std::string(FILL_SOURCE_DIR) + "/README.md");
  const std::filesystem::path pages = std::filesystem::path(FILL_SOURCE_DIR) / "docs";
  if (std::filesystem::is_directory(pages)) {
    for (const auto& page : std::filesystem::recursive_directory_iterator(pages)) {
      if (page.path().extension() == ".md") docs += ReadFileBytes(page.path().string());
    }
  }
  for (const std::string_view name : kListed) {
    const std::string named = "meshkit " + std::string(name);
    bool found = false;
    for (size_t at = docs.find(named); at != std::string::npos && !found; at = docs.find(named, at + 1)) {
      const char after = at + named.size() < docs.size() ? docs[at + named.size()] : ' ';
      found = !std::isalnum(static_cast<unsigned char>(after)) && after != '_' && after != '-';
    }
    EXPECT_TRUE(found) << "no user doc names '" << named << "'";
  }
}

}  // namespace
