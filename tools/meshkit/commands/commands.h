// The commands of meshkit. Each reads its own arguments (the words after the
// command name) and gives the exit status; faults end the process themselves.
#pragma once

#include <string_view>
#include <vector>

#include "arguments.h"

int BoxCommand(Arguments& args);
int InfoCommand(Arguments& args);
int DumpCommand(Arguments& args);
int VtuCommand(Arguments& args);
int BoxesCommand(Arguments& args);
// The program's element volumes of a mesh on standard input (volumes_command.cpp).
int VolumesCommand(Arguments& args);
// Handed to meshkit's Python scripts (python_commands.cpp).
int ImportCommand(Arguments& args);
int ExportCommand(Arguments& args);
int PictureCommand(Arguments& args);
int CompareCommand(Arguments& args);
// Judging and tuning a transfer against the truth.
int AuditCommand(Arguments& args);
int TransferCommand(Arguments& args);
int TuneCommand(Arguments& args);

// Runs meshkit's Python script on `command` with `arguments` in place of
// this process (python_commands.cpp).
[[noreturn]] void RunPythonCommand(std::string_view command, const std::vector<std::string_view>& arguments);
