/*
 * Passes figures to meshkit's Python scripts for drawing. Both draw functions put their data in a
 * memory file, give its /dev/fd name as an argument and end in RunPythonCommand, which does not
 * return. Neither checks the picture's name, so CheckPictureName has to be called beforehand.
 */
#include "launch/picture_call.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/os_calls.h"
#include "launch/python_launch.h"
#include "tool_output.h"

namespace {

// A file in memory holding `bytes`, left open across the exec for the Python
// command, which reads it by the name given ("/dev/fd/N"): nothing is made on
// a disk, so nothing can be left there by a kill.
std::string InheritedFile(const char* stem, std::string_view bytes) {
  const int fd = OsMemfd(stem, 0);
  if (fd < 0)
    InputError(std::string("cannot make a file in memory for the drawing: ") + std::strerror(errno));
  // Writing leaves the offset at the end; a reader sharing this descriptor needs it back at the
  // first byte.
  if (!OsWriteAll(fd, bytes) || OsSeek(fd, 0, SEEK_SET) != 0) {
    InputError(std::string("cannot fill the file in memory for the drawing: ") + std::strerror(errno));
  }
  return "/dev/fd/" + std::to_string(fd);
}

}  // namespace

void CheckPictureName(const std::string& name, std::initializer_list<std::string_view> extensions) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  std::string extension;
  // A dot before the last slash belongs to a folder: "runs.v2/plot" has its dot at 4 and slash at
  // 7, so no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string names;
  for (const std::string_view wanted : extensions) {
    if (extension == wanted) return;
    names += names.empty() ? "" : " or ";
    names += wanted;
  }
  InputError(name + ": written only as " + names + "; nothing written");
}

void DrawAudit(const std::string& prototypeBase, const std::string& targetBase,
               const std::vector<int16_t>& trueZones, const std::vector<int16_t>& givenZones,
               const std::string& picture, const std::string& boxes) {
  // Raw int16_t values in the machine's byte order, with no count or separator: two lists of 3
  // zones make 12 bytes, the given ones from byte 6.
  std::string bytes(reinterpret_cast<const char*>(trueZones.data()), trueZones.size() * sizeof(int16_t));
  bytes.append(reinterpret_cast<const char*>(givenZones.data()), givenZones.size() * sizeof(int16_t));
  const std::string data = InheritedFile("meshkit-audit", bytes);
  // These are views, so the strings behind them must live until RunPythonCommand has copied them.
  std::vector<std::string_view> words = {targetBase, data, "-o", picture, "--names", prototypeBase};
  if (!boxes.empty()) {
    words.emplace_back("--boxes");
    words.emplace_back(boxes);
  }
  RunPythonCommand("audit-picture", words);
}

void DrawTunePlot(const std::string& json, const std::string& plot) {
  const std::string data = InheritedFile("meshkit-tune", json);
  RunPythonCommand("tune-plot", {data, "-o", plot});
}
