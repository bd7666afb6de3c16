#pragma once
// In-memory file system with the Windows semantics the Updater relies on:
// case-insensitive paths, attributes, read-only files, sharing locks, the
// system's error codes, a disk that fills up, faults injected per call, and
// what a power cut leaves of it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace fake {

enum class FileOp {
  Open, Write, GetAttributes, SetAttributes, FileSize, FreeSpace, Delete, Move, Copy, CreateDirectory,
  CreateDirectoryTree, Read, Flush, RemoveDirectory, FindFile, Facts, ListFolder, OpenFolder, FinalPath, Security,
  Map, HandleAttributes, SizeAndLinks
};

// Who owns a file or folder of the fake.
enum class Owner { Administrators, System, User };

class FakeFileSystem : public platform::FileSystem {
 public:
  // --- set-up and inspection for tests ---
  // Creates the file and any missing parent folders.
  void AddFile(const std::string& path, const std::string& contents,
               std::uint32_t attributes = platform::kAttributeNormal);
  void AddDirectory(const std::string& path);
  // What an open handle shows of the file: more names than one (a hard
  // link), a symbolic link opened as itself, a device such as NUL.
  void SetLinks(const std::string& path, std::uint32_t links);
  void MakeReparsePoint(const std::string& path);
  // A symbolic link (to a file or folder) or a junction (to a folder) at
  // `path`, made by a user, pointing at `target` (an absolute path). Every
  // path through it reaches the target; opened as itself it shows
  // kAttributeReparsePoint; the final path of what lies behind it names the
  // target. False when `path` exists.
  bool AddLink(const std::string& path, const std::string& target);
  // A user's swap: `path` (a file or a folder with all below it) is removed
  // and a link to `target` put in its place. False, changing nothing, when
  // the Updater holds `path` or anything below it without delete sharing,
  // as Windows refuses to rename or delete such a file or folder; a file it
  // holds sharing delete lives on behind its handles, nameless, as one a
  // user renamed out of reach.
  bool SwapForLink(const std::string& path, const std::string& target);
  // Who owns it, and whether its access list lets others write; files and
  // folders the tests add are owned by Administrators and let only them write.
  void SetOwner(const std::string& path, Owner owner, bool othersMayWrite);
  Owner OwnerOf(const std::string& path) const;
  bool IsLink(const std::string& path) const;
  void AddDevice(const std::string& path);
  bool Exists(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  std::string Contents(const std::string& path) const;  // empty when missing
  std::uint32_t Attributes(const std::string& path) const;  // kInvalid when missing
  // Paths of all files (original spelling), sorted case-insensitively.
  std::vector<std::string> Files() const;
  // Every file and folder below `folder` (itself included) as one line each:
  // the path, attributes and contents. Two trees are the same exactly when
  // their pictures are equal, which shows what differs in a failed test.
  std::vector<std::string> Tree(const std::string& folder) const;

  // Another program holds the file open with this access and share mode
  // until Release(). Returns a token for Release().
  int HoldOpen(const std::string& path, std::uint32_t access, std::uint32_t share);
  void Release(int token);
  // Handles the Updater itself has open.
  int OpenHandleCount() const;
  // The Updater's process ended (killed): its handles are gone, the holds
  // of other programs stay. For a copy taken while the Updater ran.
  void DropOwnHandles();

  // The next `times` calls of `op` on `path` (compared case-insensitively;
  // an empty path matches every path) fail with `error`. times < 0: always.
  void InjectFault(FileOp op, const std::string& path, platform::Error error, int times = -1);
  // A write on `path` that reports success with at most `bytes` written.
  void InjectShortWrite(const std::string& path, std::uint32_t bytes, int times = 1);
  // A write on `path` that puts at most `bytes` into the file and then fails
  // with `error`, reporting the bytes it wrote (as on a network share).
  void InjectFailingWrite(const std::string& path, std::uint32_t bytes, platform::Error error, int times = 1);
  // Called before every write reaches the disk (another writer, say).
  void OnWrite(std::function<void()> hook) { onWrite_ = std::move(hook); }
  // Called with every call's log line (see Log) before the call does
  // anything, and inside a call Windows does not make at once (a copy: once
  // its target is made, empty, and once half of it is written; the line
  // then says so, it is not in the Log): a test can take a copy of the disk
  // there, as a kill would leave it.
  void OnCall(std::function<void(const std::string& call)> hook) { onCall_ = std::move(hook); }

  // What a power cut does to data that was written but not flushed.
  enum class UnflushedData {
    Lost,        // each such file holds only its flushed bytes (empty if none)
    ZeroFilled,  // it keeps its size, the bytes after its flushed ones are zero
  };
  // The power goes off and comes back. Every change of names, folders and
  // attributes stays, in the order made (the volume's log keeps them); a
  // file's data stays only as far as it was flushed (File::Flush) since it
  // was made or truncated. Files that were there before the test (AddFile)
  // count as flushed; a close, a rename, a copy or time passing flush
  // nothing. Every handle is gone, the holds of other programs too.
  void CutPower(UnflushedData unflushed);
  // Bytes that still fit on the disk; a write that only partly fits reports a
  // short count, the next one fails with 112.
  void SetFreeSpace(std::uint64_t bytes) { freeSpace_ = bytes; }

  // Every call the logic made, one line each ("delete C:\x"), in order.
  const std::vector<std::string>& Log() const { return log_; }
  // Number of write calls that reached the file system.
  int WriteCalls() const { return writeCalls_; }
  // Number of flushes that reached the file system.
  int FlushCalls() const { return flushCalls_; }
  // Paths opened create-or-truncate, whether the file was there or not, in
  // order: under Wine such a file writes all its data back at its close.
  const std::vector<std::string>& CreateOrTruncateOpens() const { return createOrTruncateOpens_; }

  // --- platform::FileSystem ---
  platform::OpenResult Open(const std::string& path, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition) override;
  // As Open, a link at the last part of the path opened as itself.
  platform::OpenResult OpenNoFollow(const std::string& path, std::uint32_t access, std::uint32_t share,
                                    std::uint32_t disposition) override;
  // Opens a folder, or a link as itself; holds it as Open does.
  platform::OpenResult OpenFolder(const std::string& path, std::uint32_t share) override;
  // Delete and Move, as Windows: refused with 32 while a handle does not
  // share deleting; a file open only by handles that do is renamed under
  // them (they follow it), and a delete takes its name away at the last
  // handle's close: until then the name stays and opening it fails with 5.
  platform::Error GetAttributes(const std::string& path, std::uint32_t& attributes) override;
  platform::Error SetAttributes(const std::string& path, std::uint32_t attributes) override;
  platform::Error FileSize(const std::string& path, std::uint64_t& size) override;
  platform::Error FreeSpace(const std::string& folder, std::uint64_t& bytes) override;
  platform::Error Delete(const std::string& path) override;
  platform::Error Move(const std::string& from, const std::string& to) override;
  platform::Error Copy(const std::string& from, const std::string& to) override;
  platform::Error RemoveFolder(const std::string& path) override;
  platform::Error FindFile(const std::string& path, std::uint32_t& attributes, std::string& name) override;
  platform::Error ListFolder(const std::string& folder, std::vector<platform::FolderEntry>& entries) override;
  // One thread only: work meant for a second thread runs on the caller's.
  bool TakesCallsFromTwoThreads() const override { return false; }
  platform::Error CreateFolder(const std::string& path) override;
  platform::Error CreateFolderTree(const std::string& path) override;
  // Holds the folder (or file) with read access, shared for reading and
  // writing; fails as Open for a missing path or a sharing conflict.

  static constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

 private:
  struct Hold {
    std::uint32_t access;
    std::uint32_t share;
  };
  struct Node {
    std::string name;  // original spelling
    bool directory = false;
    std::uint32_t attributes = platform::kAttributeNormal;
    std::string data;
    std::string flushed;  // the bytes a power cut leaves (see CutPower)
    std::map<int, Hold> holds;  // token -> open mode
    std::uint32_t links = 1;
    std::uint32_t type = platform::kFileTypeDisk;
    std::string linkTarget;  // a link: where it points
    Owner owner = Owner::Administrators;
    bool othersMayWrite = false;
    bool protectedList = false;
    std::uint64_t id = 0;
    bool deletePending = false;  // deleted while open: goes at the last close
  };
  struct Fault {
    FileOp op;
    std::string key;
    platform::Error error;
    int times;
  };
  struct ShortWrite {
    std::string key;
    std::uint32_t bytes;
    int times;
    platform::Error error = platform::kErrorSuccess;  // reported after the bytes
  };
  class OpenFile;

  static std::string KeyOf(const std::string& path);
  // `path` with every link on the way replaced by its target; the last part
  // too with `followLast`.
  std::string Resolve(const std::string& path, bool followLast) const;
  // Whether the Updater holds the node at `key` or one below it without
  // delete sharing.
  bool HeldBelow(const std::string& key) const;
  void MarkAdminOnly(const std::string& path);
  // CreateAdminOnlyFolder's work here: 183, 3 or 0, logging no call.
  platform::Error MakeAdminOnlyFolder(const std::string& path);
  friend class FakeSecurity;
  static std::string ParentKey(const std::string& key);
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  platform::Error MissingError(const std::string& path) const;  // 2 or 3
  platform::OpenResult OpenResolved(const std::string& path, const std::string& given, std::uint32_t access,
                                    std::uint32_t share, std::uint32_t disposition);
  bool TakeFault(FileOp op, const std::string& path, platform::Error& error);
  bool SharingConflict(const Node& node, std::uint32_t access, std::uint32_t share) const;
  // Whether every handle open on it lets others rename or delete it.
  static bool SharesDelete(const Node& node);
  // The file an open handle is on, wherever it lies now; `key` is where it
  // was last seen and is brought up to date.
  Node* FindById(std::string& key, std::uint64_t id);
  Node& NodeOfHandle(std::string& key, std::uint64_t id);
  platform::Error Write(Node& node, std::uint64_t& position, const void* data, std::uint32_t size,
                        std::uint32_t& written);
  void Close(std::string& key, std::uint64_t id, int token);
  platform::Error Read(const Node& node, std::uint64_t& position, void* data, std::uint32_t size,
                       std::uint32_t& read);
  platform::Error Flush(Node& node);
  void MakeDirectories(const std::string& path);

  std::map<std::string, Node> nodes_;  // keyed by upper-cased path
  std::map<std::uint64_t, Node> orphans_;  // by id: nameless files the Updater still holds
  std::vector<Fault> faults_;
  std::vector<ShortWrite> shortWrites_;
  std::function<void()> onWrite_;
  std::function<void(const std::string&)> onCall_;
  std::vector<std::string> log_;
  std::map<int, std::string> holdPaths_;
  std::uint64_t freeSpace_ = ~std::uint64_t{0};
  int nextToken_ = 1;
  std::uint64_t nextId_ = 1;
  int ownHandles_ = 0;
  int writeCalls_ = 0;
  int flushCalls_ = 0;
  std::vector<std::string> createOrTruncateOpens_;
};

}  // namespace fake
