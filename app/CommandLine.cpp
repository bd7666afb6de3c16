/*
 * Turns the Updater's command line into run options, and into the switches that a restart passes
 * on. Tokens splits the line once, and KindOf sorts each token after the first by switch kind.
 * ParseRunOptions and SwitchesToPassOn both use that one classification, so a restart repeats
 * every switch the parser acts on, and CHECKADMIN tokens too. Nothing is shared between calls.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "payload/NameTests.h"

namespace {

// Nine significant digits keep any accepted value below 10^9, so the decimal sum in ParseSeconds
// cannot overflow 32 bits before the kMaxWaitSeconds check.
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
      // A quote toggles grouping and is dropped itself, but it also marks a token as begun, so a
      // bare pair of quotes yields an empty token.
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

// Decimal digits only; leading zeros do not count towards the length.
bool ParseSeconds(const std::string& text, std::uint32_t& seconds) {
  if (text.empty()) return false;
  // For all-zero text find_first_not_of gives npos, and the minimum keeps the last zero, so "000"
  // counts as one digit; "0000000600" starts at index 7 and counts 3 digits.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
  if (text.size() - first > kMaxWaitDigits) return false;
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

namespace {

bool IsSilentSwitch(const std::string& upper) {
  return upper == "/S" || upper == "-S" || upper == "/QUIET" || upper == "/QN";
}

bool StartsWithNoCase(const std::string& token, std::string_view name) {
  // `name` must be passed upper-cased, because only the token's prefix is upper-cased for the
  // comparison; the rest of the token keeps its case.
  return token.size() >= name.size() && UpperCased(std::string_view(token).substr(0, name.size())) == name;
}

enum class TokenKind { Silent, CadReplace, Help, Log, Wait, CheckAdmin, Unknown, Word };

TokenKind KindOf(const std::string& token) {
  const std::string upper = UpperCased(token);
  if (IsSilentSwitch(upper)) return TokenKind::Silent;
  if (upper == "/CADREPLACE") return TokenKind::CadReplace;
  if (upper == "/?" || upper == "/HELP") return TokenKind::Help;
  if (StartsWithNoCase(token, "/LOG=")) return TokenKind::Log;
  if (StartsWithNoCase(token, "/WAIT=")) return TokenKind::Wait;
  // This is tested before the leading slash or dash check, so /CHECKADMIN, or any token containing
  // it, is never reported as unknown.
  if (upper.find("CHECKADMIN") != std::string::npos) return TokenKind::CheckAdmin;
  if (!token.empty() && (token[0] == '/' || token[0] == '-')) return TokenKind::Unknown;
  return TokenKind::Word;
}

}  // namespace

RunOptions ParseRunOptions(std::string_view commandLine) {
  RunOptions options;
  const std::vector<std::string> tokens = Tokens(commandLine);
  std::optional<std::string> lastLog, lastWait;
  // Index 0 is the program's own path.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    switch (KindOf(token)) {
      case TokenKind::Silent: options.silent = true; break;
      case TokenKind::CadReplace: options.cadReplace = true; break;
      case TokenKind::Help: options.help = true; break;
      // A later /LOG= or /WAIT= replaces an earlier one, and only the last is checked afterwards,
      // so an earlier bad value raises no problem.
      case TokenKind::Log: lastLog = token; break;
      case TokenKind::Wait: lastWait = token; break;
      case TokenKind::Unknown: options.problems.push_back("unbekannter Schalter: " + token); break;
      case TokenKind::CheckAdmin:
      case TokenKind::Word: break;
    }
  }
  if (lastLog) {
    const std::string value = lastLog->substr(std::string_view("/LOG=").size());
    if (!value.empty())
      options.logPath = value;
    else
      options.problems.push_back("/LOG= ohne Pfad");
  }
  // ParseSeconds writes only on success, so a bad value leaves waitSeconds as RunOptions set it.
  if (lastWait && !ParseSeconds(lastWait->substr(std::string_view("/WAIT=").size()), options.waitSeconds))
    options.problems.push_back("ungültiger Wert: " + *lastWait + " (Sekunden von 0 bis " +
                               std::to_string(kMaxWaitSeconds) + ")");
  return options;
}

std::string SwitchesToPassOn(std::string_view commandLine) {
  const std::vector<std::string> tokens = Tokens(commandLine);
  std::string switches;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const TokenKind kind = KindOf(tokens[i]);
    if (kind == TokenKind::Help || kind == TokenKind::Unknown || kind == TokenKind::Word) continue;
    // Tokens never hold a quote, so quoting each one lets the new instance's Tokens rebuild it
    // unchanged: /LOG="C:\Mein Log\x.log" goes on as "/LOG=C:\Mein Log\x.log".
    switches += (switches.empty() ? "\"" : " \"") + tokens[i] + "\"";
  }
  return switches;
}
