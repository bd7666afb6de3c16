// silentsetup.exe DATAPATH="<folder>" /DIR="<folder>" /SILENT
//
// Plays the setup program of a product that the Updater runs silently: it
// copies the files below C:\robot\setup\DATAPATH\ into the DATAPATH folder
// and those below C:\robot\setup\DIR\ into the /DIR folder (creating the
// folders, replacing files), then writes its command line as it got it to
// C:\robot\<own file name>.txt: that record appears only once the setup has
// done all of it. Exit code 0; 2 (and no record) when an argument is missing
// or a copy fails.
#include <windows.h>

#include <cstdio>
#include <string>

#include "CommandLineRecord.h"

namespace {

// The quoted folder after `key` (e.g. `/DIR="`) in the command line; empty when missing.
std::string QuotedArgument(const std::string& commandLine, const std::string& key) {
  const std::string::size_type start = commandLine.find(key + "\"");
  if (start == std::string::npos) return "";
  const std::string::size_type from = start + key.size() + 1;
  const std::string::size_type end = commandLine.find('"', from);
  return end == std::string::npos ? "" : commandLine.substr(from, end - from);
}

// Creates `folder` and the parents it lacks (/DIR may lie two levels below
// an existing folder).
bool MakeFolder(const std::string& folder) {
  if (::CreateDirectoryA(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return true;
  const std::string::size_type slash = folder.find_last_of('\\');
  if (slash != std::string::npos && slash > 2 && MakeFolder(folder.substr(0, slash)) &&
      ::CreateDirectoryA(folder.c_str(), nullptr))
    return true;
  std::fprintf(stderr, "silentsetup: cannot create %s: error %lu\n", folder.c_str(), ::GetLastError());
  return false;
}

bool CopyTree(const std::string& from, const std::string& to) {
  if (!MakeFolder(to)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((from + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string source = from + "\\" + name;
    const std::string target = to + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = CopyTree(source, target) && ok;
    } else if (!::CopyFileA(source.c_str(), target.c_str(), FALSE)) {
      std::fprintf(stderr, "silentsetup: cannot copy %s to %s: error %lu\n", source.c_str(), target.c_str(),
                   ::GetLastError());
      ok = false;
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return ok;
}

}  // namespace

int main() {
  const std::string commandLine = ::GetCommandLineA();
  const std::string dataPath = QuotedArgument(commandLine, "DATAPATH=");
  const std::string dir = QuotedArgument(commandLine, "/DIR=");
  bool ok = !dataPath.empty() && !dir.empty() && commandLine.find("/SILENT") != std::string::npos;
  if (!ok) std::fprintf(stderr, "silentsetup: DATAPATH=\"...\", /DIR=\"...\" or /SILENT missing\n");
  if (ok) ok = CopyTree("C:\\robot\\setup\\DATAPATH", dataPath) && CopyTree("C:\\robot\\setup\\DIR", dir);
  return ok && RecordCommandLine() ? 0 : 2;
}
