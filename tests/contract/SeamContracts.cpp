/*
 * Builds the tables of contract cases that the header declares: each case is a name, a function
 * that acts only through the Platform seam and reduces what it saw to one number, and the numbers
 * it may give. Small helpers write a whole file (Put), keep only an open's error, resolve a
 * library function through the module seam, walk the process list, or hold a folder or file open
 * while a per-case callback acts on it. Each case builds what it needs under the Scratch folder or
 * key it is given. The accessors at the end only hand out references to these file-scope vectors.
 */
#include "contract/SeamContracts.h"

#include <algorithm>
#include <cctype>

namespace contract {

namespace {

using namespace platform;

// Turns a yes/no finding into the 1 or 0 that an allowed list names; cases that expect 1 return 0
// when a setup step fails, so a broken setup cannot pass.
std::uint32_t Yes(bool condition) { return condition ? 1 : 0; }

// Used to compare paths whose letter case may differ; the cast to unsigned char keeps bytes above
// 127 from reaching std::tolower as negative values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file of `text` at `path`, written through the seam.
Error Put(FileSystem& files, const std::string& path, const std::string& text) {
  // No sharing and kCreateAlways, so an existing file is cut to the new text (CreateAlwaysThenSize
  // relies on this) and the handle is dropped when `opened` leaves scope.
  OpenResult opened = files.Open(path, kGenericWrite, 0, kCreateAlways);
  // A failed open hands back its own error, so callers can test Put's result like any other seam
  // error.
  if (!opened.file) return opened.error;
  std::uint32_t written = 0;
  return opened.file->Write(text.data(), static_cast<std::uint32_t>(text.size()), written);
}

// Keeps only the error of an open that is expected to fail; any file it did open is dropped at
// once.
std::uint32_t OpenError(FileSystem& files, const std::string& path, std::uint32_t access, std::uint32_t disposition) {
  return files.Open(path, access, kFileShareRead, disposition).error;
}

const std::vector<Case> kFileSystemCases = {
    {"CreateNewOnAnExistingName",
     [](Platform& sys, const Scratch& s) {
       // The name exists after Put, so kCreateNew must refuse it even through OpenNoFollow.
       if (Put(sys.files, s.folder + "\\a.log", "alt") != kErrorSuccess) return 0u;
       return sys.files.OpenNoFollow(s.folder + "\\a.log", kFileAppendData, kFileShareRead, kCreateNew).error;
     },
     {kErrorFileExists}},
    {"NoFollowShowsAPlainFileOfOneName",
     [](Platform& sys, const Scratch& s) {
       if (Put(sys.files, s.folder + "\\a.log", "alt") != kErrorSuccess) return 0u;
       // Read plus append access on the existing three-byte file written just above.
       OpenResult opened =
           sys.files.OpenNoFollow(s.folder + "\\a.log", kGenericRead | kFileAppendData, kFileShareRead, kOpenExisting);
       FileFacts facts;
       if (!opened.file || opened.file->Facts(facts) != kErrorSuccess) return 0u;
       // A plain file made by Put: disk type, one link, size 3 for "alt", and neither the reparse
       // nor the directory bit.
       return Yes(opened.file->Type() == kFileTypeDisk && facts.links == 1 && facts.size == 3 &&
                  (facts.attributes & (kAttributeReparsePoint | kAttributeDirectory)) == 0);
     },
     {1}},
    {"QuickFactsAgreeWithFacts",
     [](Platform& sys, const Scratch& s) {
       if (Put(sys.files, s.folder + "\\a.log", "alt") != kErrorSuccess) return 0u;
       // Takes the OpenResult by value so each handle is closed when the check returns; the two
       // quick queries must match the full Facts record field for field.
       const auto agree = [](OpenResult opened) {
         FileFacts facts;
         std::uint32_t attributes = 0, links = 0;
         std::uint64_t size = 0;
         return opened.file && opened.file->Facts(facts) == kErrorSuccess &&
                opened.file->Attributes(attributes) == kErrorSuccess &&
                opened.file->SizeAndLinks(size, links) == kErrorSuccess && attributes == facts.attributes &&
                size == facts.size && links == facts.links;
       };
       // Checked on a file opened only to read attributes and on the scratch folder opened as
       // itself, so both kinds of handle must agree.
       return Yes(agree(sys.files.OpenNoFollow(s.folder + "\\a.log", kFileReadAttributes, kFileShareRead, kOpenExisting)) &&
                  agree(sys.files.OpenFolder(s.folder, kFileShareRead | kFileShareWrite)));
     },
     {1}},
    {"ReadThenAppendGoesToTheEnd",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\a.log";
       if (Put(sys.files, path, "abc") != kErrorSuccess) return 0u;
       // Read and append access on one handle: reads move the position, but appended data must
       // still go to the end.
       OpenResult opened = sys.files.OpenNoFollow(path, kGenericRead | kFileAppendData, kFileShareRead, kOpenExisting);
       char buffer[2];
       std::uint32_t read = 0, written = 0;
       // Reading 2 of "abc" leaves the position at 2; if the write went there it would replace "c"
       // and the size would stay 3, while an append makes it 4.
       if (!opened.file || opened.file->Read(buffer, 2, read) != kErrorSuccess || read != 2 ||
           opened.file->Write("d", 1, written) != kErrorSuccess)
         return 0u;
       // Closes the handle before asking the size, so the write is done and the open does not
       // stand in the way of FileSize.
       opened.file.reset();
       std::uint64_t size = 0;
       return sys.files.FileSize(path, size) == kErrorSuccess ? static_cast<std::uint32_t>(size) : 0u;
     },
     {4}},
    {"OpenMissingFile",
     [](Platform& sys, const Scratch& s) { return OpenError(sys.files, s.folder + "\\fehlt.txt", kGenericRead, kOpenExisting); },
     {kErrorFileNotFound}},
    {"OpenInMissingFolder",
     [](Platform& sys, const Scratch& s) {
       // The missing part is a folder on the way, so the error must be path-not-found rather than
       // file-not-found.
       return OpenError(sys.files, s.folder + "\\fehlt\\a.txt", kGenericWrite, kCreateAlways);
     },
     {kErrorPathNotFound}},
    {"CreateAlwaysThenSize",
     [](Platform& sys, const Scratch& s) {
       std::uint64_t size = 0;
       // The second Put must truncate: 12 bytes of the first text, then 3 of "neu", gives 3, not
       // 12.
       if (Put(sys.files, s.folder + "\\a.txt", "alt und lang") != kErrorSuccess ||
           Put(sys.files, s.folder + "\\a.txt", "neu") != kErrorSuccess)
         return 0u;
       return sys.files.FileSize(s.folder + "\\a.txt", size) == kErrorSuccess ? static_cast<std::uint32_t>(size) : 0u;
     },
     {3}},
    {"SizeOfMissingFile",
     [](Platform& sys, const Scratch& s) {
       std::uint64_t size = 0;
       return sys.files.FileSize(s.folder + "\\fehlt.txt", size);
     },
     {kErrorFileNotFound}},
    {"AttributesOfMissingFile",
     [](Platform& sys, const Scratch& s) {
       std::uint32_t attributes = 0;
       return sys.files.GetAttributes(s.folder + "\\fehlt.txt", attributes);
     },
     {kErrorFileNotFound}},
    {"FolderHasTheDirectoryBit",
     [](Platform& sys, const Scratch& s) {
       std::uint32_t attributes = 0;
       // The scratch folder itself must report the directory bit.
       return Yes(sys.files.GetAttributes(s.folder, attributes) == kErrorSuccess &&
                  (attributes & kAttributeDirectory) != 0);
     },
     {1}},
    {"ReadOnlyBitSetAndCleared",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\a.txt";
       std::uint32_t set = 0, cleared = 0;
       // Any nonzero result from a step counts as failure; read-only is set and read back, then
       // cleared with kAttributeNormal and read again.
       if (Put(sys.files, path, "a") != kErrorSuccess || sys.files.SetAttributes(path, kAttributeReadOnly) ||
           sys.files.GetAttributes(path, set) || sys.files.SetAttributes(path, kAttributeNormal) ||
           sys.files.GetAttributes(path, cleared))
         return 0u;
       return Yes((set & kAttributeReadOnly) != 0 && (cleared & kAttributeReadOnly) == 0);
     },
     {1}},
    {"DeleteMissingFile",
     [](Platform& sys, const Scratch& s) { return sys.files.Delete(s.folder + "\\fehlt.txt"); },
     {kErrorFileNotFound}},
    {"DeleteInMissingFolder",
     [](Platform& sys, const Scratch& s) { return sys.files.Delete(s.folder + "\\fehlt\\a.txt"); },
     {kErrorPathNotFound}},
    {"DeleteReadOnlyFile",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\a.txt";
       if (Put(sys.files, path, "a") != kErrorSuccess || sys.files.SetAttributes(path, kAttributeReadOnly)) return 0u;
       // The error is kept before the read-only bit is cleared, so clearing it cannot change the
       // outcome.
       const Error error = sys.files.Delete(path);
       sys.files.SetAttributes(path, kAttributeNormal);  // so the side can clean up
       return error;
     },
     {kErrorAccessDenied}},
    {"MoveOntoExistingFile",
     [](Platform& sys, const Scratch& s) {
       // Move must not replace an existing target; compare CopyOverwrites, where Copy does.
       if (Put(sys.files, s.folder + "\\a.txt", "a") || Put(sys.files, s.folder + "\\b.txt", "b")) return 0u;
       return sys.files.Move(s.folder + "\\a.txt", s.folder + "\\b.txt");
     },
     {kErrorAlreadyExists}},
    {"MoveMissingFile",
     [](Platform& sys, const Scratch& s) {
       return sys.files.Move(s.folder + "\\fehlt.txt", s.folder + "\\b.txt");
     },
     {kErrorFileNotFound}},
    {"CopyOverwrites",
     [](Platform& sys, const Scratch& s) {
       std::uint64_t size = 0;
       // b.txt starts at 12 bytes; after Copy it must hold the 3 bytes of a.txt, so the size shows
       // the copy replaced it.
       if (Put(sys.files, s.folder + "\\a.txt", "neu") || Put(sys.files, s.folder + "\\b.txt", "alt und lang") ||
           sys.files.Copy(s.folder + "\\a.txt", s.folder + "\\b.txt") ||
           sys.files.FileSize(s.folder + "\\b.txt", size))
         return 0u;
       return static_cast<std::uint32_t>(size);
     },
     {3}},
    {"CopyMissingFile",
     [](Platform& sys, const Scratch& s) {
       return sys.files.Copy(s.folder + "\\fehlt.txt", s.folder + "\\b.txt");
     },
     {kErrorFileNotFound}},
    {"CreateExistingFolder",
     [](Platform& sys, const Scratch& s) { return sys.files.CreateFolder(s.folder); },
     {kErrorAlreadyExists}},
    {"CreateFolderInMissingFolder",
     [](Platform& sys, const Scratch& s) { return sys.files.CreateFolder(s.folder + "\\fehlt\\neu"); },
     {kErrorPathNotFound}},
    {"CreateFolderTreeThenAgain",
     [](Platform& sys, const Scratch& s) {
       const std::string tree = s.folder + "\\x\\y";
       // Creates both x and the y inside it in one call; the second call on a tree that is all
       // there must report already-exists, not success.
       if (sys.files.CreateFolderTree(tree) != kErrorSuccess) return 0u;
       return sys.files.CreateFolderTree(tree);
     },
     {kErrorAlreadyExists}},
    {"ReadBackWhatWasWritten",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\a.txt";
       if (Put(sys.files, path, "Inhalt") != kErrorSuccess) return 0u;
       OpenResult opened = sys.files.Open(path, kGenericRead, kFileShareRead, kOpenExisting);
       if (!opened.file) return 0u;
       char buffer[16] = {};
       // atEnd starts at 99 so a second Read that fails to set the count cannot pass as the 0
       // expected at end of file.
       std::uint32_t first = 0, atEnd = 99;
       if (opened.file->Read(buffer, sizeof buffer, first) || opened.file->Read(buffer, sizeof buffer, atEnd))
         return 0u;
       // "Inhalt" is 6 bytes: the first read gives all 6 into the 16-byte buffer and the second
       // finds nothing left.
       return Yes(first == 6 && atEnd == 0 && std::string(buffer, 6) == "Inhalt");
     },
     {1}},
    {"FileHeldForReadingRefusesAWriter",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\a.txt";
       if (Put(sys.files, path, "a") != kErrorSuccess) return 0u;
       // The holder shares only reading, so a writer is refused even though it offers every
       // sharing itself.
       OpenResult held = sys.files.Open(path, kGenericRead, kFileShareRead, kOpenExisting);
       if (!held.file) return 0u;
       return sys.files.Open(path, kGenericWrite, kFileShareRead | kFileShareWrite, kOpenExisting).error;
     },
     {kErrorSharingViolation}},
    {"FileHeldForReadingIsCopiedNotMoved",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\a.txt";
       if (Put(sys.files, path, "alt") != kErrorSuccess) return 0u;
       // Held with read and write sharing but not delete: copying only reads and must work, while
       // a move needs the name and must be refused.
       OpenResult held = sys.files.Open(path, kGenericRead, kFileShareRead | kFileShareWrite, kOpenExisting);
       if (!held.file) return 0u;
       // 1 marks a failed copy, so the case cannot pass on the copy's error.
       if (sys.files.Copy(path, s.folder + "\\b.txt") != kErrorSuccess) return 1u;
       return sys.files.Move(path, s.folder + "\\c.txt");
     },
     {kErrorSharingViolation}},
    {"ReadOnAHandleOpenedForWriting",
     [](Platform& sys, const Scratch& s) {
       // Write-only handle with no sharing; a Read on it must give access-denied.
       OpenResult opened = sys.files.Open(s.folder + "\\a.txt", kGenericWrite, 0, kCreateAlways);
       if (!opened.file) return 0u;
       char buffer[4];
       std::uint32_t read = 0;
       return opened.file->Read(buffer, sizeof buffer, read);
     },
     {kErrorAccessDenied}},
    {"ReadGivesTheBytesThenNothing",
     [](Platform& sys, const Scratch& s) {
       if (Put(sys.files, s.folder + "\\r.txt", "abc") != kErrorSuccess) return 0u;
       OpenResult opened = sys.files.Open(s.folder + "\\r.txt", kGenericRead, kFileShareRead, kOpenExisting);
       if (!opened.file) return 0u;
       char buffer[16];
       std::uint32_t first = 0;
       // second starts at 9 so a read that leaves it unset shows up: 3 bytes then 0 gives 3 * 10 +
       // 0 = 30, an unset second would give 39.
       std::uint32_t second = 9;
       if (opened.file->Read(buffer, sizeof buffer, first) || opened.file->Read(buffer, sizeof buffer, second))
         return 0u;
       return first * 10 + second;
     },
     {30}},
    {"AppendThenFlush",
     [](Platform& sys, const Scratch& s) {
       // Setup failures return 1, 2 or 3, one per step, so they are told apart from the flush's
       // own result.
       if (Put(sys.files, s.folder + "\\j.txt", "a") != kErrorSuccess) return 1u;
       OpenResult opened = sys.files.Open(s.folder + "\\j.txt", kFileAppendData, kFileShareRead, kOpenExisting);
       if (!opened.file) return 2u;
       std::uint32_t written = 0;
       if (opened.file->Write("b", 1, written) != kErrorSuccess) return 3u;
       return opened.file->Flush();
     },
     {kErrorSuccess}},
    {"FindFileGivesTheNameAsSpelled",
     [](Platform& sys, const Scratch& s) {
       std::uint32_t attributes = 0;
       std::string name;
       // Looked up in upper case but created as Klein.Txt: the lookup ignores case and the name
       // comes back as it was spelled.
       if (Put(sys.files, s.folder + "\\Klein.Txt", "k") ||
           sys.files.FindFile(s.folder + "\\KLEIN.TXT", attributes, name))
         return 0u;
       return Yes(name == "Klein.Txt" && (attributes & kAttributeDirectory) == 0);
     },
     {1}},
    {"FindMissingFile",
     [](Platform& sys, const Scratch& s) {
       std::uint32_t attributes = 0;
       std::string name;
       return sys.files.FindFile(s.folder + "\\fehlt.txt", attributes, name);
     },
     {kErrorFileNotFound}},
    {"ListFolderGivesEachNameAsSpelled",
     [](Platform& sys, const Scratch& s) {
       // One file and one subfolder inside a new folder, so exactly two entries are expected.
       if (sys.files.CreateFolder(s.folder + "\\Liste") || Put(sys.files, s.folder + "\\Liste\\Klein.Txt", "k") ||
           sys.files.CreateFolder(s.folder + "\\Liste\\Unter"))
         return 0u;
       std::vector<FolderEntry> entries;
       if (sys.files.ListFolder(s.folder + "\\Liste", entries)) return 0u;
       // The listing order is not part of the contract, so entries are sorted by name; "Klein.Txt"
       // sorts before "Unter" because 'K' < 'U'.
       std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
       // Exactly two entries means neither "." nor ".." may be listed.
       return Yes(entries.size() == 2 && entries[0].name == "Klein.Txt" &&
                  (entries[0].attributes & kAttributeDirectory) == 0 && entries[1].name == "Unter" &&
                  (entries[1].attributes & kAttributeDirectory) != 0);
     },
     {1}},
    {"ListMissingFolder",
     [](Platform& sys, const Scratch& s) {
       // Starts with one entry so the case can check that a failed listing leaves the vector
       // empty; a leftover entry yields 0, which is not allowed.
       std::vector<FolderEntry> entries{{"alt", 0}};
       const Error error = sys.files.ListFolder(s.folder + "\\fehlt", entries);
       return entries.empty() ? error : 0u;
     },
     {kErrorFileNotFound, kErrorPathNotFound}},
    {"RemoveFolderWithAFile",
     [](Platform& sys, const Scratch& s) {
       // RemoveFolder does not empty a folder; a folder holding a file must be refused with
       // dir-not-empty.
       if (sys.files.CreateFolder(s.folder + "\\voll") || Put(sys.files, s.folder + "\\voll\\a.txt", "a")) return 0u;
       return sys.files.RemoveFolder(s.folder + "\\voll");
     },
     {kErrorDirNotEmpty}},
    {"RemoveEmptyFolderThenAgain",
     [](Platform& sys, const Scratch& s) {
       // The first remove must succeed, so the second finds the name gone and gives
       // file-not-found.
       if (sys.files.CreateFolder(s.folder + "\\leer") || sys.files.RemoveFolder(s.folder + "\\leer")) return 0u;
       return sys.files.RemoveFolder(s.folder + "\\leer");
     },
     {kErrorFileNotFound}},
    {"FolderOpensAsItselfAPlainFolder",
     [](Platform& sys, const Scratch& s) {
       // The scratch folder opened as itself must be a real directory and not a reparse point.
       OpenResult opened = sys.files.OpenFolder(s.folder, kFileShareRead | kFileShareWrite);
       FileFacts facts;
       if (!opened.file || opened.file->Facts(facts) != kErrorSuccess) return 0u;
       return Yes((facts.attributes & kAttributeDirectory) != 0 && (facts.attributes & kAttributeReparsePoint) == 0);
     },
     {1}},
    {"FolderOpenOfAMissingName",
     [](Platform& sys, const Scratch& s) {
       // Opening a folder that does not exist gives file-not-found, not path-not-found, since its
       // parent exists.
       return sys.files.OpenFolder(s.folder + "\\fehlt", kFileShareRead | kFileShareWrite).error;
     },
     {kErrorFileNotFound}},
    {"FinalPathOfAFileIsItsFoldersAndItsName",
     [](Platform& sys, const Scratch& s) {
       if (Put(sys.files, s.folder + "\\a.log", "a") != kErrorSuccess) return 0u;
       OpenResult folder = sys.files.OpenFolder(s.folder, kFileShareRead | kFileShareWrite);
       // Opened by the upper-case name "A.LOG", so FinalPath has to give a path to the one file
       // whatever case was asked.
       OpenResult file =
           sys.files.OpenNoFollow(s.folder + "\\A.LOG", kFileReadAttributes, kFileShareRead | kFileShareWrite, kOpenExisting);
       std::string folderPath, filePath;
       if (!folder.file || !file.file || folder.file->FinalPath(folderPath) != kErrorSuccess ||
           file.file->FinalPath(filePath) != kErrorSuccess)
         return 0u;
       return Yes(Lower(filePath) == Lower(folderPath + "\\a.log") && folderPath.rfind("\\\\?\\", 0) == 0);
     },
     {1}},
    {"TwoOpensOfOneFileShowOneIdentity",
     [](Platform& sys, const Scratch& s) {
       if (Put(sys.files, s.folder + "\\a.log", "a") != kErrorSuccess ||
           Put(sys.files, s.folder + "\\b.log", "b") != kErrorSuccess)
         return 0u;
       // Volume and index joined as "volume:index"; "?" marks a failed open, and the case fails if
       // a.log gave it.
       const auto identity = [&](const std::string& name) {
         OpenResult opened = sys.files.OpenNoFollow(s.folder + "\\" + name, kFileReadAttributes,
                                                    kFileShareRead | kFileShareWrite, kOpenExisting);
         FileFacts facts;
         if (!opened.file || opened.file->Facts(facts) != kErrorSuccess) return std::string("?");
         return std::to_string(facts.volume) + ":" + std::to_string(facts.index);
       };
       const std::string a = identity("a.log");
       // The same file opened under two spellings gives one identity; another file gives a
       // different one.
       return Yes(a != "?" && a == identity("A.LOG") && a != identity("b.log"));
     },
     {1}},
    {"AdministratorsFolderHasATrustedOwnerAndNoOtherWriter",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\nur-admins";
       // The folder is made through the security seam, not FileSystem.
       if (sys.security.CreateAdminOnlyFolder(path) != kErrorSuccess) return 0u;
       OpenResult opened = sys.files.OpenFolder(path, kFileShareRead | kFileShareWrite);
       SecurityFacts facts;
       // Whether Security worked is kept before the handle is closed and the folder removed, so
       // cleanup cannot change the outcome.
       const bool read = opened.file && opened.file->Security(facts) == kErrorSuccess;
       opened.file.reset();
       sys.files.RemoveFolder(path);
       return Yes(read && facts.trustedOwner && !facts.othersMayWrite);
     },
     {1}},
};

