// The commands that work with other mesh formats and with VTK through
// Debian's Python modules (PythonCommand in commands.def), and the drawings of
// the judging commands: meshkit hands them to /usr/bin/python3 as the package
// meshkit of its Python folder (python3 -m meshkit). The arguments go over as
// a list (execv), never through a shell.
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
#error "MESHKIT_PYTHON_DIR names the folder of meshkit's Python package in the source tree"
#endif

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPackageMain = "/meshkit/__main__.py";

bool IsFile(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

std::string ThisExecutable() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

// The folder that holds the package: an installed copy beside the executable
// comes first, so that an installed meshkit does not depend on its source
// tree; then the source folder.
std::string PythonFolder(const std::string& executable) {
  const size_t slash = executable.rfind('/');
  if (slash != std::string::npos) {
    std::string installed = executable.substr(0, slash) + "/../share/meshkit/python";
    if (IsFile(installed + kPackageMain)) return installed;
  }
  return MESHKIT_PYTHON_DIR;
}

// The package's folder goes first on the path, ahead of any path the user
// set; the interpreter runs with -P, so the working folder is not on it. The
// package forms volumes and shapes and chooses zones with the Python module
// fillmesh: its copy installed under meshkit's own prefix comes next, else
// the one of this build. Where the module was not built, the package forms
// volumes and shapes with numpy, the same bits, more slowly.
void PutPackagesOnPath(const std::string& executable, std::string folder) {
#if defined(FILLMESH_INSTALL_DIR) && defined(FILLMESH_BUILD_DIR)
  std::string module = FILLMESH_BUILD_DIR;
  const size_t slash = executable.rfind('/');
  if (slash != std::string::npos) {
    const std::string installed = executable.substr(0, slash) + "/../" + FILLMESH_INSTALL_DIR;
    if (IsFile(installed + "/fillmesh/__init__.py")) module = installed;
  }
  folder += ":" + module;
#else
  static_cast<void>(executable);
#endif
  const char* given = std::getenv("PYTHONPATH");
  if (given != nullptr && *given != '\0') folder += std::string(":") + given;
  setenv("PYTHONPATH", folder.c_str(), 1);
}

}  // namespace

void RunPythonCommand(std::string_view command, const std::vector<std::string_view>& arguments) {
  const std::string executable = ThisExecutable();
  const std::string folder = PythonFolder(executable);
  if (!IsFile(folder + kPackageMain)) {
    InputError("cannot find " + folder + kPackageMain + " (meshkit's Python package)");
  }
  std::vector<std::string> words = {kPython, "-B", "-P", "-m", "meshkit", std::string(command)};
  for (const std::string_view word : arguments) words.emplace_back(word);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Every file the package writes goes through the program's own writer: the
  // copy installed beside it, else the one of this build.
  const std::string installed = folder + "/libmeshkitfiles.so";
  setenv("MESHKIT_FILES_LIBRARY", IsFile(installed) ? installed.c_str() : MESHKIT_FILES_LIBRARY, 1);
  // The package leaves no compiled files in the folder it comes from.
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  PutPackagesOnPath(executable, folder);
  // An interrupt while the interpreter starts would end it with a fatal error
  // of its own; held back, it stays pending until the script has its handler.
  HoldInterruptForPython();
  execv(kPython, argv.data());
  InputError(std::string("cannot run ") + kPython + ": " + std::strerror(errno) +
             " (install python3 with python3-meshio, python3-vtk9 and python3-numpy)");
}

int PythonCommand(Arguments& args) { RunPythonCommand(args.command, args.words); }
