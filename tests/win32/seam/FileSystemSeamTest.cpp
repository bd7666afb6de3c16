// The real file functions under Wine, with the error codes the Updater's
// logic decides on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "SeamTestSupport.h"
#include "platform/win32/Win32FileSystem.h"

namespace {

using namespace platform;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileSystemSeamTest : public testing::Test {
 protected:
  // Creates `name` in the scratch folder with `contents` through the seam.
  void Create(const std::string& name, const std::string& contents) {
    OpenResult opened = files.Open(scratch.Path(name), kGenericWrite, 0, kCreateAlways);
    ASSERT_TRUE(opened.file) << "error " << opened.error;
    std::uint32_t written = 0;
    ASSERT_EQ(opened.file->Write(contents.data(), static_cast<std::uint32_t>(contents.size()), written), 0u);
    ASSERT_EQ(written, contents.size());
  }

  seamtest::ScratchFolder scratch;
  Win32FileSystem files;
};

// Tests that a created file holds what was written once its handle is
// closed, and that attributes read and write back.
TEST_F(FileSystemSeamTest, CreatesWritesAndSetsAttributes) {
  ASSERT_FALSE(scratch.Folder().empty());
  Create("a.txt", "Inhalt \xE4\r\n");
  EXPECT_EQ(ReadAll(scratch.Path("a.txt")), "Inhalt \xE4\r\n");

  std::uint32_t attributes = 0;
  ASSERT_EQ(files.GetAttributes(scratch.Path("a.txt"), attributes), 0u);
  EXPECT_EQ(attributes & kAttributeDirectory, 0u);
  ASSERT_EQ(files.SetAttributes(scratch.Path("a.txt"), kAttributeReadOnly), 0u);
  ASSERT_EQ(files.GetAttributes(scratch.Path("a.txt"), attributes), 0u);
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);

  ASSERT_EQ(files.GetAttributes(scratch.Folder(), attributes), 0u);
  EXPECT_NE(attributes & kAttributeDirectory, 0u);

  // Creating again empties the file.
  Create("a.txt.neu", "x");
  Create("a.txt.neu", "");
  EXPECT_EQ(ReadAll(scratch.Path("a.txt.neu")), "");
}

// Tests the log's way of writing: opened always, every write at the end,
// also after another writer of the same file has written, a file created
// when missing; a missing folder fails with 3.
TEST_F(FileSystemSeamTest, AppendsAtTheEndAndCreatesWhenMissing) {
  const std::uint32_t share = kFileShareRead | kFileShareWrite;
  OpenResult first = files.Open(scratch.Path("log.txt"), kFileAppendData, share, kOpenAlways);
  ASSERT_TRUE(first.file) << "error " << first.error;
  OpenResult second = files.Open(scratch.Path("log.txt"), kFileAppendData, share, kOpenAlways);
  ASSERT_TRUE(second.file) << "error " << second.error;
  std::uint32_t written = 0;
  ASSERT_EQ(first.file->Write("eins\r\n", 6, written), 0u);
  ASSERT_EQ(second.file->Write("zwei\r\n", 6, written), 0u);
  ASSERT_EQ(first.file->Write("drei\r\n", 6, written), 0u);
  first.file.reset();
  second.file.reset();
  EXPECT_EQ(ReadAll(scratch.Path("log.txt")), "eins\r\nzwei\r\ndrei\r\n");

  const OpenResult missing = files.Open(scratch.Path("fehlt\\log.txt"), kFileAppendData, share, kOpenAlways);
  EXPECT_FALSE(missing.file);
  EXPECT_EQ(missing.error, kErrorPathNotFound);
}

// Tests the codes for missing files and folders.
TEST_F(FileSystemSeamTest, MissingPathsReportTheirCodes) {
  std::uint32_t attributes = 0;
  EXPECT_EQ(files.GetAttributes(scratch.Path("fehlt.txt"), attributes), kErrorFileNotFound);
  EXPECT_EQ(files.Open(scratch.Path("fehlt.txt"), kGenericRead, 0, kOpenExisting).error, kErrorFileNotFound);
  EXPECT_EQ(files.Open(scratch.Path("fehlt\\a.txt"), kGenericWrite, 0, kCreateAlways).error, kErrorPathNotFound);
  EXPECT_EQ(files.Delete(scratch.Path("fehlt.txt")), kErrorFileNotFound);
}

