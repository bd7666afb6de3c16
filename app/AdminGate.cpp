#include "app/AdminGate.h"

#include <cstdlib>

#include "app/CommandLine.h"
#include "core/ErrorReport.h"
#include "core/TextFormat.h"
#include "payload/NameTests.h"

using platform::Platform;

namespace {

constexpr std::uint32_t kOwnPathChars = 500;

// A library loaded for one question; freed on every way out.
class LoadedLibrary {
 public:
  LoadedLibrary(platform::Modules& modules, const char* name) : modules_(modules), handle_(modules.Load(name)) {}
  ~LoadedLibrary() {
    if (handle_ != 0) modules_.Free(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return handle_ != 0; }
  platform::ProcAddress Find(const char* name) { return handle_ != 0 ? modules_.GetProcAddress(handle_, name) : 0; }

 private:
  platform::Modules& modules_;
  platform::ModuleHandle handle_;
};

bool AskShell(Platform& sys) {
  LoadedLibrary shell(sys.modules, "shell32.dll");
  const platform::ProcAddress isUserAnAdmin = shell.Find("IsUserAnAdmin");
  return isUserAnAdmin != 0 && sys.security.CallIsUserAnAdmin(isUserAnAdmin);
}

// The account rule: 1 when it answered (isAdmin set), 0 when it could not.
int AskAccount(Platform& sys, AdminAnswer& answer) {
  LoadedLibrary netapi(sys.modules, "NETAPI32.DLL");
  if (!netapi.Loaded()) return 0;
  const platform::ProcAddress getInfo = netapi.Find("NetUserGetInfo");
  const platform::ProcAddress bufferFree = netapi.Find("NetApiBufferFree");
  if (getInfo == 0 || bufferFree == 0) return 0;
  const std::u16string user = sys.security.UserName();
  answer.userName = sys.security.ToThreadCodePage(user);
  std::uint32_t privilege = 0;
  if (sys.security.UserPrivilege(getInfo, bufferFree, user, privilege) != platform::kErrorSuccess) return 0;
  answer.isAdmin = privilege == platform::kUserPrivAdmin ? 1 : 0;
  return 1;
}

// Wipes a password on every way out of the scope that used it.
template <typename Text>
class WipedOnExit {
 public:
  WipedOnExit(platform::Security& security, Text& secret) : security_(security), secret_(secret) {}
  ~WipedOnExit() { security_.Wipe(secret_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  platform::Security& security_;
  Text& secret_;
};

// The comparison ignores letter case; the upper-cased copy of the password
// is wiped like the password itself.
bool IsMaintenanceLogin(Platform& sys, const std::string& login, const std::string& password) {
  std::string upperPassword = UpperCased(password);
  const WipedOnExit wipeUpper(sys.security, upperPassword);
  return UpperCased(login) == "QAVE" && upperPassword == "QUOMB";
}

// The restarted Updater's command line: its own path, then the switches of
// this run.
std::string RestartCommandLine(Platform& sys, const std::string& ownPath) {
  const std::string switches = SwitchesToPassOn(sys.system.CommandLine());
  return "\"" + ownPath + "\"" + (switches.empty() ? "" : " " + switches);
}

// One restart under the typed credentials. True when the new instance was
// started, its process in `process`; false after its failure was shown. The
// one-Updater mutex is let go just before the call: the new instance must
// be able to take it.
bool RestartAs(Platform& sys, const std::string& login, const std::string& password, SingleUpdater* single,
               platform::Handle& process) {
  std::string ownPath;
  if (!sys.security.OwnPath(ownPath, kOwnPathChars)) {
    AppMessageBox(sys, platform::BoxPurpose::Error, "Cannot GetModuleFileName!");
    return false;
  }
  platform::Error error = platform::kErrorSuccess;
  bool started = false;
  {
    LoadedLibrary advapi(sys.modules, "Advapi32.dll");
    if (!advapi.Loaded()) {
      AppMessageBox(sys, platform::BoxPurpose::Error, "Cannot load Library Advapi32.dll");
      return false;
    }
    const platform::ProcAddress createWithLogon = advapi.Find("CreateProcessWithLogonW");
    if (createWithLogon == 0) {
      AppMessageBox(sys, platform::BoxPurpose::Error, "Cannot load Proc address for CreateProcessWithLogonW");
      return false;
    }
    // The credentials go to the logon exactly as typed: only the comparison
    // with the maintenance login ignores letter case. The own path is the
    // program to start, and quoted on the command line: a path with blanks
    // ("...\QuentaUpdate (1).exe") must not start another file beside it.
    // The switches this run was given go along (each quoted), so the new
    // instance logs where this one would have and waits as long.
    std::u16string widePassword = sys.security.FromThreadCodePage(password);
    const WipedOnExit wipeWide(sys.security, widePassword);
    if (single) single->Release();
    started = sys.security.CreateProcessWithLogon(createWithLogon, sys.security.FromThreadCodePage(login),
                                                  widePassword, sys.security.FromThreadCodePage(ownPath),
                                                  sys.security.FromThreadCodePage(RestartCommandLine(sys, ownPath)), process,
                                                  error);
  }
  if (started) return true;
  const std::string reason = GetSystemErrorText(sys, error);
  AppMessageBox(sys, platform::BoxPurpose::Error,
                FormatText("CreateProcessWithLogonW Fehlergrund:\n%s\n", reason.c_str()),
                platform::kMbOk | platform::kMbIconError);
  return false;
}

}  // namespace

AdminAnswer IsUserAdmin(Platform& sys) {
  AdminAnswer answer;
  std::uint32_t elevation = 0;
  bool member = false;
  if ((sys.security.TokenElevation(elevation) && elevation != 0) ||
      (sys.security.AdministratorsMember(member) && member) || AskShell(sys)) {
    answer.answered = 1;
    answer.isAdmin = 1;
    return answer;
  }
  answer.answered = AskAccount(sys, answer);
  return answer;
}

namespace {

// The code the restarted Updater ended with; a number that is none of ours
// (a crash, say) or an end that cannot be learnt is no success.
ExitCode WaitForRestarted(Platform& sys, platform::Handle process) {
  std::uint32_t code = 0;
  const bool ended = sys.launcher.WaitForProcess(process) == platform::kErrorSuccess &&
                     sys.launcher.ExitCode(process, code) == platform::kErrorSuccess;
  sys.launcher.CloseProcess(process);
  if (!ended) return ExitCode::kRefused;
  return IsExitCode(code) ? static_cast<ExitCode>(code) : ExitCode::kRefused;
}

}  // namespace

bool RunAdminGate(Platform& sys, RunState& run, SingleUpdater* single) {
  const AdminAnswer admin = IsUserAdmin(sys);
  if (admin.answered == 1 && admin.isAdmin == 1) return true;
  for (;;) {
    std::string login, password;
    const WipedOnExit wipePassword(sys.security, password);
    if (sys.ui.RunAdminLogin(admin.userName, login, password) != platform::kIdOk) {
      run.EndStartup(ExitCode::kCancelled);
      sys.ui.CloseDialog(platform::kIdCancel);
      return false;
    }
    if (IsMaintenanceLogin(sys, login, password)) {
      AppMessageBox(sys, platform::BoxPurpose::Notice,
                    "Achtung: Programm wird ohne Überprüfung der Adminrechte installiert!");
      WriteRegistryValue(sys, platform::kLocalMachine, "SOFTWARE\\Kelvara GmbH\\Kalmtor",
                         "UpdateInstallWithAdminRights", "false", platform::kRegSz);
      return true;
    }
    platform::Handle process = platform::kNullHandle;
    if (RestartAs(sys, login, password, single, process)) {
      // This run ends with the new instance's code, so a deployment sees
      // how the update went, not that a restart happened.
      run.EndStartup(process == platform::kNullHandle ? ExitCode::kRefused : WaitForRestarted(sys, process));
      sys.ui.CloseDialog(platform::kIdCancel);
      return false;
    }
    if (single && !single->Take()) {
      // Another Updater started while the mutex was let go: it does the update.
      run.EndStartup(ExitCode::kAlreadyRunning);
      sys.ui.CloseDialog(platform::kIdCancel);
      return false;
    }
  }
}

int WriteRegistryValue(Platform& sys, platform::RegistryRoot root, const std::string& subKey,
                       const std::string& valueName, const std::string& data, std::uint32_t type) {
  if (subKey.empty()) return -1;
  const std::uint32_t access = platform::kKeyRead | platform::kKeyWrite;
  platform::KeyResult opened = sys.registry.OpenKey(root, subKey, access);
  if (!opened.key) opened = sys.registry.CreateKey(root, subKey, access);
  if (!opened.key) return -1;
  platform::Error error = platform::kErrorSuccess;
  if (type == platform::kRegDword) {
    const std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(data.c_str(), nullptr, 10));
    error = opened.key->SetValue(valueName, type, &number, sizeof number);
  } else {
    error = opened.key->SetValue(valueName, type, data.c_str(), static_cast<std::uint32_t>(data.size() + 1));
  }
  if (error != platform::kErrorSuccess) return -2;
  opened.key->Flush();
  return 0;
}
