#include "app/AdminGate.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/Globals.h"
#include "platform/fake/FakePlatform.h"

namespace {

using fake::UiEvent;
using platform::kIdCancel;
using platform::kIdOk;

constexpr const char* kNoteKey = "SOFTWARE\\Kelvara GmbH\\Kalmtor";

class AdminGateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStartupGlobals(); }
  void TearDown() override { ResetStartupGlobals(); }

  std::vector<UiEvent> Logins() const { return fake.ui.EventsOf({UiEvent::Kind::AdminLogin}); }

  fake::FakePlatform fake;
  RunState runState;
};

// Tests each rule answering first, in order: a rule that says yes decides
// without asking the later ones and without a dialog.
struct RuleCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  int answered;
  int isAdmin;
  const char* userName;
  int privilegeQueries;
};

class AdminRuleTest : public AdminGateTest, public ::testing::WithParamInterface<RuleCase> {};

// Tests that the first rule that answers decides whether the login is asked for.
TEST_P(AdminRuleTest, TheFirstRuleThatAnswersDecides) {
  GetParam().arrange(fake);
  const AdminAnswer answer = IsUserAdmin(fake.platform);
  EXPECT_EQ(answer.answered, GetParam().answered);
  EXPECT_EQ(answer.isAdmin, GetParam().isAdmin);
  EXPECT_EQ(answer.userName, GetParam().userName);
  EXPECT_EQ(fake.security.PrivilegeQueries(), GetParam().privilegeQueries);
  EXPECT_TRUE(fake.modules.Loaded().empty()) << "a library stayed loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AdminRuleTest,
    ::testing::Values(
        RuleCase{"Elevated", [](fake::FakePlatform& f) { f.security.elevation = 1; }, 1, 1, "", 0},
        RuleCase{"AdministratorsMember", [](fake::FakePlatform& f) { f.security.member = true; }, 1, 1, "", 0},
        RuleCase{"ShellSaysAdmin", [](fake::FakePlatform& f) { f.security.shellSaysAdmin = true; }, 1, 1, "", 0},
        RuleCase{"AccountIsAdministrator",
                 [](fake::FakePlatform& f) {
                   f.security.elevation.reset();
                   f.security.member.reset();
                   f.security.privilege = platform::kUserPrivAdmin;
                 },
                 1, 1, "anna", 1},
        RuleCase{"StandardUser", [](fake::FakePlatform&) {}, 1, 0, "anna", 1},
        RuleCase{"UmlautInTheUserName", [](fake::FakePlatform& f) { f.security.user = u"j\u00FCrgen"; }, 1, 0,
                 "j\xFCrgen", 1},
        RuleCase{"NoNetworkLibrary", [](fake::FakePlatform& f) { f.modules.RemoveLibrary("NETAPI32.DLL"); }, 0, 0,
                 "", 0},
        RuleCase{"NoNetUserGetInfo",
                 [](fake::FakePlatform& f) { f.modules.RemoveFunction("NETAPI32.DLL", "NetUserGetInfo"); }, 0, 0, "",
                 0},
        RuleCase{"NoNetApiBufferFree",
                 [](fake::FakePlatform& f) { f.modules.RemoveFunction("NETAPI32.DLL", "NetApiBufferFree"); }, 0, 0,
                 "", 0},
        RuleCase{"NoShellFunction",
                 [](fake::FakePlatform& f) {
                   f.modules.RemoveFunction("SHELL32.DLL", "IsUserAnAdmin");
                   f.security.privilege = platform::kUserPrivAdmin;
                 },
                 1, 1, "anna", 1},
        RuleCase{"AccountQueryFails", [](fake::FakePlatform& f) { f.security.privilegeStatus = 5; }, 0, 0, "anna",
                 1}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// Tests that an administrator passes the gate without any dialog.
TEST_F(AdminGateTest, AdministratorPassesWithoutADialog) {
  fake.security.elevation = 1;
  EXPECT_TRUE(RunAdminGate(fake.platform, runState));
  EXPECT_TRUE(fake.ui.Events().empty());
}

// Tests that a standard user sees the login dialog with the user's name,
// and that cancel closes the update dialog with the cancel result and ends
// the run as cancelled by the user.
TEST_F(AdminGateTest, CancelInTheLoginClosesWithCancel) {
  fake.ui.QueueLogins({{kIdCancel, "", ""}});
  EXPECT_FALSE(RunAdminGate(fake.platform, runState));
  ASSERT_EQ(Logins().size(), 1u);
  EXPECT_EQ(Logins()[0].text, "anna");
  EXPECT_EQ(fake.ui.ClosedWith(), kIdCancel);
  EXPECT_EQ(runState.EndCode(), ExitCode::kCancelled);
  EXPECT_TRUE(fake.security.Logons().empty());
}

// Tests that without the network library the dialog gets an empty name.
TEST_F(AdminGateTest, UnknownUserGivesTheDialogAnEmptyName) {
  fake.modules.RemoveLibrary("NETAPI32.DLL");
  fake.ui.QueueLogins({{kIdCancel, "", ""}});
  RunAdminGate(fake.platform, runState);
  ASSERT_EQ(Logins().size(), 1u);
  EXPECT_EQ(Logins()[0].text, "");
}

// Tests the maintenance login in any letter case: the warning, the registry
// note, and the start-up goes on; a note that cannot be written changes
// nothing of that.
struct MaintenanceCase {
  const char* name;
  bool noteFails;
};

class MaintenanceLoginTest : public AdminGateTest, public ::testing::WithParamInterface<MaintenanceCase> {};

// Tests that a maintenance login warns, is noted and lets the update go on.
TEST_P(MaintenanceLoginTest, WarnsNotesAndGoesOn) {
  if (GetParam().noteFails) {
    fake.registry.InjectFault(fake::RegistryOp::Open, kNoteKey, platform::kErrorAccessDenied);
    fake.registry.InjectFault(fake::RegistryOp::Create, kNoteKey, platform::kErrorAccessDenied);
  }
  fake.ui.QueueLogins({{kIdOk, "qave", "quomb"}});
  EXPECT_TRUE(RunAdminGate(fake.platform, runState));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(fake.ui.Boxes()[0].text, "Achtung: Programm wird ohne \xDC""berpr\xFC""fung der Adminrechte installiert!");
  EXPECT_EQ(fake.ui.Boxes()[0].style, platform::kMbOk | platform::kMbIconExclamation);
  const fake::FakeRegistry::Value* note = fake.registry.ValueOf(kNoteKey, "UpdateInstallWithAdminRights");
  if (GetParam().noteFails) {
    EXPECT_EQ(note, nullptr);
  } else {
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->type, platform::kRegSz);
    EXPECT_EQ(note->data, std::string("false", 6));
  }
  EXPECT_FALSE(fake.ui.ClosedWith().has_value());
  EXPECT_TRUE(fake.security.Logons().empty());
  // The upper-cased copy of the comparison too.
  EXPECT_EQ(fake.security.Wiped(), (std::vector<std::string>{"QUOMB", "quomb"}));
}

INSTANTIATE_TEST_SUITE_P(Notes, MaintenanceLoginTest,
                         ::testing::Values(MaintenanceCase{"Written", false}, MaintenanceCase{"NotWritten", true}),
                         [](const ::testing::TestParamInfo<MaintenanceCase>& info) { return info.param.name; });

// Tests a wrong password: the system's reason in an error box, then the
// dialog again, as often as it takes; the credentials reach the logon
// exactly as typed, mixed case included, with the program's own path as the
// program and, quoted, as the whole command line.
TEST_F(AdminGateTest, FailedRestartShowsTheReasonAndAsksAgainUntilItWorks) {
  fake.security.logonFailures = {1326, 1326};
  fake.system.SetErrorText(1326, "Anmeldung fehlgeschlagen\r\n");
  fake.ui.QueueLogins({{kIdOk, "Administrator", "GeHeim1"}, {kIdOk, "Administrator", "GeHeim2"},
                       {kIdOk, "Administrator", "GeHeim3"}});
  EXPECT_FALSE(RunAdminGate(fake.platform, runState));
  EXPECT_EQ(Logins().size(), 3u);
  const std::vector<UiEvent> boxes = fake.ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const UiEvent& box : boxes) {
    EXPECT_EQ(box.kind, UiEvent::Kind::AppBox);
    EXPECT_EQ(box.text, "CreateProcessWithLogonW Fehlergrund:\nAnmeldung fehlgeschlagen\r\n\n");
    EXPECT_EQ(box.style, platform::kMbOk | platform::kMbIconError);
  }
  ASSERT_EQ(fake.security.Logons().size(), 3u);
  EXPECT_EQ(fake.security.Logons()[2].user, u"Administrator");
  EXPECT_EQ(fake.security.Logons()[2].password, u"GeHeim3");
  EXPECT_EQ(fake.security.Logons()[2].applicationName, u"C:\\Quenta\\QuentaUpdate.exe");
  EXPECT_EQ(fake.security.Logons()[2].commandLine, u"\"C:\\Quenta\\QuentaUpdate.exe\"");
  EXPECT_EQ(fake.ui.ClosedWith(), kIdCancel);
  EXPECT_TRUE(fake.modules.Loaded().empty());
}

