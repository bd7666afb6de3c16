#pragma once
// The command line of one quenta-pack command: options in both spellings
// ("--from release" and "--from=release"), repeatable options, flags, and the
// switches every command takes (-q, -v).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A command line the tool cannot use; the dispatcher prints it with a pointer
// to the command's help and exits with 2.
struct UsageError {
  std::string message;
};

// What a command accepts besides -q/--quiet and -v/--verbose (-h/--help is
// the dispatcher's).
struct CommandSyntax {
  std::vector<std::string> values;      // options with a value, at most once ("--stub", "-o")
  std::vector<std::string> repeatable;  // options with a value, any number of times ("--exclude")
  std::vector<std::string> flags;       // options without a value ("--json", "--strict")
};

// How much a command tells: errors only, the usual, or a line per entry.
enum class Verbosity { Quiet, Normal, Verbose };

struct ParsedArgs {
  std::vector<std::string> words;  // what is not an option, in order
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> repeated;
  std::set<std::string> flags;
  Verbosity verbosity = Verbosity::Normal;

  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // The value of an option the command cannot do without. Throws UsageError.
  std::string Required(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
};

// Parses `args` (the words after the command) against `syntax`. "--" ends the
// options. Throws UsageError for an unknown option, a missing value, a value
// given to a flag, an option given twice, and -q together with -v.
ParsedArgs ParseArguments(const std::vector<std::string>& args, const CommandSyntax& syntax);
