// The commands of meshkit. Each reads its own arguments (the words after the
// command name) and gives the exit status; faults end the process themselves.
#pragma once

#include "arguments.h"

int BoxCommand(Arguments& args);
int InfoCommand(Arguments& args);
int DumpCommand(Arguments& args);
int VtuCommand(Arguments& args);
