#pragma once
// The payload as the program opened it, once, before anything is created or
// written: the container to read, or the reason it was refused.
#include <string>

#include "payload/PayloadContainer.h"

struct OpenedPayload {
  // The image carries a payload section (a packed Updater). An unpacked
  // Updater carries none and has nothing to install.
  bool packed = false;
  // Empty when refused.
  PayloadContainer container;
  // German reason the container was refused for; empty when it is sound.
  std::string refusal;

  bool Refused() const { return !refusal.empty(); }
};

// The refusal of a packed payload whose data does not match its checksums
// (a damaged or cut download), empty when it matches. Empty for an unpacked
// Updater and for one already refused. Reads the whole data area.
inline std::string CheckPayloadData(const OpenedPayload& payload) {
  std::string reason;
  if (payload.packed && !payload.Refused()) payload.container.CheckChecksums(reason);
  return reason;
}
