#include "core/PayloadCheck.h"

#include <algorithm>
#include <system_error>

namespace {

unsigned ReaderThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, PayloadCheck::kMaxReaders);
}

}  // namespace

PayloadCheck::PayloadCheck(const OpenedPayload& payload, std::size_t pieceBytes)
    : payload_(payload), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)), pastPiece_(pieceBytes_) {
  if (!payload.packed || payload.Refused()) return;
  // The record is small; a bad one refuses the payload without reading it.
  if (!payload.container.CheckRecord(recordRefusal_)) return;
  for (const PayloadEntry entry : payload.container) {
    const std::size_t count = entry.size == 0 ? 1 : (entry.size + pieceBytes_ - 1) / pieceBytes_;
    firstPiece_.push_back(pieces_.size());
    const std::size_t head = entry.size - (count - 1) * pieceBytes_;
    pieces_.push_back({entries_.size(), 0, head});
    for (std::size_t offset = head; offset < entry.size; offset += pieceBytes_)
      pieces_.push_back({entries_.size(), offset, pieceBytes_});
    entries_.push_back(entry);
  }
  firstPiece_.push_back(pieces_.size());
  pieceCrcs_.assign(pieces_.size(), 0);
  unread_ = std::make_unique<std::atomic<std::size_t>[]>(entries_.size());
  for (std::size_t e = 0; e < entries_.size(); ++e) unread_[e] = firstPiece_[e + 1] - firstPiece_[e];

  const unsigned readers = ReaderThreads();
  findings_.assign(readers + 1, Finding{entries_.size(), std::string()});
  threads_.reserve(readers);
  try {
    for (unsigned i = 0; i < readers; ++i) threads_.emplace_back([this, i] { ReadPieces(findings_[i]); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: Refusal() reads what is left itself.
  }
}

PayloadCheck::~PayloadCheck() {
  next_ = pieces_.size();
  for (std::thread& thread : threads_) thread.join();
}

std::uint32_t PayloadCheck::Joined(std::size_t entry) const {
  std::uint32_t crc = pieceCrcs_[firstPiece_[entry]];
  for (std::size_t p = firstPiece_[entry] + 1; p < firstPiece_[entry + 1]; ++p)
    crc = pastPiece_.Join(crc, pieceCrcs_[p]);
  return crc;
}

void PayloadCheck::ReadPieces(Finding& finding) {
  for (;;) {
    const std::size_t index = next_.fetch_add(1);
    if (index >= pieces_.size()) return;
    const Piece& piece = pieces_[index];
    const PayloadEntry& entry = entries_[piece.entry];
    pieceCrcs_[index] = Crc32c(entry.data + piece.offset, piece.size);
    // The last reader of an entry sees every piece's checksum: the count
    // orders their writes before its read.
    if (unread_[piece.entry].fetch_sub(1) != 1) continue;
    if (Joined(piece.entry) == payload_.container.StoredChecksum(entry.index)) continue;
    // The one-thread check decides and names the entry, as CheckPayloadData does.
    ++readAgain_;
    if (payload_.container.CheckEntry(entry, finding.refusal)) continue;
    finding.position = piece.entry;
    next_ = pieces_.size();
    return;
  }
}

// Every piece of the entries before a damaged one was taken before its
// last piece, and a reader always finishes the piece it holds and checks
// the entry it completes, so the lowest position found is the first.
const std::string& PayloadCheck::Refusal() {
  if (done_) return refusal_;
  done_ = true;
  if (!recordRefusal_.empty()) {
    refusal_ = recordRefusal_;
    return refusal_;
  }
  if (findings_.empty()) return refusal_;
  ReadPieces(findings_.back());
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  const auto first = std::min_element(findings_.begin(), findings_.end(),
                                      [](const Finding& a, const Finding& b) { return a.position < b.position; });
  refusal_ = first->refusal;
  return refusal_;
}
