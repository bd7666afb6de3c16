/*
 * Moves each target to its backup path, on a second thread when the file system takes calls from
 * two threads, or else before the constructor returns. Moved(index) blocks until that move has
 * been tried or the run has stopped. Stop sets stop_ and joins the thread; the destructor calls
 * it.
 */
#include "undo/AsideMover.h"

#include <system_error>
#include <utility>

AsideMover::AsideMover(platform::FileSystem& files, std::vector<Move> moves)
    : files_(files), moves_(std::move(moves)), moved_(moves_.size(), false) {
  // moved_ is already sized here, so the thread never sees it grow.
  if (files_.TakesCallsFromTwoThreads()) {
    try {
      thread_ = std::thread([this] { Run(); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: the moves are tried here and now.
    }
  }
  Run();
}

AsideMover::~AsideMover() { Stop(); }

void AsideMover::Run() {
  for (std::size_t index = 0; index < moves_.size(); ++index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    bool moved = false;
    try {
      // A failed move is recorded as not moved.
      moved = files_.Move(moves_[index].target, moves_[index].backup) == platform::kErrorSuccess;
    } catch (...) {
      // Out of memory or the like: the copy moves this file and the rest itself.
      std::lock_guard<std::mutex> lock(mutex_);
      // The current index is still recorded as not moved, and the loop breaks on its next pass.
      stop_ = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    moved_[index] = moved;
    triedCount_ = index + 1;
    tried_.notify_all();
  }
  // Wakes callers waiting on indexes that were never tried after a break.
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  tried_.notify_all();
}

bool AsideMover::Moved(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  tried_.wait(lock, [&] { return triedCount_ > index || stop_; });
  // An index past the list returns false.
  return index < moved_.size() && moved_[index];
}

void AsideMover::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  tried_.notify_all();
  if (thread_.joinable()) thread_.join();
}
