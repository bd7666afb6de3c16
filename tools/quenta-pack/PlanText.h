#pragma once
// The plan of a payload (payload/UpdatePlan.h) as the packer prints it.
#include <ostream>

#include "payload/PayloadContainer.h"

// The plan in words: the kind of update, the CAD setup, the staged entries,
// the entries left out when their folder fails, the DIN 18599 files and the
// actions after the copy, one line each.
void PrintPlan(const PayloadContainer& container, std::ostream& out);

// The same as one JSON object with "kind" ("full", "catalogue", "cad3",
// "cad4"), "cad32bit", "staged", "skippedWhenPresent", "din18599" and
// "afterCopy" among its members.
void PrintPlanJson(const PayloadContainer& container, std::ostream& out);
