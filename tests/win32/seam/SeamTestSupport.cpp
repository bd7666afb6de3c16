/*
 * Implements the seam-test helpers with plain Win32 calls. ScratchFolder picks a fresh folder
 * under the temporary path on construction and deletes it, one level deep, on destruction.
 * ChildProcess starts a program and, if it still runs, terminates it and closes its handles on
 * destruction. ProgramFolder and RunAndWait are standalone helpers.
 */
#include "SeamTestSupport.h"

namespace seamtest {

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  std::string base(temp);
  // GetTempPathA ends its path with a backslash; dropping it keeps "\\seam" from doubling the
  // separator.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  // Names run "seam<pid>_<attempt>", e.g. pid 1234 gives "seam1234_0", then "seam1234_1" if that
  // exists. If all 1000 fail, folder_ stays empty and the destructor does nothing.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate =
        base + "\\seam" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(attempt);
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      folder_ = candidate;
      return;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  if (folder_.empty()) return;
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA((folder_ + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string full = folder_ + "\\" + name;
      ::SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryA(full.c_str());
      else
        ::DeleteFileA(full.c_str());
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(folder_.c_str());
}

ChildProcess::ChildProcess(const std::string& path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  // CreateProcessA may write into its command line, so it gets a mutable copy, quoted so a path
  // with spaces stays one argument.
  std::string commandLine = "\"" + path + "\"";
  if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_))
    info_ = PROCESS_INFORMATION{};
}

ChildProcess::~ChildProcess() {
  if (!Started()) return;
  End();
  ::CloseHandle(info_.hThread);
  ::CloseHandle(info_.hProcess);
}

bool ChildProcess::End() {
  // A program that has already ended counts as ended without being terminated.
  if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return true;
  ::TerminateProcess(info_.hProcess, 0);
  return ::WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0;
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

int RunAndWait(const std::string& commandLine, DWORD timeoutMs) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::string line = commandLine;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return -1;
  int result = -1;
  if (::WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    result = static_cast<int>(code);
  } else {
    ::TerminateProcess(info.hProcess, 1);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return result;
}

}  // namespace seamtest
