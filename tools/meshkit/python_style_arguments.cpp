// argparse's reading of a command line, for the command lines it is used for
// here: plain arguments of one word, options of one value, -h and --help. The
// words are first told apart as plain ('A'), options ('O') and the first "--"
// ('-'); then plain arguments and options are taken alternately from the left,
// as many plain arguments at a time as the words allow, each option with its
// value; help is printed the moment it is taken, a fault ends the reading
// where it is met, and only after the last word are missing plain arguments
// and then words left over reported.
#include "python_style_arguments.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "python_text.h"
#include "tool_output.h"

namespace {

constexpr int kHelp = -1;  // the action of -h and --help
constexpr int kNone = -2;  // an option word that names no option

// shutil.get_terminal_size's columns: COLUMNS where it is a positive number,
// else the terminal's on standard output, else 80.
int64_t TerminalColumns() {
  int64_t columns = 0;
  if (const char* given = std::getenv("COLUMNS"); given != nullptr) {
    std::string_view text = given;
    const auto space = [](char c) {
      return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    bool ok = !text.empty() && text.front() != '_' && text.back() != '_';
    int64_t value = 0;
    for (size_t i = 0; ok && i < text.size(); ++i) {
      if (text[i] == '_') {
        ok = text[i - 1] != '_';
      } else if (text[i] >= '0' && text[i] <= '9') {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
      } else {
        ok = false;
      }
    }
    if (ok) columns = negative ? -value : value;
  }
  if (columns > 0) return columns;
  struct winsize size = {};
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// textwrap.wrap of words parted by single spaces: as many words to a line as
// fit in `width`. No word of a help is longer than the narrowest column that
// argparse gives a help (11), so none is cut.
std::vector<std::string> Wrapped(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

[[noreturn]] void PrintHelp(const PythonStyleCommandLine& line) {
  // argparse's HelpFormatter: entries indented by 2, their help from a column
  // that fits the longest entry, at most 24 and within the width.
  const int64_t width = TerminalColumns() - 2;
  struct Entry {
    std::string invocation;
    std::string_view help;
  };
  std::vector<Entry> arguments, options = {{"-h, --help", "show this help message and exit"}};
  for (const std::string_view name : line.arguments) arguments.push_back({std::string(name), {}});
  for (const PythonStyleOption& o : line.options) {
    options.push_back({std::string(o.name) + " " + std::string(o.metavar), o.help});
  }
  int64_t longest = 0;
  for (const auto* group : {&arguments, &options}) {
    for (const Entry& e : *group)
      longest = std::max<int64_t>(longest, static_cast<int64_t>(e.invocation.size()) + 2);
  }
  const int64_t helpPosition = std::min(longest + 2, std::min<int64_t>(24, std::max<int64_t>(width - 20, 4)));
  const auto helpWidth = static_cast<size_t>(std::max<int64_t>(width - helpPosition, 11));
  const auto entryWidth = static_cast<size_t>(std::max<int64_t>(helpPosition - 4, 0));
  const std::string helpIndent(static_cast<size_t>(helpPosition), ' ');
  const auto entries = [&](const std::vector<Entry>& group) {
    std::string text;
    for (const Entry& e : group) {
      if (e.help.empty()) {
        text += "  " + e.invocation + "\n";
        continue;
      }
      const std::vector<std::string> lines = Wrapped(e.help, helpWidth);
      if (e.invocation.size() <= entryWidth) {
        text += "  " + e.invocation + std::string(entryWidth - e.invocation.size() + 2, ' ');
      } else {
        text += "  " + e.invocation + "\n" + helpIndent;
      }
      for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : helpIndent) + lines[i] + "\n";
    }
    return text;
  };
  Print("Usage: " + std::string(line.usage) + "\n\n" + std::string(line.description) +
        "\n\npositional arguments:\n" + entries(arguments) + "\noptions:\n" + entries(options));
  std::exit(kExitDone);
}

struct Word {
  char kind = 'A';  // 'A' plain, 'O' an option, '-' the first "--"
  int action = kNone;
  std::string optionString;
  std::optional<std::string> explicitValue;  // after '=', or the rest of "-hX"
};

[[noreturn]] void Wrong(const PythonStyleCommandLine& line, const std::string& message) {
  UsageError(line.command, PythonErrorText(message));
}

// The option strings in argparse's order: -h, --help, then the options.
std::vector<std::pair<std::string_view, int>> OptionStrings(const PythonStyleCommandLine& line) {
  std::vector<std::pair<std::string_view, int>> strings = {{"-h", kHelp}, {"--help", kHelp}};
  for (size_t i = 0; i < line.options.size(); ++i)
    strings.emplace_back(line.options[i].name, static_cast<int>(i));
  return strings;
}

int ActionOf(const PythonStyleCommandLine& line, std::string_view optionString) {
  for (const auto& [name, action] : OptionStrings(line)) {
    if (name == optionString) return action;
  }
  return kNone;
}

std::string ActionName(const PythonStyleCommandLine& line, int action) {
  return action == kHelp ? "-h/--help" : std::string(line.options[static_cast<size_t>(action)].name);
}

// Python's re '^-\d+$|^-\d*\.\d+$' ('$' also before a final newline).
bool LooksNegative(std::string_view word) {
  if (word.ends_with('\n')) word.remove_suffix(1);
  if (word.size() < 2 || word[0] != '-') return false;
  const std::string_view rest = word.substr(1);
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return digits(rest);
  return digits(rest.substr(0, dot)) && dot + 1 < rest.size() && digits(rest.substr(dot + 1));
}

// argparse's _parse_optional.
Word Classify(const PythonStyleCommandLine& line, std::string_view word) {
  Word w;
  if (word.empty() || word[0] != '-') return w;
  if (const int action = ActionOf(line, word); action != kNone) return {'O', action, std::string(word), {}};
  if (word.size() == 1) return w;
  const size_t equals = word.find('=');
  if (equals != std::string_view::npos) {
    if (const int action = ActionOf(line, word.substr(0, equals)); action != kNone) {
      return {'O', action, std::string(word.substr(0, equals)), std::string(word.substr(equals + 1))};
    }
  }
  std::vector<Word> matches;
  if (word[1] == '-') {
    const std::string_view prefix = word.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string_view::npos) value = std::string(word.substr(equals + 1));
    for (const auto& [name, action] : OptionStrings(line)) {
      if (name.starts_with(prefix)) matches.push_back({'O', action, std::string(name), value});
    }
  } else {
    for (const auto& [name, action] : OptionStrings(line)) {
      if (name == word.substr(0, 2)) {
        matches.push_back({'O', action, std::string(name), std::string(word.substr(2))});
      } else if (name.starts_with(word)) {
        matches.push_back({'O', action, std::string(name), {}});
      }
    }
  }
  if (matches.size() > 1) {
    std::string names;
    for (const Word& m : matches) names += (names.empty() ? "" : ", ") + m.optionString;
    Wrong(line, "ambiguous option: " + std::string(word) + " could match " + names);
  }
  if (matches.size() == 1) return matches[0];
  if (LooksNegative(word) || word.find(' ') != std::string_view::npos) return w;
  return {'O', kNone, std::string(word), {}};
}

struct Reader {
  const PythonStyleCommandLine& line;
  const std::vector<std::string_view>& words;
  std::vector<Word> classes;
  std::string pattern;  // one character per word: its kind
  PythonStyleWords out;
  std::vector<bool> given;          // per plain argument
  std::vector<bool> emptyArgument;  // given no word (see ConsumeArguments)
  std::vector<bool> emptyOption;    // given "--" after '=' (see ConsumeOption)
  size_t nextArgument = 0;
  std::vector<std::string> extras;

  // Takes plain arguments from `start` while the pattern allows ('-'* 'A' '-'*
  // each); gives where they stopped.
  size_t ConsumeArguments(size_t start) {
    while (nextArgument < line.arguments.size()) {
      size_t at = start;
      while (at < pattern.size() && pattern[at] == '-') ++at;
      if (at == pattern.size() || pattern[at] != 'A') break;
      ++at;
      while (at < pattern.size() && pattern[at] == '-') ++at;
      // The words taken, less the first "--".
      std::vector<std::string_view> taken(words.begin() + static_cast<std::ptrdiff_t>(start),
                                          words.begin() + static_cast<std::ptrdiff_t>(at));
      if (const auto dash = std::find(taken.begin(), taken.end(), "--"); dash != taken.end())
        taken.erase(dash);
      // A lone "--" after the first leaves argparse an empty list for the
      // argument, which the command could not use: reported once the line is
      // read, as an argument not given.
      if (taken.empty()) emptyArgument[nextArgument] = true;
      if (!taken.empty()) out.arguments[nextArgument] = std::string(taken[0]);
      given[nextArgument] = true;
      ++nextArgument;
      start = at;
    }
    return start;
  }

  // Takes the option at `index` (and its value); gives the index after it.
  size_t ConsumeOption(size_t index) {
    Word w = classes[index];
    std::vector<int> taken;  // actions to take, in order
    std::optional<std::string> value;
    size_t stop = index + 1;
    for (;;) {
      if (w.action == kNone) {
        extras.emplace_back(words[index]);
        return index + 1;
      }
      if (w.explicitValue) {
        const std::string& rest = *w.explicitValue;
        if (w.action == kHelp && w.optionString[1] != '-' && !rest.empty()) {
          // "-hX": X read as further single-dash options.
          taken.push_back(kHelp);
          const std::string next = std::string("-") + rest[0];
          const int action = ActionOf(line, next);
          if (action == kNone)
            Wrong(line, "argument " + ActionName(line, w.action) + ": ignored explicit argument " +
                            PythonRepr(rest));
          w.action = action;
          w.optionString = next;
          w.explicitValue.reset();
          if (rest.size() > 1) w.explicitValue = rest.substr(1);
          continue;
        }
        if (w.action != kHelp) {
          taken.push_back(w.action);
          value = rest;
          break;
        }
        Wrong(line,
              "argument " + ActionName(line, w.action) + ": ignored explicit argument " + PythonRepr(rest));
      }
      taken.push_back(w.action);
      if (w.action != kHelp) {
        if (index + 1 >= pattern.size() || pattern[index + 1] != 'A') {
          Wrong(line, "argument " + ActionName(line, w.action) + ": expected one argument");
        }
        value = std::string(words[index + 1]);
        stop = index + 2;
      }
      break;
    }
    for (const int action : taken) {
      if (action == kHelp) PrintHelp(line);
      // "--OPTION=--" leaves argparse an empty list, as below.
      emptyOption[static_cast<size_t>(action)] = value == "--";
      out.options[static_cast<size_t>(action)] = value;
    }
    return stop;
  }

  void Read() {
    out.arguments.resize(line.arguments.size());
    out.options.resize(line.options.size());
    given.assign(line.arguments.size(), false);
    emptyArgument.assign(line.arguments.size(), false);
    emptyOption.assign(line.options.size(), false);
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "--") {
        classes.resize(words.size());
        classes[i].kind = '-';
        break;
      }
      classes.push_back(Classify(line, words[i]));
    }
    classes.resize(words.size());
    for (const Word& w : classes) pattern += w.kind;

    std::vector<size_t> optionsAt;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == 'O') optionsAt.push_back(i);
    }
    size_t start = 0;
    while (!optionsAt.empty() && start <= optionsAt.back()) {
      const size_t nextOption = *std::lower_bound(optionsAt.begin(), optionsAt.end(), start);
      if (start != nextOption) {
        const size_t end = ConsumeArguments(start);
        if (end > start) {
          start = end;
          continue;
        }
      }
      if (pattern[start] != 'O') {
        for (size_t i = start; i < nextOption; ++i) extras.emplace_back(words[i]);
        start = nextOption;
      }
      start = ConsumeOption(start);
    }
    const size_t stop = ConsumeArguments(start);
    for (size_t i = stop; i < words.size(); ++i) extras.emplace_back(words[i]);

    std::string missing;
    for (size_t a = 0; a < line.arguments.size(); ++a) {
      if (!given[a]) missing += (missing.empty() ? "" : ", ") + std::string(line.arguments[a]);
    }
    if (!missing.empty()) Wrong(line, "the following arguments are required: " + missing);
    if (!extras.empty()) {
      std::string joined;
      for (size_t i = 0; i < extras.size(); ++i) joined += (i == 0 ? "" : " ") + extras[i];
      Wrong(line, "unrecognized arguments: " + joined);
    }
    std::string empty;
    for (size_t a = 0; a < line.arguments.size(); ++a) {
      if (emptyArgument[a]) empty += (empty.empty() ? "" : ", ") + std::string(line.arguments[a]);
    }
    if (!empty.empty()) Wrong(line, "the following arguments are required: " + empty);
    for (size_t o = 0; o < line.options.size(); ++o) {
      if (emptyOption[o])
        Wrong(line, "argument " + ActionName(line, static_cast<int>(o)) + ": expected one argument");
    }
  }
};

}  // namespace

PythonStyleWords ReadPythonStyle(const PythonStyleCommandLine& line,
                                 const std::vector<std::string_view>& words) {
  Reader reader{line, words, {}, {}, {}, {}, {}, {}, 0, {}};
  reader.Read();
  return reader.out;
}
