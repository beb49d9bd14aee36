// The hand-over to meshkit's Python half: its script run by /usr/bin/python3
// in place of this process, whose exit status becomes meshkit's.
#pragma once

#include <string_view>
#include <vector>

#include "arguments.h"

// Runs meshkit's Python script on `command` with `arguments` in place of
// this process.
[[noreturn]] void RunPythonCommand(std::string_view command, const std::vector<std::string_view>& arguments);

// A command of the Python half (commands.def): its words handed over as they
// are; it never returns.
int PythonCommand(Arguments& args);
