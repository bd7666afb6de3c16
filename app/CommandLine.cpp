#include "app/CommandLine.h"

#include "payload/NameTests.h"

bool HasCheckAdminSwitch(std::string_view commandLine) { return ContainsMarker(commandLine, "CHECKADMIN"); }
