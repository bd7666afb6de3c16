#pragma once
// Moves the old files a run replaces into their backup slots ahead of the
// copy, on a thread of its own where the file system takes calls from two
// threads: a move is the system's file service's work (about 0.4 ms under
// Wine), a write is not, so the two overlap. Each move is tried once, without
// a prompt; a file it could not move is left to the copy, which moves it with
// the retry prompt as before. The journal names every slot before the first
// move, so an undo or the next start puts back whatever was moved.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

class AsideMover {
 public:
  struct Move {
    std::string target;
    std::string backup;
  };

  // Starts trying `moves` in their order. Where the file system takes calls
  // from one thread only, tries them all before it returns.
  AsideMover(platform::FileSystem& files, std::vector<Move> moves);
  // Stop().
  ~AsideMover();
  AsideMover(const AsideMover&) = delete;
  AsideMover& operator=(const AsideMover&) = delete;

  // Waits until move `index` was tried or the mover stopped; true when it
  // put the file into its backup slot.
  bool Moved(std::size_t index);

  // Tries no further move and waits for the one under way: nothing is moved
  // once this returns.
  void Stop();

 private:
  void Run();

  platform::FileSystem& files_;
  const std::vector<Move> moves_;
  std::mutex mutex_;
  std::condition_variable tried_;
  std::vector<bool> moved_;  // guarded by mutex_
  std::size_t triedCount_ = 0;  // guarded by mutex_
  bool stop_ = false;           // guarded by mutex_
  std::thread thread_;
};
