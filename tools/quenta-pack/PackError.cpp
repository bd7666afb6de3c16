/*
 * Throws a PackError whose message ends with the text for errno.
 */
#include "PackError.h"

#include <cerrno>
#include <cstring>

void ThrowSystemError(const std::string& what) {
  throw PackError(what + ": " + std::strerror(errno));
}