// Every registry case works under kLocalMachine on the scratch key, which does not exist before
// the case runs.
const std::vector<Case> kRegistryCases = {
    {"OpenMissingKey",
     [](Platform& sys, const Scratch& s) { return sys.registry.OpenKey(kLocalMachine, s.key, kKeyRead).error; },
     {kErrorFileNotFound}},
    {"CreatedKeyOpens",
     [](Platform& sys, const Scratch& s) {
       // 1 marks a failed create so it cannot pass as the success the case expects.
       if (!sys.registry.CreateKey(kLocalMachine, s.key, kKeyWrite).key) return 1u;
       return sys.registry.OpenKey(kLocalMachine, s.key, kKeyRead).error;
     },
     {kErrorSuccess}},
    {"QueryMissingValue",
     [](Platform& sys, const Scratch& s) {
       KeyResult key = sys.registry.CreateKey(kLocalMachine, s.key, kKeyRead | kKeyWrite);
       // "1" is stored with its terminating NUL (2 bytes); another value exists, so the key is
       // there but "Path" is not.
       if (!key.key || key.key->SetValue("Eins", kRegSz, "1", 2)) return 0u;
       std::uint8_t data[50];
       std::uint32_t type = 0, dataLength = sizeof data;
       return key.key->QueryValue("Path", type, data, dataLength);
     },
     {kErrorFileNotFound}},
    {"QueryWithTooSmallDataTellsTheLengthNeeded",
     [](Platform& sys, const Scratch& s) {
       KeyResult key = sys.registry.CreateKey(kLocalMachine, s.key, kKeyRead | kKeyWrite);
       // "C:\Programme" is 12 characters plus NUL, so 13 bytes are stored and a 4-byte buffer is
       // too small.
       if (!key.key || key.key->SetValue("Path", kRegSz, "C:\\Programme", 13)) return 0u;
       std::uint8_t data[4];
       std::uint32_t type = 0, dataLength = sizeof data;
       const Error error = key.key->QueryValue("Path", type, data, dataLength);
       // On too-small data the call must say so and put in dataLength the length needed, here at
       // least 13.
       return Yes(error == kErrorMoreData && dataLength >= 13);
     },
     {1}},
    {"QueryGivesTypeAndDataWhateverTheNamesCase",
     [](Platform& sys, const Scratch& s) {
       KeyResult key = sys.registry.CreateKey(kLocalMachine, s.key, kKeyRead | kKeyWrite);
       // "C:\x" with its NUL is 5 bytes; "Eins" is a second value stored as a 4-byte DWORD so the
       // query has more than one value to pick from.
       if (!key.key || key.key->SetValue("Path", kRegSz, "C:\\x", 5) || key.key->SetValue("Eins", kRegDword, "1234", 4))
         return 0u;
       std::uint8_t data[50];
       std::uint32_t type = 0, dataLength = sizeof data;
       // Asked as "PATH" for a value set as "Path": names match whatever their case.
       if (key.key->QueryValue("PATH", type, data, dataLength)) return 0u;
       // The stored NUL ends the string built from data.
       return Yes(type == kRegSz && dataLength == 5 && std::string(reinterpret_cast<char*>(data)) == "C:\\x");
     },
     {1}},
    {"SetValueOnKeyOpenedForReading",
     [](Platform& sys, const Scratch& s) {
       // Created with write access, then opened again with read access only; SetValue on that
       // handle must be refused.
       if (!sys.registry.CreateKey(kLocalMachine, s.key, kKeyWrite).key) return 0u;
       KeyResult key = sys.registry.OpenKey(kLocalMachine, s.key, kKeyRead);
       if (!key.key) return 0u;
       const std::uint32_t one = 1;
       return key.key->SetValue("EnableLinkedConnections", kRegDword, &one, sizeof one);
     },
     {kErrorAccessDenied}},
};

