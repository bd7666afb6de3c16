#pragma once
// Room for more data in the resource section of a 32-bit Windows image.
#include <cstdint>
#include <string>
#include <vector>

#include "PeImage.h"

// Makes room for `usedInSection` bytes of data in `section` of the unsigned
// image `image` (with the parsed `headers`): in memory the section may reach
// the next section; in the file it grows by whole file-alignment units, the
// sections behind it moved along, its SizeOfRawData and the image's
// SizeOfInitializedData following. Returns the bytes added to the file (0
// when the section's raw size was enough). Throws PackError naming `label`,
// leaving `image` unchanged, when there is no room in memory or the image
// carries debug data whose file offsets would move.
std::uint32_t GrowResourceSection(std::vector<std::uint8_t>& image, const PeHeaders& headers, const PeSection& section,
                                  std::uint64_t usedInSection, const std::string& label);
