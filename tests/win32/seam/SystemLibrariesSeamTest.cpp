// Libraries from the system folder only, under Wine: quenta-marker.dll (a
// copy of the planted DLL of the end-to-end helpers) lies beside this
// program and leaves "<its path>.loaded" when it is loaded.
#include <gtest/gtest.h>

#include <string>

#include "SeamTestSupport.h"
#include "platform/win32/SystemLibraries.h"

namespace {

using namespace platform;

constexpr char kMarkerDll[] = "quenta-marker.dll";

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, length);
}

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, length) + "\\";
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && ::_strnicmp(text.c_str(), start.c_str(), start.size()) == 0;
}

bool MarkerLeft() {
  return ::GetFileAttributesA((seamtest::ProgramFolder() + kMarkerDll + ".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct LoadWay {
  const char* name;
  HMODULE (*load)(const char* fileName);
};

// Starts without the marker's mark.
class MarkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ::DeleteFileA((seamtest::ProgramFolder() + kMarkerDll + ".loaded").c_str()); }
};

class SystemFolderLoadTest : public MarkerTest, public ::testing::WithParamInterface<LoadWay> {};

// Tests that each way loads a system library from the system folder, also
// by a name without extension, and refuses a DLL that lies only beside the
// program (126), without loading it.
TEST_P(SystemFolderLoadTest, LoadsFromTheSystemFolderOnly) {
  for (const char* name : {"PSAPI", "version.dll", "NETAPI32.DLL"}) {
    const HMODULE module = GetParam().load(name);
    ASSERT_NE(module, nullptr) << name << ": error " << ::GetLastError();
    EXPECT_TRUE(StartsWithIgnoringCase(ModulePath(module), SystemFolder())) << ModulePath(module);
    ::FreeLibrary(module);
  }
  EXPECT_EQ(GetParam().load(kMarkerDll), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(MarkerLeft());
}

INSTANTIATE_TEST_SUITE_P(Ways, SystemFolderLoadTest,
                         ::testing::Values(LoadWay{"Chosen", LoadSystemLibrary},
                                           LoadWay{"ByFlag", LoadSystemLibraryByFlag},
                                           LoadWay{"ByPath", LoadSystemLibraryByPath}),
                         [](const ::testing::TestParamInfo<LoadWay>& info) { return info.param.name; });

// Tests the instrument of these tests and of the planted-DLL cases: the
// marker DLL beside the program loads when the program's folder is searched,
// and then leaves its mark.
TEST_F(MarkerTest, MarkerBesideTheProgramLoadsFromItsFolder) {
  const HMODULE marker = ::LoadLibraryExA(kMarkerDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  ASSERT_NE(marker, nullptr) << "error " << ::GetLastError();
  EXPECT_TRUE(MarkerLeft());
  ::FreeLibrary(marker);
}

// Tests that a name with a folder in it is refused (87) before either way
// could load from that folder.
TEST(SystemLibrariesSeamTest, NameWithAFolderIsRefused) {
  const std::string besideUs = seamtest::ProgramFolder() + kMarkerDll;
  for (const std::string& name : {besideUs, SystemFolder() + "psapi.dll", std::string(".\\psapi.dll"),
                                  std::string("C:psapi.dll"), std::string("sub/psapi.dll"), std::string()}) {
    EXPECT_EQ(LoadSystemLibrary(name.c_str()), nullptr) << name;
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << name;
  }
}

// Tests the library object: a function of a loaded library is found and
// callable, nothing is found in a library that did not load.
TEST(SystemLibrariesSeamTest, LibraryObjectFindsFunctions) {
  using GetFileVersionInfoSizeAFn = decltype(&::GetFileVersionInfoSizeA);
  const SystemLibrary version("version.dll");
  ASSERT_TRUE(version.Loaded());
  const auto getSize = version.Find<GetFileVersionInfoSizeAFn>("GetFileVersionInfoSizeA");
  ASSERT_NE(getSize, nullptr);
  DWORD ignored = 0;
  EXPECT_GT(getSize((SystemFolder() + "kernel32.dll").c_str(), &ignored), 0u);
  EXPECT_EQ(version.Find<GetFileVersionInfoSizeAFn>("NoSuchFunction"), nullptr);

  const SystemLibrary missing(kMarkerDll);
  EXPECT_FALSE(missing.Loaded());
  EXPECT_EQ(missing.Find<GetFileVersionInfoSizeAFn>("GetFileVersionInfoSizeA"), nullptr);
}

}  // namespace
