// The commands that work with other mesh formats and with VTK through
// Debian's Python modules (PythonCommand in commands.def), and the drawings of
// the judging commands: meshkit hands them to /usr/bin/python3 with the script
// of its Python folder. The arguments go over as a list (execv), never through
// a shell.
#include "launch/python_launch.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interruption.h"
#include "tool_output.h"

#ifndef MESHKIT_PYTHON_DIR
#error "MESHKIT_PYTHON_DIR names the folder of meshkit's Python scripts in the source tree"
#endif

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kScript = "meshkit_py.py";

bool IsFile(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

std::string ThisExecutable() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// An installed copy beside the executable comes first, so that an installed
// meshkit does not depend on its source tree; then the source folder.
std::string ScriptPath(const std::string& executable) {
  const size_t slash = executable.rfind('/');
  if (slash != std::string::npos) {
    std::string installed = executable.substr(0, slash) + "/../share/meshkit/python/" + kScript;
    if (IsFile(installed)) return installed;
  }
  return std::string(MESHKIT_PYTHON_DIR) + "/" + kScript;
}

// The scripts form volumes and shapes with the Python module fillmesh: its
// copy installed under meshkit's own prefix comes first, else the one of this
// build, put ahead of any path the user set. Where the module was not built,
// the scripts form them with numpy, the same bits, more slowly.
void PutModuleOnPath(const std::string& executable) {
#if defined(FILLMESH_INSTALL_DIR) && defined(FILLMESH_BUILD_DIR)
  std::string folder = FILLMESH_BUILD_DIR;
  const size_t slash = executable.rfind('/');
  if (slash != std::string::npos) {
    const std::string installed = executable.substr(0, slash) + "/../" + FILLMESH_INSTALL_DIR;
    if (IsFile(installed + "/fillmesh/__init__.py")) folder = installed;
  }
  const char* given = std::getenv("PYTHONPATH");
  if (given != nullptr && *given != '\0') folder += std::string(":") + given;
  setenv("PYTHONPATH", folder.c_str(), 1);
#else
  static_cast<void>(executable);
#endif
}

}  // namespace

void RunPythonCommand(std::string_view command, const std::vector<std::string_view>& arguments) {
  const std::string executable = ThisExecutable();
  const std::string script = ScriptPath(executable);
  if (!IsFile(script)) InputError("cannot find " + script + " (meshkit's Python scripts)");
  std::vector<std::string> words = {kPython, "-B", script, std::string(command)};
  for (const std::string_view word : arguments) words.emplace_back(word);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The scripts call back into this meshkit (for example to read a.txt), and
  // leave no compiled files in the folder they come from.
  if (!executable.empty()) setenv("MESHKIT_EXECUTABLE", executable.c_str(), 1);
  // Every file the scripts write goes through the program's own writer: the
  // copy installed beside them, else the one of this build.
  const std::string installed = script.substr(0, script.rfind('/') + 1) + "libmeshkitfiles.so";
  setenv("MESHKIT_FILES_LIBRARY", IsFile(installed) ? installed.c_str() : MESHKIT_FILES_LIBRARY, 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  PutModuleOnPath(executable);
  // An interrupt while the interpreter starts would end it with a fatal error
  // of its own; held back, it stays pending until the script has its handler.
  HoldInterruptForPython();
  execv(kPython, argv.data());
  InputError(std::string("cannot run ") + kPython + ": " + std::strerror(errno) +
             " (install python3 with python3-meshio, python3-vtk9 and python3-numpy)");
}

int PythonCommand(Arguments& args) { RunPythonCommand(args.command, args.words); }
