#pragma once
// What the copy did, counted by the worker as it goes: bytes, what became of
// each entry, and what an undo achieved. The line at the copy's end and the
// run's last line both take their figures from here, so they never
// disagree. Bytes written stay counted after an undo: they were written,
// and the undo's outcome says they were taken back.
#include <atomic>
#include <cstdint>
#include <string>

class CopyTally {
 public:
  enum class Undo : std::uint8_t { None, Restored, Incomplete };

  struct Figures {
    std::uint64_t bytes = 0;
    std::uint32_t written = 0;     // entries written completely
    std::uint32_t passedOver = 0;  // entries not written: their file could not be created
    std::uint32_t skipped = 0;     // entries the start-up's skip flags leave out
    Undo undo = Undo::None;        // None: the run was not undone
  };

  // Worker only; read by another thread once the worker has ended.
  void CountBytes(std::uint64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
  void CountWritten() { written_.fetch_add(1, std::memory_order_relaxed); }
  void CountPassedOver() { passedOver_.fetch_add(1, std::memory_order_relaxed); }
  void CountSkipped() { skipped_.fetch_add(1, std::memory_order_relaxed); }
  void RecordUndo(Undo undo) { undo_.store(undo, std::memory_order_relaxed); }

  Figures Read() const;

 private:
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint32_t> written_{0};
  std::atomic<std::uint32_t> passedOver_{0};
  std::atomic<std::uint32_t> skipped_{0};
  std::atomic<Undo> undo_{Undo::None};
};

// The entries' figures for the log, code page 1252: "5 geschrieben, 1 nicht
// geschrieben, 0 übersprungen", and after an undo "; zurückgenommen" or
// "; nicht alles zurückgenommen".
std::string EntriesText(const CopyTally::Figures& figures);
