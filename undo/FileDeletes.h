#pragma once
// Deletes a list of files. Where the file system takes calls from two
// threads, a second thread shares the list: the backups of a full update go
// after its done mark, and each delete waits on the file system (under Wine
// on the one server process too), so two at a time spend less of the run.
// Elsewhere each file is deleted in the order of the list.
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// Each path's delete result, in the order of `paths` (error 0: deleted).
// Every path is tried whatever the others' results; nothing is retried.
std::vector<platform::Error> DeleteFiles(platform::FileSystem& files, const std::vector<std::string>& paths);
