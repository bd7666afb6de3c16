#pragma once
// A small delta image's whole container as one range-coded stream: the
// tables and every patch (each with its streams stored, PatchFormat.h) coded
// with statistics they share. In a delta of a few small patches the fixed
// costs weigh most: each patch's header, the sizes and checksums the tables
// and the patches both carry, statistics learnt anew for every stream. Here
// the numbers of all patches share their models, an inserted text may repeat
// one another patch inserted (the same change made in several files), and
// what follows from the rest is left out: the entries' sizes, the patch
// headers, the header's, entries' and delta record's CRC32C.
//
// The block of the `.payload` section:
//   +0   8  tag, kCodedTag
//   +8   4  N, the stream's length
//   +12  4  CRC32C of the stream followed by the container expanded
//           (tables and data, as a plain image would carry them): the
//           stream's last bytes leave the decoder slack, a flipped bit there
//           would expand to the same container
//   +16  N  the stream
// Expanding gives that plain container byte for byte, in memory.
//
// The stream, one coder (RangeCoder.h), numbers by RunLengths (MixedModels.h,
// one model for each kind of number), CRC32C values and coded bytes as bits
// of probability one half:
//   count; the capacity beyond the data's size
//   for each entry its name: the bytes it shares with the name before, then
//     the rest and a NUL, each down one tree of byte probabilities
//   delta format (1 or 2); the base version as four numbers
//   for each entry: kind (1 or 2: every entry is a patch), base size, base
//     CRC32C, the result size less the base size (zigzag), result CRC32C
//   delta format 2: the length of the base names area up to its last byte
//     that is not zero, and those bytes (by the names' tree)
//   for each patch: its step count; for each step, when a step is
//     predicted, a bit saying it is that one, else its add count, insert
//     count and zigzag move (over the steps of all patches so far: after a
//     step that was predicted, the one after it is; after a step given by
//     its numbers, the one after that step's last earlier occurrence, else
//     the one after the step that was predicted for it); the count of
//     zero and literal run pairs, and the pairs; the add literals (as many
//     as the literal runs give) down a tree for each literal before; a bit
//     saying whether the insert bytes are coded by the patch itself: then
//     their stream's length and bytes, else the insert bytes (as many as the
//     insert counts give) by the insert model (InsertModel.h) over the
//     insert bytes of the earlier patches and this one.
// The expansion holds at most kMaxData of data; a stream that claims more,
// more than 300 entries, or a repeat reaching outside the insert bytes is
// refused before anything is allocated for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "patch/InsertModel.h"
#include "patch/MixedModels.h"
#include "patch/PatchFormat.h"
#include "patch/RangeCoder.h"
#include "payload/PayloadContainer.h"

