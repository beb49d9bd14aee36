// The commands of meshkit. Each reads its own arguments (the words after the
// command name) and gives the exit status; faults end the process themselves.
#pragma once

#include "arguments.h"

int BoxCommand(Arguments& args);
int InfoCommand(Arguments& args);
int DumpCommand(Arguments& args);
int VtuCommand(Arguments& args);
int BoxesCommand(Arguments& args);
// The program's element volumes for the Python commands (volumes_command.cpp).
int VolumesCommand(Arguments& args);
// Handed to meshkit's Python scripts (python_commands.cpp).
int ImportCommand(Arguments& args);
int ExportCommand(Arguments& args);
int PictureCommand(Arguments& args);
int CompareCommand(Arguments& args);