// The function of a system library, through the seam.
ProcAddress Function(Platform& sys, const char* library, const char* function) {
  // A module of 0 means the library did not load; then no address is asked for and 0 is returned.
  const ModuleHandle module = sys.modules.Load(library);
  return module == 0 ? 0 : sys.modules.GetProcAddress(module, function);
}

// Process32First on a fresh snapshot with the record's size field set to `size`.
std::uint32_t FirstEntry(Platform& sys, std::uint32_t size) {
  // The snapshot and Process32First calls both take their function address through Function.
  const Handle snapshot =
      sys.processes.CreateSnapshot(Function(sys, "KERNEL32", "CreateToolhelp32Snapshot"), kSnapProcess, 0);
  // 2 marks a failed snapshot, so it matches neither the 1 nor the 0 the two cases expect.
  if (snapshot == kInvalidHandle) return 2;
  ProcessEntry32 entry{};
  entry.dwSize = size;
  const bool found = sys.processes.Process32First(Function(sys, "KERNEL32", "Process32First"), snapshot, entry);
  // The snapshot is closed before the result is returned, whatever Process32First did.
  sys.processes.CloseHandle(snapshot);
  return Yes(found);
}

// The length of the first listed process's image path that the query `how`
// (0: QueryFullProcessImageNameA with the least access, 1:
// GetModuleFileNameExA with query and read access) gives in `size`
// characters; 0 when no process gives one. A path must be a whole one with
// its drive.
std::uint32_t ImagePathOfAListedProcess(Platform& sys, int how, std::uint32_t size) {
  std::uint32_t ids[1024];
  std::uint32_t bytes = 0;
  // Up to 1024 ids; bytes says how many bytes EnumProcesses filled, and each id takes 4, so bytes
  // / 4 is the count.
  if (!sys.processes.EnumProcesses(Function(sys, "PSAPI", "EnumProcesses"), ids, sizeof ids, bytes)) return 0;
  const ProcAddress query = Function(sys, "KERNEL32", "QueryFullProcessImageNameA");
  const ProcAddress moduleFile = Function(sys, "PSAPI", "GetModuleFileNameExA");
  for (std::uint32_t i = 0; i < bytes / 4; ++i) {
    // how 0 asks for the least access; how 1 asks for query and memory-read access.
    const Handle process = sys.processes.OpenProcess(
        how == 0 ? kProcessQueryLimitedInformation : kProcessQueryInformation | kProcessVmRead, false, ids[i]);
    // Processes that cannot be opened are skipped; the search goes on to the next id.
    if (process == kNullHandle) continue;
    char path[1024] = {};
    const std::uint32_t length = how == 0 ? sys.processes.QueryImagePath(query, process, path, size)
                                          : sys.processes.GetModulePath(moduleFile, process, path, size);
    sys.processes.CloseHandle(process);
    // The length must be over 3 and under size, start with a drive ("X:\") and end at a NUL; with
    // size 4 no length can be both over 3 and under 4, so the result is 0, which
    // ImagePathThatDoesNotFitIsNone expects.
    if (length > 3 && length < size && path[1] == ':' && path[2] == '\\' && path[length] == '\0') return length;
  }
  return 0;
}

