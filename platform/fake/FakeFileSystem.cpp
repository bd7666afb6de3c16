/*
 * Keeps an in-memory, Windows-like disk for tests. nodes_ is an ordered map keyed by each path
 * with trailing backslashes trimmed and passed through UpperCased; each Node holds the name as
 * stored, its bytes, the bytes last flushed, attributes, id, link target, owner facts and the
 * holds that open handles place on it. Most public operations first log themselves and may take an
 * injected fault through TakeFault, then resolve links with Resolve and answer with the Windows
 * error the real call would give. Handles are OpenFile objects that find their node again by id,
 * so they follow a Move, a SwapForLink (through orphans_) or a delayed delete; holds listed in
 * holdPaths_ come from HoldOpen and stand for other programs. Writes and copies take from one
 * free-space count, and truncation and deletion give space back.
 */
#include "platform/fake/FakeFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/NameTests.h"

namespace fake {

using platform::Error;

namespace {

// Gives the word each operation is logged under by TakeFault, so a log line reads like "open
// C:\dir\file".
const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Write: return "write";
    case FileOp::GetAttributes: return "getattr";
    case FileOp::SetAttributes: return "setattr";
    case FileOp::FileSize: return "size";
    case FileOp::FreeSpace: return "free";
    case FileOp::Delete: return "delete";
    case FileOp::Move: return "move";
    case FileOp::Copy: return "copy";
    case FileOp::CreateDirectory: return "mkdir";
    case FileOp::CreateDirectoryTree: return "mkdirs";
    case FileOp::Read: return "read";
    case FileOp::Flush: return "flush";
    case FileOp::RemoveDirectory: return "rmdir";
    case FileOp::FindFile: return "find";
    case FileOp::Facts: return "facts";
    case FileOp::ListFolder: return "list";
    case FileOp::OpenFolder: return "openfolder";
    case FileOp::FinalPath: return "finalpath";
    case FileOp::Security: return "security";
    case FileOp::Map: return "map";
    case FileOp::HandleAttributes: return "attributes";
    case FileOp::SizeAndLinks: return "sizelinks";
  }
  return "?";
}

// The ANSI folder calls refuse a path of 248 characters or more.
constexpr std::size_t kMaxFolderChars = 248;

// A key names a drive root when it is empty (the parent of a key without a backslash) or a letter
// and colon such as "C:"; the walks up a path in MakeDirectories, CreateFolderTree and
// MissingError stop there, and MakeDirectories never makes a node for it.
bool IsDriveRoot(const std::string& key) { return key.empty() || (key.size() == 2 && key[1] == ':'); }

// Space given back by a truncated or deleted file; an unlimited disk stays
// unlimited instead of wrapping round to a nearly full one.
void GiveBack(std::uint64_t& freeSpace, std::uint64_t bytes) {
  // A saturating add: with freeSpace at the largest value less 10 and 20 bytes given back, bytes >
  // 10 holds and the count stays at the largest value.
  freeSpace = bytes > ~std::uint64_t{0} - freeSpace ? ~std::uint64_t{0} : freeSpace + bytes;
}

}  // namespace

// A mapped view: a copy of the bytes as they were when it was made.
class CopiedBytes : public platform::MappedBytes {
 public:
  // Owns its copy, so later writes to the file never show through a view made earlier.
  explicit CopiedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::uint8_t* Bytes() const override { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }

 private:
  std::string bytes_;
};

// A handle of the Updater's own; closing it lifts its sharing lock. It
// stays on its file whatever names the file takes (a rename, a delete that
// waits for the last handle), as a Windows handle does.
class FakeFileSystem::OpenFile : public platform::File {
 public:
  // token is the key of this handle's hold in the node's holds; key and id let Current find the
  // node again, and the read, write and append rights are fixed at open.
  OpenFile(FakeFileSystem& fs, std::string key, std::uint64_t id, int token, bool readable, bool writable,
           bool appending)
      : fs_(fs), key_(std::move(key)), id_(id), token_(token), readable_(readable), writable_(writable),
        appending_(appending) {}
  // Closing gives up the hold and may complete a delete that was waiting for this handle.
  ~OpenFile() override { fs_.Close(key_, id_, token_); }

  Error Write(const void* data, std::uint32_t size, std::uint32_t& written) override {
    written = 0;
    if (!writable_) return platform::kErrorAccessDenied;
    Node& node = Current();
    // Each append goes to the current end, wherever earlier reads or writes left the position.
    if (appending_) position_ = node.data.size();
    // The write may land short of size: an injected short write or a nearly full disk lowers
    // written while the result can still be success.
    return fs_.Write(node, position_, data, size, written);
  }

  Error Read(void* data, std::uint32_t size, std::uint32_t& read) override {
    read = 0;
    if (!readable_) return platform::kErrorAccessDenied;
    return fs_.Read(Current(), position_, data, size, read);
  }

  Error ReadAt(std::uint64_t offset, void* data, std::uint32_t size, std::uint32_t& read) override {
    read = 0;
    if (!readable_) return platform::kErrorAccessDenied;
    // The position is moved for good, so a following Read carries on after the bytes read here.
    position_ = offset;
    return fs_.Read(Current(), position_, data, size, read);
  }

  Error Flush() override {
    if (!writable_) return platform::kErrorAccessDenied;
    return fs_.Flush(Current());
  }

  std::uint32_t Type() override { return Current().type; }

