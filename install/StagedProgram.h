#pragma once
// A program from the payload that the elevated Updater starts (the runtime
// package, the CAD setup) is never started from the installation folder,
// which ordinary users may write: a user could swap the file after it was
// written or put a DLL beside it. It is written afresh from the payload into
// a folder of its own that only administrators can write, compared there
// byte for byte with the payload while held against writers, and started
// from there while still held. The copy the pass wrote into the installation
// folder stays as it is.
#include <cstdint>
#include <memory>
#include <string>

#include "core/RunLog.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// A staging folder's name is tried with this many numbers before giving up.
inline constexpr int kStagingFolderTries = 100;

class StagedProgram {
 public:
  // Makes a new folder "<AdminOnlyFolder>\Programm.<n>" (never an existing
  // name: the next number when one is taken), holds it open as itself and
  // checks it is a plain folder, writes entry `index` of `payload` into it
  // as `fileName` (create-new), then holds the file against writers and
  // compares its bytes with the entry's. Null when any of that fails, with
  // `error`: 5 when the administrators' folder cannot be had, 183 when every
  // name was taken, 23 (data error) when the bytes differ, 50 when the entry
  // is a patch (its bytes are not in the payload), or the code of the
  // failed file operation.
  static std::unique_ptr<StagedProgram> Stage(platform::Platform& sys, const PayloadContainer& payload,
                                              std::uint32_t index, const std::string& fileName,
                                              platform::Error& error);

  // Removes the staging folders a stopped run left (their files first), up
  // to the first free number; one whose copy still runs stays. Each removal
  // goes to `log`.
  static void RemoveLeftOver(platform::Platform& sys, RunLog& log);

  // Lets writers in again, removes the copy and its folder. A copy still
  // running (its start not waited for) cannot be removed and stays, in a
  // folder no user can write.
  ~StagedProgram();
  StagedProgram(const StagedProgram&) = delete;
  StagedProgram& operator=(const StagedProgram&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Folder() const { return folder_; }

 private:
  StagedProgram(platform::FileSystem& files, std::string folder, std::unique_ptr<platform::File> folderHold)
      : files_(files), folder_(std::move(folder)), folderHold_(std::move(folderHold)) {}

  platform::Error Write(const PayloadEntry& entry);
  platform::Error HoldAndCompare(const PayloadEntry& entry);

  platform::FileSystem& files_;
  std::string folder_;
  std::string path_;
  std::unique_ptr<platform::File> folderHold_;
  std::unique_ptr<platform::File> fileHold_;
};
