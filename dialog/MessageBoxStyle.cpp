/*
 * One helper fills in a missing icon from the button type, the low nibble of the style; the other
 * cuts a bare program name out of a path.
 */
#include "dialog/MessageBoxStyle.h"

namespace {

// MessageBoxA's style bits, as the system defines them.
constexpr std::uint32_t kMbOk = 0x0;
constexpr std::uint32_t kMbOkCancel = 0x1;
constexpr std::uint32_t kMbYesNoCancel = 0x3;
constexpr std::uint32_t kMbYesNo = 0x4;
constexpr std::uint32_t kMbTypeMask = 0xF;
constexpr std::uint32_t kMbIconQuestion = 0x20;
constexpr std::uint32_t kMbIconExclamation = 0x30;
constexpr std::uint32_t kMbIconMask = 0xF0;

}  // namespace

std::uint32_t WithDefaultIcon(std::uint32_t style) {
  // Example: 0x4 (Yes/No) becomes 0x24; 0x31 already carries an icon and stays 0x31; 0x2 matches
  // no case and stays 0x2.
  if ((style & kMbIconMask) != 0) return style;
  switch (style & kMbTypeMask) {
    case kMbOk:
    case kMbOkCancel:
      return style | kMbIconExclamation;
    case kMbYesNo:
    case kMbYesNoCancel:
      return style | kMbIconQuestion;
    default:
      return style;
  }
}

std::string ProgramNameFromPath(std::string_view modulePath) {
  // A colon also ends the folder part, so "C:name.exe" gives "name".
  const std::size_t slash = modulePath.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? modulePath : modulePath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Requiring dot > 0 keeps a name that only starts with a dot whole: ".cfg" stays ".cfg", while
  // "pack.tar.gz" gives "pack.tar".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}