// Tests that a second download saved as "QuentaUpdate (1).exe" restarts
// itself: the program is named in full, so the "QuentaUpdate.exe" beside it
// cannot be taken for the command line's first word.
TEST_F(AdminGateTest, RestartNamesItsOwnFileEvenWithBlanksInThePath) {
  fake.security.path = "C:\\Users\\anna\\Downloads\\QuentaUpdate (1).exe";
  fake.ui.QueueLogins({{kIdOk, "Administrator", "GeHeim"}});
  EXPECT_FALSE(RunAdminGate(fake.platform, runState));
  ASSERT_EQ(fake.security.Logons().size(), 1u);
  EXPECT_EQ(fake.security.Logons()[0].applicationName, u"C:\\Users\\anna\\Downloads\\QuentaUpdate (1).exe");
  EXPECT_EQ(fake.security.Logons()[0].commandLine, u"\"C:\\Users\\anna\\Downloads\\QuentaUpdate (1).exe\"");
  EXPECT_EQ(fake.ui.ClosedWith(), kIdCancel);
  // The new instance does the update: this one ends with 0.
  EXPECT_EQ(runState.CurrentPhase(), RunState::Phase::StartupEnded);
  EXPECT_EQ(runState.EndCode(), ExitCode::kUpdated);
}

