/*
 * Takes one snapshot of the worker's counters and turns the entry counts and the undo outcome into
 * the German text that the copy's end line and the run's last line both use.
 */
#include "core/CopyTally.h"

#include "core/TextFormat.h"

// Each counter is loaded on its own, so the figures agree with each other only once the worker has
// stopped counting.
CopyTally::Figures CopyTally::Read() const {
  Figures figures;
  figures.bytes = bytes_.load(std::memory_order_relaxed);
  figures.written = written_.load(std::memory_order_relaxed);
  figures.passedOver = passedOver_.load(std::memory_order_relaxed);
  figures.skipped = skipped_.load(std::memory_order_relaxed);
  figures.undo = undo_.load(std::memory_order_relaxed);
  return figures;
}

std::string EntriesText(const CopyTally::Figures& figures) {
  // The counts are cast to unsigned to match %u; the undo outcome is appended after the three
  // counts and adds nothing for Undo::None.
  std::string text = FormatText("%u geschrieben, %u nicht geschrieben, %u übersprungen",
                                static_cast<unsigned>(figures.written), static_cast<unsigned>(figures.passedOver),
                                static_cast<unsigned>(figures.skipped));
  switch (figures.undo) {
    case CopyTally::Undo::None: break;
    case CopyTally::Undo::Restored: text += "; zurückgenommen"; break;
    case CopyTally::Undo::Incomplete: text += "; nicht alles zurückgenommen"; break;
  }
  return text;
}
