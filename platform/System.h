#pragma once
// System facts and the clock.
#include <cstdint>
#include <string>

#include "platform/Errors.h"

namespace platform {

inline constexpr std::uint32_t kPlatformWin32Nt = 2;

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = 0;
};

class System {
 public:
  virtual ~System() = default;

  // GetVersionExA with the 8-bit structure; false when the query fails.
  virtual bool getVersion(OsVersion& version) = 0;

  // FormatMessageA from the system table in the user's default language,
  // inserts ignored; the text as it comes (with its line end), empty when
  // the system has none.
  virtual std::string systemErrorText(Error code) = 0;

  // Sleep.
  virtual void sleep(std::uint32_t milliseconds) = 0;

  // The command line as the process received it.
  virtual std::string commandLine() = 0;

  // The program file's name without folder and extension.
  virtual std::string programName() = 0;
};

}  // namespace platform
