#pragma once
// Finds the payload container that quenta-pack put into the running
// program's own image, in the section named PayloadContainer::kImageSectionName.
#include <string>

#include "payload/OpenedPayload.h"

namespace platform {

// Opens the container of the running program (GetModuleHandle(NULL)): the
// block is the section's memory, VirtualAddress and VirtualSize, read in
// place. An image without the section (an unpacked Updater) is not packed
// and has an empty container. A broken container, or a section lying
// outside the image, is refused with a German reason and an empty container.
OpenedPayload OpenImagePayload();

}  // namespace platform
