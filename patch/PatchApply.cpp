#include "patch/PatchApply.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "patch/InsertModel.h"
#include "patch/MixedModels.h"
#include "patch/PatchFormat.h"
#include "patch/RangeCoder.h"
#include "payload/Crc32c.h"

namespace patch_format {

HeaderCheck ReadHeader(const std::uint8_t* patch, std::size_t size, Header& out) {
  if (size < kFixedHeaderSize || std::memcmp(patch, kMagic, sizeof kMagic) != 0) return HeaderCheck::NotAPatch;
  out.version = patch[3];
  if (out.version != kVersion) return HeaderCheck::UnknownVersion;
  out.baseSize = Read32(patch + 4);
  out.baseCrc = Read32(patch + 8);
  out.resultCrc = Read32(patch + 12);
  const std::uint8_t* at = patch + kFixedHeaderSize;
  const std::uint8_t* const end = patch + size;
  if (!ReadVarint(at, end, out.resultSize) || !ReadVarint(at, end, out.stepCount)) return HeaderCheck::NotAPatch;
  std::uint32_t descriptors[kStreamCount];
  for (std::uint32_t& d : descriptors)
    if (!ReadVarint(at, end, d)) return HeaderCheck::NotAPatch;
  std::uint64_t offset = static_cast<std::uint64_t>(at - patch);
  for (int i = 0; i < kStreamCount; ++i) {
    const std::uint32_t coding = descriptors[i] & 3;
    if (coding == kRangeCodedNumbers && !HoldsNumbers(i) && i != kInsertBytes) return HeaderCheck::NotAPatch;
    out.streams[i] = {offset, descriptors[i] >> 2, static_cast<Coding>(coding)};
    offset += descriptors[i] >> 2;
  }
  if (offset != size) return HeaderCheck::NotAPatch;
  // The add model codes every add byte; the runs are then not used.
  if (out.streams[kAddLiterals].coding == kRangeCoded &&
      (out.streams[kZeroRuns].length != 0 || out.streams[kLiteralRuns].length != 0))
    return HeaderCheck::NotAPatch;
  // Every step but one writes a byte.
  if (out.stepCount > std::uint64_t{out.resultSize} + 1) return HeaderCheck::NotAPatch;
  return HeaderCheck::Sound;
}

std::vector<std::uint8_t> WriteHeader(const Header& header) {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  out.push_back(header.version);
  Put32(out, header.baseSize);
  Put32(out, header.baseCrc);
  Put32(out, header.resultCrc);
  PutVarint(out, header.resultSize);
  PutVarint(out, header.stepCount);
  for (const StreamRange& s : header.streams)
    PutVarint(out, static_cast<std::uint32_t>(s.length << 2 | s.coding));
  return out;
}

}  // namespace patch_format

bool MemoryPatchSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  const std::uint8_t* bytes = View(offset, size);
  if (bytes == nullptr) return false;
  if (size != 0) std::memcpy(buffer, bytes, size);
  return true;
}

const std::uint8_t* MemoryPatchSource::View(std::uint64_t offset, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return nullptr;
  return bytes_.data() + offset;
}

