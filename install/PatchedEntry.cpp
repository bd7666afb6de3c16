#include "install/PatchedEntry.h"

#include "payload/Crc32c.h"

namespace {

// The old file, read where the patch asks.
class OldFileSource : public PatchSource {
 public:
  OldFileSource(platform::File& file, std::uint64_t size, platform::Error& error)
      : file_(file), size_(size), error_(error) {}
  std::uint64_t Size() const override { return size_; }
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
  platform::File& file_;
  std::uint64_t size_;
  platform::Error& error_;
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
    crc_ = Crc32c(data, size, crc_);
    count_ += size;
    if (onWritten_) onWritten_(written);
    return true;
  }
  std::uint32_t Crc() const { return crc_; }
  std::uint64_t Count() const { return count_; }

 private:
  platform::File& file_;
  const std::function<void(std::uint32_t)>& onWritten_;
  platform::Error& error_;
  std::uint32_t crc_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace

PatchedEntryOutcome WritePatchedEntry(platform::FileSystem& files, const std::string& oldPath,
                                      const PayloadEntry& entry, const EntryDelta& delta, platform::File& out,
                                      const std::function<void(std::uint32_t)>& onWritten) {
  PatchedEntryOutcome outcome;
  std::uint64_t oldSize = 0;
  if (const platform::Error e = files.FileSize(oldPath, oldSize); e != platform::kErrorSuccess)
    return {PatchResult::ReadFailed, e};
  const platform::OpenResult old =
      files.Open(oldPath, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting);
  if (!old.file) return {PatchResult::ReadFailed, old.error};

  MemoryPatchSource patch({entry.data, entry.size});
  OldFileSource base(*old.file, oldSize, outcome.error);
  NewFileSink sink(out, onWritten, outcome.error);
  outcome.result = ApplyPatch(patch, base, sink);
  // The patch checks its own header; the container's record is what the
  // start-up checked the old file against, so the result must match it too.
  if (outcome.result == PatchResult::Applied && (sink.Count() != delta.resultSize || sink.Crc() != delta.resultCrc))
    outcome.result = PatchResult::ResultDiffers;
  return outcome;
}
