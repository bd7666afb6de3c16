/*
 * Cuts a backslash path at its last backslash to get its folder part.
 */
#include "core/PathParts.h"

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  // "C:\Logs\run.log" gives "C:\Logs"; "run.log", with no backslash, gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