namespace {

using patch_format::StreamRange;

// One stream of the patch, handed out a block at a time: stored bytes
// straight from the patch, deflated ones inflated into a block of its own.
class StreamReader {
 public:
  StreamReader() = default;
  ~StreamReader() {
    if (inflating_) inflateEnd(&stream_);
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  bool Start(const std::uint8_t* patch, const StreamRange& range) {
    if (range.coding == patch_format::kStored) {
      next_ = patch + range.offset;
      end_ = next_ + range.length;
      ended_ = true;
      return true;
    }
    if (range.coding == patch_format::kRangeCoded || range.coding == patch_format::kRangeCodedNumbers) {
      const std::uint8_t* at = patch + range.offset;
      const std::uint8_t* const end = at + range.length;
      std::uint32_t count = 0;
      if (!patch_format::ReadVarint(at, end, count)) return false;
      decoder_.Start(at, end);
      rangeLeft_ = count;
      // A block no larger than the stream decodes to (a number to at most
      // five bytes).
      if (range.coding == patch_format::kRangeCoded) {
        model_ = std::make_unique<range_coder::ByteModel>();
        blockSize_ = std::min<std::size_t>(kBlockSize, std::max<std::uint32_t>(count, 1));
      } else {
        numbers_ = std::make_unique<range_coder::NumberModel>();
        blockSize_ = static_cast<std::size_t>(
            std::min<std::uint64_t>(kBlockSize, std::uint64_t{std::max<std::uint32_t>(count, 1)} * 5));
      }
      block_ = std::make_unique_for_overwrite<std::uint8_t[]>(blockSize_);
      return true;
    }
    stream_.next_in = const_cast<Bytef*>(patch + range.offset);
    stream_.avail_in = static_cast<uInt>(range.length);
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return false;
    inflating_ = true;
    block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
    return true;
  }

  // Up to `most` of the next bytes, at least one; null at the end of the
  // stream or when it is broken (Broken() tells).
  const std::uint8_t* Take(std::size_t most, std::size_t& got) {
    if (next_ == end_ && !Refill()) return nullptr;
    got = std::min<std::size_t>(most, static_cast<std::size_t>(end_ - next_));
    const std::uint8_t* at = next_;
    next_ += got;
    return at;
  }

  bool Copy(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      std::size_t got = 0;
      const std::uint8_t* bytes = Take(size, got);
      if (bytes == nullptr) return false;
      std::memcpy(out, bytes, got);
      out += got;
      size -= got;
    }
    return true;
  }

  bool Varint(std::uint32_t& value) {
    // The common case: the whole varint lies in the block.
    if (end_ - next_ >= 5) return patch_format::ReadVarint(next_, end_, value);
    std::uint8_t bytes[5];
    std::size_t n = 0;
    for (; n < sizeof bytes; ++n) {
      std::size_t got = 0;
      const std::uint8_t* b = Take(1, got);
      if (b == nullptr) return false;
      bytes[n] = *b;
      if (!(*b & 0x80)) break;
    }
    const std::uint8_t* at = bytes;
    return patch_format::ReadVarint(at, bytes + std::min<std::size_t>(n + 1, sizeof bytes), value);
  }

  // True when every byte was taken and the deflate stream ended exactly at
  // the end of its bytes.
  bool Finished() {
    if (next_ != end_) return false;
    if (model_ || numbers_) return rangeLeft_ == 0 && decoder_.Exhausted();
    if (!inflating_) return true;
    return !Refill() && ended_ && !broken_ && stream_.avail_in == 0;
  }

  bool Broken() const { return broken_; }

 private:
  static constexpr std::size_t kBlockSize = 64 << 10;

  bool Refill() {
    if (model_) return Decode();
    if (numbers_) return DecodeNumbers();
    if (ended_ || broken_) return false;
    stream_.next_out = block_.get();
    stream_.avail_out = kBlockSize;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      ended_ = true;
    } else if (status != Z_OK) {
      broken_ = true;  // damaged, or cut short (Z_BUF_ERROR with no input left)
      return false;
    }
    next_ = block_.get();
    end_ = stream_.next_out;
    return next_ != end_ || (!ended_ && Refill());
  }

  // The next block of a range-coded stream; a coder that reads past its
  // bytes has been given a damaged stream.
  bool Decode() {
    if (rangeLeft_ == 0 || decoder_.Overrun()) return false;
    const std::size_t count = std::min<std::size_t>(blockSize_, rangeLeft_);
    std::uint8_t* out = block_.get();
    for (std::size_t i = 0; i < count; ++i) previous_ = out[i] = decoder_.Byte(*model_, previous_);
    if (decoder_.Overrun()) {
      broken_ = true;
      return false;
    }
    rangeLeft_ -= static_cast<std::uint32_t>(count);
    next_ = out;
    end_ = out + count;
    return true;
  }

