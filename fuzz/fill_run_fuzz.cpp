// A whole run from one input: "a.txt", the prototype's XYZ and LAM files, the
// target's XYZ file and the console answers, cut apart at the line "--8<--".
// Every run must end with the stop (status 0), the driver's failure ending
// ("Errors ", status 1) or one numbered report (status 1), and must leave
// every file but the target's LAM file as it was.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/file_names.h"
#include "driver/fill.h"
#include "fuzz_run.h"

namespace {

constexpr std::string_view kCut = "\n--8<--\n";
const char* const kFileNames[] = {"a.txt", "m1.xyz", "m1.lam", "m2.xyz"};

std::vector<std::string_view> CutInput(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = input.find(kCut);
    if (at == std::string_view::npos || parts.size() == 4) {
      parts.push_back(input);
      return parts;
    }
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kCut.size());
  }
}

// The name of the file that the run may rewrite: the target LAM file derived
// from the second answer line as the console reader stores it.
std::string TargetLamName(std::string_view answers) {
  const size_t lineFeed = answers.find('\n');
  if (lineFeed == std::string_view::npos) return {};
  answers.remove_prefix(lineFeed + 1);
  char name[kWorkingNameLength];
  size_t i = 0;
  for (; i < kWorkingNameLength && i < answers.size() && answers[i] != '\n' && answers[i] != '\r'; ++i) {
    name[i] = answers[i];
  }
  for (; i < kWorkingNameLength; ++i) name[i] = ' ';
  if (!DeriveFileName(name, ".xyz") || !DeriveFileName(name, ".lam")) return {};
  std::string text(name, kWorkingNameLength);
  text = text.substr(0, text.find('\0'));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::map<std::string, std::string> FolderFiles() {
  std::map<std::string, std::string> files;
  DIR* dir = opendir(".");
  Require(dir != nullptr, "the scratch folder cannot be listed");
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FILE* file = std::fopen(name.c_str(), "rb");
    Require(file != nullptr, "a file of the scratch folder cannot be read");
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    files[name] = bytes;
  }
  closedir(dir);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (chdir(ScratchFolder().c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts =
      CutInput(std::string_view(reinterpret_cast<const char*>(data), size));
  EmptyScratchFolder();
  std::map<std::string, std::string> before;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    WriteWholeFile(kFileNames[i], parts[i]);
    before[kFileNames[i]] = std::string(parts[i]);
  }
  // No "/" in a name: every file the run opens stays in the scratch folder.
  std::string answers = parts.size() == 5 ? std::string(parts[4]) : std::string();
  for (char& c : answers) {
    if (c == '/') c = '_';
  }

  const RunOutcome r = RunCatchingEnd([] { Fill(); }, answers);
  Require(r.ended, "a run always ends");
  if (r.exitStatus == 0) {
    Require(r.err.empty(), "a stopped run reports nothing");
    constexpr std::string_view kStop = "Stop - Program terminated.\r\n";
    Require(r.out.size() >= kStop.size() && r.out.substr(r.out.size() - kStop.size()) == kStop,
            "a stopped run ends with the stop line");
  } else {
    Require(r.exitStatus == 1, "a failed run exits with status 1");
    if (r.err.empty()) {
      Require(r.out.find("Errors ") != std::string::npos, "status 1 without a report is the failure ending");
    } else {
      Require(IsFailureReport(r.err), "a failed run writes one numbered report");
    }
  }

  // Input files stay as they were; a file the run created holds what an
  // opening leaves behind: nothing for "a.txt", the marker and the end-of-file
  // mark for a mesh file.
  const std::string targetLam = TargetLamName(answers);
  for (const auto& [name, bytes] : FolderFiles()) {
    if (name == targetLam) continue;
    const auto old = before.find(name);
    if (old != before.end()) {
      Require(bytes == old->second, "only the target's LAM file changes");
    } else {
      Require(bytes == (name == "a.txt" ? "" : "K\x82"), "a created file holds only what its opening owes");
    }
  }
  return 0;
}
