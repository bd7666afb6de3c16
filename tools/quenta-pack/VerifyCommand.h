#pragma once
// quenta-pack verify: a packed Updater against its checksums and a folder.
#include "Arguments.h"
#include "Console.h"

// Checks the PE checksum, the container's checksum record and every entry's
// checksum, and compares the entries with the files of --against (less
// --exclude). Reports every difference on stderr, or all of them as JSON on
// stdout with --json. Returns 0 when identical, 1 otherwise; throws
// PackError when the image or the folder cannot be read, UsageError for a
// wrong command line.
int VerifyCommand(const ParsedArgs& p, Console& c);
