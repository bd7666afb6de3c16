#include "install/PatchedEntry.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "patch/PatchFormat.h"
#include "undo/PlainFolders.h"

namespace {

constexpr std::uint64_t kMapGranularity = 64 << 10;
// A window large enough that the reads of a patch, which jump around the
// old file, rarely leave it; the whole file is mapped when it fits.
constexpr std::uint64_t kWindowSize = 32 << 20;
// An old file up to this size is read whole in one call: a mapping costs
// Wine four calls of its server, more than reading a small file's bytes.
constexpr std::uint64_t kWholeReadSize = 64 << 10;
constexpr int kTemporaryAttempts = 100;
// A result copied into a target held in place goes in pieces of this size.
constexpr std::size_t kResultPiece = 1 << 20;

// The old file: a small one read whole, a larger one through a mapping (the
// whole file when the address space allows, else a window moved where the
// patch reads); through reads of the handle when no mapping can be made.
class OldFileSource : public PatchSource {
 public:
  OldFileSource(platform::File& file, std::uint64_t size, platform::Error& error)
      : file_(file), size_(size), error_(error) {
    if (size_ != 0 && size_ <= kWholeReadSize) {
      whole_.resize(static_cast<std::size_t>(size_));
      if (ReadAt(0, whole_.data(), whole_.size())) return;
      // The mapping or the reads below decide, and report their own error.
      whole_.clear();
      error_ = platform::kErrorSuccess;
    }
    if (size_ != 0 && size_ <= SIZE_MAX && file_.MapForReading(0, static_cast<std::size_t>(size_), view_) == 0) {
      viewStart_ = 0;
      viewEnd_ = size_;
    }
  }
  std::uint64_t Size() const override { return size_; }

  const std::uint8_t* View(std::uint64_t offset, std::size_t size) override {
    if (offset > size_ || size > size_ - offset) return nullptr;
    if (!whole_.empty()) return whole_.data() + offset;
    if (view_ && offset >= viewStart_ && offset + size <= viewEnd_) return view_->Bytes() + (offset - viewStart_);
    if (size > kWindowSize - kMapGranularity || !MoveWindow(offset)) return nullptr;
    return view_->Bytes() + (offset - viewStart_);
  }

  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
      std::uint32_t read = 0;
      const platform::Error error = file_.ReadAt(offset, bytes, static_cast<std::uint32_t>(size), read);
      if (error != platform::kErrorSuccess) return error_ = error, false;
      if (read == 0) return error_ = platform::kErrorHandleEof, false;
      bytes += read;
      offset += read;
      size -= read;
    }
    return true;
  }

 private:
  bool MoveWindow(std::uint64_t offset) {
    if (windowFailed_) return false;
    const std::uint64_t start = offset - offset % kMapGranularity;
    const std::uint64_t end = std::min(size_, start + kWindowSize);
    view_.reset();
    if (file_.MapForReading(start, static_cast<std::size_t>(end - start), view_) != platform::kErrorSuccess) {
      windowFailed_ = true;
      return false;
    }
    viewStart_ = start;
    viewEnd_ = end;
    return true;
  }

  platform::File& file_;
  std::uint64_t size_;
  platform::Error& error_;
  std::vector<std::uint8_t> whole_;
  std::unique_ptr<platform::MappedBytes> view_;
  std::uint64_t viewStart_ = 0;
  std::uint64_t viewEnd_ = 0;
  bool windowFailed_ = false;
};

// The new file; a write that reports fewer bytes is a full disk.
class NewFileSink : public PatchSink {
 public:
  NewFileSink(platform::File& file, const std::function<void(std::uint32_t)>& onWritten, platform::Error& error)
      : file_(file), onWritten_(onWritten), error_(error) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    std::uint32_t written = 0;
    const platform::Error error = file_.Write(data, static_cast<std::uint32_t>(size), written);
    if (error != platform::kErrorSuccess) return error_ = error, false;
    if (written != size) return error_ = platform::kErrorDiskFull, false;
    if (onWritten_) onWritten_(written);
    return true;
  }

 private:
  platform::File& file_;
  const std::function<void(std::uint32_t)>& onWritten_;
  platform::Error& error_;
};

