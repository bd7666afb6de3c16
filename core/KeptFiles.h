#pragma once
// Files the start-up opened, checked and keeps open for the worker, each
// under the path it was opened by: the handle stays on its file whatever
// name the file takes meanwhile. The start-up fills it before the worker
// starts; from then on only the worker uses it.
#include <map>
#include <memory>
#include <string>

#include "payload/NameTests.h"
#include "platform/FileSystem.h"

class KeptFiles {
 public:
  void Hold(const std::string& path, std::unique_ptr<platform::File> file) {
    files_[UpperCased(path)] = std::move(file);
  }

  // The file opened by `path` (letters compared without regard to case);
  // null when none is held.
  platform::File* Find(const std::string& path) const {
    const auto it = files_.find(UpperCased(path));
    return it == files_.end() ? nullptr : it->second.get();
  }

  // Closes the file opened by `path`, or every file.
  void Release(const std::string& path) { files_.erase(UpperCased(path)); }
  void ReleaseAll() { files_.clear(); }

  std::size_t Count() const { return files_.size(); }

 private:
  std::map<std::string, std::unique_ptr<platform::File>> files_;
};
