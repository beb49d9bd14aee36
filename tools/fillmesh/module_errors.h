// The faults of the Python module's C++ work, as one C++ exception that the
// bindings turn into fillmesh.FillError.
#pragma once

#include <string>
#include <string_view>

struct ModuleFault {
  int code = 0;         // fill's failure number (6501, ...), 0 for a fault found before fill's code ran
  std::string message;  // one line
};

// The fault of a one-line message; fill's reports carry their number.
ModuleFault FaultOf(std::string_view message);

// Throws the fault of the message: meshkit's bad-input ending in the module
// (SetInputEnding), so that the interpreter carries on.
[[noreturn]] void ThrowFault(std::string_view message);
