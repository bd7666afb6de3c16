#include "app/StartupSequence.h"

#include <string>
#include <vector>

#include "app/AdminGate.h"
#include "core/ErrorReport.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "install/Preflight.h"
#include "payload/NameTests.h"
#include "ui/ProcessDetection.h"

using platform::Platform;

namespace {

constexpr std::uint32_t kSmallPayloadEntries = 4;
constexpr const char* kPolicyKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

constexpr const char* kOldWindowsRefusal =
    "Das Betriebssystem XP bzw. Home Server/Server 2003\n"
    "ist von Microsoft© seit dem 8.4.2014 abgekündigt.\n"
    "Wir werden bis spätestens 1.8.2015 den Support einstellen\n"
    "bzw. keine neue Versionen von Kalmtor mehr erstellen!\n"
    "Microsoft© stellt keine neue Entwicklungsumgebung zur Verfügung!\n"
    "Bitte erneuern Sie Ihr Betriebssystem umgehend,\n"
    "damit Sie zukünftige Updates installieren können.\n"
    "Die Installation wird abgebrochen!\n";

class StartupSequence {
 public:
  StartupSequence(UpdateDialogState& dlg, Platform& sys, const OpenedPayload& payload)
      : dlg_(dlg), sys_(sys), payload_(payload) {}

  bool run(const std::function<bool()>& startWorker) {
    if (!findInstallation()) return false;
    readMainProgramVersion();
    if (dlg_.m_bCheckAdmin == 1 && !RunAdminGate(sys_)) return false;
    if (!checkPayloadBeforeWriting()) return false;
    sys_.files.createDirectory(dir_ + "PROJEKTE");
    probeMarkerFile();
    if (!scanSmallPayload()) return false;
    setTitle();
    platform::OsVersion version;
    if (sys_.system.getVersion(version)) {
      if (!checkWindowsVersion()) return false;
      SetUpProcessList(dlg_, sys_, version.platformId, version.major);
    } else {
      // Without a version no listing method is chosen; the worker then
      // finds nothing running, as when the listing functions are missing.
      dlg_.m_bNoProcessList = 1;
    }
    enableLinkedConnections();
    createOptionalFolders();
    prepareDin18599();
    if (!checkMainProgramReplaceable()) return false;
    if (!confirmNetworkWarning()) return false;
    return start(startWorker);
  }

 private:
  // A start-up refusal in the application box, then the OK handling.
  bool refuseWithOk(const std::string& text) {
    AppMessageBox(sys_, text);
    sys_.ui.closeDialog(platform::kIdOk);
    return false;
  }

  bool findInstallation() {
    const std::optional<std::string> installDir = LookUpInstallDir(sys_);
    if (!installDir) {
      FormatErrorText("Kein Kalmtor-Programm zum Updaten gefunden!");
      return refuseWithOk(g_strErrorText);
    }
    dir_ = *installDir;
    return true;
  }

  // Any failure leaves the version at 0 and is not reported.
  void readMainProgramVersion() {
    platform::FixedVersion version;
    if (sys_.versions.fileVersion(dir_ + "bin\\Kalmtor.exe", version) == platform::kErrorSuccess)
      g_dwMainFileVersionMS = version.fileVersionMS;
  }

  // A broken payload, a path Windows cannot take or a disk too small is
  // refused before the first folder is created.
  bool checkPayloadBeforeWriting() {
    std::string refusal = payload_.refusal;
    if (refusal.empty()) refusal = CheckPayloadData(payload_);
    if (refusal.empty()) refusal = CheckBeforeWriting(sys_, MakeInstallPaths(dir_), payload_.container);
    if (refusal.empty()) return true;
    g_strErrorText = refusal;
    DlgMessageBox(sys_, g_strErrorText, "Fehler", platform::kMbIconError | platform::kMbSystemModal);
    sys_.ui.closeDialog(platform::kIdOk);
    return false;
  }

  void probeMarkerFile() {
    if (sys_.files.open(dir_ + "Bin\\" + "WBKUPDATE", 0, 0, platform::kOpenExisting).file) dlg_.m_bWbkUpdate = 1;
  }

