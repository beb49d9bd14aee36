// meshkit tune: placeholder until the box rule returns its counts.
#include "commands.h"
#include "tool_output.h"

int TuneCommand(Arguments& args) { UsageError(args.command, "not yet"); }
