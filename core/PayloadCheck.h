#pragma once
// The read-back of the payload against its checksums, started at the very
// beginning on threads of its own, one for each processor, so that it
// overlaps with the start-up instead of holding up the user-interface
// thread; the start-up takes its answer before the first change, and helps
// with the pieces still unread while it waits.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "payload/Crc32c.h"
#include "payload/OpenedPayload.h"

class PayloadCheck {
 public:
  // Entries are read in pieces of at most this many bytes, so a large entry
  // is shared between the readers and none is left reading it alone at the
  // end (a full update's largest is more than a quarter of the payload).
  static constexpr std::size_t kPieceBytes = 4u << 20;

  // Starts the read-back (what CheckPayloadData does) of `payload`, which
  // must outlive this object, on one thread for each processor the system
  // reports (at least one, at most kMaxReaders). When no thread can be
  // started the caller reads everything at the first Refusal(). `pieceBytes`
  // (at least 1) is for tests.
  explicit PayloadCheck(const OpenedPayload& payload, std::size_t pieceBytes = kPieceBytes);
  // Stops handing out pieces and waits for the threads: nothing outlives
  // the payload it reads.
  ~PayloadCheck();
  PayloadCheck(const PayloadCheck&) = delete;
  PayloadCheck& operator=(const PayloadCheck&) = delete;

  // More readers than this only share the same memory bandwidth.
  static constexpr unsigned kMaxReaders = 4;

  // Reads the pieces the threads have not taken yet, then waits for them:
  // the German refusal of a damaged payload, naming the first damaged entry
  // as CheckPayloadData does, empty when it is sound. Call from one thread
  // only.
  const std::string& Refusal();

  // Entries whose pieces' checksums did not join into the stored one and
  // were read once more in one piece, which decides and names them; after
  // Refusal(). Only a damaged entry is read twice.
  std::size_t EntriesReadAgain() const { return readAgain_; }

 private:
  // What one reader found: the position of its first damaged entry (none:
  // the number of entries) and the refusal naming it.
  struct Finding {
    std::size_t position;
    std::string refusal;
  };
  // One piece of an entry; an entry's first piece is its short one, so every
  // later piece has the full length and one table moves a checksum past it.
  struct Piece {
    std::size_t entry;
    std::size_t offset;
    std::size_t size;
  };
  // Takes pieces one at a time until none are left or an entry was found
  // damaged. Pieces are taken in order, so every piece of the entries before
  // a damaged one has been taken by then, and whoever reads an entry's last
  // piece checks it.
  void ReadPieces(Finding& finding);
  // The entry's checksum from its pieces' checksums, each taken from 0.
  std::uint32_t Joined(std::size_t entry) const;

  const OpenedPayload& payload_;
  std::string recordRefusal_;
  std::vector<PayloadEntry> entries_;
  std::vector<std::size_t> firstPiece_;  // each entry's first piece, and one past the last
  std::vector<Piece> pieces_;
  std::vector<std::uint32_t> pieceCrcs_;
  std::unique_ptr<std::atomic<std::size_t>[]> unread_;  // pieces of each entry not yet read
  std::size_t pieceBytes_;
  Crc32cShift pastPiece_;  // joins a checksum with the next full piece's
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> readAgain_{0};
  // One for each reader thread, then the caller's; sized before any thread
  // starts, so no finding moves while a reader holds it.
  std::vector<Finding> findings_;
  std::string refusal_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};