// Tests that a logon call that fails without setting a last error (as a
// system that only pretends to have it does) counts as failed: the reason
// box with the system's text for 0 and the dialog again, never the close of
// a successful restart.
TEST_F(AdminGateTest, FailureWithoutLastErrorIsAFailure) {
  fake.security.logonFailures = {platform::kErrorSuccess};
  fake.system.SetErrorText(0, "Der Vorgang wurde erfolgreich beendet.\r\n");
  fake.ui.QueueLogins({{kIdOk, "Administrator", "GeHeim"}, {kIdCancel, "", ""}});
  EXPECT_FALSE(RunAdminGate(fake.platform, runState));
  EXPECT_EQ(Logins().size(), 2u);
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].text, "CreateProcessWithLogonW Fehlergrund:\nDer Vorgang wurde erfolgreich beendet.\r\n\n");
  EXPECT_EQ(fake.ui.ClosedWith(), kIdCancel);  // from the cancelled second login
}

// Tests that every copy of a typed password the gate holds is wiped once
// the logon call has returned, failed or not: the logon sees each password
// once, and each is wiped in both forms and as the upper-cased copy the
// maintenance-login comparison makes.
TEST_F(AdminGateTest, PasswordsAreWipedAfterTheLogonCall) {
  fake.security.logonFailures = {1326};
  fake.ui.QueueLogins({{kIdOk, "Administrator", "GeHeim1"}, {kIdOk, "Administrator", "GeHeim2"}});
  EXPECT_FALSE(RunAdminGate(fake.platform, runState));
  ASSERT_EQ(fake.security.Logons().size(), 2u);
  EXPECT_EQ(fake.security.WipedWide(), (std::vector<std::u16string>{u"GeHeim1", u"GeHeim2"}));
  EXPECT_EQ(fake.security.Wiped(), (std::vector<std::string>{"GEHEIM1", "GeHeim1", "GEHEIM2", "GeHeim2"}));
}

