#pragma once
// The folders the elevated Updater creates in, moves from, writes in or
// deletes in, and the files it sets aside, replaces or copies: never reached
// through a link. Users may write the installation folder and the CAD
// product's data folder; a junction or symbolic link there would carry the
// Updater's changes anywhere. Each folder is opened as itself, checked to be
// a plain folder whose real path is where its name says, and held without
// delete sharing until the run ends, so nobody can rename it and put a link
// in its place.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/Platform.h"

// Where an administrator allows links below the installation folder on
// purpose (a data folder on another drive): a DWORD 1 under HKLM, a key
// only administrators can write.
inline constexpr const char* kLinksPolicyKey = "SOFTWARE\\Policies\\Kelvara GmbH\\QuentaUpdate";
inline constexpr const char* kLinksPolicyValue = "VerknuepfungenErlaubt";

// True when kLinksPolicyValue is a DWORD other than 0.
bool LinksAllowedByAdministrator(platform::Platform& sys);

// True when `finalPath` (as File::FinalPath gives it: "\\?\C:\..." or
// "\\?\UNC\server\...") names `path`, letters compared without regard to case.
bool SameFinalPath(const std::string& finalPath, const std::string& path);

// The attributes, the number of names and the size of an open file (its
// volume and index left 0): through the two quick calls where the system has
// them, else through Facts, which costs Wine about 0.3 ms a call more. Fails
// with the code of the call that failed; `facts` is then left alone.
platform::Error QuickFacts(platform::File& file, platform::FileFacts& facts);

// What a look at one folder or file found.
struct LinkCheck {
  platform::Error error = platform::kErrorSuccess;  // it could not be opened (2 or 3: it is not there)
  std::string refusal;  // a link, not a plain folder or file, or elsewhere than its name says: why, in German
  bool Passed() const { return error == platform::kErrorSuccess && refusal.empty(); }
};

class PlainFolders {
 public:
  // With `linksAllowed` a folder or file reached through a link passes
  // (the administrator's choice); it is still held.
  explicit PlainFolders(platform::FileSystem& files, bool linksAllowed = false)
      : files_(files), linksAllowed_(linksAllowed) {}

  // Opens `folder` (no trailing backslash) as itself, checks it and holds it
  // until Release or the end of this object. A folder held already passes
  // without a second look.
  LinkCheck Hold(const std::string& folder);

  // Hold for every folder from `top` (ends with a backslash) down to
  // `folder`, outer first; stops at the first that does not pass. A folder
  // not there yet ends the walk with its error (2 or 3).
  LinkCheck HoldDown(const std::string& top, const std::string& folder);

  // Creates the folders from `top` down to `folder` that are missing, one
  // level at a time, each held as soon as it is made; one that appeared
  // meanwhile is checked like any other. Fails with the creation's error
  // (refusal empty) or with the refusal of a folder that does not pass.
  LinkCheck CreateDown(const std::string& top, const std::string& folder);

  // Lets go of `folder`, so the Updater itself can remove it.
  void Release(const std::string& folder);

  // A file about to be set aside, copied, truncated or changed: opened as
  // itself, checked to be a plain file of one name where its name says. With
  // `keep` the open file (shared for reading and writing, never for delete)
  // goes to the caller: while it lives the name stays on the checked file.
  LinkCheck CheckFile(const std::string& path, std::unique_ptr<platform::File>* keep = nullptr);

  // The same look at a file the caller opened as itself (OpenNoFollow) by
  // `path`; `facts`, when given, receives what the look read of it (its
  // size too), also when it does not pass.
  LinkCheck CheckOpenFile(platform::File& file, const std::string& path, platform::FileFacts* facts = nullptr);

  bool LinksAllowed() const { return linksAllowed_; }

 private:
  LinkCheck Check(platform::File& file, const std::string& path, bool folder, platform::FileFacts* read = nullptr);

  platform::FileSystem& files_;
  const bool linksAllowed_;
  std::map<std::string, std::unique_ptr<platform::File>> held_;  // upper-cased folder -> its handle
};
