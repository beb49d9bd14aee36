// The command line of one meshkit command: options with their values and the
// plain arguments, read from left to right. Every fault is wrong usage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Arguments {
  std::string_view command;             // for the help pointer of a usage error
  std::vector<std::string_view> words;  // everything after the command name
  size_t next = 0;
  bool optionsEnded = false;  // after "--" every word is plain
};

// True when the next word is an option (starts with "-" but is not "-" alone);
// "--" ends the options and is passed over.
bool NextIsOption(Arguments& args);
bool AtEnd(const Arguments& args);
std::string_view TakeWord(Arguments& args);

// Takes the next word as the command's one plain argument (a file or base
// name) unless an option comes next. Gives true when a word was taken or the
// words ran out after "--", false when the caller must read an option. A
// second plain argument is wrong usage.
bool TakePlainArgument(Arguments& args, std::string& into, bool& have);

// The two mesh base names PROTO and TARGET of audit, transfer and tune: takes
// the next word as the next of them unless an option comes next (a third is
// wrong usage). Gives false when the caller must read an option.
bool TakeMeshPair(Arguments& args, std::vector<std::string>& bases);

// Wrong usage unless both base names were given.
void NeedMeshPair(const Arguments& args, const std::vector<std::string>& bases);

// The value of `option`: the next word, which must exist.
std::string_view TakeValue(Arguments& args, std::string_view option);

// Wrong usage unless `count` more words follow for an option that takes that
// many values; `names` lists them for the message ("NX NY NZ").
void NeedValues(const Arguments& args, std::string_view option, size_t count, std::string_view names);

// The base name of a mesh from its plain argument: "m" and "m.xyz" (or "m.lam")
// both name the mesh m.
std::string MeshBase(std::string_view word);

// Decimal integer within [low, high].
int64_t TakeInteger(Arguments& args, std::string_view option, int64_t low, int64_t high);
uint64_t TakeUnsigned(Arguments& args, std::string_view option);

// A finite real that single precision can hold.
double TakeReal(Arguments& args, std::string_view option);

// True if any word before "--" asks for help.
bool WantsHelp(const Arguments& args);

[[noreturn]] void UnknownOption(const Arguments& args, std::string_view option);
