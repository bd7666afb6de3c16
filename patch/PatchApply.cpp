#include "patch/PatchApply.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "patch/PatchFormat.h"
#include "payload/Crc32c.h"

namespace patch_format {

bool ReadHeader(const std::uint8_t* bytes, Header& out) {
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  out.baseSize = Read32(bytes + 4);
  out.baseCrc = Read32(bytes + 8);
  out.resultSize = Read32(bytes + 12);
  out.resultCrc = Read32(bytes + 16);
  out.controlLength = Read32(bytes + 20);
  out.addLength = Read32(bytes + 24);
  out.insertLength = Read32(bytes + 28);
  return true;
}

void WriteHeader(const Header& header, std::uint8_t* bytes) {
  std::memcpy(bytes, kMagic, sizeof kMagic);
  Write32(bytes + 4, header.baseSize);
  Write32(bytes + 8, header.baseCrc);
  Write32(bytes + 12, header.resultSize);
  Write32(bytes + 16, header.resultCrc);
  Write32(bytes + 20, header.controlLength);
  Write32(bytes + 24, header.addLength);
  Write32(bytes + 28, header.insertLength);
}

}  // namespace patch_format

bool MemoryPatchSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
  if (size != 0) std::memcpy(buffer, bytes_.data() + offset, size);
  return true;
}

namespace {

constexpr std::size_t kPieceSize = 64 << 10;

// One zlib stream of the patch, read a piece at a time from its byte range.
class StreamReader {
 public:
  StreamReader(PatchSource& patch, std::uint64_t start, std::uint64_t length)
      : patch_(patch), next_(start), end_(start + length) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ready_ = inflateInit(&stream_) == Z_OK;
  }
  ~StreamReader() {
    if (ready_) inflateEnd(&stream_);
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Fills `size` bytes; returns how many it got before the stream ended
  // (fewer only at its end), or -1 when the stream is broken or unreadable.
  long long Read(std::uint8_t* out, std::size_t size) {
    if (!ready_) return failure_ = PatchResult::Damaged, -1;
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(size);
    while (stream_.avail_out > 0 && !ended_) {
      if (stream_.avail_in == 0) {
        if (next_ == end_) return failure_ = PatchResult::Damaged, -1;  // cut short
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof input_, end_ - next_));
        if (!patch_.ReadAt(next_, input_, piece)) return failure_ = PatchResult::ReadFailed, -1;
        next_ += piece;
        stream_.next_in = input_;
        stream_.avail_in = static_cast<uInt>(piece);
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return failure_ = PatchResult::Damaged, -1;
      }
    }
    return static_cast<long long>(size - stream_.avail_out);
  }

  // True when the stream has ended exactly at the end of its byte range.
  bool EndedCleanly() {
    std::uint8_t probe;
    if (!ended_ && Read(&probe, 1) != 0) return false;
    return ended_ && stream_.avail_in == 0 && next_ == end_;
  }

  PatchResult Failure() const { return failure_; }

 private:
  PatchSource& patch_;
  std::uint64_t next_;
  std::uint64_t end_;
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
  PatchResult failure_ = PatchResult::Damaged;
  std::uint8_t input_[16 << 10];
};

// The state of one application, with its buffers off the stack.
class Applier {
 public:
  Applier(PatchSource& patch, PatchSource& base, PatchSink& sink, const patch_format::Header& header)
      : base_(base),
        sink_(sink),
        header_(header),
        control_(patch, patch_format::kHeaderSize, header.controlLength),
        add_(patch, patch_format::kHeaderSize + std::uint64_t{header.controlLength}, header.addLength),
        insert_(patch, patch_format::kHeaderSize + std::uint64_t{header.controlLength} + header.addLength,
                header.insertLength) {}

  PatchResult Run() {
    for (;;) {
      std::uint8_t step[patch_format::kStepSize];
      const long long got = control_.Read(step, sizeof step);
      if (got < 0) return control_.Failure();
      if (got == 0) break;
      if (got != static_cast<long long>(sizeof step)) return PatchResult::Damaged;
      const std::uint32_t addCount = patch_format::Read32(step);
      const std::uint32_t insertCount = patch_format::Read32(step + 4);
      const std::int64_t move = static_cast<std::int64_t>(patch_format::Read32(step + 8) |
                                                          (std::uint64_t{patch_format::Read32(step + 12)} << 32));
      if (const PatchResult r = AddRun(addCount); r != PatchResult::Applied) return r;
      if (const PatchResult r = InsertRun(insertCount); r != PatchResult::Applied) return r;
      basePosition_ += move;
    }
    if (!control_.EndedCleanly() || !add_.EndedCleanly() || !insert_.EndedCleanly()) return PatchResult::Damaged;
    if (written_ != header_.resultSize || crc_ != header_.resultCrc) return PatchResult::ResultDiffers;
    return PatchResult::Applied;
  }

