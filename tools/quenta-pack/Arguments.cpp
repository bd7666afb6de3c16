/*
 * Turns a command's words into a ParsedArgs in one left-to-right pass. ParseArguments keeps plain
 * words in order, ends option parsing at "--", hands -q/-v to SetCommonSwitch and every other dash
 * word to ParseOption. ParseOption takes one word, or two for the spaced spelling, and files
 * values through Store, which keeps a list for repeatable names and a single value otherwise.
 * Value, Required and All then read the maps.
 */
#include "Arguments.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// emplace fails when the name is already present, so "--stub a --stub=b" throws, while a
// repeatable name appends every value in order.
void Store(ParsedArgs& parsed, const CommandSyntax& syntax, const std::string& name, const std::string& value) {
  if (Contains(syntax.repeatable, name)) {
    parsed.repeated[name].push_back(value);
  } else if (!parsed.values.emplace(name, value).second) {
    throw UsageError{name + " given twice"};
  }
}

// Returns true when `arg` was one of the common switches. Repeating the same switch is accepted,
// but mixing them throws whichever comes first.
bool SetCommonSwitch(ParsedArgs& parsed, const std::string& arg) {
  if (arg == "-q" || arg == "--quiet") {
    if (parsed.verbosity == Verbosity::Verbose) throw UsageError{"-q and -v exclude each other"};
    parsed.verbosity = Verbosity::Quiet;
  } else if (arg == "-v" || arg == "--verbose") {
    if (parsed.verbosity == Verbosity::Quiet) throw UsageError{"-q and -v exclude each other"};
    parsed.verbosity = Verbosity::Verbose;
  } else {
    return false;
  }
  return true;
}

// Parses the option at `args[i]`; returns the index of the last word it took.
std::size_t ParseOption(ParsedArgs& parsed, const CommandSyntax& syntax, const std::vector<std::string>& args,
                        std::size_t i) {
  const std::string& arg = args[i];
  // Spaced spelling: the next word is the value as it stands, even when it starts with a dash, so
  // "-o -v" gives -o the value "-v".
  if (Contains(syntax.values, arg) || Contains(syntax.repeatable, arg)) {
    if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
    Store(parsed, syntax, arg, args[i + 1]);
    return i + 1;
  }
  if (Contains(syntax.flags, arg)) {
    parsed.flags.insert(arg);
    return i;
  }
  const std::size_t equals = arg.find('=');
  // Only the "--name=value" spelling is split; "-o=x" is unknown. The split is at the first '=',
  // so "--exclude=a=b" yields "a=b", and "--stub=" yields an empty value.
  if (arg.rfind("--", 0) != 0 || equals == std::string::npos) throw UsageError{"unknown option " + arg};
  const std::string name = arg.substr(0, equals);
  if (Contains(syntax.flags, name)) throw UsageError{name + " takes no value"};
  if (!Contains(syntax.values, name) && !Contains(syntax.repeatable, name)) throw UsageError{"unknown option " + name};
  Store(parsed, syntax, name, arg.substr(equals + 1));
  return i;
}

}  // namespace

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string ParsedArgs::Required(const std::string& name) const {
  const std::optional<std::string> given = Value(name);
  if (!given) throw UsageError{"missing " + name};
  return *given;
}

std::vector<std::string> ParsedArgs::All(const std::string& name) const {
  const auto it = repeated.find(name);
  // A repeatable option never given yields an empty list.
  return it == repeated.end() ? std::vector<std::string>() : it->second;
}

ParsedArgs ParseArguments(const std::vector<std::string>& args, const CommandSyntax& syntax) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A word is kept as a non-option word when options have ended, when it is shorter than two
    // characters ("" or "-"), or when it does not start with a dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (!SetCommonSwitch(parsed, arg)) {
      // ParseOption returns the last index it consumed; the loop's ++i then moves past a value
      // word.
      i = ParseOption(parsed, syntax, args, i);
    }
  }
  return parsed;
}
