#pragma once
// Splitting the backslash paths the Updater works with.
#include <string>

// The folder part of a path: everything before its last backslash; empty
// when there is none.
std::string FolderOf(const std::string& path);