  // The next numbers of a range-coded column, as the varints they stand for.
  bool DecodeNumbers() {
    if (rangeLeft_ == 0 || decoder_.Overrun()) return false;
    std::uint8_t* out = block_.get();
    std::size_t used = 0;
    while (rangeLeft_ > 0 && used + 5 <= blockSize_) {
      std::uint32_t value = 0;
      if (!decoder_.Number(*numbers_, value) || decoder_.Overrun()) {
        broken_ = true;
        return false;
      }
      do {
        out[used++] = static_cast<std::uint8_t>(value >= 0x80 ? (value | 0x80) : value);
        value >>= 7;
      } while (value != 0);
      --rangeLeft_;
    }
    next_ = out;
    end_ = out + used;
    return true;
  }

  z_stream stream_{};
  range_coder::Decoder decoder_;
  std::unique_ptr<range_coder::NumberModel> numbers_;
  std::unique_ptr<range_coder::ByteModel> model_;
  std::uint32_t rangeLeft_ = 0;
  std::uint8_t previous_ = 0;
  bool inflating_ = false;
  bool ended_ = false;
  bool broken_ = false;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t blockSize_ = kBlockSize;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// A stream coded by one of the models: the count of bytes it gives, a
// varint, then the coder's bytes, read from its start as the steps go.
template <typename Model>
class ModelledStream {
 public:
  bool Start(const std::uint8_t* patch, const StreamRange& range) {
    const std::uint8_t* at = patch + range.offset;
    const std::uint8_t* const end = at + range.length;
    if (!patch_format::ReadVarint(at, end, left_)) return false;
    decoder_.Start(at, end);
    model_ = std::make_unique<Model>();
    return true;
  }

  bool Finished() const { return left_ == 0 && decoder_.Exhausted(); }

 protected:
  range_coder::Decoder decoder_;
  std::unique_ptr<Model> model_;
  std::uint32_t left_ = 0;
};

// The add bytes coded by the add model: runs of zeros skipped, each other
// byte decoded as it is added to its base byte.
class AddModelReader : public ModelledStream<range_coder::AddModel> {
 public:
  // Adds the next `size` add bytes to the base bytes in `out`.
  bool Add(std::uint8_t* out, std::size_t size) {
    return model_->Code(decoder_, out, nullptr, size, left_) && !decoder_.Overrun();
  }
};

// The insert bytes coded by the insert model: literals and repeats of the
// result written so far, read a piece at a time.
class InsertModelReader : public ModelledStream<range_coder::InsertModel> {
 public:
  // Whether the next piece repeats earlier bytes; then its distance back
  // and length, else the literal after `previous`. False when the stream is
  // damaged or holds fewer bytes.
  bool Next(bool first, std::uint8_t previous, std::uint32_t& distance, std::uint32_t& length, std::uint8_t& literal) {
    if (left_ == 0) return false;
    if (model_->Kind(decoder_, first, 0) != 0) {
      distance = model_->Distance(decoder_, 0);
      length = model_->Length(decoder_, 0);
    } else {
      distance = 0;
      length = 1;
      literal = model_->Literal(decoder_, previous, 0);
    }
    if (length > left_ || decoder_.Overrun()) return false;
    left_ -= length;
    return true;
  }
};

// The state of one application, with its buffers off the stack.
class Applier {
 public:
  // The result piece no larger than the result: a small file's patch then
  // costs no megabyte of memory to map and touch.
  Applier(PatchSource& base, PatchSink& sink, const patch_format::Header& header)
      : base_(base),
        sink_(sink),
        header_(header),
        pieceSize_(std::min<std::size_t>(kResultPieceSize, std::max<std::uint32_t>(header.resultSize, 1))),
        out_(std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize_)) {}

