#pragma once
// Flushes the new files a run writes before the journal's done mark lets
// their backups go, so a power cut after the mark finds every new file whole.
// Where the file system takes calls from two threads, threads of its own
// flush while the copy writes the next files. A flush waits for the file
// system's log to commit; flushes under way at once share a commit, so a few
// threads cost about what one flush of the whole set would (292 new files
// written took 0.7 s on ext4 here, 2.4 s with a flush after each, 0.9-1.1 s
// with two to eight flushes at a time).
// Files wait in the order they came, a large one before the smaller ones.
// Elsewhere each file is flushed when it is handed over, in the order of the
// copy.
//
// A handed-over file belongs to the flusher: it closes it after its flush,
// or unflushed at Stop. Until then the handle stays open without delete
// sharing, so a file handed over is neither renamed nor deleted before Wait.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

class NewFileFlusher {
 public:
  // The first file that could not be flushed; error 0 while none failed.
  struct Failure {
    std::string path;
    platform::Error error = platform::kErrorSuccess;
  };

  // Flushes under way together share the file system's commits: with two
  // threads a full update's small files waited two by two for a commit, and
  // the run waited up to a quarter of a second for them after the copy; four
  // cut that wait by a quarter fresh and by more over an installation
  // (paired silent runs under Wine, bench/install/README.md). Each thread
  // costs about 1 MB there; eight were no faster.
  static constexpr int kThreads = 4;

  // A file of at least this many bytes is flushed before the smaller ones
  // waiting, in the order such files came. Its flush writes its data back
  // and takes longest; behind a queue of small files it began only after the
  // copy had ended (a full update: 150 MB handed over at seven tenths of the
  // copy, flushed from past its end on), and the run waited for it.
  static constexpr std::uint64_t kEarlyBytes = 4u << 20;

  explicit NewFileFlusher(platform::FileSystem& files);
  // Stop().
  ~NewFileFlusher();
  NewFileFlusher(const NewFileFlusher&) = delete;
  NewFileFlusher& operator=(const NewFileFlusher&) = delete;

  // Takes over `file`, written completely at `path` with `bytes` in it, to
  // be flushed and then closed. Returns the first failure so far: where the
  // file system takes one thread, this file's own flush is done before it
  // returns.
  Failure Hand(std::unique_ptr<platform::File> file, std::string path, std::uint64_t bytes = 0);
  // As Hand for a file whose handle had to close (renamed since): opened
  // again by name, never through a link, and flushed. A failure to open it
  // is its failure.
  Failure HandByName(std::string path);

  // Waits until every file handed over is flushed and closed, flushing
  // waiting ones on the caller's thread meanwhile; the first failure. After
  // a failure the files still waiting are closed unflushed: the run fails,
  // and its undo removes them.
  Failure Wait();

  // Flushes no further file: the ones waiting are closed unflushed, the
  // flushes under way are waited for. Nothing is flushed or held once it
  // returns.
  void Stop();

 private:
  struct Item {
    std::unique_ptr<platform::File> file;  // null: open `path` again by name
    std::string path;
  };

  void Run();
  // Takes the first waiting file, flushes and closes it with `lock` let go.
  void FlushNext(std::unique_lock<std::mutex>& lock);
  platform::Error Flush(Item& item);
  void Record(const Item& item, platform::Error error);

  platform::FileSystem& files_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> waiting_;  // guarded by mutex_; the large ones first
  std::size_t largeWaiting_ = 0;  // guarded by mutex_: the first ones in waiting_ of kEarlyBytes or more
  std::size_t underWay_ = 0;  // guarded by mutex_
  Failure failure_;           // guarded by mutex_
  bool stop_ = false;         // guarded by mutex_
  std::vector<std::thread> threads_;
};
