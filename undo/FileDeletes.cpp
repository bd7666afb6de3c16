#include "undo/FileDeletes.h"

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>

namespace {

// Below this the second thread's start costs more than it saves.
constexpr std::size_t kFilesForTwoThreads = 8;

}  // namespace

std::vector<platform::Error> DeleteFiles(platform::FileSystem& files, const std::vector<std::string>& paths) {
  std::vector<platform::Error> results(paths.size(), platform::kErrorSuccess);
  // Each thread takes the next path not yet taken, so a large file on one
  // side does not leave the other idle.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t index = next++; index < paths.size(); index = next++)
      results[index] = files.Delete(paths[index]);
  };
  std::thread second;
  if (paths.size() >= kFilesForTwoThreads && files.TakesCallsFromTwoThreads()) {
    try {
      second = std::thread(work);
    } catch (const std::system_error&) {
      // No thread to be had: all of them here.
    }
  }
  work();
  if (second.joinable()) second.join();
  return results;
}