  PatchResult Run(const std::uint8_t* patch, std::optional<std::uint32_t> summedBaseCrc) {
    modelledAdd_ = header_.streams[patch_format::kAddLiterals].coding == patch_format::kRangeCoded;
    modelledInserts_ = header_.streams[patch_format::kInsertBytes].coding == patch_format::kRangeCodedRepeats;
    for (int i = 0; i < patch_format::kStreamCount; ++i)
      if (!StartStream(i, patch)) return PatchResult::Damaged;
    // A result that fits one piece is all in it until the end: repeats
    // reach it there.
    if (modelledInserts_ && header_.resultSize > pieceSize_)
      before_ = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize_);
    if (const PatchResult r = CheckBase(summedBaseCrc); r != PatchResult::Applied) return r;
    for (std::uint32_t step = 0; step < header_.stepCount; ++step) {
      std::uint32_t addCount = 0, insertCount = 0, move = 0;
      if (!streams_[patch_format::kAddCounts].Varint(addCount) ||
          !streams_[patch_format::kInsertCounts].Varint(insertCount) || !streams_[patch_format::kMoves].Varint(move))
        return PatchResult::Damaged;
      if (const PatchResult r = AddRun(addCount); r != PatchResult::Applied) return r;
      if (const PatchResult r = InsertRun(insertCount); r != PatchResult::Applied) return r;
      if (!Move(patch_format::Unzigzag(move))) return PatchResult::Damaged;
    }
    if (zerosLeft_ != 0 || literalsLeft_ != 0) return PatchResult::Damaged;
    for (int i = 0; i < patch_format::kStreamCount; ++i)
      if (!StreamFinished(i)) return PatchResult::Damaged;
    if (written_ != header_.resultSize) return PatchResult::ResultDiffers;
    if (const PatchResult r = Flush(); r != PatchResult::Applied) return r;
    if (crc_ != header_.resultCrc) return PatchResult::ResultDiffers;
    return PatchResult::Applied;
  }

 private:
  // Streams a model decodes as the steps go are read by their model's reader.
  bool StartStream(int i, const std::uint8_t* patch) {
    if (modelledAdd_ && i == patch_format::kAddLiterals) return addModel_.Start(patch, header_.streams[i]);
    if (modelledInserts_ && i == patch_format::kInsertBytes) return inserts_.Start(patch, header_.streams[i]);
    return streams_[i].Start(patch, header_.streams[i]);
  }

  bool StreamFinished(int i) {
    if (modelledAdd_ && i == patch_format::kAddLiterals) return addModel_.Finished();
    if (modelledInserts_ && i == patch_format::kInsertBytes) return inserts_.Finished();
    return streams_[i].Finished();
  }

  // The whole base, read once before anything is written, unless the caller
  // summed it already.
  PatchResult CheckBase(std::optional<std::uint32_t> summed) {
    if (summed) return *summed == header_.baseCrc ? PatchResult::Applied : PatchResult::BaseCrcDiffers;
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0; at < header_.baseSize;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kResultPieceSize, header_.baseSize - at));
      const std::uint8_t* bytes = BaseBytes(at, piece);
      if (bytes == nullptr) return PatchResult::ReadFailed;
      crc = Crc32c(bytes, piece, crc);
      at += piece;
    }
    return crc == header_.baseCrc ? PatchResult::Applied : PatchResult::BaseCrcDiffers;
  }

  const std::uint8_t* BaseBytes(std::uint64_t at, std::size_t size) {
    if (const std::uint8_t* view = base_.View(at, size)) return view;
    // No read is longer than the base or a piece.
    if (!copy_)
      copy_ = std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(std::min<std::uint64_t>(kResultPieceSize, header_.baseSize)));
    return base_.ReadAt(at, copy_.get(), size) ? copy_.get() : nullptr;
  }

  bool Move(std::int64_t move) {
    if (move < 0 ? static_cast<std::uint64_t>(-move) > basePosition_
                 : static_cast<std::uint64_t>(move) > header_.baseSize - basePosition_)
      return false;
    basePosition_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(basePosition_) + move);
    return true;
  }

  // Room in the result piece for at least one byte, flushing a full one.
  PatchResult Room(std::size_t& room) {
    if (used_ == pieceSize_)
      if (const PatchResult r = Flush(); r != PatchResult::Applied) return r;
    room = pieceSize_ - used_;
    return PatchResult::Applied;
  }

  PatchResult Flush() {
    if (used_ == 0) return PatchResult::Applied;
    crc_ = Crc32c(out_.get(), used_, crc_);
    const bool wrote = sink_.Write(out_.get(), used_);
    if (before_) std::swap(out_, before_);
    used_ = 0;
    return wrote ? PatchResult::Applied : PatchResult::WriteFailed;
  }

  PatchResult AddRun(std::uint32_t count) {
    if (count > header_.resultSize - written_ || count > header_.baseSize - basePosition_) return PatchResult::Damaged;
    while (count > 0) {
      std::size_t room = 0;
      if (const PatchResult r = Room(room); r != PatchResult::Applied) return r;
      const std::size_t piece = std::min<std::size_t>(room, count);
      const std::uint8_t* bytes = BaseBytes(basePosition_, piece);
      if (bytes == nullptr) return PatchResult::ReadFailed;
      std::uint8_t* out = out_.get() + used_;
      std::memcpy(out, bytes, piece);
      if (!AddBytes(out, piece)) return PatchResult::Damaged;
      used_ += piece;
      written_ += piece;
      basePosition_ += piece;
      count -= static_cast<std::uint32_t>(piece);
    }
    return PatchResult::Applied;
  }

  // Adds the next `size` add bytes: zero runs are skipped, literals added.
  bool AddBytes(std::uint8_t* out, std::size_t size) {
    if (modelledAdd_) return addModel_.Add(out, size);
    while (size > 0) {
      if (zerosLeft_ == 0 && literalsLeft_ == 0) {
        if (!streams_[patch_format::kZeroRuns].Varint(zerosLeft_) ||
            !streams_[patch_format::kLiteralRuns].Varint(literalsLeft_) || (zerosLeft_ == 0 && literalsLeft_ == 0))
          return false;
      }
      if (zerosLeft_ > 0) {
        const std::size_t skip = std::min<std::size_t>(zerosLeft_, size);
        out += skip;
        size -= skip;
        zerosLeft_ -= static_cast<std::uint32_t>(skip);
        continue;
      }
      std::size_t got = 0;
      const std::uint8_t* literals =
          streams_[patch_format::kAddLiterals].Take(std::min<std::size_t>(literalsLeft_, size), got);
      if (literals == nullptr) return false;
      for (std::size_t i = 0; i < got; ++i) out[i] = static_cast<std::uint8_t>(out[i] + literals[i]);
      out += got;
      size -= got;
      literalsLeft_ -= static_cast<std::uint32_t>(got);
    }
    return true;
  }

  // The result byte `distance` back from the next one (1 to the history's
  // size, and no more than written).
  std::uint8_t Back(std::uint32_t distance) const {
    static_assert(range_coder::kHistory <= kResultPieceSize, "repeats reach no further back than one piece");
    if (distance <= used_) return out_[used_ - distance];
    return before_[pieceSize_ - (distance - used_)];
  }

  PatchResult ModelledInsertRun(std::uint32_t count) {
    for (bool first = true; count > 0; first = false) {
      std::uint32_t distance = 0, length = 0;
      std::uint8_t literal = 0;
      if (!inserts_.Next(first, written_ != 0 ? Back(1) : 0, distance, length, literal) || length > count ||
          distance > range_coder::kHistory || distance > written_ || (!before_ && distance > used_) ||
          (distance == 0 && length != 1))
        return PatchResult::Damaged;
      count -= length;
      for (; length > 0; --length) {
        std::size_t room = 0;
        if (const PatchResult r = Room(room); r != PatchResult::Applied) return r;
        out_[used_] = distance != 0 ? Back(distance) : literal;
        ++used_;
        ++written_;
      }
    }
    return PatchResult::Applied;
  }

  PatchResult InsertRun(std::uint32_t count) {
    if (count > header_.resultSize - written_) return PatchResult::Damaged;
    if (modelledInserts_) return ModelledInsertRun(count);
    while (count > 0) {
      std::size_t room = 0;
      if (const PatchResult r = Room(room); r != PatchResult::Applied) return r;
      const std::size_t piece = std::min<std::size_t>(room, count);
      if (!streams_[patch_format::kInsertBytes].Copy(out_.get() + used_, piece)) return PatchResult::Damaged;
      used_ += piece;
      written_ += piece;
      count -= static_cast<std::uint32_t>(piece);
    }
    return PatchResult::Applied;
  }

  PatchSource& base_;
  PatchSink& sink_;
  const patch_format::Header header_;
  StreamReader streams_[patch_format::kStreamCount];
  AddModelReader addModel_;
  bool modelledAdd_ = false;
  InsertModelReader inserts_;
  bool modelledInserts_ = false;
  std::uint64_t basePosition_ = 0;
  std::uint64_t written_ = 0;  // into the piece, counted against the result size
  std::uint32_t crc_ = 0;
  std::uint32_t zerosLeft_ = 0;
  std::uint32_t literalsLeft_ = 0;
  const std::size_t pieceSize_;
  std::unique_ptr<std::uint8_t[]> out_;
  // The piece written before this one, whole, where repeats reach back: the
  // two pieces take turns, so no byte is copied to keep it.
  std::unique_ptr<std::uint8_t[]> before_;
  std::size_t used_ = 0;
  std::unique_ptr<std::uint8_t[]> copy_;  // for a base that hands out no views
};

}  // namespace

