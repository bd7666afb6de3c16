#pragma once
// The update dialog window and the message boxes, as the logic sees them.
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// MessageBoxA styles and results.
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbOkCancel = 0x1;
inline constexpr std::uint32_t kMbYesNoCancel = 0x3;
inline constexpr std::uint32_t kMbYesNo = 0x4;
inline constexpr std::uint32_t kMbRetryCancel = 0x5;
inline constexpr std::uint32_t kMbTypeMask = 0xF;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconExclamation = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;
inline constexpr std::uint32_t kMbIconMask = 0xF0;
inline constexpr std::uint32_t kMbSystemModal = 0x1000;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// What a box is for. A caller that reacts to a box, and a silent run that
// answers it, goes by this, never by the box's caption or words, which may
// be reworded at any time.
enum class BoxPurpose {
  Notice,          // tells the user something; OK goes on
  Error,           // a failure, shown; the run goes on or ends as the caller decides
  Refusal,         // the run ends without an update (start-up refusals, a CAD version it cannot take)
  RetryPrompt,     // a file that cannot be removed or written: Retry or Cancel
  InUsePrompt,     // the main executable is held by another program: OK asks again
  CadQuestion,     // replace the installed CAD product: Yes or No
  Success,         // the copy is done
  NetworkWarning,  // the network warning dialog: "weiter" or Cancel
  AdminLogin,      // the login dialog for a user without administrator rights
};

// A box's purpose and, for a prompt that can come back, the file it asks
// about: the same purpose about the same file is the same question asked
// again, however its words change. A retry loop that asks gives its own
// number (`loop`, 0: none), so its prompts are told from those of another
// loop about the same file. A purpose alone converts to a topic about no
// file.
struct BoxTopic {
  BoxTopic(BoxPurpose purpose, std::string file = {}, std::uint32_t loop = 0)
      : purpose(purpose), file(std::move(file)), loop(loop) {}
  BoxPurpose purpose;
  std::string file;
  std::uint32_t loop;

  // The same question of the same loop (never true outside a loop).
  bool SameLoopAs(const BoxTopic& other) const {
    return loop != 0 && loop == other.loop && purpose == other.purpose && file == other.file;
  }
};

// Progress bar messages.
inline constexpr std::uint32_t kPbmSetPos = 0x0402;
inline constexpr std::uint32_t kPbmSetRange32 = 0x0406;

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // MessageBoxA owned by the update dialog. A null caption shows the
  // program name; `topic` is not shown. Returns the button pressed; 0 when
  // the box could not be shown (no display), which callers treat like the
  // box's cancel answer.
  virtual int DialogMessageBox(const BoxTopic& topic, const std::string& text, const char* caption,
                               std::uint32_t style) = 0;

  // MessageBoxA with the program name as caption, owned by the dialog when
  // called on the user-interface thread and by no window on the worker.
  // The style is used as given. Returns as DialogMessageBox.
  virtual int ApplicationMessageBox(const BoxTopic& topic, const std::string& text, std::uint32_t style) = 0;

  // ShowWindow on a child control of the dialog. Does nothing when the
  // dialog or the control does not exist (any more).
  virtual void ShowControl(int controlId, bool show) = 0;

  // SendMessageA to a child control of the dialog; waits until it is
  // handled. Returns 0 when the dialog or the control does not exist.
  virtual std::intptr_t SendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;

  // PostMessageA(WM_CLOSE, 0, 0) to the dialog. Never waits; a dialog that
  // no longer exists does not get it.
  virtual void PostClose() = 0;

  // The dialog's caption (GetWindowTextA / SetWindowTextA); empty when
  // there is no dialog.
  virtual std::string DialogCaption() = 0;
  virtual void SetDialogCaption(const std::string& caption) = 0;

  // Ends the update dialog from the user-interface thread through its own
  // handler: kIdOk runs its OK handling, kIdCancel its cancel handling.
  virtual void CloseDialog(int result) = 0;

  // Runs the administrator login dialog modally (no parent) for a login
  // that lacks the rights. Returns kIdOk or kIdCancel (also when the dialog
  // could not be shown); after kIdOk `login` and `password` hold exactly
  // what the user typed.
  virtual int RunAdminLogin(const std::string& userName, std::string& login, std::string& password) = 0;

  // Runs the network warning modally (no parent). Returns kIdOk for
  // "weiter" and kIdCancel otherwise, also when it could not be shown.
  virtual int RunNetworkWarning() = 0;

  // On the user-interface thread, before the dialog's modal loop runs:
  // waits `milliseconds` while the dialog handles its messages (it paints,
  // the user may close it), shown first if it is not yet
  // (MsgWaitForMultipleObjects and the dialog's message dispatch). Without
  // a dialog, Sleep. Never fails.
  virtual void WaitHandlingMessages(std::uint32_t milliseconds) = 0;
};

}  // namespace platform
