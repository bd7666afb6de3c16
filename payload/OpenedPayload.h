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
