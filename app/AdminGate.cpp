#include "app/AdminGate.h"

#include <cstdlib>

#include "core/ErrorReport.h"
#include "core/TextFormat.h"
#include "payload/NameTests.h"

using platform::Platform;

namespace {

constexpr std::uint32_t kOwnPathChars = 500;

// A library loaded for one question; freed on every way out.
class LoadedLibrary {
 public:
  LoadedLibrary(platform::Modules& modules, const char* name) : modules_(modules), handle_(modules.loadLibrary(name)) {}
  ~LoadedLibrary() {
    if (handle_ != 0) modules_.freeLibrary(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != 0; }
  platform::ProcAddress find(const char* name) { return handle_ != 0 ? modules_.getProcAddress(handle_, name) : 0; }

 private:
  platform::Modules& modules_;
  platform::ModuleHandle handle_;
};

bool AskShell(Platform& sys) {
  LoadedLibrary shell(sys.modules, "shell32.dll");
  const platform::ProcAddress isUserAnAdmin = shell.find("IsUserAnAdmin");
  return isUserAnAdmin != 0 && sys.security.callIsUserAnAdmin(isUserAnAdmin);
}

// The account rule: 1 when it answered (isAdmin set), 0 when it could not.
int AskAccount(Platform& sys, AdminAnswer& answer) {
  LoadedLibrary netapi(sys.modules, "NETAPI32.DLL");
  if (!netapi.loaded()) return 0;
  const platform::ProcAddress getInfo = netapi.find("NetUserGetInfo");
  const platform::ProcAddress bufferFree = netapi.find("NetApiBufferFree");
  if (getInfo == 0 || bufferFree == 0) return 0;
  const std::u16string user = sys.security.userName();
  answer.userName = sys.security.toThreadCodePage(user);
  std::uint32_t privilege = 0;
  if (sys.security.userPrivilege(getInfo, bufferFree, user, privilege) != platform::kErrorSuccess) return 0;
  answer.isAdmin = privilege == platform::kUserPrivAdmin ? 1 : 0;
  return 1;
}

bool IsMaintenanceLogin(const std::string& login, const std::string& password) {
  return UpperCased(login) == "QAVE" && UpperCased(password) == "QUOMB";
}

// Wipes a password on every way out of the scope that used it.
template <typename Text>
class WipedOnExit {
 public:
  WipedOnExit(platform::Security& security, Text& secret) : security_(security), secret_(secret) {}
  ~WipedOnExit() { security_.wipe(secret_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  platform::Security& security_;
  Text& secret_;
};

// One restart under the typed credentials. True when the new instance was
// started; false after its failure was shown.
bool RestartAs(Platform& sys, const std::string& login, const std::string& password) {
  std::string ownPath;
  if (!sys.security.ownPath(ownPath, kOwnPathChars)) {
    AppMessageBox(sys, "Cannot GetModuleFileName!");
    return false;
  }
  platform::Error error = platform::kErrorSuccess;
  bool started = false;
  {
    LoadedLibrary advapi(sys.modules, "Advapi32.dll");
    if (!advapi.loaded()) {
      AppMessageBox(sys, "Cannot load Library Advapi32.dll");
      return false;
    }
    const platform::ProcAddress createWithLogon = advapi.find("CreateProcessWithLogonW");
    if (createWithLogon == 0) {
      AppMessageBox(sys, "Cannot load Proc address for CreateProcessWithLogonW");
      return false;
    }
    // The credentials go to the logon exactly as typed: only the comparison
    // with the maintenance login ignores letter case. The own path is the
    // program to start, and quoted on the command line: a path with blanks
    // ("...\QuentaUpdate (1).exe") must not start another file beside it.
    std::u16string widePassword = sys.security.fromThreadCodePage(password);
    const WipedOnExit wipeWide(sys.security, widePassword);
    started = sys.security.createProcessWithLogon(createWithLogon, sys.security.fromThreadCodePage(login),
                                                  widePassword, sys.security.fromThreadCodePage(ownPath),
                                                  sys.security.fromThreadCodePage("\"" + ownPath + "\""), error);
  }
  if (started) return true;
  const std::string reason = GetSystemErrorText(sys, error);
  AppMessageBox(sys, FormatText("CreateProcessWithLogonW Fehlergrund:\n%s\n", reason.c_str()),
                platform::kMbOk | platform::kMbIconError);
  return false;
}

}  // namespace

AdminAnswer IsUserAdmin(Platform& sys) {
  AdminAnswer answer;
  std::uint32_t elevation = 0;
  bool member = false;
  if ((sys.security.tokenElevation(elevation) && elevation != 0) ||
      (sys.security.administratorsMember(member) && member) || AskShell(sys)) {
    answer.answered = 1;
    answer.isAdmin = 1;
    return answer;
  }
  answer.answered = AskAccount(sys, answer);
  return answer;
}

bool RunAdminGate(Platform& sys, RunState& run) {
  const AdminAnswer admin = IsUserAdmin(sys);
  if (admin.answered == 1 && admin.isAdmin == 1) return true;
  for (;;) {
    std::string login, password;
    const WipedOnExit wipePassword(sys.security, password);
    if (sys.ui.runAdminLogin(admin.userName, login, password) != platform::kIdOk) {
      run.EndStartup(ExitCode::kCancelled);
      sys.ui.closeDialog(platform::kIdCancel);
      return false;
    }
    if (IsMaintenanceLogin(login, password)) {
      AppMessageBox(sys, "Achtung: Programm wird ohne Überprüfung der Adminrechte installiert!");
      WriteRegistryValue(sys, platform::kLocalMachine, "SOFTWARE\\Kelvara GmbH\\Kalmtor",
                         "UpdateInstallWithAdminRights", "false", platform::kRegSz);
      return true;
    }
    if (RestartAs(sys, login, password)) {
      run.EndStartup(ExitCode::kUpdated);
      sys.ui.closeDialog(platform::kIdCancel);
      return false;
    }
  }
}

int WriteRegistryValue(Platform& sys, platform::RegistryRoot root, const std::string& subKey,
                       const std::string& valueName, const std::string& data, std::uint32_t type) {
  if (subKey.empty()) return -1;
  const std::uint32_t access = platform::kKeyRead | platform::kKeyWrite;
  platform::KeyResult opened = sys.registry.openKey(root, subKey, access);
  if (!opened.key) opened = sys.registry.createKey(root, subKey, access);
  if (!opened.key) return -1;
  platform::Error error = platform::kErrorSuccess;
  if (type == platform::kRegDword) {
    const std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(data.c_str(), nullptr, 10));
    error = opened.key->setValue(valueName, type, &number, sizeof number);
  } else {
    error = opened.key->setValue(valueName, type, data.c_str(), static_cast<std::uint32_t>(data.size() + 1));
  }
  if (error != platform::kErrorSuccess) return -2;
  opened.key->flush();
  return 0;
}