// Library loading, function lookup and the process list, all resolved through the module seam.
const std::vector<Case> kProcessCases = {
    {"MissingLibraryDoesNotLoad",
     [](Platform& sys, const Scratch&) { return Yes(sys.modules.Load("QUENTAFEHLT") == 0); },
     {1}},
    {"MissingFunctionHasNoAddress",
     [](Platform& sys, const Scratch&) { return Yes(Function(sys, "PSAPI", "QuentaFehlt") == 0); },
     {1}},
    {"ListingFunctionsResolve",
     [](Platform& sys, const Scratch&) {
       // Each function the listing code uses must resolve from the library named.
       return Yes(Function(sys, "PSAPI", "EnumProcesses") != 0 && Function(sys, "PSAPI", "GetModuleBaseNameA") != 0 &&
                  Function(sys, "KERNEL32", "Process32Next") != 0);
     },
     {1}},
    {"EnumProcessesGivesWholeIds",
     [](Platform& sys, const Scratch&) {
       std::uint32_t ids[1024];
       std::uint32_t bytes = 0;
       const bool listed = sys.processes.EnumProcesses(Function(sys, "PSAPI", "EnumProcesses"), ids, sizeof ids, bytes);
       // Each id takes 4 bytes, so a byte count that is not a multiple of 4 would hold a part of
       // an id.
       return Yes(listed && bytes > 0 && bytes % 4 == 0);
     },
     {1}},
    {"OpenMissingProcess",
     [](Platform& sys, const Scratch&) {
       return Yes(sys.processes.OpenProcess(kProcessQueryInformation | kProcessVmRead, false, 0xFFFFFFF0u) ==
                  kNullHandle);
     },
     {1}},
    {"FirstEntryWithItsSize", [](Platform& sys, const Scratch&) { return FirstEntry(sys, sizeof(ProcessEntry32)); },
     {1}},
    {"FirstEntryWithoutItsSize", [](Platform& sys, const Scratch&) { return FirstEntry(sys, 0); }, {0}},
    {"ImagePathWithTheLeastAccess",
     [](Platform& sys, const Scratch&) { return Yes(ImagePathOfAListedProcess(sys, 0, 1024) > 0); },
     {1}},
    {"ImagePathThroughTheProcessStatusLibrary",
     [](Platform& sys, const Scratch&) { return Yes(ImagePathOfAListedProcess(sys, 1, 1024) > 0); },
     {1}},
    {"ImagePathThatDoesNotFitIsNone",
     [](Platform& sys, const Scratch&) { return Yes(ImagePathOfAListedProcess(sys, 0, 4) == 0); },
     {1}},
};

