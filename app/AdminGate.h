#pragma once
// The administrator gate of the start-up: does the user have administrator
// rights, and if not, a login and a restart under other credentials.
#include <cstdint>
#include <string>

#include "core/RunState.h"
#include "core/SingleUpdater.h"
#include "platform/Platform.h"

// Answer of IsUserAdmin.
struct AdminAnswer {
  int answered = 0;      // 1: a rule answered the question; 0: none could
  int isAdmin = 0;       // 1: administrator
  std::string userName;  // thread code page; empty unless the account rule read it
};

// Tries, in order, the token's elevation, membership of the built-in
// Administrators group, the shell's "IsUserAnAdmin" and the account's
// privilege level through "NETAPI32.DLL" (both looked up at run time); the
// first rule that answers decides. Never fails: a rule that cannot be asked
// passes the question on, and when none answers `answered` is 0.
AdminAnswer IsUserAdmin(platform::Platform& sys);

// Runs the gate for the update dialog. Returns true when the start-up goes
// on: the user is an administrator, or typed the maintenance login (after a
// warning and a registry note). Returns false after the dialog was closed
// with cancel: the user cancelled the login (the run ends with kCancelled),
// or the Updater was started again under the credentials typed in, with
// this run's switches (SwitchesToPassOn: /LOG, /WAIT ... stay) (this run
// waits for the new instance and ends with its exit code; one that is none
// of the Updater's, or a wait that fails, ends it with kRefused). `single`,
// when given, is the one-Updater mutex: let go just before the restart and
// taken again after a restart that failed; when another Updater took it
// meanwhile the run ends with kAlreadyRunning. Every failed restart shows
// its reason and asks again, without limit.
bool RunAdminGate(platform::Platform& sys, RunState& run, SingleUpdater* single = nullptr);

// Writes a value below `root`, opening the key for reading and writing or
// creating it. Returns 0 on success (the key flushed), -1 for an empty
// `subKey` or a key that can be neither opened nor created, -2 when the
// value could not be set. A DWORD (type 4) takes the number in `data` as
// decimal text and writes 4 bytes; every other type writes the text with
// its terminator.
int WriteRegistryValue(platform::Platform& sys, platform::RegistryRoot root, const std::string& subKey,
                       const std::string& valueName, const std::string& data, std::uint32_t type);
