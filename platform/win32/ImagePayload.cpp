#include "platform/win32/ImagePayload.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "patch/ContainerCoding.h"

namespace platform {

namespace {

const char kOutsideImage[] = "Das Update-Paket ist beschädigt: der Abschnitt liegt außerhalb des Programms!";
const char kSizeUnknown[] = "Das Update-Paket ist beschädigt: die Größe der Programmdatei ist nicht lesbar!";

// The size of the running program's file; nothing when the name or the size
// cannot be read. Wide calls: the folder may hold characters the ANSI code
// page lacks.
std::optional<ULONGLONG> OwnFileSize() {
  std::vector<wchar_t> path(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::nullopt;  // failed or cut off
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.data(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

const IMAGE_NT_HEADERS32* NtHeadersOf(const BYTE* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return nullptr;
  return nt;
}

}  // namespace

OpenedPayload OpenModulePayload(const void* moduleBase, std::optional<unsigned long long> fileSize) {
  OpenedPayload opened;
  const auto* base = static_cast<const BYTE*>(moduleBase);
  // The loader mapped these headers, so they are readable; the checks only
  // keep a damaged image from sending us elsewhere.
  const IMAGE_NT_HEADERS32* nt = NtHeadersOf(base);
  if (nt == nullptr) {
    opened.refusal = kOutsideImage;
    return opened;
  }
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, PayloadContainer::kImageSectionName, IMAGE_SIZEOF_SHORT_NAME) != 0) continue;
    opened.packed = true;
    const ULONGLONG end = ULONGLONG{section->VirtualAddress} + section->Misc.VirtualSize;
    if (end > nt->OptionalHeader.SizeOfImage) {
      opened.refusal = kOutsideImage;
      return opened;
    }
    // A download cut short still loads under Wine, its missing bytes read
    // as zeros: the section's bytes must all be in the file.
    if (!fileSize) {
      opened.refusal = kSizeUnknown;
      return opened;
    }
    const ULONGLONG rawEnd = ULONGLONG{section->PointerToRawData} + section->SizeOfRawData;
    if (rawEnd > *fileSize) {
      opened.refusal = "Das Update-Paket ist beschädigt: die Programmdatei ist unvollständig (" +
                       std::to_string(rawEnd) + " Bytes erwartet, " + std::to_string(*fileSize) + " vorhanden)!";
      return opened;
    }
    // The loader zero-fills the section's memory beyond its file bytes, so
    // the whole VirtualSize is readable. A small delta's coded container
    // expands into memory of its own.
    container_coding::OpenPayloadBlock(base + section->VirtualAddress, section->Misc.VirtualSize, opened.container,
                                       opened.refusal);
    return opened;
  }
  return opened;  // an unpacked Updater: nothing to install
}

OpenedPayload OpenImagePayload() { return OpenModulePayload(::GetModuleHandleA(nullptr), OwnFileSize()); }

}  // namespace platform