namespace container_coding {

constexpr std::uint8_t kCodedTag[8] = {'Q', 'T', 'A', 'B', 'L', 'E', 'Z', 3};
constexpr std::size_t kHeadSize = 16;
// The most data a coded container expands to. The Updater holds it in
// memory and decodes it all before it starts; beyond a few small patches
// their own coding weighs more than the fixed costs, and a delta applied
// from its patches as they come starts sooner.
constexpr std::size_t kMaxData = 64 << 10;

// A patch with every stream stored, its header aside.
struct StoredPatch {
  std::vector<std::uint32_t> addCounts, insertCounts, moves;  // moves zigzag coded
  std::vector<std::uint32_t> zeroRuns, literalRuns;
  std::vector<std::uint8_t> literals;
  // The insert bytes; or, when `insertsCoded`, their stream as the insert
  // model coded it for this patch alone, with the result's bytes before
  // them (which the expansion does not have, so it keeps the stream as it is).
  std::vector<std::uint8_t> inserts;
  bool insertsCoded = false;
};

struct CodedEntry {
  std::string name;
  std::uint32_t kind = 0;
  std::uint32_t baseSize = 0, baseCrc = 0, resultSize = 0, resultCrc = 0;
  StoredPatch patch;
};

// What the stream carries.
struct CodedFields {
  std::uint32_t capacityBeyond = 0;
  std::uint32_t deltaFormat = 0;
  std::uint32_t versionHigh = 0, versionLow = 0;
  std::vector<CodedEntry> entries;
  std::vector<std::uint8_t> baseNames;  // the base names area up to its last byte that is not zero
};

// The plain container of `fields`: tables (kDataOffset bytes) and data, with
// the sizes and checksums the stream leaves out computed.
std::vector<std::uint8_t> WriteContainer(const CodedFields& fields);

// The patch `entry` carries, with its stored streams, as the container holds it.
std::vector<std::uint8_t> StoredPatchBytes(const CodedEntry& entry);

// Expands a coded block of `size` bytes into its plain container. False for
// a block that is not coded, is cut short, whose stream does not decode from
// exactly N bytes or gives more than kMaxData of data, and for a container
// that differs from the block's CRC32C (`checksumDiffers` then true).
bool ExpandContainer(const std::uint8_t* block, std::size_t size, std::vector<std::uint8_t>& container,
                     bool& checksumDiffers);

// Opens the `.payload` block as PayloadContainer::Open does, a coded block
// expanded first (Open then checks the plain container). The reason for a
// coded block that does not expand is the packed tables' ("der Kopf ist
// nicht zu entpacken", "... stimmt nicht mit seiner Prüfsumme überein").
bool OpenPayloadBlock(const std::uint8_t* block, std::size_t size, PayloadContainer& out, std::string& reason);

// How the packer picks the insert bytes' pieces; the Updater's expansion
// picks none and reads them.
struct NoPieces {
  bool Repeat(std::size_t, std::size_t, std::uint32_t&, std::uint32_t&) { return false; }
};

// Codes `fields` through the encoder or reads them through the decoder
// `coder` (the same walk for both, as the models do): `pieces` chooses the
// insert bytes' repeats when encoding. False when the decoded values break
// the layout's limits.
template <class Coder, class Pieces>
class Walk {
 public:
  // `maxData`: the most data the fields may expand to.
  Walk(Coder& coder, bool encoding, Pieces& pieces, std::size_t maxData = kMaxData)
      : coder_(coder), encoding_(encoding), pieces_(pieces), maxData_(maxData) {}

  bool Run(CodedFields& f) {
    std::uint32_t count = static_cast<std::uint32_t>(f.entries.size());
    if (!Number(counts_, count, PayloadContainer::kMaxEntries)) return false;
    f.entries.resize(count);
    if (!Number(counts_, f.capacityBeyond, 0xFFFFFFFFu - kMaxData)) return false;
    const std::string* previous = nullptr;
    for (CodedEntry& e : f.entries) {
      if (!Name(e.name, previous)) return false;
      previous = &e.name;
    }
    std::uint32_t version[4] = {f.versionHigh >> 16, f.versionHigh & 0xFFFF, f.versionLow >> 16,
                                f.versionLow & 0xFFFF};
    if (!Number(kinds_, f.deltaFormat, PayloadContainer::kDeltaFormatBaseNames) || f.deltaFormat == 0) return false;
    for (std::uint32_t& part : version)
      if (!Number(versions_, part, 0xFFFF)) return false;
    f.versionHigh = version[0] << 16 | version[1];
    f.versionLow = version[2] << 16 | version[3];
    for (CodedEntry& e : f.entries)
      if (!Slot(e)) return false;
    if (f.deltaFormat == PayloadContainer::kDeltaFormatBaseNames) {
      std::uint32_t length = static_cast<std::uint32_t>(f.baseNames.size());
      if (!Number(lengths_, length, PayloadContainer::kDeltaNamesSize)) return false;
      f.baseNames.resize(length);
      for (std::uint8_t& b : f.baseNames) b = Byte(nameBytes_, 0, b);
    }
    for (CodedEntry& e : f.entries)
      if (!Patch(e.patch)) return false;
    return true;
  }

 private:
  static constexpr std::uint32_t kUnlimited = 0xFFFFFFFEu;

  // A number up to `most`; RunLengths gives kBroken for a length no 32-bit
  // number has, and the encoder refuses that value itself.
  bool Number(range_coder::RunLengths& model, std::uint32_t& value, std::uint32_t most = kUnlimited) {
    if (encoding_ && value > most) return false;
    value = model.Code(coder_, value);
    return value <= most;
  }

