/*
 * Reads the fixed version numbers either of a file on disk through version.dll or of this
 * program's own version resource. FileVersion loads version.dll through SystemLibrary for each
 * call, resolves its three functions and queries the root block. OwnVersion walks the raw resource
 * bytes itself. Both accept a block only when its signature matches and copy just the file and
 * product version pairs out through CopyOut.
 */
#include "platform/win32/Win32Versions.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/SystemLibraries.h"

namespace platform {

namespace {

// The value every VS_FIXEDFILEINFO block starts with; both readers compare dwSignature against it.
constexpr DWORD kFixedSignature = 0xFEEF04BDu;
constexpr WORD kVersionResourceType = 16;  // RT_VERSION, spelled for the ANSI call

// version.dll is no KnownDLL: it is loaded from the system folder for each
// query, never imported.
using GetFileVersionInfoSizeAFn = decltype(&::GetFileVersionInfoSizeA);
using GetFileVersionInfoAFn = decltype(&::GetFileVersionInfoA);
using VerQueryValueAFn = decltype(&::VerQueryValueA);

void CopyOut(const VS_FIXEDFILEINFO& fixed, platform::FixedVersion& version) {
  version.fileVersionMS = fixed.dwFileVersionMS;
  version.fileVersionLS = fixed.dwFileVersionLS;
  version.productVersionMS = fixed.dwProductVersionMS;
  version.productVersionLS = fixed.dwProductVersionLS;
}

}  // namespace

platform::Error Win32Versions::FileVersion(const std::string& path, platform::FixedVersion& version) {
  const SystemLibrary library("version.dll");
  const auto getSize = library.Find<GetFileVersionInfoSizeAFn>("GetFileVersionInfoSizeA");
  const auto getInfo = library.Find<GetFileVersionInfoAFn>("GetFileVersionInfoA");
  const auto queryValue = library.Find<VerQueryValueAFn>("VerQueryValueA");
  // Loaded() tells a missing library apart from a missing export.
  if (!getSize || !getInfo || !queryValue) return library.Loaded() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND;
  DWORD ignored = 0;
  // The second argument is not used by the call; a size of 0 means no version resource or an
  // unreadable file.
  const DWORD size = getSize(path.c_str(), &ignored);
  if (size == 0) return ::GetLastError();
  std::vector<char> block(size);
  if (!getInfo(path.c_str(), 0, size, block.data())) return ::GetLastError();
  void* fixed = nullptr;
  UINT length = 0;
  // "\\" names the root block, which is the VS_FIXEDFILEINFO itself.
  if (!queryValue(block.data(), "\\", &fixed, &length)) return ::GetLastError();
  if (!fixed || length < sizeof(VS_FIXEDFILEINFO)) return platform::kErrorInvalidData;
  VS_FIXEDFILEINFO info;
  // Copied out rather than read in place, so the read does not depend on the pointer's alignment.
  std::memcpy(&info, fixed, sizeof(info));
  if (info.dwSignature != kFixedSignature) return platform::kErrorInvalidData;
  CopyOut(info, version);
  return platform::kErrorSuccess;
}

platform::Error Win32Versions::OwnVersion(platform::FixedVersion& version) {
  HMODULE self = ::GetModuleHandleA(nullptr);
  // Looks for the version resource with id 1 in the running program's module.
  HRSRC resource = ::FindResourceA(self, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(kVersionResourceType));
  if (!resource) return ::GetLastError();
  const DWORD size = ::SizeofResource(self, resource);
  HGLOBAL loaded = ::LoadResource(self, resource);
  if (!loaded || size == 0) return ::GetLastError();
  const auto* bytes = static_cast<const unsigned char*>(::LockResource(loaded));
  if (!bytes) return platform::kErrorInvalidData;
  // The fixed information follows the block's header, key and padding, so
  // its signature is looked for at every even offset.
  for (DWORD offset = 0; offset + sizeof(VS_FIXEDFILEINFO) <= size; offset += 2) {
    // The 52-byte structure must fit entirely; for a 100-byte resource, offsets 0 through 48 are
    // tried.
    DWORD signature;
    std::memcpy(&signature, bytes + offset, sizeof(signature));
    if (signature != kFixedSignature) continue;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, bytes + offset, sizeof(info));
    CopyOut(info, version);
    return platform::kErrorSuccess;
  }
  // No offset held the signature.
  return platform::kErrorInvalidData;
}

}  // namespace platform
