// A test program for the login dialog and the network warning: it runs the
// dialogs named on its command line one after the other, built from the
// program's own templates, and after each one shows a box "Ergebnis" with
// the result (and, after OK, what the login dialog's members hold) for the
// UI robot to read. Its exit
// code is the last dialog's result.
//
//   dialog_runner.exe {admin <login> | netz}...
#include <windows.h>

#include <cstdlib>
#include <string>

#include "ui/Admin.h"
#include "ui/NetzDlg.h"

namespace {

void ShowResult(const std::string& text) { ::MessageBoxA(nullptr, text.c_str(), "Ergebnis", MB_OK); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  INT_PTR result = 0;
  for (int i = 1; i < __argc; ++i) {
    const std::string step = __argv[i];
    if (step == "netz") {
      CNetzDlg dlg(nullptr);
      result = dlg.DoModal();
      ShowResult("Netzwerkwarnung " + std::to_string(result));
    } else if (step == "admin" && i + 1 < __argc) {
      CAdmin dlg(nullptr);
      dlg.m_strLogin = __argv[++i];
      result = dlg.DoModal();
      // After cancel the members mean nothing.
      ShowResult("Admin-Rechte " + std::to_string(result) +
                 (result == IDOK ? " Login [" + dlg.m_strLogin + "] Passwort [" + dlg.m_strPassword + "]" : ""));
    } else {
      ShowResult("Unbekannter Schritt " + step);
      return 100;
    }
  }
  return static_cast<int>(result);
}