// The flags every launch uses.
constexpr std::uint32_t kFlags = kCreateDefaultErrorMode | kNormalPriorityClass;

// The process is waited for and its handle closed if it started, so none is left running; only the
// start error is returned.
std::uint32_t StartError(Platform& sys, const std::string& commandLine, const std::string& folder) {
  const StartResult started = sys.launcher.StartProcess(nullptr, commandLine, kFlags, folder);
  if (started.process != kNullHandle) {
    sys.launcher.WaitForProcess(started.process);
    sys.launcher.CloseProcess(started.process);
  }
  return started.error;
}

const std::vector<Case> kLauncherCases = {
    {"StartedProgramEndsWithItsCode",
     [](Platform& sys, const Scratch& s) {
       // The program is quoted on the command line and run in the scratch folder.
       const StartResult started = sys.launcher.StartProcess(nullptr, "\"" + s.program + "\" /c exit 0", kFlags, s.folder);
       // 1000 plus the error marks a failed start, so it cannot match the expected exit code 0.
       if (started.process == kNullHandle) return 1000 + started.error;
       // code starts at 99, so an ExitCode that does not set it cannot pass as 0.
       std::uint32_t code = 99;
       const Error waited = sys.launcher.WaitForProcess(started.process);
       const Error read = sys.launcher.ExitCode(started.process, code);
       sys.launcher.CloseProcess(started.process);
       // 2000 marks a failed wait or exit-code read.
       return waited != kErrorSuccess || read != kErrorSuccess ? 2000u : code;
     },
     {0}},
    {"MissingProgram",
     [](Platform& sys, const Scratch& s) { return StartError(sys, "\"" + s.folder + "\\fehlt.exe\" /S", s.folder); },
     {kErrorFileNotFound}},
    {"ProgramInMissingFolder",
     [](Platform& sys, const Scratch& s) {
       return StartError(sys, "\"" + s.folder + "\\fehlt\\setup.exe\"", s.folder);
     },
     {kErrorFileNotFound, kErrorPathNotFound}},
    {"MissingCurrentFolder",
     [](Platform& sys, const Scratch& s) {
       // The program exists but the current folder does not; either error code is allowed.
       return StartError(sys, "\"" + s.program + "\" /c exit 0", s.folder + "\\fehlt");
     },
     {kErrorDirectory, kErrorPathNotFound}},
    {"ExitCodeOfNoProcess",
     [](Platform& sys, const Scratch&) {
       std::uint32_t code = 0;
       // A null handle must give invalid-handle, not a crash or success.
       return sys.launcher.ExitCode(kNullHandle, code);
     },
     {kErrorInvalidHandle}},
    {"WaitForNoProcess", [](Platform& sys, const Scratch&) { return sys.launcher.WaitForProcess(kNullHandle); },
     {kErrorInvalidHandle}},
};