  Error Facts(platform::FileFacts& facts) override {
    const Node& node = Current();
    Error error = 0;
    // The fault is looked up before the type check, so an injected Facts fault wins even on a
    // device. The volume is always 1 and the index is the node's id, which Move keeps, so a file
    // keeps its index across a rename.
    if (fs_.TakeFault(FileOp::Facts, node.name, error)) return error;
    if (node.type != platform::kFileTypeDisk) return platform::kErrorInvalidHandle;
    facts.attributes = node.attributes;
    facts.links = node.links;
    facts.size = node.data.size();
    facts.volume = 1;
    facts.index = node.id;
    return platform::kErrorSuccess;
  }

  // Both as Facts answers them, each failing on its own.
  Error Attributes(std::uint32_t& attributes) override {
    const Node& node = Current();
    Error error = 0;
    if (fs_.TakeFault(FileOp::HandleAttributes, node.name, error)) return error;
    if (node.type != platform::kFileTypeDisk) return platform::kErrorInvalidHandle;
    attributes = node.attributes;
    return platform::kErrorSuccess;
  }

  Error SizeAndLinks(std::uint64_t& size, std::uint32_t& links) override {
    const Node& node = Current();
    Error error = 0;
    if (fs_.TakeFault(FileOp::SizeAndLinks, node.name, error)) return error;
    if (node.type != platform::kFileTypeDisk) return platform::kErrorInvalidHandle;
    size = node.data.size();
    links = node.links;
    return platform::kErrorSuccess;
  }

  Error FinalPath(std::string& path) override {
    const Node& node = Current();
    Error error = 0;
    if (fs_.TakeFault(FileOp::FinalPath, node.name, error)) return error;
    path = "\\\\?\\" + node.name;
    return platform::kErrorSuccess;
  }

  Error Security(platform::SecurityFacts& facts) override {
    const Node& node = Current();
    Error error = 0;
    if (fs_.TakeFault(FileOp::Security, node.name, error)) return error;
    // Any owner other than Owner::User counts as trusted; SetOwner, MarkAdminOnly and
    // MakeAdminOnlyFolder set these facts.
    facts.trustedOwner = node.owner != Owner::User;
    facts.othersMayWrite = node.othersMayWrite;
    facts.protectedList = node.protectedList;
    return platform::kErrorSuccess;
  }

  Error MapForReading(std::uint64_t offset, std::size_t size, std::unique_ptr<platform::MappedBytes>& view) override {
    const Node& node = Current();
    Error error = 0;
    if (fs_.TakeFault(FileOp::Map, node.name, error)) return error;
    if (!readable_) return platform::kErrorAccessDenied;
    // An empty file cannot be mapped, the offset must be a multiple of 64 KiB and the range must
    // lie inside the file: for a 70000-byte file, offset 65536 allows a size up to 4464, and 4465
    // fails with kErrorInvalidParameter.
    if (node.data.empty()) return platform::kErrorFileInvalid;
    if (offset % (64 << 10) != 0 || offset > node.data.size() || size > node.data.size() - offset)
      return platform::kErrorInvalidParameter;
    view = std::make_unique<CopiedBytes>(node.data.substr(static_cast<std::size_t>(offset), size));
    return platform::kErrorSuccess;
  }

 private:
  // Passes key_ by reference, so finding the node under a new name also moves where the handle
  // looks first next time.
  Node& Current() { return fs_.NodeOfHandle(key_, id_); }

  FakeFileSystem& fs_;
  std::string key_;  // where the file was last seen
  std::uint64_t id_;
  int token_;
  bool readable_;
  bool writable_;
  bool appending_;
  // Shared by Read, ReadAt and Write; an appending handle resets it to the end before each write.
  std::uint64_t position_ = 0;
};

// Trailing backslashes are dropped except a lone one, so "C:\dir\" and "C:\dir" share one key;
// every lookup in nodes_ goes through this.
std::string FakeFileSystem::KeyOf(const std::string& path) {
  std::string key = path;
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return UpperCased(key);
}

