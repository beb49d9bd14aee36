/*
 * Reads a command's words from left to right through one cursor, args.next, which the functions
 * here share and move forward. A command loops until AtEnd, first offers the next word as a plain
 * argument, and on false takes it as an option with TakeWord and its values with the typed takers.
 * NextIsOption is where a "--" is noticed and passed over, so it runs before a word is judged
 * plain or not. Faults build their message here and end in UsageError.
 */
#include "arguments.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "tool_output.h"

namespace {

[[noreturn]] void BadValue(const Arguments& args, std::string_view option, std::string_view text,
                           std::string_view wanted) {
  std::string message = "invalid value '";
  message += text;
  message += "' for ";
  message += option;
  message += ": ";
  message += wanted;
  UsageError(args.command, message);
}

}  // namespace

bool NextIsOption(Arguments& args) {
  // The flag set by the first "--" ends the loop, so in "-- -- -x" the second "--" and the "-x"
  // are both plain words.
  while (!args.optionsEnded && args.next < args.words.size() && args.words[args.next] == "--") {
    args.optionsEnded = true;
    ++args.next;
  }
  if (args.optionsEnded || args.next >= args.words.size()) return false;
  const std::string_view word = args.words[args.next];
  return word.size() > 1 && word[0] == '-';
}

bool AtEnd(const Arguments& args) { return args.next >= args.words.size(); }

// There is no bounds check: the caller has to know that AtEnd is false.
std::string_view TakeWord(Arguments& args) { return args.words[args.next++]; }

std::string_view TakeValue(Arguments& args, std::string_view option) {
  if (AtEnd(args)) {
    std::string message = "option ";
    message += option;
    message += " needs a value";
    UsageError(args.command, message);
  }
  // The word is taken whatever it begins with, so a value such as -1 for --size is not mistaken
  // for an option.
  return TakeWord(args);
}

void NeedValues(const Arguments& args, std::string_view option, size_t count, std::string_view names) {
  // Counts words of either kind: "--cells 4 --zones one" has 3 left and passes here, and
  // TakeInteger then refuses "--zones".
  const size_t left = args.words.size() - args.next;
  if (left >= count) return;
  std::string message = "option ";
  message += option;
  message += " needs " + std::to_string(count) + " values (";
  message += names;
  message += "), " + std::to_string(left) + (left == 1 ? " is" : " are") + " given";
  UsageError(args.command, message);
}

std::string MeshBase(std::string_view word) {
  for (const std::string_view extension : {".xyz", ".lam"}) {
    if (word.size() >= extension.size() && word.substr(word.size() - extension.size()) == extension) {
      word.remove_suffix(extension.size());
      // Only one extension comes off: "m.lam.xyz" gives "m.lam". A bare ".xyz" gives an empty
      // name, which BoxCommand refuses.
      break;
    }
  }
  return std::string(word);
}

int64_t TakeInteger(Arguments& args, std::string_view option, int64_t low, int64_t high) {
  const std::string_view text = TakeValue(args, option);
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses "7x", which from_chars reads as 7, stopping at the x.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < low || value > high) {
    BadValue(args, option, text,
             "an integer from " + std::to_string(low) + " to " + std::to_string(high) + " is needed");
  }
  return value;
}

uint64_t TakeUnsigned(Arguments& args, std::string_view option) {
  const std::string_view text = TakeValue(args, option);
  uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // For an unsigned type from_chars takes no minus sign, so "-1" is refused and does not wrap to a
  // huge number.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    BadValue(args, option, text, "an unsigned 64-bit integer is needed");
  }
  return value;
}

double TakeReal(Arguments& args, std::string_view option) {
  const std::string_view text = TakeValue(args, option);
  double value = 0.0;
  // from_chars reports a range error instead of raising a floating-point flag.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf" and "nan", hence the finite test. 1e39 fits a double but lies above
  // the largest float, about 3.4e38, and is refused.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value) ||
      std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    BadValue(args, option, text, "a finite real number is needed");
  }
  return value;
}

bool WantsHelp(const Arguments& args) {
  for (const std::string_view word : args.words) {
    // Words are not matched to options here, so the "-h" in "--json -h" asks for help too.
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

void UnknownOption(const Arguments& args, std::string_view option) {
  // A word that is no option (after "--", or not beginning with '-') is an
  // argument the command does not take.
  const bool isOption = !args.optionsEnded && option.size() > 1 && option[0] == '-';
  std::string message = isOption ? "unknown option '" : "unexpected argument '";
  message += option;
  message += "'";
  UsageError(args.command, message);
}

bool TakeMeshPair(Arguments& args, std::vector<std::string>& bases) {
  if (NextIsOption(args)) return false;
  // A final "--" leaves no word to take; true sends the caller back to its loop test and not on to
  // TakeWord past the end.
  if (AtEnd(args)) return true;
  if (bases.size() == 2)
    UsageError(args.command, "unexpected argument '" + std::string(TakeWord(args)) + "'");
  bases.push_back(MeshBase(TakeWord(args)));
  return true;
}

void NeedMeshPair(const Arguments& args, const std::vector<std::string>& bases) {
  if (bases.size() < 2) UsageError(args.command, "missing the base names PROTO and TARGET");
}

bool TakePlainArgument(Arguments& args, std::string& into, bool& have) {
  if (NextIsOption(args)) return false;
  if (AtEnd(args)) return true;
  if (have) UsageError(args.command, "unexpected argument '" + std::string(TakeWord(args)) + "'");
  into = TakeWord(args);
  have = true;
  return true;
}