// Folders held as themselves while a log is opened or a program staged.
std::uint32_t HeldFolderOutcome(Platform& sys, const Scratch& s, Error (*act)(FileSystem&, const std::string&)) {
  // Works on a new subfolder rather than the scratch folder, so the scratch folder itself is never
  // held.
  const std::string folder = s.folder + "\\gehalten";
  if (sys.files.CreateFolder(folder) != kErrorSuccess) return 1000;
  OpenResult held = sys.files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
  // 1000 marks a failed create and 2000 plus the error a failed hold, so neither matches the act's
  // expected outcomes.
  if (!held.file) return 2000 + held.error;
  // held stays open while act runs and closes when this function returns.
  return act(sys.files, folder);
}

const std::vector<Case> kHeldFolderCases = {
    {"HeldFolderShowsAPlainFolder",
     [](Platform& sys, const Scratch& s) {
       OpenResult held = sys.files.OpenFolder(s.folder, platform::kFileShareRead | platform::kFileShareWrite);
       FileFacts facts;
       if (!held.file || held.file->Facts(facts) != kErrorSuccess) return 0u;
       // The scratch folder, held as itself, must be a directory and not a reparse point.
       return Yes((facts.attributes & kAttributeDirectory) && !(facts.attributes & kAttributeReparsePoint));
     },
     {1}},
    {"HoldMissingFolder",
     [](Platform& sys, const Scratch& s) { return sys.files.OpenFolder(s.folder + "\\fehlt", platform::kFileShareRead | platform::kFileShareWrite).error; },
     {kErrorFileNotFound}},
    {"HeldFolderCannotBeRenamed",
     [](Platform& sys, const Scratch& s) {
       return HeldFolderOutcome(sys, s, [](FileSystem& files, const std::string& folder) {
         // Renaming a held folder must be refused; either code is allowed.
         return files.Move(folder, folder + ".neu");
       });
     },
     {kErrorSharingViolation, kErrorAccessDenied}},
    {"HeldFolderCannotBeRemoved",
     [](Platform& sys, const Scratch& s) {
       return HeldFolderOutcome(sys, s, [](FileSystem& files, const std::string& folder) {
         return files.RemoveFolder(folder);
       });
     },
     {kErrorSharingViolation, kErrorAccessDenied}},
    {"HeldFolderLetsFilesBeMadeInside",
     [](Platform& sys, const Scratch& s) {
       return HeldFolderOutcome(sys, s, [](FileSystem& files, const std::string& folder) {
         // Holding the folder must not stop files being made inside it.
         return Put(files, folder + "\\a.log", "neu");
       });
     },
     {kErrorSuccess}},
};

