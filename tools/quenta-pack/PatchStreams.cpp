/*
 * Turns the steps a diff found (add counts, insert counts, moves, add bytes, insert bytes) into
 * patch bytes, trying several codings for each stream and keeping the smallest. EncodePatch splits
 * the steps into seven streams, codes each with Code or CodeNumbers, then may replace the insert
 * stream with repeat coding and the three add streams with the add model, before writing the
 * header and the streams in index order. EncodeStoredPatches builds the stored form of a delta
 * image instead, once with the insert bytes stored and once with them coded when that is smaller.
 * Both put the base's and the result's sizes and CRC32C checksums into what they write.
 */
#include "PatchStreams.h"

#include <zlib.h>

#include <memory>
#include <string>

#include "PackError.h"
#include "RecentMatches.h"
#include "patch/ContainerCoding.h"
#include "patch/InsertModel.h"
#include "patch/MixedModels.h"
#include "patch/PatchFormat.h"
#include "patch/RangeCoder.h"
#include "payload/Crc32c.h"

namespace {

// Raw deflate at the highest level.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  // A negative window size asks zlib for raw deflate with no zlib header or trailer; memory level
  // 9 is the largest zlib allows.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw PackError("zlib could not compress a patch");
  // deflateBound gives room for the whole output, so the single Z_FINISH call below can end the
  // stream.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // The buffer is cut to what was written before deflateEnd, and the status is checked only after
  // deflateEnd so the stream is freed on failure too.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw PackError("zlib could not compress a patch");
  return out;
}

// Byte-model range coding: a varint of the byte count, then each byte coded with the byte before
// it as context.
std::vector<std::uint8_t> RangeCode(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  patch_format::PutVarint(out, static_cast<std::uint32_t>(bytes.size()));
  range_coder::ByteModel model;
  range_coder::Encoder encoder(out);
  // The first byte is coded with context 0.
  std::uint8_t previous = 0;
  for (const std::uint8_t b : bytes) {
    encoder.Byte(model, previous, b);
    previous = b;
  }
  encoder.Finish();
  return out;
}

// A stream as the patch carries it: stored, deflated or range coded,
// whichever is smallest.
struct CodedStream {
  std::vector<std::uint8_t> bytes;
  patch_format::Coding coding = patch_format::kStored;
};

// `byteModel`: false for the add literals, whose range coding is the add model.
CodedStream Code(const std::vector<std::uint8_t>& bytes, bool byteModel = true) {
  // Stored is the default, so on a tie the stored bytes win, and deflate wins ties against range
  // coding.
  CodedStream best{bytes, patch_format::kStored};
  // An empty stream is always stored, with no deflate or range coding tried.
  if (bytes.empty()) return best;
  if (CodedStream deflated{Deflate(bytes), patch_format::kDeflated}; deflated.bytes.size() < best.bytes.size())
    best = std::move(deflated);
  // Add literals are never byte-model range coded here; EncodePatch weighs the add model against
  // the whole run form instead.
  if (!byteModel) return best;
  if (CodedStream coded{RangeCode(bytes), patch_format::kRangeCoded}; coded.bytes.size() < best.bytes.size())
    best = std::move(coded);
  return best;
}

// A varint of the count, then every number through one shared NumberModel.
std::vector<std::uint8_t> RangeCodeNumbers(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> out;
  patch_format::PutVarint(out, static_cast<std::uint32_t>(values.size()));
  const auto model = std::make_unique<range_coder::NumberModel>();
  range_coder::Encoder encoder(out);
  for (const std::uint32_t v : values) encoder.Number(*model, v);
  encoder.Finish();
  return out;
}

// A column of numbers as the patch carries it: its varints coded as bytes,
// or the numbers range coded, whichever is smallest.
CodedStream CodeNumbers(const std::vector<std::uint32_t>& values) {
  // For example three values coded as varints, then that byte string stored, deflated or range
  // coded; range coding the numbers themselves wins only when strictly smaller.
  CodedStream best = Code(patch_format::Varints(values));
  if (values.empty()) return best;
  CodedStream numbers{RangeCodeNumbers(values), patch_format::kRangeCodedNumbers};
  return numbers.bytes.size() < best.bytes.size() ? numbers : best;
}

