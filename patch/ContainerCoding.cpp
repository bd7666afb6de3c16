/*
 * Turns a range-coded `.payload` block back into the plain container. OpenPayloadBlock hands
 * uncoded blocks straight to PayloadContainer::Open. For a coded block, ExpandContainer decodes
 * the fields through a decoding Walk, and WriteContainer rebuilds the tables, appending each patch
 * as StoredPatchBytes lays it out and computing the sizes and CRC32C values the stream leaves out.
 * The result must match the block's checksum before OpenExpanded takes it.
 */
#include "patch/ContainerCoding.h"

#include <cstring>

#include "payload/Crc32c.h"

namespace container_coding {

namespace {

void Put32At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  // Little-endian: 0x11223344 becomes 44 33 22 11 at `at`, and `out` must already reach at + 4.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool Refuse(std::string& reason, const char* detail) {
  reason = std::string("Das Update-Paket ist beschädigt: ") + detail + "!";
  return false;
}

}  // namespace

std::vector<std::uint8_t> StoredPatchBytes(const CodedEntry& entry) {
  const StoredPatch& p = entry.patch;
  using patch_format::Varints;
  const std::vector<std::uint8_t> streams[patch_format::kStreamCount] = {
      Varints(p.addCounts), Varints(p.insertCounts), Varints(p.moves), Varints(p.zeroRuns),
      Varints(p.literalRuns), p.literals, p.inserts};
  patch_format::Header header;
  header.baseSize = entry.baseSize;
  header.baseCrc = entry.baseCrc;
  header.resultSize = entry.resultSize;
  header.resultCrc = entry.resultCrc;
  // Walk resizes all three step streams to one count, so the length of `moves` stands for all of
  // them.
  header.stepCount = static_cast<std::uint32_t>(p.moves.size());
  for (int i = 0; i < patch_format::kStreamCount; ++i)
    header.streams[i] = {0, streams[i].size(), patch_format::kStored};
  // Here `inserts` holds the patch's own coded stream unchanged, so it is marked as such rather
  // than stored.
  if (p.insertsCoded) header.streams[patch_format::kInsertBytes].coding = patch_format::kRangeCodedRepeats;
  std::vector<std::uint8_t> out = patch_format::WriteHeader(header);
  for (const std::vector<std::uint8_t>& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<std::uint8_t> WriteContainer(const CodedFields& f) {
  using C = PayloadContainer;
  // The tables are zeroed, so unused slots, name padding and checksum fields start at 0; patches
  // are appended after kDataOffset.
  std::vector<std::uint8_t> out(C::kDataOffset, 0);
  std::memcpy(out.data(), C::kMagic, sizeof C::kMagic);
  Put32At(out, C::kCountOffset, static_cast<std::uint32_t>(f.entries.size()));
  std::uint64_t total = 0;
  std::vector<std::uint32_t> checksums;
  std::size_t name = C::kDeltaNamesOffset;
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    const CodedEntry& e = f.entries[i];
    const std::vector<std::uint8_t> patch = StoredPatchBytes(e);
    Put32At(out, C::kSizeTableOffset + 4 * i, static_cast<std::uint32_t>(patch.size()));
    // No terminator is written; the zeroed slot after the name's bytes ends it.
    std::memcpy(out.data() + C::kNameTableOffset + i * C::kNameSlotSize, e.name.data(), e.name.size());
    checksums.push_back(Crc32c(patch.data(), patch.size()));
    const std::size_t slot = C::kDeltaSlotsOffset + C::kDeltaSlotSize * i;
    Put32At(out, slot, e.kind);
    Put32At(out, slot + 4, e.baseSize);
    Put32At(out, slot + 8, e.baseCrc);
    Put32At(out, slot + 12, e.resultSize);
    Put32At(out, slot + 16, e.resultCrc);
    total += patch.size();
    out.insert(out.end(), patch.begin(), patch.end());
  }
  // Walk bounds capacityBeyond by 0xFFFFFFFF - kMaxData and the data by kMaxData, so the sum fits
  // 32 bits.
  Put32At(out, C::kCapacityOffset, static_cast<std::uint32_t>(total + f.capacityBeyond));

  std::memcpy(out.data() + C::kReservedOffset, C::kChecksumTag, sizeof C::kChecksumTag);
  Put32At(out, C::kChecksumFormatOffset, C::kChecksumFormat);
  // Covers only the bytes before kReservedOffset, so every field before it must be written first.
  Put32At(out, C::kHeaderChecksumOffset, Crc32c(out.data(), C::kReservedOffset));
  for (std::size_t i = 0; i < checksums.size(); ++i) Put32At(out, C::kEntryChecksumOffset + 4 * i, checksums[i]);

  std::memcpy(out.data() + C::kDeltaOffset, C::kDeltaTag, sizeof C::kDeltaTag);
  Put32At(out, C::kDeltaOffset + 4, f.deltaFormat);
  Put32At(out, C::kDeltaOffset + 8, f.versionHigh);
  Put32At(out, C::kDeltaOffset + 12, f.versionLow);
  const bool names = f.deltaFormat == C::kDeltaFormatBaseNames;
  if (names) std::memcpy(out.data() + name, f.baseNames.data(), f.baseNames.size());
  // With base names, the record's CRC runs to the end of the tables and covers the names area;
  // otherwise it stops at the record's end.
  const std::size_t recordEnd = names ? C::kDataOffset : C::kDeltaOffset + C::kDeltaRecordSize;
  Put32At(out, C::kDeltaOffset + 16,
          Crc32c(out.data() + C::kDeltaOffset + 20, recordEnd - (C::kDeltaOffset + 20)));
  return out;
}

bool ExpandContainer(const std::uint8_t* block, std::size_t size, std::vector<std::uint8_t>& container,
                     bool& checksumDiffers) {
  checksumDiffers = false;
  if (block == nullptr || size < kHeadSize || std::memcmp(block, kCodedTag, sizeof kCodedTag) != 0) return false;
  const std::uint32_t length = patch_format::Read32(block + 8);
  if (length > size - kHeadSize) return false;
  range_coder::Decoder decoder;
  decoder.Start(block + kHeadSize, block + kHeadSize + length);
  NoPieces none;
  CodedFields fields;
  // The models' tables are large for a stack.
  const auto walk = std::make_unique<Walk<range_coder::Decoder, NoPieces>>(decoder, false, none);
  if (!walk->Run(fields) || !decoder.Exhausted()) return false;
  container = WriteContainer(fields);
  const std::uint32_t stream = Crc32c(block + kHeadSize, length);
  // The stream's CRC seeds the container's, so a flipped bit in the stream's slack bytes still
  // fails even though the expansion comes out the same.
  checksumDiffers = Crc32c(container.data(), container.size(), stream) != patch_format::Read32(block + 12);
  return !checksumDiffers;
}

bool OpenPayloadBlock(const std::uint8_t* block, std::size_t size, PayloadContainer& out, std::string& reason) {
  // A block without the coded tag, including a null or short one, goes to Open unchanged, and Open
  // gives its own reason.
  if (block == nullptr || size < sizeof kCodedTag || std::memcmp(block, kCodedTag, sizeof kCodedTag) != 0)
    return PayloadContainer::Open(block, size, out, reason);
  out = PayloadContainer();
  auto container = std::make_shared<std::vector<std::uint8_t>>();
  bool checksumDiffers = false;
  if (!ExpandContainer(block, size, *container, checksumDiffers))
    return Refuse(reason, checksumDiffers ? "der Kopf stimmt nicht mit seiner Prüfsumme überein"
                                          : "der Kopf ist nicht zu entpacken");
  return PayloadContainer::OpenExpanded(std::move(container), out, reason);
}

}  // namespace container_coding
