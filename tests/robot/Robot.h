#pragma once
// The UI robot's one object: the program it drives, the window it looks at,
// the transcript it writes, and the words of its script.
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace robot {

constexpr DWORD kDefaultWaitMs = 10000;
constexpr DWORD kPollMs = 10;

class Robot {
 public:
  Robot(std::string program, std::ofstream& transcript) : program_(std::move(program)), transcript_(transcript) {}
  // Ends what is still running of what it started: the program, the one
  // beside it, the launched ones.
  ~Robot();

  // Lets go of the program, which has ended.
  void Forget() {
    ::CloseHandle(process_.hProcess);
    if (process_.hThread != nullptr) ::CloseHandle(process_.hThread);
    process_ = PROCESS_INFORMATION{};
    current_ = nullptr;
  }

  // Runs one script line through the table of commands; false with `error`
  // set on failure.
  bool Step(const std::string& line, std::string& error);

  void Write(const std::string& fact) {
    transcript_ << fact << '\n';
    transcript_.flush();
  }

 private:
  bool Start(const std::string& arguments, std::string& error);
  bool Attach(const std::string& name, DWORD waitMs, std::string& error);
  bool WaitWindow(bool byCaption, const std::string& text, DWORD waitMs, std::string& error);
  HWND FindWindowNow(bool byCaption, const std::string& text);
  bool NeedWindow(std::string& error);
  HWND Control(int id, std::string& error);
  bool Settle(std::string& error);
  bool WaitProgress(int id, DWORD percent, DWORD waitMs, std::string& error);
  bool PauseOthers(std::string& error);
  void ResumeOthers();
  bool WaitExit(DWORD waitMs, bool watchWindows, std::string& error);
  bool StartBeside(const std::string& arguments, std::string& error);
  bool WaitBeside(DWORD waitMs, std::string& error);
  bool Launch(const std::string& path, const std::string& arguments, std::string& error);

  // One script command: its name and the member that runs it.
  struct Command {
    const char* name;
    bool (Robot::*run)(std::string& rest, std::string& error);
  };
  static const Command kCommands[];

  bool NotStartedYet(std::string& error);
  HWND ControlArgument(std::string& rest, DWORD& id, std::string& error);
  bool WaitFor(bool byCaption, std::string& rest, std::string& error);
  bool DoStart(std::string& rest, std::string& error);
  bool DoKill(std::string& rest, std::string& error);
  bool DoAttach(std::string& rest, std::string& error);
  bool DoWaitWindow(std::string& rest, std::string& error);
  bool DoWaitText(std::string& rest, std::string& error);
  bool DoRecord(std::string& rest, std::string& error);
  bool DoClick(std::string& rest, std::string& error);
  bool DoCommand(std::string& rest, std::string& error);
  bool DoType(std::string& rest, std::string& error);
  bool DoClose(std::string& rest, std::string& error);
  bool DoCloseBox(std::string& rest, std::string& error);
  bool DoKey(std::string& rest, std::string& error);
  bool DoChars(std::string& rest, std::string& error);
  bool DoRead(std::string& rest, std::string& error);
  bool DoFocus(std::string& rest, std::string& error);
  bool DoWaitFocus(std::string& rest, std::string& error);
  bool DoWaitProgress(std::string& rest, std::string& error);
  bool DoPauseOthers(std::string& rest, std::string& error);
  bool DoResumeOthers(std::string& rest, std::string& error);
  bool DoStartBeside(std::string& rest, std::string& error);
  bool DoWaitBeside(std::string& rest, std::string& error);
  bool DoLaunch(std::string& rest, std::string& error);
  bool DoWaitExit(std::string& rest, std::string& error);
  bool DoWatchExit(std::string& rest, std::string& error);
  bool DoSleep(std::string& rest, std::string& error);
  bool DoSignal(std::string& rest, std::string& error);
  // RobotFiles.cpp: files the programs write.
  bool DoWaitFile(std::string& rest, std::string& error);
  bool DoWaitSize(std::string& rest, std::string& error);
  bool DoTouch(std::string& rest, std::string& error);

  std::string program_;
  std::ofstream& transcript_;
  PROCESS_INFORMATION process_{};
  PROCESS_INFORMATION beside_{};
  std::vector<HANDLE> launched_;  // processes of `launch`
  HWND current_ = nullptr;
  std::vector<HANDLE> paused_;
};

// Splits off the next blank-separated word of `rest`.
std::string NextWord(std::string& rest);
// The next word of `rest`, or a path with blanks in double quotes.
std::string NextPath(std::string& rest);
// A number in any C notation (decimal, 0x...); false when `word` is none.
bool ParseNumber(const std::string& word, DWORD& value);
// A quoted text at the start of `rest` (after blanks); `rest` keeps what follows.
bool NextQuoted(std::string& rest, std::string& text);
// An optional time in milliseconds as the next word; kDefaultWaitMs without one.
bool OptionalWait(std::string& rest, DWORD& waitMs, std::string& error);
// The script's text is code page 1252, whatever this process's code page is.
std::wstring Wide1252(const std::string& text);
// The window that has the keyboard focus on `window`'s thread; null when
// none has.
HWND FocusOf(HWND window);

}  // namespace robot