// The add bytes as zero runs and literals; a gap of a zero or two inside
// literals costs less as literals than as a pair of counts.
void ShapeAdd(const std::vector<std::uint8_t>& add, std::vector<std::uint32_t>& zeroRuns,
              std::vector<std::uint32_t>& literalRuns, std::vector<std::uint8_t>& literals) {
  // Zeros inside literals end the literal run only when three or more lie together, or when they
  // reach the end of the add bytes.
  constexpr std::size_t kShortestGap = 3;
  std::size_t at = 0;
  while (at < add.size()) {
    std::size_t zeros = 0;
    while (at + zeros < add.size() && add[at + zeros] == 0) ++zeros;
    std::size_t end = at + zeros;
    // Extends the literal run over nonzero bytes and over zero gaps shorter than kShortestGap; for
    // 0,0,5,0,7,0,0,0,9 this gives zero runs 2 and 3, literal runs 3 and 1, and literals 5,0,7,9.
    while (end < add.size()) {
      if (add[end] != 0) {
        ++end;
        continue;
      }
      std::size_t gap = 0;
      while (end + gap < add.size() && add[end + gap] == 0 && gap < kShortestGap) ++gap;
      // Trailing zeros stop the run, so they start a pair of their own with a literal count of 0.
      if (gap >= kShortestGap || end + gap == add.size()) break;
      end += gap;
    }
    const std::size_t literalCount = end - (at + zeros);
    zeroRuns.push_back(static_cast<std::uint32_t>(zeros));
    literalRuns.push_back(static_cast<std::uint32_t>(literalCount));
    literals.insert(literals.end(), add.begin() + static_cast<std::ptrdiff_t>(at + zeros),
                    add.begin() + static_cast<std::ptrdiff_t>(end));
    // Each pass pushes one zero run and one literal run, so both columns always have the same
    // length.
    at = end;
  }
}

// The add bytes of all steps in turn, each with the base byte it is added to.
std::vector<std::uint8_t> AddedTo(const PatchSteps& steps, std::span<const std::uint8_t> base) {
  std::vector<std::uint8_t> out;
  out.reserve(steps.add.size());
  std::int64_t at = 0;
  for (std::size_t i = 0; i < steps.moves.size(); ++i) {
    // Step i adds to the addCounts[i] base bytes from the current base position, so the result has
    // as many bytes as the add stream.
    out.insert(out.end(), base.begin() + at, base.begin() + at + steps.addCounts[i]);
    // The move is taken after the added bytes: a step with add count 4 and move -2 leaves the base
    // position 2 bytes past where it started.
    at += steps.addCounts[i] + steps.moves[i];
  }
  return out;
}

std::vector<std::uint8_t> RangeCodeAdd(const std::vector<std::uint8_t>& add, std::vector<std::uint8_t>& base,
                                       const bool (&marks)[256]) {
  std::vector<std::uint8_t> out;
  // The count is written as a varint ahead of the coded bytes and also passed to the model.
  std::uint32_t left = static_cast<std::uint32_t>(add.size());
  patch_format::PutVarint(out, left);
  const auto model = std::make_unique<range_coder::AddModel>();
  // The marked base bytes are handed to the model before any byte is coded.
  model->Mark(marks);
  range_coder::Encoder encoder(out);
  model->Code(encoder, base.data(), add.data(), add.size(), left);
  encoder.Finish();
  return out;
}

// The add bytes by the add model, with the marks that make them smallest:
// the base bytes before which a change starts at least once in 2^k of their
// places, for a few k, or none.
std::vector<std::uint8_t> RangeCodeAdd(const std::vector<std::uint8_t>& add, std::vector<std::uint8_t> base) {
  // For each base byte value, counts the add positions it comes just before and how many of those
  // start a nonzero run after a zero or at position 0.
  std::uint64_t starts[256] = {}, places[256] = {};
  for (std::size_t i = 0; i < add.size(); ++i) {
    // Position 0 has no base byte before it and counts under 0.
    const std::uint8_t before = i != 0 ? base[i - 1] : 0;
    ++places[before];
    if (add[i] != 0 && (i == 0 || add[i - 1] == 0)) ++starts[before];
  }
  std::vector<std::uint8_t> best;
  for (const int k : {0, 2, 3, 4, 5, 6}) {
    bool marks[256] = {};
    // A byte is marked when it has at least one start and starts times 2^k reaches its places, so
    // with k = 3 a byte before 40 places needs at least 5 starts; k = 0 marks nothing.
    for (int b = 0; b < 256 && k != 0; ++b) marks[b] = starts[b] != 0 && starts[b] << k >= places[b];
    std::vector<std::uint8_t> coded = RangeCodeAdd(add, base, marks);
    // Each mark set is coded in full and the first smallest result is kept.
    if (best.empty() || coded.size() < best.size()) best = std::move(coded);
  }
  return best;
}