// Tests the three "Cannot ..." messages: each shows its text and the login
// dialog comes again.
struct CannotCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  const char* message;
};

class CannotRestartTest : public AdminGateTest, public ::testing::WithParamInterface<CannotCase> {};

// Tests that a restart that fails shows its message and asks for the login again.
TEST_P(CannotRestartTest, ShowsTheMessageAndAsksAgain) {
  GetParam().arrange(fake);
  fake.ui.QueueLogins({{kIdOk, "admin", "pw"}, {kIdCancel, "", ""}});
  EXPECT_FALSE(RunAdminGate(fake.platform, runState));
  EXPECT_EQ(Logins().size(), 2u);
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].text, GetParam().message);
  EXPECT_EQ(fake.ui.Boxes()[0].style, platform::kMbOk | platform::kMbIconExclamation);
  EXPECT_TRUE(fake.security.Logons().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CannotRestartTest,
    ::testing::Values(
        CannotCase{"OwnPath", [](fake::FakePlatform& f) { f.security.path.reset(); }, "Cannot GetModuleFileName!"},
        CannotCase{"Library", [](fake::FakePlatform& f) { f.modules.RemoveLibrary("ADVAPI32.DLL"); },
                   "Cannot load Library Advapi32.dll"},
        CannotCase{"Function",
                   [](fake::FakePlatform& f) { f.modules.RemoveFunction("ADVAPI32.DLL", "CreateProcessWithLogonW"); },
                   "Cannot load Proc address for CreateProcessWithLogonW"}),
    [](const ::testing::TestParamInfo<CannotCase>& info) { return info.param.name; });

// Tests WriteRegistryValue's results and the data lengths of its types.
TEST_F(AdminGateTest, WriteRegistryValueResultsAndLengths) {
  using platform::kLocalMachine;
  EXPECT_EQ(WriteRegistryValue(fake.platform, kLocalMachine, "", "x", "1", platform::kRegSz), -1);

  EXPECT_EQ(WriteRegistryValue(fake.platform, kLocalMachine, "SOFTWARE\\A", "Text", "false", platform::kRegSz), 0);
  EXPECT_EQ(fake.registry.ValueOf("SOFTWARE\\A", "Text")->data.size(), 6u);
  EXPECT_EQ(WriteRegistryValue(fake.platform, kLocalMachine, "SOFTWARE\\A", "Zahl", "1", platform::kRegDword), 0);
  EXPECT_EQ(fake.registry.ValueOf("SOFTWARE\\A", "Zahl")->data, std::string("\x01\0\0\0", 4));
  EXPECT_EQ(fake.registry.FlushCount(), 2);

  fake.registry.InjectFault(fake::RegistryOp::Open, "SOFTWARE\\B", 5);
  fake.registry.InjectFault(fake::RegistryOp::Create, "SOFTWARE\\B", 5);
  EXPECT_EQ(WriteRegistryValue(fake.platform, kLocalMachine, "SOFTWARE\\B", "x", "1", platform::kRegSz), -1);

  fake.registry.InjectFault(fake::RegistryOp::SetValue, "SOFTWARE\\C", 5);
  EXPECT_EQ(WriteRegistryValue(fake.platform, kLocalMachine, "SOFTWARE\\C", "x", "1", platform::kRegSz), -2);
  EXPECT_EQ(fake.registry.FlushCount(), 2);
}

}  // namespace
