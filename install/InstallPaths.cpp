#include "install/InstallPaths.h"

InstallPaths MakeInstallPaths(const std::string& installDir) {
  InstallPaths paths;
  paths.installDir = installDir;
  paths.mainExe = installDir + "bin\\" + "KALMTOR.EXE";
  paths.secondExe = installDir + "bin\\" + "OSTREL.EXE";
  paths.mainStaging = paths.mainExe + ".neu";
  paths.secondStaging = paths.secondExe + ".neu";
  return paths;
}

std::string TargetPath(const InstallPaths& paths, std::string_view entryName) {
  std::string target = paths.installDir;
  target.append(entryName);
  return target;
}

std::string FindTooLongPath(const InstallPaths& paths, const PayloadContainer& payload) {
  for (const std::string* path :
       {&paths.installDir, &paths.mainExe, &paths.secondExe, &paths.mainStaging, &paths.secondStaging})
    if (path->size() > kMaxInstallPathLength) return *path;
  for (const PayloadEntry entry : payload) {
    std::string target = TargetPath(paths, entry.name);
    if (target.size() > kMaxInstallPathLength) return target;
  }
  return {};
}