  // `bits` bits of probability one half: a checksum, coded bytes.
  std::uint32_t Raw(std::uint32_t value, int bits) {
    std::uint32_t out = 0;
    for (int i = bits - 1; i >= 0; --i)
      out = out << 1 | static_cast<std::uint32_t>(coder_.Mixed(1u << 15, (value >> i) & 1));
    return out;
  }

  std::uint8_t Byte(range_coder::ProbabilityRows& rows, std::uint8_t before, std::uint8_t value) {
    std::uint16_t* const tree = rows.Row(before);
    std::uint32_t node = 1;
    for (int i = 7; i >= 0; --i)
      node = node * 2 + static_cast<std::uint32_t>(range_coder::AdaptiveBit(coder_, tree[node], (value >> i) & 1));
    return static_cast<std::uint8_t>(node);
  }

  // Data the expansion will give: each number and byte adds at least one.
  bool Spend(std::uint64_t bytes) {
    if (bytes > maxData_ - spent_) return false;
    spent_ += static_cast<std::size_t>(bytes);
    return true;
  }

  bool Name(std::string& name, const std::string* previous) {
    const std::uint32_t before = previous != nullptr ? static_cast<std::uint32_t>(previous->size()) : 0;
    std::uint32_t shared = 0;
    if (encoding_ && previous != nullptr)
      while (shared < before && shared < name.size() && name[shared] == (*previous)[shared]) ++shared;
    if (!Number(prefixes_, shared, before)) return false;
    if (!encoding_) name.assign(previous != nullptr ? previous->substr(0, shared) : std::string());
    for (std::size_t at = shared;; ++at) {
      if (at > PayloadContainer::kMaxNameLength) return false;
      const std::uint8_t b = Byte(nameBytes_, 0, at < name.size() ? static_cast<std::uint8_t>(name[at]) : 0);
      if (b == 0) return true;
      if (!encoding_) name.push_back(static_cast<char>(b));
    }
  }

  bool Slot(CodedEntry& e) {
    std::uint32_t difference = patch_format::Zigzag(std::int64_t{e.resultSize} - e.baseSize);
    if (!Number(kinds_, e.kind, PayloadContainer::kDeltaKindOtherBase) || e.kind == 0 ||
        !Number(sizes_, e.baseSize) || !Number(sizes_, difference))
      return false;
    e.baseCrc = Raw(e.baseCrc, 32);
    e.resultCrc = Raw(e.resultCrc, 32);
    const std::int64_t result = std::int64_t{e.baseSize} + patch_format::Unzigzag(difference);
    if (result < 0 || result > 0xFFFFFFFFll) return false;
    e.resultSize = static_cast<std::uint32_t>(result);
    return true;
  }

  using Step = std::array<std::uint32_t, 3>;  // add count, insert count, zigzag move

  // A step: the one predicted, or its numbers. The prediction follows the
  // steps of the patches before: after a step that was predicted, the step
  // after it; after another, the step after its last occurrence, else the
  // step after the one that was predicted. The same change made in several
  // files then costs a bit a step.
  bool NextStep(Step& step) {
    bool hit = false;
    if (predicted_ < steps_.size()) {
      const int same = encoding_ && steps_[predicted_] == step ? 1 : 0;
      hit = range_coder::AdaptiveBit(coder_, samePredicted_[lastHit_ ? 1 : 0], same) != 0;
    }
    if (hit) {
      step = steps_[predicted_];
    } else if (!Number(adds_, step[0]) || !Number(insertCounts_, step[1]) || !Number(moves_, step[2])) {
      return false;
    }
    std::size_t next = kNone;
    if (hit) {
      next = predicted_ + 1;
    } else if (const auto seen = lastSeen_.find(step); seen != lastSeen_.end()) {
      next = seen->second + 1;
    } else if (predicted_ < steps_.size()) {
      next = predicted_ + 1;
    }
    lastHit_ = hit;
    lastSeen_[step] = steps_.size();
    steps_.push_back(step);
    predicted_ = next;
    return true;
  }

  static std::uint64_t Sum(const std::vector<std::uint32_t>& values) {
    std::uint64_t sum = 0;
    for (const std::uint32_t v : values) sum += v;
    return sum;
  }

