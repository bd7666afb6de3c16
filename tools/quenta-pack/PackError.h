#pragma once
// The one error type of the packaging tool: a message for the release
// engineer, in UTF-8. Caught in the command dispatcher, which prints it and
// exits non-zero.
#include <stdexcept>
#include <string>

class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};