// Writes all of `bytes` to `file`; a write that reports fewer bytes is a
// full disk.
platform::Error WriteAll(platform::File& file, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(kResultPiece, bytes.size() - done));
    std::uint32_t written = 0;
    if (const platform::Error e = file.Write(bytes.data() + done, want, written)) return e;
    if (written != want) return platform::kErrorDiskFull;
    done += want;
  }
  return platform::kErrorSuccess;
}

// A file made new under the first free temporary name beside `target`.
platform::OpenResult CreateTemporary(platform::FileSystem& files, const std::string& target, std::string& name) {
  platform::OpenResult created;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = PatchedTemporaryName(target, attempt);
    created = files.OpenNoFollow(name, platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead,
                                 platform::kCreateNew);
    if (created.file || (created.error != platform::kErrorFileExists && created.error != platform::kErrorAlreadyExists))
      return created;
  }
  return created;
}

// The patch applied to the old file (held by the caller, or opened here
// without write sharing) into `sink`, whose refusal reports `sinkError`.
PatchedEntryOutcome Apply(platform::FileSystem& files, const std::string& oldPath, const PayloadEntry& entry,
                          const EntryDelta& delta, PatchSink& sink, const platform::Error& sinkError,
                          platform::File* heldOld) {
  PatchedEntryOutcome outcome;
  // The patch checks its result against its own header; the container's
  // record is what the start-up checked, so the two must agree.
  patch_format::Header header;
  if (patch_format::ReadHeader(entry.data, entry.size, header) == patch_format::HeaderCheck::Sound &&
      (header.resultSize != delta.resultSize || header.resultCrc != delta.resultCrc))
    return {PatchResult::ResultDiffers, platform::kErrorSuccess};
  MemoryPatchSource patch({entry.data, entry.size});
  if (delta.baseSize == 0) {
    MemoryPatchSource nothing({});
    outcome.result = ApplyPatch(patch, nothing, sink);
  } else if (heldOld != nullptr) {
    OldFileSource base(*heldOld, delta.baseSize, outcome.error);
    outcome.result = ApplyPatch(patch, base, sink, delta.baseCrc);
  } else {
    // Held without write sharing, so the bytes checked are the bytes read.
    const platform::OpenResult old =
        files.Open(oldPath, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting);
    if (!old.file) return {PatchResult::ReadFailed, old.error};
    platform::FileFacts facts;
    if (const platform::Error e = QuickFacts(*old.file, facts); e != platform::kErrorSuccess)
      return {PatchResult::ReadFailed, e};
    if (facts.size != delta.baseSize) return {PatchResult::BaseSizeDiffers, platform::kErrorSuccess};
    OldFileSource base(*old.file, facts.size, outcome.error);
    outcome.result = ApplyPatch(patch, base, sink);
  }
  if (outcome.result == PatchResult::WriteFailed) outcome.error = sinkError;
  return outcome;
}

// Copies the checked result from the temporary file, still held against
// writers, into the target opened in place.
platform::Error CopyInPlace(platform::File& temporary, std::uint32_t size,
                            const std::function<platform::OpenResult()>& openInPlace) {
  platform::OpenResult in = openInPlace();
  if (!in.file) return in.error;
  std::vector<std::uint8_t> piece(kResultPiece);
  for (std::uint64_t offset = 0; offset < size;) {
    std::uint32_t read = 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece.size(), size - offset));
    if (const platform::Error e = temporary.ReadAt(offset, piece.data(), want, read)) return e;
    if (read == 0) return platform::kErrorHandleEof;
    std::uint32_t written = 0;
    if (const platform::Error e = in.file->Write(piece.data(), read, written)) return e;
    if (written != read) return platform::kErrorDiskFull;
    offset += read;
  }
  return in.file->Flush();
}

