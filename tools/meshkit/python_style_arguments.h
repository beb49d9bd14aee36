// The command line of a command read as the commands of meshkit's Python half
// read theirs (Python's argparse, set up as meshkit's scripts set it up):
// plain arguments of one word each, options of one value each, and -h and
// --help; an option may be shortened to any prefix that names it alone, take
// its value as "--OPTION=VALUE", and a word that looks like a negative number
// is a plain one; "--" ends the options. The help is laid out to the width of
// the terminal as argparse lays it out; wrong usage ends with "meshkit:
// MESSAGE" and "Try 'meshkit COMMAND --help'." on standard error and exit
// status 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PythonStyleOption {
  std::string_view name;     // "--mesh"
  std::string_view metavar;  // "BASE"
  std::string_view help;
};

struct PythonStyleCommandLine {
  std::string_view command;                 // "compare"
  std::string_view usage;                   // what follows "Usage: "
  std::string_view description;             // printed as written
  std::vector<std::string_view> arguments;  // the plain arguments' names, in order
  std::vector<PythonStyleOption> options;
};

struct PythonStyleWords {
  std::vector<std::string> arguments;               // one per plain argument
  std::vector<std::optional<std::string>> options;  // per option, the last value given
};

// Reads the words; -h or --help prints the help and ends with status 0.
PythonStyleWords ReadPythonStyle(const PythonStyleCommandLine& line,
                                 const std::vector<std::string_view>& words);