// The insert bytes as literals and repeats of the result written before
// them (the insert model). Each piece takes the longest repeat, or the last
// distance's if about as long, unless one a byte later is longer.
std::vector<std::uint8_t> RangeCodeInserts(const PatchSteps& steps, std::span<const std::uint8_t> result) {
  std::vector<std::uint8_t> out;
  // The varint is the total insert byte count, the number of result bytes this coding covers.
  patch_format::PutVarint(out, static_cast<std::uint32_t>(steps.insert.size()));
  range_coder::InsertModel model;
  range_coder::Encoder encoder(out);
  RecentMatches recent(result, range_coder::kHistory, 64);
  std::uint32_t lastDistance = 0;
  const auto repeatAt = [&](std::size_t at, std::size_t most, std::uint32_t& distance) {
    std::size_t length = recent.Longest(at, most, distance);
    const std::size_t same = recent.Length(at, lastDistance, most);
    // The repeat at the last distance is taken when it reaches kShortest and is at most one byte
    // shorter than the longest, so Longest 9 and last distance 8 keeps the last distance.
    if (same >= RecentMatches::kShortest && same + 1 >= length) length = same, distance = lastDistance;
    return length;
  };
  std::size_t at = 0;
  for (std::size_t i = 0; i < steps.moves.size(); ++i) {
    // The add bytes of each step are skipped: only the insert bytes of the result are coded, and
    // repeats may reach back into any result bytes before them.
    at += steps.addCounts[i];
    const std::size_t end = at + steps.insertCounts[i];
    // `first` tells the model whether this is the first piece of the step's insert run.
    for (bool first = true; at < end; first = false) {
      std::uint32_t distance = 0, later = 0;
      const std::size_t length = repeatAt(at, end - at, distance);
      // Lazy choice: with a repeat of 5 here and one of 7 a byte later, this byte goes out as a
      // literal and the longer repeat is tried next; a tie or 6 keeps the current one.
      if (length == 0 || (at + 1 < end && repeatAt(at + 1, end - at - 1, later) > length + 1)) {
        model.Kind(encoder, first, 0);
        // A literal is coded in the context of the result byte before it, or 0 at the start of the
        // result.
        model.Literal(encoder, at != 0 ? result[at - 1] : 0, result[at]);
        ++at;
        continue;
      }
      model.Kind(encoder, first, 1);
      model.Distance(encoder, distance);
      model.Length(encoder, static_cast<std::uint32_t>(length));
      // Only repeats update the last distance; literals leave it as it was.
      lastDistance = distance;
      at += length;
    }
  }
  encoder.Finish();
  return out;
}

// Each signed move goes through patch_format::Zigzag so it can be written as an unsigned varint or
// number.
std::vector<std::uint32_t> ZigzagMoves(const PatchSteps& steps) {
  std::vector<std::uint32_t> moves;
  for (const std::int64_t m : steps.moves) moves.push_back(patch_format::Zigzag(m));
  return moves;
}

}  // namespace

