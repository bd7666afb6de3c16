#pragma once
// System facts, the clocks and the environment.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Errors.h"

namespace platform {

inline constexpr std::uint32_t kPlatformWin32Nt = 2;

// The fields of SYSTEMTIME, in its order.
struct LocalTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;  // 1 to 12
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;  // of the month
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = 0;
};

// A named mutex this process holds; destroying it releases it.
class HeldMutex {
 public:
  virtual ~HeldMutex() = default;
};

struct MutexResult {
  std::unique_ptr<HeldMutex> held;  // null when not taken
  bool heldElsewhere = false;       // another process holds it
  Error error = kErrorSuccess;      // why it could not even be asked for
};

class System {
 public:
  virtual ~System() = default;

  // GetVersionExA with the 8-bit structure; false when the query fails
  // (`version` is then left alone).
  virtual bool GetVersion(OsVersion& version) = 0;

  // FormatMessageA from the system table in the user's default language,
  // inserts ignored; the text as it comes (with its line end). Never fails:
  // empty when the system has no text for the code.
  virtual std::string SystemErrorText(Error code) = 0;

  // Sleep. Never fails.
  virtual void Sleep(std::uint32_t milliseconds) = 0;

  // VerifyVersionInfoW: true when the running Windows is at least
  // major.minor with at least the service pack given, all three compared
  // greater-or-equal. False when it is older or the test fails.
  virtual bool IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) = 0;

  // GetTickCount: milliseconds since the system started, modulo 2^32 (back
  // to 0 after 49.7 days; GetTickCount64 is missing from Windows XP). Two
  // readings are compared only by their unsigned 32-bit difference, later
  // minus earlier, which stays right across the wrap. Never fails.
  virtual std::uint32_t TickCount() = 0;

  // GetCommandLineA: the command line as the process received it. Never fails.
  virtual std::string CommandLine() = 0;

  // GetLocalTime: the wall-clock time, for time stamps and backup names.
  // Never fails.
  virtual LocalTime LocalTimeNow() = 0;

  // GetEnvironmentVariableA into `buffer` of `size` bytes: the value's length
  // when it fits with its terminator. When it does not fit, the size it
  // needs with the terminator (more than `size`), the buffer's content then
  // undefined; 0 when the variable is not set.
  virtual std::uint32_t EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) = 0;

  // SHGetFolderPathA with CSIDL_COMMON_APPDATA, the current path: the
  // machine's common application data folder as the system knows it (never
  // from the caller's environment), without a trailing backslash. Fails with
  // 2 when the system has none; `folder` is then left alone.
  virtual Error CommonAppDataFolder(std::string& folder) = 0;

  // CreateMutexA(`name`) without taking it, then WaitForSingleObject with
  // no wait: taken (also when its last owner ended without releasing it),
  // or heldElsewhere when another process holds it. Fails with a null
  // `held` and the system's code (5 when a mutex of that name exists that
  // this process may not open). Release on the thread that took it.
  virtual MutexResult TakeMutex(const std::string& name) = 0;

  // The mutex `mutexName` in the private namespace `namespaceName` whose
  // boundary is the built-in Administrators group: only a process holding
  // that group (elevated) can create or open the namespace, so no other
  // process can take the name first. CreateBoundaryDescriptorW,
  // AddSIDToBoundaryDescriptor, CreatePrivateNamespaceW (open to SYSTEM and
  // Administrators only) or, when it exists, OpenPrivateNamespaceW, then
  // CreateMutexW("<namespace>\<mutex>") and a wait without time-out, all
  // looked up in kernel32 at run time (Vista and later). Taken or
  // heldElsewhere as TakeMutex; the namespace stays open while it is held.
  // Fails with a null `held` and 127 when the system lacks the calls, 5 when
  // this process does not hold the Administrators group, or the code of the
  // call that failed.
  virtual MutexResult TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) = 0;

  // GetSystemWindowsDirectoryA: the system's Windows folder (never the
  // environment, which the user who starts the program controls), without
  // a trailing backslash. Empty when it fails.
  virtual std::string WindowsFolder() = 0;
};

}  // namespace platform
