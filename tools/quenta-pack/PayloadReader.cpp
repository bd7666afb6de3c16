#include "PayloadReader.h"

#include <algorithm>
#include <string>

#include "PackError.h"
#include "payload/Crc32c.h"

namespace {

// Larger windows save no time; with two waiting for the writer, one being
// read and one being written, four are mapped at most.
constexpr std::uint64_t kWindowSize = 8 << 20;
constexpr std::size_t kMaxReady = 2;
// Both checksums read a block while it is in the processor's cache, so the
// bytes come from memory once.
constexpr std::size_t kBlockSize = 256 << 10;

}  // namespace

PayloadReader::PayloadReader(std::vector<Source> sources, std::size_t entries) : sources_(std::move(sources)) {
  sums_.entryCrcs.assign(entries, 0);
  thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
}

PayloadReader::Window PayloadReader::Next() {
  Window window;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
    if (ready_.empty()) throw PackError("the payload's files ended before its entries (a fault of quenta-pack)");
    // A failure stays queued, so Finish meets it too.
    if (const std::exception_ptr failure = ready_.front().failure) std::rethrow_exception(failure);
    window = std::move(ready_.front().window);
    ready_.pop_front();
  }
  changed_.notify_all();
  return window;
}

PayloadReader::Sums PayloadReader::Finish() {
  {
    // A window still coming means the writer missed some: a fault, which must
    // not leave both threads waiting.
    std::unique_lock lock(mutex_);
    const auto windowWaits = [this] {
      return std::any_of(ready_.begin(), ready_.end(), [](const Item& item) { return !item.failure; });
    };
    changed_.wait(lock, [&] { return ended_ || windowWaits(); });
    if (windowWaits()) throw PackError("the payload's entries ended before its files (a fault of quenta-pack)");
  }
  thread_.join();
  for (const Item& item : ready_)
    if (item.failure) std::rethrow_exception(item.failure);
  return std::move(sums_);
}

void PayloadReader::Run(const std::stop_token& stop) {
  try {
    for (const Source& source : sources_)
      if (!Read(source, stop)) return;
  } catch (...) {
    Hand({{}, std::current_exception()}, stop);
  }
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

// Reads one file's windows; false when stopped.
bool PayloadReader::Read(const Source& source, const std::stop_token& stop) {
  const SourceFile& file = *source.file;
  const InputFile input(file.path, "\"" + file.shownPath + "\"");
  if (input.Size() != file.size)
    throw PackError("\"" + file.shownPath + "\" changed while it was packed (size " + std::to_string(file.size) +
                    " expected)");
  std::uint32_t& crc = sums_.entryCrcs.at(source.entry);
  for (std::uint64_t at = 0; at < file.size; at += kWindowSize) {
    const std::size_t size = static_cast<std::size_t>(std::min(kWindowSize, file.size - at));
    auto view = std::make_shared<const MappedView>(input.Map(at, size, InputFile::Access::Sequential));
    for (std::size_t done = 0; done < size; done += kBlockSize) {
      const std::size_t block = std::min(kBlockSize, size - done);
      crc = Crc32c(view->Bytes() + done, block, crc);
      sums_.image.Add(source.imageOffset + at + done, view->Bytes() + done, block);
    }
    if (!Hand({{std::move(view), size}, nullptr}, stop)) return false;
  }
  return true;
}

// Queues `item` for the writer once there is room; false when stopped first.
bool PayloadReader::Hand(Item item, const std::stop_token& stop) {
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [this] { return ready_.size() < kMaxReady; })) return false;
    ready_.push_back(std::move(item));
  }
  changed_.notify_all();
  return true;
}