 private:
  bool RoomFor(std::uint32_t count) const { return count <= header_.resultSize - written_; }

  PatchResult Emit(std::size_t size) {
    crc_ = Crc32c(out_, size, crc_);
    written_ += size;
    return sink_.Write(out_, size) ? PatchResult::Applied : PatchResult::WriteFailed;
  }

  PatchResult AddRun(std::uint32_t count) {
    if (!RoomFor(count)) return PatchResult::Damaged;
    if (basePosition_ < 0 || static_cast<std::uint64_t>(basePosition_) + count > header_.baseSize)
      return PatchResult::Damaged;
    for (std::uint32_t done = 0; done < count;) {
      const std::size_t piece = std::min<std::size_t>(kPieceSize, count - done);
      if (!base_.ReadAt(static_cast<std::uint64_t>(basePosition_), out_, piece)) return PatchResult::ReadFailed;
      const long long got = add_.Read(delta_, piece);
      if (got < 0) return add_.Failure();
      if (got != static_cast<long long>(piece)) return PatchResult::Damaged;
      for (std::size_t i = 0; i < piece; ++i) out_[i] = static_cast<std::uint8_t>(out_[i] + delta_[i]);
      if (const PatchResult r = Emit(piece); r != PatchResult::Applied) return r;
      basePosition_ += static_cast<std::int64_t>(piece);
      done += static_cast<std::uint32_t>(piece);
    }
    return PatchResult::Applied;
  }

  PatchResult InsertRun(std::uint32_t count) {
    if (!RoomFor(count)) return PatchResult::Damaged;
    for (std::uint32_t done = 0; done < count;) {
      const std::size_t piece = std::min<std::size_t>(kPieceSize, count - done);
      const long long got = insert_.Read(out_, piece);
      if (got < 0) return insert_.Failure();
      if (got != static_cast<long long>(piece)) return PatchResult::Damaged;
      if (const PatchResult r = Emit(piece); r != PatchResult::Applied) return r;
      done += static_cast<std::uint32_t>(piece);
    }
    return PatchResult::Applied;
  }

  PatchSource& base_;
  PatchSink& sink_;
  const patch_format::Header header_;
  StreamReader control_;
  StreamReader add_;
  StreamReader insert_;
  std::int64_t basePosition_ = 0;
  std::uint64_t written_ = 0;
  std::uint32_t crc_ = 0;
  std::uint8_t out_[kPieceSize];
  std::uint8_t delta_[kPieceSize];
};

}  // namespace

PatchResult ApplyPatch(PatchSource& patch, PatchSource& base, PatchSink& sink) {
  std::uint8_t bytes[patch_format::kHeaderSize];
  patch_format::Header header;
  if (patch.Size() < sizeof bytes) return PatchResult::NotAPatch;
  if (!patch.ReadAt(0, bytes, sizeof bytes)) return PatchResult::ReadFailed;
  if (!patch_format::ReadHeader(bytes, header)) return PatchResult::NotAPatch;
  const std::uint64_t streams = std::uint64_t{header.controlLength} + header.addLength + header.insertLength;
  if (patch.Size() != patch_format::kHeaderSize + streams) return PatchResult::NotAPatch;
  if (base.Size() != header.baseSize) return PatchResult::BaseSizeDiffers;
  const auto applier = std::make_unique<Applier>(patch, base, sink, header);
  return applier->Run();
}

const char* PatchResultText(PatchResult result) {
  switch (result) {
    case PatchResult::Applied: return "applied";
    case PatchResult::NotAPatch: return "not a patch";
    case PatchResult::BaseSizeDiffers: return "the old file's size differs from the patch's base";
    case PatchResult::Damaged: return "the patch is damaged";
    case PatchResult::ResultDiffers: return "the result differs from the recorded one (a changed old file)";
    case PatchResult::ReadFailed: return "a file could not be read";
    case PatchResult::WriteFailed: return "the result could not be written";
  }
  return "unknown";
}