// Writes `bytes`, a checked result, straight under `target`, made new, or
// into the target opened in place. A write that fails removes the file it
// made.
PatchedEntryOutcome WriteResult(platform::FileSystem& files, const std::vector<std::uint8_t>& bytes,
                                const std::string& target, const std::function<void(std::uint32_t)>& onWritten,
                                const std::function<platform::OpenResult()>& openInPlace, const HandOver& handOver) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::uint32_t attributes = 0;
  if (openInPlace && files.GetAttributes(target, attributes) == platform::kErrorSuccess) {
    platform::OpenResult in = openInPlace();
    if (!in.file) return {PatchResult::WriteFailed, in.error};
    platform::Error error = WriteAll(*in.file, bytes);
    if (error == platform::kErrorSuccess) error = in.file->Flush();
    if (error != platform::kErrorSuccess) return {PatchResult::WriteFailed, error};
    if (onWritten) onWritten(size);
    return {};
  }
  platform::OpenResult created = files.OpenNoFollow(target, platform::kGenericRead | platform::kGenericWrite,
                                                    platform::kFileShareRead, platform::kCreateNew);
  if (!created.file) return {PatchResult::WriteFailed, created.error};
  platform::Error error = WriteAll(*created.file, bytes);
  if (error == platform::kErrorSuccess && !handOver) error = created.file->Flush();
  if (error != platform::kErrorSuccess) {
    created.file.reset();
    files.Delete(target);
    return {PatchResult::WriteFailed, error};
  }
  if (onWritten) onWritten(size);
  if (handOver) handOver(std::move(created.file), target);
  return {};
}

// A result of at most one piece, made and checked in memory before any of it
// is written: it then goes straight under the target's name (made new, as
// the temporary file is), or into the target opened in place.
PatchedEntryOutcome WriteCheckedResult(platform::FileSystem& files, const std::string& oldPath,
                                       const PayloadEntry& entry, const EntryDelta& delta, const std::string& target,
                                       const std::function<void(std::uint32_t)>& onWritten,
                                       const std::function<platform::OpenResult()>& openInPlace,
                                       const HandOver& handOver, platform::File* heldOld) {
  MemoryPatchSink result(delta.resultSize);
  const PatchedEntryOutcome outcome =
      Apply(files, oldPath, entry, delta, result, platform::kErrorSuccess, heldOld);
  if (!outcome.Written()) return outcome;
  return WriteResult(files, result.Bytes(), target, onWritten, openInPlace, handOver);
}

}  // namespace

std::string PatchedTemporaryName(const std::string& target, int attempt) {
  return target + ".~patch" + std::to_string(attempt);
}

PatchedEntryOutcome WritePatchedEntry(platform::FileSystem& files, const std::string& oldPath,
                                      const PayloadEntry& entry, const EntryDelta& delta, const std::string& target,
                                      const std::function<void(std::uint32_t)>& onWritten,
                                      const std::function<platform::OpenResult()>& openInPlace,
                                      const HandOver& handOver, platform::File* heldOld,
                                      const std::vector<std::uint8_t>* checkedResult) {
  if (checkedResult != nullptr && checkedResult->size() == delta.resultSize)
    return WriteResult(files, *checkedResult, target, onWritten, openInPlace, handOver);
  if (delta.resultSize <= kResultPieceSize)
    return WriteCheckedResult(files, oldPath, entry, delta, target, onWritten, openInPlace, handOver, heldOld);
  std::string temporary;
  platform::OpenResult created = CreateTemporary(files, target, temporary);
  if (!created.file) return {PatchResult::WriteFailed, created.error};
  platform::Error writeError = platform::kErrorSuccess;
  NewFileSink sink(*created.file, onWritten, writeError);
  PatchedEntryOutcome outcome = Apply(files, oldPath, entry, delta, sink, writeError, heldOld);
  std::uint32_t attributes = 0;
  if (outcome.Written() && openInPlace && files.GetAttributes(target, attributes) == platform::kErrorSuccess) {
    if (const platform::Error e = CopyInPlace(*created.file, delta.resultSize, openInPlace))
      outcome = {PatchResult::WriteFailed, e};
    created.file.reset();
    files.Delete(temporary);
    return outcome;
  }
  // The checked result reaches the disk before it takes the name, or, with
  // the caller's flush, before the run's done mark.
  if (outcome.Written() && !handOver)
    if (const platform::Error e = created.file->Flush(); e != platform::kErrorSuccess)
      outcome = {PatchResult::WriteFailed, e};
  created.file.reset();
  if (outcome.Written()) {
    // Never over an existing name: the target was moved aside before.
    if (const platform::Error e = files.Move(temporary, target); e != platform::kErrorSuccess)
      outcome = {PatchResult::WriteFailed, e};
  }
  if (!outcome.Written()) files.Delete(temporary);
  if (outcome.Written() && handOver) handOver(nullptr, target);
  return outcome;
}
