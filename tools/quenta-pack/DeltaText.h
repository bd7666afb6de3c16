#pragma once
// The delta part of a payload's plan: the base release and, for each entry,
// whether it is carried whole or as a patch, with sizes.
#include <cstdint>
#include <ostream>
#include <string>

#include "payload/PayloadContainer.h"

// "18.17.2.5" from the two halves as the delta record holds them.
std::string BaseVersionText(std::uint64_t baseVersion);

// The lines after the plan of a delta update; nothing for a full update.
void PrintDeltaPlan(const PayloadContainer& container, std::ostream& out);

// The JSON value of "delta": null for a full update, else an object with
// "baseVersion", "resultTotal" (the bytes the Updater writes), "codedWhole"
// (the container coded as one stream with its tables) and "entries"
// (name, kind "whole" or "patch", size, and for a patch resultSize,
// resultCrc32c, baseSize, baseCrc32c and baseName: the base release's file it
// reads, null for its own old version).
std::string DeltaJson(const PayloadContainer& container);

// `objectJson`, one JSON object ending in "}\n", with a "delta" member added.
std::string WithDeltaMember(std::string objectJson, const PayloadContainer& container);