// A file held for reading as a patch's base is: shared for reading and for
// a rename or delete (`share`), never for writing. Returns what `act` saw.
std::uint32_t HeldFileOutcome(Platform& sys, const Scratch& s, std::uint32_t share,
                              std::uint32_t (*act)(FileSystem&, const std::string&, File&)) {
  // The same name is used for the held file by every case in this table.
  const std::string path = s.folder + "\\basis.dat";
  if (Put(sys.files, path, "alt") != kErrorSuccess) return 1000;
  OpenResult held = sys.files.OpenNoFollow(path, kGenericRead, share, kOpenExisting);
  // 1000 marks a failed Put and 2000 plus the error a failed open.
  if (!held.file) return 2000 + held.error;
  return act(sys.files, path, *held.file);
}

// The three bytes at the start of an open file: 1 when they are "alt".
std::uint32_t ReadsOld(File& file) {
  // ReadAt reads from offset 0 whatever the handle's position; the fourth zeroed byte ends the
  // string for the compare.
  char bytes[4] = {};
  std::uint32_t read = 0;
  return Yes(file.ReadAt(0, bytes, 3, read) == kErrorSuccess && read == 3 && std::string(bytes) == "alt");
}

constexpr std::uint32_t kReadAndDelete = kFileShareRead | kFileShareDelete;

