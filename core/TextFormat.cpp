/*
 * Formats in two vsnprintf passes, one without a buffer to measure and one to write; FormatText
 * only gathers its arguments for FormatTextV.
 */
#include "core/TextFormat.h"

#include <cstdio>
#include <vector>

std::string FormatTextV(const char* format, va_list args) {
  va_list measure;
  // vsnprintf uses up a va_list, so the measuring pass works on a copy and leaves args for the
  // writing pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A format error (negative length) and an empty result both give an empty text.
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}
