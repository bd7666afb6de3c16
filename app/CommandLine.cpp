#include "app/CommandLine.h"

#include <string>
#include <vector>

#include "payload/NameTests.h"

namespace {

constexpr std::size_t kMaxWaitDigits = 9;

// The command line split as the C runtime splits it for programs, without
// its backslash rules: a path never ends in an escaped quote here.
std::vector<std::string> Tokens(std::string_view commandLine) {
  std::vector<std::string> tokens;
  std::string token;
  bool inToken = false;
  bool quoted = false;
  for (const char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inToken = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inToken) tokens.push_back(token);
      token.clear();
      inToken = false;
    } else {
      token += c;
      inToken = true;
    }
  }
  if (inToken) tokens.push_back(token);
  return tokens;
}

// The value after `name` (which ends with '=') when `token` starts with it
// in any letter case.
bool ValueOf(const std::string& token, std::string_view name, std::string& value) {
  if (token.size() < name.size() || UpperCased(std::string_view(token).substr(0, name.size())) != name) return false;
  value = token.substr(name.size());
  return true;
}

bool ParseSeconds(const std::string& text, std::uint32_t& seconds) {
  if (text.empty() || text.size() > kMaxWaitDigits) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > kMaxWaitSeconds) return false;
  seconds = value;
  return true;
}

}  // namespace

bool HasCheckAdminSwitch(std::string_view commandLine) { return ContainsMarker(commandLine, "CHECKADMIN"); }

RunOptions ParseRunOptions(std::string_view commandLine) {
  RunOptions options;
  const std::vector<std::string> tokens = Tokens(commandLine);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::string upper = UpperCased(token);
    std::string value;
    if (upper == "/S") {
      options.silent = true;
    } else if (upper == "/CADREPLACE") {
      options.cadReplace = true;
    } else if (upper == "/?" || upper == "/HELP") {
      options.help = true;
    } else if (ValueOf(token, "/LOG=", value)) {
      if (!value.empty())
        options.logPath = value;
      else
        options.problems.push_back("/LOG= ohne Pfad");
    } else if (ValueOf(token, "/WAIT=", value)) {
      if (!ParseSeconds(value, options.waitSeconds))
        options.problems.push_back("ungültiger Wert: " + token + " (Sekunden von 0 bis " +
                                   std::to_string(kMaxWaitSeconds) + ")");
    } else if (!token.empty() && token[0] == '/' && upper.find("CHECKADMIN") == std::string::npos) {
      options.problems.push_back("unbekannter Schalter: " + token);
    }
  }
  return options;
}
