#pragma once
// printf into a string: the one way the program builds formatted texts.
#include <cstdarg>
#include <string>

// The text `format` gives with the arguments, of any length. A format the C
// library cannot use gives an empty text.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);
