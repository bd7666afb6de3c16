#pragma once
// Finds the payload container that quenta-pack put into the running
// program's own image, in the section named PayloadContainer::kImageSectionName.
#include <optional>
#include <string>

#include "payload/OpenedPayload.h"

namespace platform {

// Opens the container of the running program (GetModuleHandle(NULL)): the
// block is the section's memory, VirtualAddress and VirtualSize, read in
// place. An image without the section (an unpacked Updater) is not packed
// and has an empty container. A broken container, a section lying outside
// the image, or one whose bytes (PointerToRawData, SizeOfRawData) reach past
// the end of the program's file (a cut download; the size read with
// GetModuleFileNameW and GetFileAttributesExW, refused too when either
// fails) is refused with a German reason and an empty container. The
// entries' checksums are not read here: CheckPayloadData does that.
OpenedPayload OpenImagePayload();

// The same for an image mapped at `imageBase` whose file holds `fileSize`
// bytes (nothing: the size could not be read). An image whose headers are
// not a PE32 image's is refused like a section outside it.
OpenedPayload OpenModulePayload(const void* imageBase, std::optional<unsigned long long> fileSize);

}  // namespace platform