StoredPatches EncodeStoredPatches(const PatchSteps& steps, std::span<const std::uint8_t> base,
                                  std::span<const std::uint8_t> result) {
  // The entry carries both files' sizes and CRC32C checksums alongside the stored patch.
  container_coding::CodedEntry entry;
  entry.baseSize = static_cast<std::uint32_t>(base.size());
  entry.baseCrc = Crc32c(base.data(), base.size());
  entry.resultSize = static_cast<std::uint32_t>(result.size());
  entry.resultCrc = Crc32c(result.data(), result.size());
  container_coding::StoredPatch& p = entry.patch;
  p.addCounts = steps.addCounts;
  p.insertCounts = steps.insertCounts;
  p.moves = ZigzagMoves(steps);
  ShapeAdd(steps.add, p.zeroRuns, p.literalRuns, p.literals);
  p.inserts = steps.insert;
  StoredPatches out;
  // The form with the insert bytes stored is always produced.
  out.insertsStored = container_coding::StoredPatchBytes(entry);
  // Without insert bytes insertsCoded stays empty.
  if (steps.insert.empty()) return out;
  std::vector<std::uint8_t> coded = RangeCodeInserts(steps, result);
  // The coded form is kept only when strictly smaller than the stored insert bytes; otherwise
  // insertsCoded stays empty.
  if (coded.size() >= steps.insert.size()) return out;
  p.inserts = std::move(coded);
  p.insertsCoded = true;
  // The same entry is serialised again, now differing only in its inserts and the insertsCoded
  // flag.
  out.insertsCoded = container_coding::StoredPatchBytes(entry);
  return out;
}

std::vector<std::uint8_t> EncodePatch(const PatchSteps& steps, std::span<const std::uint8_t> base,
                                      std::span<const std::uint8_t> result) {
  const std::vector<std::uint32_t> moves = ZigzagMoves(steps);
  std::vector<std::uint32_t> zeroRuns, literalRuns;
  std::vector<std::uint8_t> literals;
  ShapeAdd(steps.add, zeroRuns, literalRuns, literals);
  // The initializer order must follow the stream indices of patch_format, because the header and
  // the bytes below are written in array order.
  CodedStream streams[patch_format::kStreamCount] = {
      CodeNumbers(steps.addCounts), CodeNumbers(steps.insertCounts), CodeNumbers(moves), CodeNumbers(zeroRuns),
      CodeNumbers(literalRuns),     Code(literals, false),           Code(steps.insert)};
  if (!steps.insert.empty()) {
    // The insert model is tried only on non-empty insert bytes and replaces the stream's coding
    // when strictly smaller.
    CodedStream modelled{RangeCodeInserts(steps, result), patch_format::kRangeCodedRepeats};
    if (modelled.bytes.size() < streams[patch_format::kInsertBytes].bytes.size())
      streams[patch_format::kInsertBytes] = std::move(modelled);
  }
  // The add bytes as runs and literals, or all of them by the add model.
  if (!steps.add.empty()) {
    // The add model sees each add byte together with the base byte it is added to, from AddedTo.
    CodedStream modelled{RangeCodeAdd(steps.add, AddedTo(steps, base)), patch_format::kRangeCoded};
    const std::size_t runs = streams[patch_format::kZeroRuns].bytes.size() +
                             streams[patch_format::kLiteralRuns].bytes.size() +
                             streams[patch_format::kAddLiterals].bytes.size();
    // The add model is weighed against the three run streams together; when it wins, both run
    // columns become empty stored streams and the add literal stream holds the whole modelled add,
    // marked range coded.
    if (modelled.bytes.size() < runs) {
      streams[patch_format::kZeroRuns] = {};
      streams[patch_format::kLiteralRuns] = {};
      streams[patch_format::kAddLiterals] = std::move(modelled);
    }
  }

  patch_format::Header header;
  header.baseSize = static_cast<std::uint32_t>(base.size());
  header.baseCrc = Crc32c(base.data(), base.size());
  header.resultSize = static_cast<std::uint32_t>(result.size());
  header.resultCrc = Crc32c(result.data(), result.size());
  header.stepCount = static_cast<std::uint32_t>(steps.moves.size());
  // Each stream's entry records its size and coding, so a reader can split the bytes after the
  // header.
  for (int i = 0; i < patch_format::kStreamCount; ++i)
    header.streams[i] = {0, streams[i].bytes.size(), streams[i].coding};
  std::vector<std::uint8_t> patch = patch_format::WriteHeader(header);
  // The stream bytes follow the header back to back, in the same order as the header's entries.
  for (const CodedStream& s : streams) patch.insert(patch.end(), s.bytes.begin(), s.bytes.end());
  return patch;
}

// Exposes the file's raw deflate at Z_BEST_COMPRESSION to other code.
std::vector<std::uint8_t> DeflateBest(std::span<const std::uint8_t> bytes) { return Deflate(bytes); }
