#include "install/NewFileFlusher.h"

#include <system_error>
#include <utility>

NewFileFlusher::NewFileFlusher(platform::FileSystem& files) : files_(files) {
  if (!files_.TakesCallsFromTwoThreads()) return;
  try {
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Run(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: with none every file is flushed as it is handed over.
  }
}

NewFileFlusher::~NewFileFlusher() { Stop(); }

NewFileFlusher::Failure NewFileFlusher::Hand(std::unique_ptr<platform::File> file, std::string path,
                                             std::uint64_t bytes) {
  Item item{std::move(file), std::move(path)};
  if (threads_.empty()) {
    const platform::Error error = Flush(item);
    item.file.reset();
    Record(item, error);
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_ || failure_.error != platform::kErrorSuccess) return failure_;
  if (bytes >= kEarlyBytes) {
    waiting_.insert(waiting_.begin() + static_cast<std::ptrdiff_t>(largeWaiting_), std::move(item));
    ++largeWaiting_;
  } else {
    waiting_.push_back(std::move(item));
  }
  changed_.notify_all();
  return failure_;
}

NewFileFlusher::Failure NewFileFlusher::HandByName(std::string path) { return Hand(nullptr, std::move(path)); }

NewFileFlusher::Failure NewFileFlusher::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The caller has nothing else to do: it flushes beside the threads, and
  // one more flush under way shares the file system's commits.
  while (!waiting_.empty()) FlushNext(lock);
  changed_.wait(lock, [&] { return waiting_.empty() && underWay_ == 0; });
  return failure_;
}

void NewFileFlusher::Stop() {
  std::deque<Item> unflushed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    unflushed.swap(waiting_);
    largeWaiting_ = 0;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // Closed here, after the threads: every handle is gone when Stop returns.
  unflushed.clear();
}

void NewFileFlusher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    FlushNext(lock);
  }
}

void NewFileFlusher::FlushNext(std::unique_lock<std::mutex>& lock) {
  Item item = std::move(waiting_.front());
  waiting_.pop_front();
  if (largeWaiting_ != 0) --largeWaiting_;
  ++underWay_;
  const bool failedBefore = failure_.error != platform::kErrorSuccess;
  lock.unlock();
  // After a failure the run ends and is undone: flushing the rest is wasted.
  const platform::Error error = failedBefore ? platform::kErrorSuccess : Flush(item);
  item.file.reset();
  Record(item, error);
  lock.lock();
  --underWay_;
  changed_.notify_all();
}

platform::Error NewFileFlusher::Flush(Item& item) {
  if (!item.file) {
    platform::OpenResult opened = files_.OpenNoFollow(item.path, platform::kGenericWrite,
                                                      platform::kFileShareRead | platform::kFileShareWrite,
                                                      platform::kOpenExisting);
    if (!opened.file) return opened.error;
    item.file = std::move(opened.file);
  }
  return item.file->Flush();
}

void NewFileFlusher::Record(const Item& item, platform::Error error) {
  if (error == platform::kErrorSuccess) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_.error != platform::kErrorSuccess) return;
  failure_.error = error;
  try {
    failure_.path = item.path;
  } catch (...) {
    // Out of memory: the failure stands without its name.
  }
}