// Tests that a read-only file cannot be deleted (5) until its attribute is
// cleared.
TEST_F(FileSystemSeamTest, ReadOnlyFileRefusesDeletion) {
  Create("schreibgeschuetzt.dll", "x");
  ASSERT_EQ(files.SetAttributes(scratch.Path("schreibgeschuetzt.dll"), kAttributeReadOnly), 0u);
  EXPECT_EQ(files.Delete(scratch.Path("schreibgeschuetzt.dll")), kErrorAccessDenied);
  ASSERT_EQ(files.SetAttributes(scratch.Path("schreibgeschuetzt.dll"), kAttributeNormal), 0u);
  EXPECT_EQ(files.Delete(scratch.Path("schreibgeschuetzt.dll")), 0u);
  std::uint32_t attributes = 0;
  EXPECT_EQ(files.GetAttributes(scratch.Path("schreibgeschuetzt.dll"), attributes), kErrorFileNotFound);
}

// Tests a file held without sharing: opening, deleting and moving fail with
// 32, the access-0 probe still opens it, and closing the holder frees it.
TEST_F(FileSystemSeamTest, FileHeldWithoutSharingReportsViolation) {
  Create("Kalmtor.exe", "MZ");
  const std::string path = scratch.Path("Kalmtor.exe");
  {
    OpenResult holder = files.Open(path, kGenericRead, 0, kOpenExisting);
    ASSERT_TRUE(holder.file);
    EXPECT_EQ(files.Open(path, kGenericWrite, 0, kOpenExisting).error, kErrorSharingViolation);
    EXPECT_EQ(files.Delete(path), kErrorSharingViolation);
    EXPECT_EQ(files.Move(path, scratch.Path("b.exe")), kErrorSharingViolation);
    OpenResult probe = files.Open(path, 0, 0, kOpenExisting);
    EXPECT_TRUE(probe.file) << "error " << probe.error;
  }
  EXPECT_TRUE(files.Open(path, kGenericWrite, 0, kOpenExisting).file);
}

// Tests that a move never replaces an existing target, and renames otherwise.
TEST_F(FileSystemSeamTest, MoveNeverOverwrites) {
  Create("Kalmtor.exe.neu", "neu");
  Create("Kalmtor.exe", "alt");
  EXPECT_EQ(files.Move(scratch.Path("Kalmtor.exe.neu"), scratch.Path("Kalmtor.exe")), kErrorAlreadyExists);
  EXPECT_EQ(ReadAll(scratch.Path("Kalmtor.exe")), "alt");

  ASSERT_EQ(files.Delete(scratch.Path("Kalmtor.exe")), 0u);
  EXPECT_EQ(files.Move(scratch.Path("Kalmtor.exe.neu"), scratch.Path("Kalmtor.exe")), 0u);
  EXPECT_EQ(ReadAll(scratch.Path("Kalmtor.exe")), "neu");
  std::uint32_t attributes = 0;
  EXPECT_EQ(files.GetAttributes(scratch.Path("Kalmtor.exe.neu"), attributes), kErrorFileNotFound);
}

// Tests both folder calls: one level with 183 for an existing folder and 3
// for a missing parent; a whole tree, including code page 1252 names.
TEST_F(FileSystemSeamTest, CreatesFoldersAndTrees) {
  EXPECT_EQ(files.CreateFolder(scratch.Path("PROJEKTE")), 0u);
  EXPECT_EQ(files.CreateFolder(scratch.Path("PROJEKTE")), kErrorAlreadyExists);
  EXPECT_EQ(files.CreateFolder(scratch.Path("bin\\DIN18599")), kErrorPathNotFound);

  const std::string tree = scratch.Path("Daten\\Fotoaufma\xDF\\\xC4nderungen");
  EXPECT_EQ(files.CreateFolderTree(tree), 0u);
  std::uint32_t attributes = 0;
  ASSERT_EQ(files.GetAttributes(tree, attributes), 0u);
  EXPECT_NE(attributes & kAttributeDirectory, 0u);
  EXPECT_EQ(files.CreateFolderTree(tree), kErrorAlreadyExists);

  // Three levels were made; take them down so the scratch folder can go.
  ::RemoveDirectoryA(tree.c_str());
  ::RemoveDirectoryA(scratch.Path("Daten\\Fotoaufma\xDF").c_str());
}

}  // namespace
