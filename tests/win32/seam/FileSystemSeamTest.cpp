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
  void create(const std::string& name, const std::string& contents) {
    OpenResult opened = files.open(scratch.path(name), kGenericWrite, 0, kCreateAlways);
    ASSERT_TRUE(opened.file) << "error " << opened.error;
    std::uint32_t written = 0;
    ASSERT_EQ(opened.file->write(contents.data(), static_cast<std::uint32_t>(contents.size()), written), 0u);
    ASSERT_EQ(written, contents.size());
  }

  seamtest::ScratchFolder scratch;
  Win32FileSystem files;
};

// Tests that a created file holds what was written once its handle is
// closed, and that attributes read and write back.
TEST_F(FileSystemSeamTest, CreatesWritesAndSetsAttributes) {
  ASSERT_FALSE(scratch.folder().empty());
  create("a.txt", "Inhalt \xE4\r\n");
  EXPECT_EQ(ReadAll(scratch.path("a.txt")), "Inhalt \xE4\r\n");

  std::uint32_t attributes = 0;
  ASSERT_EQ(files.getAttributes(scratch.path("a.txt"), attributes), 0u);
  EXPECT_EQ(attributes & kAttributeDirectory, 0u);
  ASSERT_EQ(files.setAttributes(scratch.path("a.txt"), kAttributeReadOnly), 0u);
  ASSERT_EQ(files.getAttributes(scratch.path("a.txt"), attributes), 0u);
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);

  ASSERT_EQ(files.getAttributes(scratch.folder(), attributes), 0u);
  EXPECT_NE(attributes & kAttributeDirectory, 0u);

  // Creating again empties the file.
  create("a.txt.neu", "x");
  create("a.txt.neu", "");
  EXPECT_EQ(ReadAll(scratch.path("a.txt.neu")), "");
}

// Tests the log's way of writing: opened always, every write at the end,
// also after another writer of the same file has written, a file created
// when missing; a missing folder fails with 3.
TEST_F(FileSystemSeamTest, AppendsAtTheEndAndCreatesWhenMissing) {
  const std::uint32_t share = kFileShareRead | kFileShareWrite;
  OpenResult first = files.open(scratch.path("log.txt"), kFileAppendData, share, kOpenAlways);
  ASSERT_TRUE(first.file) << "error " << first.error;
  OpenResult second = files.open(scratch.path("log.txt"), kFileAppendData, share, kOpenAlways);
  ASSERT_TRUE(second.file) << "error " << second.error;
  std::uint32_t written = 0;
  ASSERT_EQ(first.file->write("eins\r\n", 6, written), 0u);
  ASSERT_EQ(second.file->write("zwei\r\n", 6, written), 0u);
  ASSERT_EQ(first.file->write("drei\r\n", 6, written), 0u);
  first.file.reset();
  second.file.reset();
  EXPECT_EQ(ReadAll(scratch.path("log.txt")), "eins\r\nzwei\r\ndrei\r\n");

  const OpenResult missing = files.open(scratch.path("fehlt\\log.txt"), kFileAppendData, share, kOpenAlways);
  EXPECT_FALSE(missing.file);
  EXPECT_EQ(missing.error, kErrorPathNotFound);
}

// Tests the codes for missing files and folders.
TEST_F(FileSystemSeamTest, MissingPathsReportTheirCodes) {
  std::uint32_t attributes = 0;
  EXPECT_EQ(files.getAttributes(scratch.path("fehlt.txt"), attributes), kErrorFileNotFound);
  EXPECT_EQ(files.open(scratch.path("fehlt.txt"), kGenericRead, 0, kOpenExisting).error, kErrorFileNotFound);
  EXPECT_EQ(files.open(scratch.path("fehlt\\a.txt"), kGenericWrite, 0, kCreateAlways).error, kErrorPathNotFound);
  EXPECT_EQ(files.deleteFile(scratch.path("fehlt.txt")), kErrorFileNotFound);
}

