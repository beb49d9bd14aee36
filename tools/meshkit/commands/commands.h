// The commands of meshkit (commands.def). Each reads its own arguments (the
// words after the command name) and gives the exit status; faults end the
// process themselves.
#pragma once

#include <string_view>

#include "arguments.h"

#define MESHKIT_COMMAND(name, function, usage, summary) int function(Arguments& args);
#include "commands/commands.def"
#undef MESHKIT_COMMAND

struct Command {
  std::string_view name;
  int (*run)(Arguments& args);
  std::string_view usage;    // as the help lists it
  std::string_view summary;  // its lines parted by '\n'
};

inline constexpr Command kCommands[] = {
#define MESHKIT_COMMAND(name, function, usage, summary) {name, function, usage, summary},
#include "commands/commands.def"
#undef MESHKIT_COMMAND
};
