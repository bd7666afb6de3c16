#pragma once
// Finds the payload container that quenta-pack put into the running
// program's own image, in the section named PayloadContainer::kImageSectionName.
#include <string>

#include "payload/PayloadContainer.h"

namespace platform {

// Opens the container of the running program (GetModuleHandle(NULL)): the
// block is the section's memory, VirtualAddress and VirtualSize, read in
// place. An image without the section (an unpacked Updater) gives an empty
// container and true. A broken container, or a section lying outside the
// image, gives false, an empty `out` and a German reason in `reason`.
bool OpenImagePayload(PayloadContainer& out, std::string& reason);

// The same for the image mapped at `moduleBase` (an HMODULE).
bool OpenModulePayload(const void* moduleBase, PayloadContainer& out, std::string& reason);

}  // namespace platform