  bool Patch(StoredPatch& p) {
    std::uint32_t steps = static_cast<std::uint32_t>(p.moves.size());
    if (encoding_ && (p.addCounts.size() != steps || p.insertCounts.size() != steps)) return false;
    if (!Number(counts_, steps) || !Spend(std::uint64_t{steps} * 3)) return false;
    p.addCounts.resize(steps), p.insertCounts.resize(steps), p.moves.resize(steps);
    for (std::uint32_t i = 0; i < steps; ++i) {
      Step step = {p.addCounts[i], p.insertCounts[i], p.moves[i]};
      if (!NextStep(step)) return false;
      p.addCounts[i] = step[0], p.insertCounts[i] = step[1], p.moves[i] = step[2];
    }
    std::uint32_t pairs = static_cast<std::uint32_t>(p.zeroRuns.size());
    if (encoding_ && p.literalRuns.size() != pairs) return false;
    if (!Number(counts_, pairs) || !Spend(std::uint64_t{pairs} * 2)) return false;
    p.zeroRuns.resize(pairs), p.literalRuns.resize(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i)
      if (!Number(zeroRuns_, p.zeroRuns[i]) || !Number(literalRuns_, p.literalRuns[i])) return false;
    const std::uint64_t literals = Sum(p.literalRuns);
    if ((encoding_ && literals != p.literals.size()) || !Spend(literals)) return false;
    p.literals.resize(static_cast<std::size_t>(literals));
    std::uint8_t before = 0;
    for (std::uint8_t& b : p.literals) before = b = Byte(literalBytes_, before, b);
    p.insertsCoded = range_coder::AdaptiveBit(coder_, insertsCoded_, p.insertsCoded ? 1 : 0) != 0;
    if (p.insertsCoded) {
      std::uint32_t length = static_cast<std::uint32_t>(p.inserts.size());
      if (!Number(lengths_, length) || !Spend(length)) return false;
      p.inserts.resize(length);
      for (std::uint8_t& b : p.inserts) b = static_cast<std::uint8_t>(Raw(b, 8));
      return true;
    }
    const std::uint64_t inserts = Sum(p.insertCounts);
    if ((encoding_ && inserts != p.inserts.size()) || !Spend(inserts)) return false;
    p.inserts.resize(static_cast<std::size_t>(inserts));
    return Inserts(p.inserts);
  }

  // The insert bytes, joined to those of the patches before: a repeat may
  // reach back into them.
  bool Inserts(std::vector<std::uint8_t>& inserts) {
    const std::size_t start = history_.size(), end = start + inserts.size();
    history_.insert(history_.end(), inserts.begin(), inserts.end());
    for (std::size_t at = start; at < end;) {
      std::uint32_t distance = 0, length = 0;
      int repeat = encoding_ && pieces_.Repeat(at, end, distance, length) ? 1 : 0;
      repeat = inserts_.Kind(coder_, at == start, repeat);
      if (repeat == 0) {
        history_[at] = inserts_.Literal(coder_, at != 0 ? history_[at - 1] : 0, history_[at]);
        ++at;
        continue;
      }
      distance = inserts_.Distance(coder_, distance);
      length = inserts_.Length(coder_, length);
      if (distance == 0 || distance > at || length > end - at) return false;
      for (std::uint32_t i = 0; i < length; ++i, ++at) history_[at] = history_[at - distance];
    }
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(start), history_.end(), inserts.begin());
    return true;
  }

  Coder& coder_;
  const bool encoding_;
  Pieces& pieces_;
  const std::size_t maxData_;
  std::size_t spent_ = 0;
  range_coder::RunLengths counts_, kinds_, versions_, lengths_, prefixes_, sizes_;
  range_coder::RunLengths adds_, insertCounts_, moves_, zeroRuns_, literalRuns_;
  range_coder::ProbabilityRows nameBytes_{1}, literalBytes_{256};
  range_coder::InsertModel inserts_;
  std::vector<std::uint8_t> history_;
  static constexpr std::size_t kNone = SIZE_MAX;
  std::vector<Step> steps_;
  std::map<Step, std::size_t> lastSeen_;
  std::size_t predicted_ = kNone;
  bool lastHit_ = false;
  std::uint16_t samePredicted_[2] = {1u << 15, 1u << 15};
  std::uint16_t insertsCoded_ = 1u << 15;
};

}  // namespace container_coding