const std::vector<Case> kHeldFileCases = {
    {"HeldFileIsReadWhereverItIsRenamed",
     [](Platform& sys, const Scratch& s) {
       // The move must work because the holder shares deleting; 3000 plus the error marks a failed
       // one.
       return HeldFileOutcome(sys, s, kReadAndDelete, [](FileSystem& files, const std::string& path, File& held) {
         if (const Error error = files.Move(path, path + ".alt")) return 3000 + error;
         // After the rename the handle must still read the old bytes, and the old name must be
         // gone.
         return Yes(ReadsOld(held) && files.Open(path, kGenericRead, kFileShareRead, kOpenExisting).error ==
                                          kErrorFileNotFound);
       });
     },
     {1}},
    {"HeldFileRefusesWriters",
     [](Platform& sys, const Scratch& s) {
       return HeldFileOutcome(sys, s, kReadAndDelete, [](FileSystem& files, const std::string& path, File&) {
         // A writer is refused even when it offers all three kinds of sharing, because the holder
         // shares no writing.
         return files.Open(path, kGenericWrite, kFileShareRead | kFileShareWrite | kFileShareDelete, kOpenExisting)
             .error;
       });
     },
     {kErrorSharingViolation}},
    {"FileHeldWithoutDeleteSharingCannotBeRenamed",
     [](Platform& sys, const Scratch& s) {
       // The holder shares only reading, so the rename must be refused.
       return HeldFileOutcome(sys, s, kFileShareRead, [](FileSystem& files, const std::string& path, File&) {
         return files.Move(path, path + ".alt");
       });
     },
     {kErrorSharingViolation, kErrorAccessDenied}},
    // The name goes at once (a delete with the newer semantics: 2) or at the
    // last close (5 until then; Wine still lets an open that shares deleting
    // have it: 0); the bytes stay readable through the handle.
    {"HeldFileDeletedIsStillRead",
     [](Platform& sys, const Scratch& s) {
       const std::string path = s.folder + "\\basis.dat";
       const std::uint32_t whileHeld =
           HeldFileOutcome(sys, s, kReadAndDelete, [](FileSystem& files, const std::string& name, File& held) {
             // 3000 plus the error marks a refused delete, 4000 a handle that no longer reads
             // "alt".
             if (const Error error = files.Delete(name)) return 3000 + error;
             if (!ReadsOld(held)) return 4000u;
             // This open shares deleting; its error is the outcome kept while the file is held.
             return files.Open(name, kGenericRead, kFileShareRead | kFileShareDelete, kOpenExisting).error;
           });
       // HeldFileOutcome has returned, so the held handle is closed and the name must be gone;
       // anything else gives 5000 plus the error.
       const Error afterClose = sys.files.Open(path, kGenericRead, kFileShareRead, kOpenExisting).error;
       return afterClose == kErrorFileNotFound ? whileHeld : 5000 + afterClose;
     },
     {kErrorAccessDenied, kErrorFileNotFound, kErrorSuccess}},
};

// The lock of one Updater at a time: a public name taken first does not
// touch the mutex in the administrators' private namespace (or the system
// lacks private namespaces: 127).
const std::vector<Case> kSystemCases = {
    {"AdminMutexApartFromThePublicName",
     [](Platform& sys, const Scratch&) {
       // The public name is taken first; 1000 plus the error marks a failure to take it.
       const MutexResult squatted = sys.system.TakeMutex("Global\\QuentaVertrag.Sperre");
       if (!squatted.held) return 1000 + squatted.error;
       const MutexResult admin = sys.system.TakeAdminMutex("QuentaVertrag", "Sperre");
       // 1 when the admin mutex is still taken despite the public name, else the admin call's
       // error.
       return admin.held ? 1u : admin.error;
     },
     {1, kErrorProcNotFound}},
};

}  // namespace

// Each accessor returns a reference to a file-scope vector, which lives for the whole program.
const std::vector<Case>& FileSystemCases() { return kFileSystemCases; }
const std::vector<Case>& HeldFolderCases() { return kHeldFolderCases; }
const std::vector<Case>& HeldFileCases() { return kHeldFileCases; }
const std::vector<Case>& SystemCases() { return kSystemCases; }
const std::vector<Case>& RegistryCases() { return kRegistryCases; }
const std::vector<Case>& ProcessCases() { return kProcessCases; }
const std::vector<Case>& LauncherCases() { return kLauncherCases; }

// Copies the case's name into a std::string.
std::string CaseName(const Case& c) { return c.name; }

}  // namespace contract
