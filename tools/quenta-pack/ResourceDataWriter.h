#pragma once
// Replacing one data item of an image's resource section with data of
// another size.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "PeImage.h"
#include "ResourceTree.h"

// Writes `newData` in place of the item `replaced` of `tree`, read from the
// unsigned image `image` with the parsed `headers`. Every data item of the
// section is written again back to back from where the first began, aligned
// as the resource compiler aligns them, so the data stays one compact run;
// the directory tables in front stay where they are, only the data entries
// get new addresses and sizes. The section grows in the file when it must
// (GrowResourceSection). Throws PackError naming `label`, leaving `image`
// unspecified, when the tables do not all precede the data, an item lies
// outside the section, two items overlap, unknown bytes follow the last item
// or there is no room.
void ReplaceResourceData(std::vector<std::uint8_t>& image, const PeHeaders& headers, const ResourceTree& tree,
                         const ResourceItem& replaced, std::span<const std::uint8_t> newData,
                         const std::string& label);