// Tests that a read-only file cannot be deleted (5) until its attribute is
// cleared.
TEST_F(FileSystemSeamTest, ReadOnlyFileRefusesDeletion) {
  create("schreibgeschuetzt.dll", "x");
  ASSERT_EQ(files.setAttributes(scratch.path("schreibgeschuetzt.dll"), kAttributeReadOnly), 0u);
  EXPECT_EQ(files.deleteFile(scratch.path("schreibgeschuetzt.dll")), kErrorAccessDenied);
  ASSERT_EQ(files.setAttributes(scratch.path("schreibgeschuetzt.dll"), kAttributeNormal), 0u);
  EXPECT_EQ(files.deleteFile(scratch.path("schreibgeschuetzt.dll")), 0u);
  std::uint32_t attributes = 0;
  EXPECT_EQ(files.getAttributes(scratch.path("schreibgeschuetzt.dll"), attributes), kErrorFileNotFound);
}

// Tests a file held without sharing: opening, deleting and moving fail with
// 32, the access-0 probe still opens it, and closing the holder frees it.
TEST_F(FileSystemSeamTest, FileHeldWithoutSharingReportsViolation) {
  create("Kalmtor.exe", "MZ");
  const std::string path = scratch.path("Kalmtor.exe");
  {
    OpenResult holder = files.open(path, kGenericRead, 0, kOpenExisting);
    ASSERT_TRUE(holder.file);
    EXPECT_EQ(files.open(path, kGenericWrite, 0, kOpenExisting).error, kErrorSharingViolation);
    EXPECT_EQ(files.deleteFile(path), kErrorSharingViolation);
    EXPECT_EQ(files.moveFile(path, scratch.path("b.exe")), kErrorSharingViolation);
    OpenResult probe = files.open(path, 0, 0, kOpenExisting);
    EXPECT_TRUE(probe.file) << "error " << probe.error;
  }
  EXPECT_TRUE(files.open(path, kGenericWrite, 0, kOpenExisting).file);
}

// Tests that a move never replaces an existing target, and renames otherwise.
TEST_F(FileSystemSeamTest, MoveNeverOverwrites) {
  create("Kalmtor.exe.neu", "neu");
  create("Kalmtor.exe", "alt");
  EXPECT_EQ(files.moveFile(scratch.path("Kalmtor.exe.neu"), scratch.path("Kalmtor.exe")), kErrorAlreadyExists);
  EXPECT_EQ(ReadAll(scratch.path("Kalmtor.exe")), "alt");

  ASSERT_EQ(files.deleteFile(scratch.path("Kalmtor.exe")), 0u);
  EXPECT_EQ(files.moveFile(scratch.path("Kalmtor.exe.neu"), scratch.path("Kalmtor.exe")), 0u);
  EXPECT_EQ(ReadAll(scratch.path("Kalmtor.exe")), "neu");
  std::uint32_t attributes = 0;
  EXPECT_EQ(files.getAttributes(scratch.path("Kalmtor.exe.neu"), attributes), kErrorFileNotFound);
}

// Tests both folder calls: one level with 183 for an existing folder and 3
// for a missing parent; a whole tree, including code page 1252 names.
TEST_F(FileSystemSeamTest, CreatesFoldersAndTrees) {
  EXPECT_EQ(files.createDirectory(scratch.path("PROJEKTE")), 0u);
  EXPECT_EQ(files.createDirectory(scratch.path("PROJEKTE")), kErrorAlreadyExists);
  EXPECT_EQ(files.createDirectory(scratch.path("bin\\DIN18599")), kErrorPathNotFound);

  const std::string tree = scratch.path("Daten\\Fotoaufma\xDF\\\xC4nderungen");
  EXPECT_EQ(files.createDirectoryTree(tree), 0u);
  std::uint32_t attributes = 0;
  ASSERT_EQ(files.getAttributes(tree, attributes), 0u);
  EXPECT_NE(attributes & kAttributeDirectory, 0u);
  EXPECT_EQ(files.createDirectoryTree(tree), kErrorAlreadyExists);

  // Three levels were made; take them down so the scratch folder can go.
  ::RemoveDirectoryA(tree.c_str());
  ::RemoveDirectoryA(scratch.path("Daten\\Fotoaufma\xDF").c_str());
}

}  // namespace
