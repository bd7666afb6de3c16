#pragma once
// Helpers of the Windows-side seam tests: a scratch folder, a user interface
// that records instead of showing, and a started child program.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace seamtest {

// A fresh folder below the temporary folder, removed with its files (one
// level deep is enough for these tests) when the object goes away.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder followed by `name`, e.g. "C:\...\seam1234\a.txt".
  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// Records message boxes and control changes; every box answers OK.
class RecordingUi : public platform::UserInterface {
 public:
  struct Box {
    std::string text;
    std::string caption;  // "<program>" for none
    std::uint32_t style;
  };
  std::vector<Box> boxes;
  std::vector<std::pair<int, bool>> shows;

  int DialogMessageBox(const platform::BoxTopic&, const std::string& text, const char* caption,
                       std::uint32_t style) override {
    boxes.push_back({text, caption ? caption : "<program>", style});
    return platform::kIdOk;
  }
  int ApplicationMessageBox(const platform::BoxTopic&, const std::string& text, std::uint32_t style) override {
    boxes.push_back({text, "<program>", style});
    return platform::kIdOk;
  }
  void ShowControl(int controlId, bool show) override { shows.emplace_back(controlId, show); }
  std::intptr_t SendToControl(int, std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
  void PostClose() override {}
  std::string DialogCaption() override { return std::string(); }
  void SetDialogCaption(const std::string&) override {}
  void CloseDialog(int) override {}
  int RunAdminLogin(const std::string&, std::string&, std::string&) override { return platform::kIdCancel; }
  int RunNetworkWarning() override { return platform::kIdCancel; }
  void WaitHandlingMessages(std::uint32_t) override {}
};

// A program started with CreateProcessA; terminated and closed when the
// object goes away if it still runs.
class ChildProcess {
 public:
  // Starts `path`; check Started().
  explicit ChildProcess(const std::string& path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  // Terminates the program and waits (at most 10 s) until it has ended.
  bool End();

 private:
  PROCESS_INFORMATION info_{};
};

// Folder of the running test program, with a trailing backslash.
std::string ProgramFolder();

// Runs a command line and waits at most `timeoutMs` for it; its exit code,
// or -1 when it could not start or did not end in time.
int RunAndWait(const std::string& commandLine, DWORD timeoutMs);

}  // namespace seamtest
