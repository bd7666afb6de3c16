/*
 * Picks a default message-box icon and derives a program name from a module path.
 */
#include "ui/MessageBoxStyle.h"

#include "platform/UserInterface.h"

std::uint32_t WithDefaultIcon(std::uint32_t style) {
  using namespace platform;
  // An icon the caller gives is kept.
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

// Example: "C:\app\Quenta.Update.exe" gives "Quenta.Update".
std::string ProgramNameFromPath(std::string_view modulePath) {
  const std::size_t slash = modulePath.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? modulePath : modulePath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot is kept, so ".profile" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}