PatchResult ApplyPatch(PatchSource& patch, PatchSource& base, PatchSink& sink,
                       std::optional<std::uint32_t> summedBaseCrc) {
  const std::uint64_t size = patch.Size();
  if (size > SIZE_MAX) return PatchResult::NotAPatch;
  const std::uint8_t* bytes = patch.View(0, static_cast<std::size_t>(size));
  if (bytes == nullptr) return PatchResult::ReadFailed;
  patch_format::Header header;
  switch (patch_format::ReadHeader(bytes, static_cast<std::size_t>(size), header)) {
    case patch_format::HeaderCheck::NotAPatch: return PatchResult::NotAPatch;
    case patch_format::HeaderCheck::UnknownVersion: return PatchResult::UnknownVersion;
    case patch_format::HeaderCheck::Sound: break;
  }
  if (base.Size() != header.baseSize) return PatchResult::BaseSizeDiffers;
  const auto applier = std::make_unique<Applier>(base, sink, header);
  return applier->Run(bytes, summedBaseCrc);
}

const char* PatchResultText(PatchResult result) {
  switch (result) {
    case PatchResult::Applied: return "applied";
    case PatchResult::NotAPatch: return "not a patch";
    case PatchResult::UnknownVersion: return "a patch of a version this program does not know";
    case PatchResult::BaseSizeDiffers: return "the old file's size differs from the patch's base";
    case PatchResult::BaseCrcDiffers: return "the old file's CRC32C differs from the patch's base (a changed old file)";
    case PatchResult::Damaged: return "the patch is damaged";
    case PatchResult::ResultDiffers: return "the result differs from the recorded one";
    case PatchResult::ReadFailed: return "a file could not be read";
    case PatchResult::WriteFailed: return "the result could not be written";
  }
  return "unknown";
}
