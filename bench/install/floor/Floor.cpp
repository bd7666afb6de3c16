// The installation benchmark's floor: writes the payload carried in its own
// image into a folder with only the work the Updater cannot leave out. The
// data goes straight from the mapped section in 65,535-byte writes, the two
// product executables in one write each to their staging files, which are
// renamed into place at the end; each folder is created once. No progress,
// no probes, no attribute reads, no deletes of files that are not there.
// Before the copy it reads the payload back against its checksums, as the
// Updater must before it writes.
//
// Usage: floor.exe <installation folder, ending in a backslash>
// Prints "check <seconds>": the read-back, and "copy <seconds>": from the
// first file operation to the last rename.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "payload/NameTests.h"
#include "payload/PayloadContainer.h"
#include "platform/win32/ImagePayload.h"

namespace {

constexpr DWORD kChunk = 65535;

// Creates every missing folder on the way to `folder`, each at most once a run.
void MakeFolders(const std::string& folder, std::set<std::string>& made) {
  if (made.count(folder)) return;
  for (std::size_t slash = folder.find('\\', 3); ; slash = folder.find('\\', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (made.insert(part).second) ::CreateDirectoryA(part.c_str(), nullptr);
    if (slash == std::string::npos) break;
  }
}

bool WriteEntry(const std::string& path, const std::uint8_t* data, std::uint32_t size, DWORD chunk) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (std::uint32_t offset = 0; offset < size && ok;) {
    const DWORD piece = size - offset < chunk ? size - offset : chunk;
    DWORD written = 0;
    ok = ::WriteFile(file, data + offset, piece, &written, nullptr) && written == piece;
    offset += piece;
  }
  ::CloseHandle(file);
  return ok;
}

// The executable replaced by its staging file: the old one goes first, as a
// rename never overwrites.
bool PutInPlace(const std::string& exe) {
  ::DeleteFileA(exe.c_str());
  return ::MoveFileA((exe + ".neu").c_str(), exe.c_str()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor.exe <installation folder\\>\n");
    return 2;
  }
  const OpenedPayload opened = platform::OpenImagePayload();
  if (opened.Refused()) {
    std::fprintf(stderr, "floor: %s\n", opened.refusal.c_str());
    return 1;
  }
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const std::string damaged = CheckPayloadData(opened);
  ::QueryPerformanceCounter(&end);
  std::printf("check %.3f\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
  if (!damaged.empty()) {
    std::fprintf(stderr, "floor: %s\n", damaged.c_str());
    return 1;
  }
  const PayloadContainer& payload = opened.container;
  const std::string dir = argv[1];
  const std::string mainExe = dir + "bin\\KALMTOR.EXE";
  const std::string secondExe = dir + "bin\\OSTREL.EXE";

  ::QueryPerformanceCounter(&start);
  std::set<std::string> made;
  bool ok = true;
  bool mainStaged = false, secondStaged = false;
  for (const PayloadEntry entry : payload) {
    const std::string target = dir + std::string(entry.name);
    if (ContainsMarker(target, "KALMTOR.EXE")) {
      ok = WriteEntry(mainExe + ".neu", entry.data, entry.size, entry.size) && ok;
      mainStaged = true;
    } else if (ContainsMarker(target, "OSTREL.EXE")) {
      ok = WriteEntry(secondExe + ".neu", entry.data, entry.size, entry.size) && ok;
      secondStaged = true;
    } else {
      MakeFolders(target.substr(0, target.rfind('\\')), made);
      ok = WriteEntry(target, entry.data, entry.size, kChunk) && ok;
    }
  }
  if (mainStaged) ok = PutInPlace(mainExe) && ok;
  if (secondStaged) ok = PutInPlace(secondExe) && ok;
  ::QueryPerformanceCounter(&end);

  std::printf("copy %.3f\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
  if (!ok) std::fprintf(stderr, "floor: a file could not be written\n");
  return ok ? 0 : 1;
}