  // Only a payload of 1 to 4 entries can be a catalogue or CAD update; a
  // later matching entry overwrites what an earlier one set.
  bool scanSmallPayload() {
    const std::uint32_t count = payload_.container.entryCount();
    if (count < 1 || count > kSmallPayloadEntries) return true;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string name = UpperCased(payload_.container.entryName(i));
      if (name.find("WBKDATEN.ZIP") != std::string::npos || name.find("NAVDATEN.DAT") != std::string::npos) {
        dlg_.m_bCatalogPayload = 1;
        const std::string folder = dir_ + "WBKatalog";
        const platform::Error error = sys_.files.createDirectory(folder);
        if (error != platform::kErrorSuccess && error != platform::kErrorAlreadyExists) {
          FormatErrorText("Keine Erlaubnis das Verzeichnis\n%s\nanzulegen! Fehlernummer: %d\nInstallation wird abgebrochen!",
                          folder.c_str(), static_cast<int>(error));
          return refuseWithOk(g_strErrorText);
        }
      }
      if (name.find("SETUPVIREPLAN3") != std::string::npos) {
        dlg_.m_nCadSetupIndex = static_cast<std::int32_t>(i);
        dlg_.m_bCadSetup = 1;
        dlg_.m_nCadVersion = 3;
        dlg_.m_bCad32Bit = name.find("32BIT") != std::string::npos ? 1 : 0;
      }
      if (name.find("SETUPVIREPLAN4") != std::string::npos) {
        dlg_.m_nCadSetupIndex = static_cast<std::int32_t>(i);
        dlg_.m_bCadSetup = 1;
        dlg_.m_nCadVersion = 4;
        dlg_.m_bCad32Bit = 0;
      }
    }
    return true;
  }

  void setTitle() {
    sys_.ui.setDialogCaption(sys_.ui.dialogCaption() + (dlg_.m_bCadSetup ? "Vireplan" : "Kalmtor"));
  }

  bool checkWindowsVersion() {
    if (sys_.system.isWindowsAtLeast(6, 0, 0)) return true;
    DlgMessageBox(sys_, kOldWindowsRefusal, "keine Betriebssystem Unterstützung mehr möglich!",
                  platform::kMbOk | platform::kMbIconExclamation);
    sys_.ui.closeDialog(platform::kIdCancel);
    return false;
  }

  // Lets programs started elevated see the user's network drives; nothing
  // is reported when it cannot be written.
  void enableLinkedConnections() {
    const std::uint32_t access = platform::kKeyRead | platform::kKeyWrite;
    platform::KeyResult key = sys_.registry.openKey(platform::kLocalMachine, kPolicyKey, access);
    if (!key.key) key = sys_.registry.createKey(platform::kLocalMachine, kPolicyKey, access);
    if (!key.key) return;
    const std::uint32_t one = 1;
    if (key.key->setValue("EnableLinkedConnections", platform::kRegDword, &one, sizeof one) == platform::kErrorSuccess)
      key.key->flush();
  }

  bool createdOrExists(const std::string& folder) {
    const platform::Error error = sys_.files.createDirectory(folder);
    return error == platform::kErrorSuccess || error == platform::kErrorAlreadyExists;
  }

  void createOptionalFolders() {
    if (!createdOrExists(dir_ + "Dokumente")) g_bSkipDokumente = 1;
    if (!createdOrExists(dir_ + "Fotoaufmass")) g_bSkipFotoaufmass = 1;
  }

  void prepareDin18599() {
    for (const PayloadEntry entry : payload_.container) {
      if (ContainsMarker(entry.name, "INSTALLDIN18599")) {
        g_bSkipDin18599 = 0;
        break;
      }
    }
    if (g_bSkipDin18599 == 0 && !createdOrExists(dir_ + "bin\\DIN18599")) g_bSkipDin18599 = 1;
  }

  bool checkMainProgramReplaceable() {
    const std::string mainProgram = dir_ + "bin\\" + "KALMTOR.EXE";
    if (MakeWritable(sys_, mainProgram) || dlg_.m_bCatalogPayload) return true;
    FormatErrorText("Keine Berechtigung die Datei %s zu ersetzen, da schreibgeschützt!\n"
                    "Ihre Benutzerechte reichen nicht aus, um den Schreibschutz aufzuheben! ",
                    mainProgram.c_str());
    return refuseWithOk(g_strErrorText);
  }

  bool confirmNetworkWarning() {
    if (!dlg_.IsFullUpdate()) return true;
    if (sys_.ui.runNetworkWarning() == platform::kIdOk) return true;
    sys_.ui.closeDialog(platform::kIdOk);
    return false;
  }

  bool start(const std::function<bool()>& startWorker) {
    if (startWorker()) return true;
    DlgMessageBox(sys_, "Cannot init Startthread", nullptr, platform::kMbOk);
    sys_.ui.closeDialog(platform::kIdOk);
    return false;
  }

  UpdateDialogState& dlg_;
  Platform& sys_;
  const OpenedPayload& payload_;
  std::string dir_;
};

}  // namespace

bool RunStartupSequence(UpdateDialogState& dlg, Platform& sys, const OpenedPayload& payload,
                        const std::function<bool()>& startWorker) {
  return StartupSequence(dlg, sys, payload).run(startWorker);
}
