#include "install/StagedRename.h"

void StagedRename::IntoPlace(const std::string& staging, const std::string& exe) const {
  // After Cancel the old program stays, and the rename below fails on it.
  if (const OldState state = old.Look(exe).state; state == OldState::Plain || state == OldState::Other) setAside(exe);
  if (const platform::Error error = files.Move(staging, exe); error != platform::kErrorSuccess) {
    log.Format("Nicht umzubenennen (Fehler %u): %s -> %s", error, staging.c_str(), exe.c_str());
    ends.Abort("Keine Berechtigung die Datei %s zu umzubennen\n", staging.c_str());
  }
  log.Format("Umbenannt: %s -> %s", staging.c_str(), exe.c_str());
}
