// The words of a script line: blank-separated words, numbers, quoted texts.
#include <cstdlib>
#include <string>

#include "Robot.h"
#include "TextCodec.h"

namespace robot {

// Takes the first blank-separated word off `rest` and leaves `rest` holding what follows the one
// blank after it; e.g. "  click 12" gives "click" and leaves "12". An empty or all-blank `rest`
// gives an empty word and is cleared.
std::string NextWord(std::string& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  const std::size_t end = rest.find(' ', start);
  std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  return word;
}

std::string NextPath(std::string& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  // A quoted path may hold blanks and is taken as is, with no escapes; without an opening quote,
  // or without a closing one, the path is read as one plain word.
  if (start == std::string::npos || rest[start] != '"') return NextWord(rest);
  const std::size_t end = rest.find('"', start + 1);
  if (end == std::string::npos) return NextWord(rest);
  std::string path = rest.substr(start + 1, end - start - 1);
  rest = rest.substr(end + 1);
  return path;
}

// Code page 1252 gives one UTF-16 character per byte, so `text.size()` characters are enough; a
// failed conversion leaves an empty string.
std::wstring Wide1252(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

bool ParseNumber(const std::string& word, DWORD& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8; the check on `end` then refuses a word with anything
  // left over, such as "12ms".
  const unsigned long parsed = std::strtoul(word.c_str(), &end, 0);
  if (*end != '\0') return false;
  value = static_cast<DWORD>(parsed);
  return true;
}

bool NextQuoted(std::string& rest, std::string& text) {
  std::size_t pos = rest.find_first_not_of(' ');
  // On success Unquote has moved `pos` past the closing quote, so `rest` keeps only what follows;
  // on failure `rest` stays as it was.
  if (pos == std::string::npos || !robot::Unquote(rest, pos, text)) return false;
  rest = rest.substr(pos);
  return true;
}

bool OptionalWait(std::string& rest, DWORD& waitMs, std::string& error) {
  // The word is taken off `rest` even when it is not a number; an absent word gives
  // kDefaultWaitMs.
  const std::string word = NextWord(rest);
  waitMs = kDefaultWaitMs;
  if (!word.empty() && !ParseNumber(word, waitMs)) {
    error = "bad time \"" + word + "\"";
    return false;
  }
  return true;
}

}  // namespace robot