// Everything before the last backslash; a key without one, such as "C:", has the empty parent,
// which IsDriveRoot accepts.
std::string FakeFileSystem::ParentKey(const std::string& key) {
  const auto slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Each prefix ending at a backslash is checked in turn, and the first that is a link is replaced
// by its target while the rest keeps its given case; then the walk starts over. With C:\A a link
// to D:\B, "C:\A\f.txt" becomes "D:\B\f.txt" on the first hop. The last component is replaced only
// when followLast is set, so calls that act on a link itself pass false.
std::string FakeFileSystem::Resolve(const std::string& given, bool followLast) const {
  std::string current = given;
  while (current.size() > 1 && current.back() == '\\') current.pop_back();
  // At most 32 replacements; a loop of links stops here and returns the path reached so far
  // instead of failing.
  for (int hop = 0; hop < 32; ++hop) {
    const std::string key = KeyOf(current);
    bool replaced = false;
    for (std::size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
      const bool last = end == std::string::npos;
      if (!last || followLast) {
        const std::string prefix = last ? key : key.substr(0, end);
        const auto it = nodes_.find(prefix);
        if (it != nodes_.end() && !it->second.linkTarget.empty()) {
          current = it->second.linkTarget + current.substr(prefix.size());
          replaced = true;
          break;
        }
      }
      if (last) break;
    }
    if (!replaced) return current;
  }
  return current;
}

// True when the node at key or a node below it carries a hold that does not share delete and is
// not listed in holdPaths_, that is, one of the Updater's own handles; holds made by HoldOpen are
// not counted here.
bool FakeFileSystem::HeldBelow(const std::string& key) const {
  for (auto it = nodes_.lower_bound(key); it != nodes_.end(); ++it) {
    if (it->first != key && it->first.compare(0, key.size() + 1, key + "\\") != 0) break;
    for (const auto& [token, hold] : it->second.holds)
      if (holdPaths_.count(token) == 0 && (hold.share & platform::kFileShareDelete) == 0) return true;
  }
  return false;
}

// Looks up the key only; links are not followed here, so callers resolve first.
FakeFileSystem::Node* FakeFileSystem::Find(const std::string& path) {
  const auto it = nodes_.find(KeyOf(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

const FakeFileSystem::Node* FakeFileSystem::Find(const std::string& path) const {
  const auto it = nodes_.find(KeyOf(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

// Picks between the two missing-name errors: kErrorFileNotFound when the parent is a drive root or
// an existing folder, kErrorPathNotFound when the parent is missing or is a file. For "C:\a\b.txt"
// with no C:\a that is kErrorPathNotFound.
Error FakeFileSystem::MissingError(const std::string& path) const {
  const std::string parent = ParentKey(KeyOf(path));
  if (IsDriveRoot(parent)) return platform::kErrorFileNotFound;
  const auto it = nodes_.find(parent);
  return it != nodes_.end() && it->second.directory ? platform::kErrorFileNotFound
                                                    : platform::kErrorPathNotFound;
}

// Logs the operation word and the path as given, and onCall_ sees that line before any fault is
// chosen, so a hook can act at exactly this step. The first fault for this operation whose key is
// empty or equals the path's key fires; a positive times counts down to 0, after which the fault
// is spent, and a negative times never runs out.
bool FakeFileSystem::TakeFault(FileOp op, const std::string& path, Error& error) {
  log_.push_back(std::string(OpName(op)) + " " + path);
  if (onCall_) onCall_(log_.back());
  const std::string key = KeyOf(path);
  for (Fault& fault : faults_) {
    if (fault.op != op || fault.times == 0 || (!fault.key.empty() && fault.key != key)) continue;
    if (fault.times > 0) --fault.times;
    error = fault.error;
    return true;
  }
  return false;
}

// Windows checks share modes only for opens that ask for read or write
// access; appending is writing.
bool FakeFileSystem::SharingConflict(const Node& node, std::uint32_t access, std::uint32_t share) const {
  // For a holder that reads and shares only read: a new writer conflicts because the hold does not
  // share write, and a new reader that shares only write conflicts because the holder reads.
  const std::uint32_t kRw = platform::kGenericRead | platform::kGenericWrite;
  if (access & platform::kFileAppendData) access |= platform::kGenericWrite;
  if ((access & kRw) == 0) return false;
  for (const auto& [token, hold] : node.holds) {
    // Holds with neither read nor write, such as those OpenFolder places, never conflict.
    if ((hold.access & kRw) == 0) continue;
    if ((access & platform::kGenericRead) && !(hold.share & platform::kFileShareRead)) return true;
    if ((access & platform::kGenericWrite) && !(hold.share & platform::kFileShareWrite)) return true;
    if ((hold.access & platform::kGenericRead) && !(share & platform::kFileShareRead)) return true;
    if ((hold.access & platform::kGenericWrite) && !(share & platform::kFileShareWrite)) return true;
  }
  return false;
}

// True when every hold shares delete, and also when there are none; Delete and Move need this.
bool FakeFileSystem::SharesDelete(const Node& node) {
  for (const auto& [token, hold] : node.holds)
    if ((hold.share & platform::kFileShareDelete) == 0) return false;
  return true;
}

// Makes each missing folder from just under the drive root down to path itself, naming each after
// the prefix of path as long as its key, so the case given is kept; names already taken are
// skipped. "C:\a\b" on an empty drive makes "C:\a" and then "C:\a\b", each with a fresh id.
void FakeFileSystem::MakeDirectories(const std::string& path) {
  std::string key = KeyOf(path);
  std::vector<std::string> chain;
  const std::string original = path;
  for (std::string k = key; !IsDriveRoot(k); k = ParentKey(k)) chain.push_back(k);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (nodes_.count(*it)) continue;
    Node node;
    node.name = original.substr(0, it->size());
    node.directory = true;
    node.attributes = platform::kAttributeDirectory;
    node.id = nextId_++;
    nodes_[*it] = node;
  }
}

// Seeds a file as if it were already on disk: data and flushed are both set, so CutPower leaves it
// alone. Missing parent folders are made; an existing node gets a new name, new bytes and new
// attributes, and everything else about it, its id included, stays.
void FakeFileSystem::AddFile(const std::string& path, const std::string& contents, std::uint32_t attributes) {
  const std::string key = KeyOf(path);
  const std::string parent = ParentKey(key);
  if (!IsDriveRoot(parent)) MakeDirectories(path.substr(0, parent.size()));
  Node& node = nodes_[key];
  if (node.id == 0) node.id = nextId_++;
  node.name = path;
  node.directory = false;
  node.attributes = attributes;
  node.data = contents;
  node.flushed = contents;
}

void FakeFileSystem::AddDirectory(const std::string& path) { MakeDirectories(path); }

// Sets the link count that Facts and SizeAndLinks report; an unknown path is ignored.
void FakeFileSystem::SetLinks(const std::string& path, std::uint32_t links) {
  if (Node* node = Find(path)) node->links = links;
}

void FakeFileSystem::MakeReparsePoint(const std::string& path) {
  if (Node* node = Find(path)) node->attributes |= platform::kAttributeReparsePoint;
}

// Refuses when the name is taken. The link copies the directory flag from whatever its target
// resolves to at this moment, so a link made before its target exists stays a file link; it is
// owned by Owner::User and carries the reparse point attribute.
bool FakeFileSystem::AddLink(const std::string& path, const std::string& target) {
  if (Find(path)) return false;
  const std::string parent = ParentKey(KeyOf(path));
  if (!IsDriveRoot(parent)) MakeDirectories(path.substr(0, parent.size()));
  const Node* pointed = Find(Resolve(target, true));
  Node link;
  link.name = path;
  link.linkTarget = target;
  link.directory = pointed != nullptr && pointed->directory;
  link.attributes = platform::kAttributeReparsePoint | (link.directory ? platform::kAttributeDirectory : 0u);
  link.owner = Owner::User;
  link.id = nextId_++;
  nodes_[KeyOf(path)] = link;
  return true;
}

// Resolves all but the last part. It refuses when the name is missing or the Updater holds
// something at or below it without sharing delete; otherwise that node and those below it are
// removed, nodes still holding any handle move to orphans_ by id, where their handles keep
// working, and the link takes the name.
bool FakeFileSystem::SwapForLink(const std::string& path, const std::string& target) {
  const std::string key = KeyOf(Resolve(path, false));
  if (nodes_.count(key) == 0 || HeldBelow(key)) return false;
  for (auto it = nodes_.lower_bound(key); it != nodes_.end();) {
    if (it->first != key && it->first.compare(0, key.size() + 1, key + "\\") != 0) break;
    // What the Updater holds (sharing delete) lives on behind its handles.
    if (!it->second.holds.empty()) orphans_[it->second.id] = it->second;
    it = nodes_.erase(it);
  }
  return AddLink(path, target);
}

// Clears protectedList, so a node marked by MarkAdminOnly loses its protected list here.
void FakeFileSystem::SetOwner(const std::string& path, Owner owner, bool othersMayWrite) {
  if (Node* node = Find(path)) {
    node->owner = owner;
    node->othersMayWrite = othersMayWrite;
    node->protectedList = false;
  }
}

// An unknown path reads as Owner::User.
Owner FakeFileSystem::OwnerOf(const std::string& path) const {
  const Node* node = Find(path);
  return node ? node->owner : Owner::User;
}

bool FakeFileSystem::IsLink(const std::string& path) const {
  const Node* node = Find(path);
  return node && !node->linkTarget.empty();
}

// Resolves all but the last part and fails as CreateFolder would when the name exists or its
// parent is missing; otherwise the new folder is owned by Administrators, closed to other writers
// and has a protected list.
Error FakeFileSystem::MakeAdminOnlyFolder(const std::string& given) {
  const std::string path = Resolve(given, false);
  if (Find(path)) return platform::kErrorAlreadyExists;
  if (MissingError(path) == platform::kErrorPathNotFound) return platform::kErrorPathNotFound;
  MakeDirectories(path);
  Node* node = Find(path);
  node->owner = Owner::Administrators;
  node->othersMayWrite = false;
  node->protectedList = true;
  return platform::kErrorSuccess;
}

void FakeFileSystem::MarkAdminOnly(const std::string& path) {
  if (Node* node = Find(path)) {
    node->owner = Owner::Administrators;
    node->othersMayWrite = false;
    node->protectedList = true;
  }
}

// An empty file of type kFileTypeChar, so handle calls that need a disk file fail on it with
// kErrorInvalidHandle.
void FakeFileSystem::AddDevice(const std::string& path) {
  AddFile(path, "");
  Find(path)->type = platform::kFileTypeChar;
}

bool FakeFileSystem::Exists(const std::string& path) const { return Find(path) != nullptr; }

bool FakeFileSystem::IsDirectory(const std::string& path) const {
  const Node* node = Find(path);
  return node && node->directory;
}

std::string FakeFileSystem::Contents(const std::string& path) const {
  const Node* node = Find(path);
  return node ? node->data : std::string();
}

// kInvalidAttributes for an unknown path.
std::uint32_t FakeFileSystem::Attributes(const std::string& path) const {
  const Node* node = Find(path);
  return node ? node->attributes : kInvalidAttributes;
}

// Stored names of all nodes that are not folders, in key order, file links included.
std::vector<std::string> FakeFileSystem::Files() const {
  std::vector<std::string> result;
  for (const auto& [key, node] : nodes_)
    if (!node.directory) result.push_back(node.name);
  return result;
}

// One line per node at or under folder, in key order: the stored name, a backslash after a folder,
// the attributes as eight hex digits in brackets and then the contents, so a test can compare
// whole trees.
std::vector<std::string> FakeFileSystem::Tree(const std::string& folder) const {
  const std::string top = KeyOf(folder);
  std::vector<std::string> picture;
  for (const auto& [key, node] : nodes_) {
    if (key != top && key.compare(0, top.size() + 1, top + "\\") != 0) continue;
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "%08X", static_cast<unsigned>(node.attributes));
    picture.push_back(node.name + (node.directory ? "\\" : "") + " [" + attributes + "] " + node.data);
  }
  return picture;
}

// Stands for another program holding path open with this access and sharing; the token goes into
// holdPaths_, which is how other code tells such holds from the Updater's own. The path is not
// resolved, and 0 means nothing is there.
int FakeFileSystem::HoldOpen(const std::string& path, std::uint32_t access, std::uint32_t share) {
  Node* node = Find(path);
  if (!node) return 0;
  const int token = nextToken_++;
  node->holds[token] = Hold{access, share};
  holdPaths_[token] = KeyOf(path);
  return token;
}

// Tries the key HoldOpen recorded first; if that node no longer has the hold, every node is
// searched.
void FakeFileSystem::Release(int token) {
  const auto it = holdPaths_.find(token);
  if (it == holdPaths_.end()) return;
  if (auto node = nodes_.find(it->second); node != nodes_.end() && node->second.holds.erase(token) != 0) {
    holdPaths_.erase(it);
    return;
  }
  // The file took another name meanwhile.
  for (auto& [key, node] : nodes_) node.holds.erase(token);
  holdPaths_.erase(it);
}

int FakeFileSystem::OpenHandleCount() const { return ownHandles_; }

// Ends every Updater handle at once: holds not listed in holdPaths_ are dropped while other
// programs' holds stay, each node with a waiting delete and no holds left is removed with its
// bytes given back, and orphans_ is emptied.
void FakeFileSystem::DropOwnHandles() {
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    Node& node = it->second;
    for (auto hold = node.holds.begin(); hold != node.holds.end();) {
      if (holdPaths_.count(hold->first) == 0) hold = node.holds.erase(hold);
      else ++hold;
    }
    // A delete that waited for the handles now happens.
    if (node.deletePending && node.holds.empty()) {
      GiveBack(freeSpace_, node.data.size());
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  orphans_.clear();
  ownHandles_ = 0;
}

// An empty path matches every path; times counts how often the fault fires, a negative value
// meaning every time.
void FakeFileSystem::InjectFault(FileOp op, const std::string& path, Error error, int times) {
  faults_.push_back(Fault{op, path.empty() ? std::string() : KeyOf(path), error, times});
}

// Each matching write stores at most bytes and reports success with the smaller count.
void FakeFileSystem::InjectShortWrite(const std::string& path, std::uint32_t bytes, int times) {
  shortWrites_.push_back(ShortWrite{KeyOf(path), bytes, times});
}

// As a short write, but error is returned after the bytes are stored, so written shows how far it
// got.
void FakeFileSystem::InjectFailingWrite(const std::string& path, std::uint32_t bytes, Error error, int times) {
  shortWrites_.push_back(ShortWrite{KeyOf(path), bytes, times, error});
}

// The fault is matched against the path as given, before links are followed; the last component is
// followed too.
platform::OpenResult FakeFileSystem::Open(const std::string& given, std::uint32_t access, std::uint32_t share,
                                          std::uint32_t disposition) {
  Error error = 0;
  if (TakeFault(FileOp::Open, given, error)) return {nullptr, error};
  return OpenResolved(Resolve(given, true), given, access, share, disposition);
}

// An existing folder is refused, then kCreateNew on an existing file. A missing file is made only
// for kCreateAlways, kOpenAlways and kCreateNew, and needs an existing parent and some free space.
// An existing file is refused while its delete waits, on a sharing conflict and, for writing or
// appending, when read-only; kCreateAlways then truncates it and resets its attributes.
platform::OpenResult FakeFileSystem::OpenResolved(const std::string& path, const std::string& given,
                                                  std::uint32_t access, std::uint32_t share,
                                                  std::uint32_t disposition) {
  const std::string key = KeyOf(path);
  Node* node = Find(path);
  if (node && node->directory) return {nullptr, platform::kErrorAccessDenied};
  if (node && disposition == platform::kCreateNew) return {nullptr, platform::kErrorFileExists};
  // Each kCreateAlways request is recorded with the path as given, before it is known whether it
  // succeeds.
  if (disposition == platform::kCreateAlways) createOrTruncateOpens_.push_back(given);
  if (!node) {
    if (disposition != platform::kCreateAlways && disposition != platform::kOpenAlways &&
        disposition != platform::kCreateNew)
      return {nullptr, MissingError(path)};
    const Error missing = MissingError(path);
    if (missing == platform::kErrorPathNotFound) return {nullptr, missing};
    if (freeSpace_ == 0) return {nullptr, platform::kErrorDiskFull};
    Node created;
    // Named by the resolved path, so opening through a link creates the target's name.
    created.name = path;
    created.id = nextId_++;
    node = &(nodes_[key] = created);
  } else {
    if (node->deletePending) return {nullptr, platform::kErrorAccessDenied};
    if (SharingConflict(*node, access, share)) return {nullptr, platform::kErrorSharingViolation};
    if ((access & (platform::kGenericWrite | platform::kFileAppendData)) &&
        (node->attributes & platform::kAttributeReadOnly))
      return {nullptr, platform::kErrorAccessDenied};
    if (disposition == platform::kCreateAlways) {
      // Truncation gives the old bytes back: with 100 bytes free, truncating a 30-byte file leaves
      // 130.
      GiveBack(freeSpace_, node->data.size());
      node->data.clear();
      node->flushed.clear();
      node->attributes = platform::kAttributeNormal;
    }
  }
  const int token = nextToken_++;
  const bool appending = (access & platform::kFileAppendData) != 0;
  // An append is recorded as a write so that later opens see a writer in SharingConflict.
  node->holds[token] = Hold{appending ? access | platform::kGenericWrite : access, share};
  // Lowered again in Close; OpenHandleCount reports this count.
  ++ownHandles_;
  const bool writable = appending || (access & platform::kGenericWrite) != 0;
  const bool readable = (access & platform::kGenericRead) != 0;
  return {std::make_unique<OpenFile>(*this, key, node->id, token, readable, writable, appending), 0};
}

// Resolves all but the last component, so a link at the end is opened as itself: a folder link is
// refused as a folder and a file link opens as an empty file.
platform::OpenResult FakeFileSystem::OpenNoFollow(const std::string& given, std::uint32_t access,
                                                  std::uint32_t share, std::uint32_t disposition) {
  Error error = 0;
  if (TakeFault(FileOp::Open, given, error)) return {nullptr, error};
  return OpenResolved(Resolve(given, false), given, access, share, disposition);
}

// Resolves all but the last part. Only holds from HoldOpen that do not share both read and write
// refuse it; the Updater's own handles never do. Its hold carries no access, so it never causes a
// SharingConflict, but its share mode still counts for Delete, Move and HeldBelow.
platform::OpenResult FakeFileSystem::OpenFolder(const std::string& given, std::uint32_t share) {
  Error error = 0;
  if (TakeFault(FileOp::OpenFolder, given, error)) return {nullptr, error};
  const std::string path = Resolve(given, false);
  Node* node = Find(path);
  if (!node) return {nullptr, MissingError(path)};
  if (node->deletePending) return {nullptr, platform::kErrorAccessDenied};
  // Another program holding it without sharing all access keeps it from being opened.
  for (const auto& [token, hold] : node->holds)
    if (holdPaths_.count(token) != 0 && (hold.share & (platform::kFileShareRead | platform::kFileShareWrite)) !=
                                            (platform::kFileShareRead | platform::kFileShareWrite))
      return {nullptr, platform::kErrorSharingViolation};
  const int token = nextToken_++;
  node->holds[token] = Hold{0, share};
  ++ownHandles_;
  return {std::make_unique<OpenFile>(*this, KeyOf(path), node->id, token, false, false, false), 0};
}

Error FakeFileSystem::Write(Node& node, std::uint64_t& position, const void* data, std::uint32_t size,
                            std::uint32_t& written) {
  // writeCalls_ and onWrite_ see every attempt, even one that a fault then fails.
  ++writeCalls_;
  if (onWrite_) onWrite_();
  Error error = 0;
  if (TakeFault(FileOp::Write, node.name, error)) return error;
  const std::string key = KeyOf(node.name);
  std::uint32_t count = size;
  Error afterBytes = 0;
  // Only the first live short or failing write for this file's key applies, and it is used up by
  // one call.
  for (ShortWrite& shortWrite : shortWrites_) {
    if (shortWrite.times == 0 || shortWrite.key != key) continue;
    if (shortWrite.times > 0) --shortWrite.times;
    count = std::min(count, shortWrite.bytes);
    afterBytes = shortWrite.error;
    break;
  }
  // A non-empty write on a full disk fails outright; otherwise the count is cut to the free space,
  // so 10 bytes with 3 free stores 3 and returns afterBytes, which is 0 unless a failing write was
  // injected.
  if (size > 0 && freeSpace_ == 0) return platform::kErrorDiskFull;
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, freeSpace_));
  const auto* bytes = static_cast<const char*>(data);
  // Writing past the end fills the gap with zero bytes; each stored byte is taken from the free
  // space, whether it extends the file or replaces bytes.
  if (node.data.size() < position + count) node.data.resize(position + count);
  std::memcpy(node.data.data() + position, bytes, count);
  position += count;
  freeSpace_ -= count;
  written = count;
  return afterBytes;
}

Error FakeFileSystem::Read(const Node& node, std::uint64_t& position, void* data, std::uint32_t size,
                           std::uint32_t& read) {
  Error error = 0;
  if (TakeFault(FileOp::Read, node.name, error)) return error;
  // At or past the end nothing is read and the call still returns 0.
  const std::uint64_t available = position < node.data.size() ? node.data.size() - position : 0;
  read = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, available));
  std::memcpy(data, node.data.data() + position, read);
  position += read;
  return 0;
}

// A faulted flush is not counted in flushCalls_ and leaves flushed as it was, so a later CutPower
// still rolls those bytes back.
Error FakeFileSystem::Flush(Node& node) {
  Error error = 0;
  if (TakeFault(FileOp::Flush, node.name, error)) return error;
  ++flushCalls_;
  node.flushed = node.data;
  return 0;
}

// Tries the handle's last known key, then scans every node for the id and writes the key it was
// found under into key, and last looks in orphans_. The scan is what lets a handle follow a Move,
// which keeps the id under a new key.
FakeFileSystem::Node* FakeFileSystem::FindById(std::string& key, std::uint64_t id) {
  if (auto it = nodes_.find(key); it != nodes_.end() && it->second.id == id) return &it->second;
  for (auto& [k, node] : nodes_) {
    if (node.id != id) continue;
    key = k;
    return &node;
  }
  const auto orphan = orphans_.find(id);
  return orphan == orphans_.end() ? nullptr : &orphan->second;
}

FakeFileSystem::Node& FakeFileSystem::NodeOfHandle(std::string& key, std::uint64_t id) {
  Node* node = FindById(key, id);
  if (node == nullptr) std::abort();  // a handle outlived a power cut
  return *node;
}

// A node no longer found, as after CutPower, only lowers the count. An orphan's bytes are not
// given back to the free space when its last handle closes.
void FakeFileSystem::Close(std::string& key, std::uint64_t id, int token) {
  --ownHandles_;
  Node* node = FindById(key, id);
  if (node == nullptr) return;
  node->holds.erase(token);
  if (!node->holds.empty()) return;
  // The last handle of a file whose name is gone, or whose delete waited for it.
  if (orphans_.erase(id) == 0 && node->deletePending) {
    GiveBack(freeSpace_, node->data.size());
    nodes_.erase(key);
  }
}

// Follows links to the end and reports the bytes as they stand, flushed or not.
Error FakeFileSystem::FileSize(const std::string& given, std::uint64_t& size) {
  Error error = 0;
  if (TakeFault(FileOp::FileSize, given, error)) return error;
  const std::string path = Resolve(given, true);
  const Node* node = Find(path);
  if (!node) return MissingError(path);
  size = node->data.size();
  return 0;
}

// Follows links; the folder must exist as a node, and unlike ListFolder a drive root gets no
// special case. One free-space count serves every folder.
Error FakeFileSystem::FreeSpace(const std::string& given, std::uint64_t& bytes) {
  Error error = 0;
  if (TakeFault(FileOp::FreeSpace, given, error)) return error;
  const std::string folder = Resolve(given, true);
  const Node* node = Find(folder);
  if (!node || !node->directory) return platform::kErrorPathNotFound;
  bytes = freeSpace_;
  return 0;
}

// The last component is not followed, so a link reports its own attributes, reparse point bit
// included.
Error FakeFileSystem::GetAttributes(const std::string& given, std::uint32_t& attributes) {
  Error error = 0;
  if (TakeFault(FileOp::GetAttributes, given, error)) return error;
  const std::string path = Resolve(given, false);
  const Node* node = Find(path);
  if (!node) return MissingError(path);
  attributes = node->attributes;
  return 0;
}

// Follows links, so a link's target is changed. A folder keeps its directory bit whatever is
// given, and a file given 0 gets kAttributeNormal.
Error FakeFileSystem::SetAttributes(const std::string& given, std::uint32_t attributes) {
  Error error = 0;
  if (TakeFault(FileOp::SetAttributes, given, error)) return error;
  const std::string path = Resolve(given, true);
  Node* node = Find(path);
  if (!node) return MissingError(path);
  node->attributes = node->directory ? (attributes | platform::kAttributeDirectory)
                                     : (attributes == 0 ? platform::kAttributeNormal : attributes);
  return 0;
}

// The last component is not followed, so a link is removed rather than its target. Folders,
// read-only files and files whose delete already waits fail with kErrorAccessDenied, and any hold
// that does not share delete gives kErrorSharingViolation.
Error FakeFileSystem::Delete(const std::string& given) {
  Error error = 0;
  if (TakeFault(FileOp::Delete, given, error)) return error;
  const std::string path = Resolve(given, false);
  Node* node = Find(path);
  if (!node) return MissingError(path);
  if (node->directory || (node->attributes & platform::kAttributeReadOnly) || node->deletePending)
    return platform::kErrorAccessDenied;
  if (!SharesDelete(*node)) return platform::kErrorSharingViolation;
  // Open handles that share deleting keep the name until the last one closes.
  if (!node->holds.empty()) {
    node->deletePending = true;
    return 0;
  }
  GiveBack(freeSpace_, node->data.size());
  nodes_.erase(KeyOf(path));
  return 0;
}

// The fault is matched against the source as given; both names are resolved all but their last
// part. An existing target fails with kErrorAlreadyExists rather than being replaced, and every
// hold on the source must share delete. The node goes to the new key with its id and holds, so
// open handles find it there by id.
Error FakeFileSystem::Move(const std::string& givenFrom, const std::string& givenTo) {
  Error error = 0;
  if (TakeFault(FileOp::Move, givenFrom, error)) return error;
  const std::string from = Resolve(givenFrom, false);
  const std::string to = Resolve(givenTo, false);
  Node* node = Find(from);
  if (!node) return MissingError(from);
  if (Find(to)) return platform::kErrorAlreadyExists;
  const Error missing = MissingError(to);
  if (missing == platform::kErrorPathNotFound) return missing;
  if (node->deletePending) return platform::kErrorAccessDenied;
  if (!SharesDelete(*node)) return platform::kErrorSharingViolation;
  Node moved = *node;
  moved.name = to;
  nodes_.erase(KeyOf(from));
  nodes_[KeyOf(to)] = moved;
  return 0;
}

Error FakeFileSystem::Copy(const std::string& givenFrom, const std::string& givenTo) {
  Error error = 0;
  if (TakeFault(FileOp::Copy, givenFrom, error)) return error;
  const std::string from = Resolve(givenFrom, true);
  const std::string to = Resolve(givenTo, true);
  const Node* source = Find(from);
  if (!source) return MissingError(from);
  if (source->directory) return platform::kErrorAccessDenied;
  // The source is read, shared for reading: a reader that lets others read
  // does not stop the copy, a writer or a holder without sharing does.
  if (SharingConflict(*source, platform::kGenericRead, platform::kFileShareRead))
    return platform::kErrorSharingViolation;
  Node* target = Find(to);
  if (target) {
    if (target->directory || (target->attributes & platform::kAttributeReadOnly)) return platform::kErrorAccessDenied;
    // A target held by anyone, even a reader that shares everything, fails with
    // kErrorSharingViolation.
    if (!target->holds.empty()) return platform::kErrorSharingViolation;
  } else if (const Error missing = MissingError(to); missing == platform::kErrorPathNotFound) {
    return missing;
  }
  // Space is judged with the target's old bytes given back: 10 free, a 4-byte target and a 12-byte
  // source give 14 available and leave 2 free.
  const std::uint64_t replaced = target ? target->data.size() : 0;
  std::uint64_t available = freeSpace_;
  GiveBack(available, replaced);
  if (source->data.size() > available) return platform::kErrorDiskFull;
  const std::string data = source->data;
  const std::uint32_t attributes = source->attributes;
  const std::string key = KeyOf(to);
  freeSpace_ = available - data.size();
  // Made empty first, then written: a kill or a power cut in between leaves
  // the target as far as it got.
  {
    // An existing target keeps its id and stored name; only a new one gets the resolved name and a
    // fresh id.
    Node& copy = nodes_[key];
    if (!target) {
      copy.name = to;
      copy.id = nextId_++;
    }
    copy.directory = false;
    copy.data.clear();
    // flushed stays empty for the copy, so a CutPower before a Flush rolls it back to nothing or
    // to zeros of its length.
    copy.flushed.clear();
    copy.attributes = platform::kAttributeNormal;
  }
  // The hook runs at the empty and the half-written stage so a test can act there; the entry is
  // looked up afresh after each call because the hook may have removed it.
  if (onCall_) onCall_("copy made " + to);
  if (data.size() > 1) {
    if (auto it = nodes_.find(key); it != nodes_.end()) it->second.data = data.substr(0, data.size() / 2);
    if (onCall_) onCall_("copy half " + to);
  }
  if (auto it = nodes_.find(key); it != nodes_.end()) {
    it->second.data = data;
    it->second.attributes = attributes;
  }
  return 0;
}

// Every hold, orphan and waiting delete ends, and each file goes back to what reached the disk.
// With UnflushedData::Lost the bytes return to the last flush; otherwise the file keeps its
// present length with its flushed bytes at the start and zeros after, so flushed "ab" and data
// "XYcde" become "ab\0\0\0", and a file cut shorter than its flushed bytes keeps only that many of
// them.
void FakeFileSystem::CutPower(UnflushedData unflushed) {
  orphans_.clear();
  for (auto& [key, node] : nodes_) {
    node.holds.clear();
    // A delete still waiting for a handle never reached the disk.
    node.deletePending = false;
    // Folders and files whose bytes all reached the disk stay as they are.
    if (node.directory || node.data == node.flushed) continue;
    if (unflushed == UnflushedData::Lost) {
      node.data = node.flushed;
      continue;
    }
    std::string zeros(node.data.size(), '\0');
    zeros.replace(0, std::min(node.flushed.size(), zeros.size()), node.flushed, 0,
                  std::min(node.flushed.size(), zeros.size()));
    node.data = zeros;
    node.flushed = zeros;
  }
  // Holds from HoldOpen are gone too, so their tokens no longer mean anything to Release.
  holdPaths_.clear();
  ownHandles_ = 0;
}

// The last component is not followed; the name returned is the last part of the stored name, in
// its stored case.
Error FakeFileSystem::FindFile(const std::string& given, std::uint32_t& attributes, std::string& name) {
  Error error = 0;
  if (TakeFault(FileOp::FindFile, given, error)) return error;
  const std::string path = Resolve(given, false);
  const Node* node = Find(path);
  if (!node) return MissingError(path);
  attributes = node->attributes;
  const auto slash = node->name.rfind('\\');
  name = slash == std::string::npos ? node->name : node->name.substr(slash + 1);
  return 0;
}

// entries is emptied before the fault check, so a faulted call leaves an empty list. Links are
// followed; a drive root can be listed without a node, and a file gives kErrorDirectory. Only
// direct children are listed, in key order, with the directory bit added for folders.
Error FakeFileSystem::ListFolder(const std::string& given, std::vector<platform::FolderEntry>& entries) {
  entries.clear();
  Error error = 0;
  if (TakeFault(FileOp::ListFolder, given, error)) return error;
  const std::string folder = Resolve(given, true);
  const std::string key = KeyOf(folder);
  if (!IsDriveRoot(key)) {
    const Node* node = Find(folder);
    if (!node) return MissingError(folder);
    if (!node->directory) return platform::kErrorDirectory;
  }
  const std::string prefix = key + "\\";
  for (auto child = nodes_.lower_bound(prefix);
       child != nodes_.end() && child->first.compare(0, prefix.size(), prefix) == 0; ++child) {
    if (child->first.find('\\', prefix.size()) != std::string::npos) continue;  // deeper down
    const auto slash = child->second.name.rfind('\\');
    entries.push_back({slash == std::string::npos ? child->second.name : child->second.name.substr(slash + 1),
                       child->second.attributes | (child->second.directory ? platform::kAttributeDirectory : 0u)});
  }
  return 0;
}

// The last component is not followed. A folder with any hold gives kErrorSharingViolation, and one
// with any key under it gives kErrorDirNotEmpty; no space is given back.
Error FakeFileSystem::RemoveFolder(const std::string& given) {
  Error error = 0;
  if (TakeFault(FileOp::RemoveDirectory, given, error)) return error;
  const std::string path = Resolve(given, false);
  const Node* node = Find(path);
  if (!node) return MissingError(path);
  if (!node->directory) return platform::kErrorDirectory;
  if (!node->holds.empty()) return platform::kErrorSharingViolation;
  const std::string prefix = KeyOf(path) + "\\";
  const auto child = nodes_.lower_bound(prefix);
  if (child != nodes_.end() && child->first.compare(0, prefix.size(), prefix) == 0) return platform::kErrorDirNotEmpty;
  nodes_.erase(KeyOf(path));
  return 0;
}

// Makes exactly one folder. An existing name fails first, then a resolved path of 248 or more
// characters, then a missing parent: "C:\a\b" with no C:\a gives kErrorPathNotFound, while a new
// name directly under a drive root passes the parent check.
Error FakeFileSystem::CreateFolder(const std::string& given) {
  Error error = 0;
  if (TakeFault(FileOp::CreateDirectory, given, error)) return error;
  const std::string path = Resolve(given, false);
  if (Find(path)) return platform::kErrorAlreadyExists;
  if (path.size() >= kMaxFolderChars) return platform::kErrorFilenameExcedRange;
  const Error missing = MissingError(path);
  if (missing == platform::kErrorPathNotFound) return missing;
  MakeDirectories(path);
  return 0;
}

// Makes every missing folder down to path, failing with kErrorPathNotFound only where an ancestor
// is a file; as in CreateFolder, an existing name fails before the length limit is checked against
// the whole resolved path.
Error FakeFileSystem::CreateFolderTree(const std::string& given) {
  Error error = 0;
  if (TakeFault(FileOp::CreateDirectoryTree, given, error)) return error;
  const std::string path = Resolve(given, false);
  if (Find(path)) return platform::kErrorAlreadyExists;
  if (path.size() >= kMaxFolderChars) return platform::kErrorFilenameExcedRange;
  for (std::string k = ParentKey(KeyOf(path)); !IsDriveRoot(k); k = ParentKey(k)) {
    const auto it = nodes_.find(k);
    if (it != nodes_.end() && !it->second.directory) return platform::kErrorPathNotFound;
  }
  MakeDirectories(path);
  return 0;
}

}  // namespace fake
