// Writes the seeds of the patch fuzz target: patches the packer makes from
// PatchFuzzBase() to variants of it, one file each, into the folder given.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PatchMaker.h"
#include "fuzz/PatchFuzzBase.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Save(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::perror(path.c_str());
  if (file != nullptr) std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const Bytes base = PatchFuzzBase();
  std::vector<std::pair<std::string, Bytes>> results;
  Bytes changed = base;
  for (std::size_t i = 0; i < changed.size(); i += 701) changed[i] = static_cast<std::uint8_t>(changed[i] + 4);
  results.emplace_back("addresses-moved", changed);
  // The byte after each "Wert=" changed: the add model, which reads the
  // base bytes before each add byte, codes this best.
  Bytes values = base;
  const std::string mark = "Wert=";
  for (std::size_t i = 0; i + mark.size() < values.size(); ++i)
    if (std::equal(mark.begin(), mark.end(), values.begin() + i)) values[i + mark.size()] ^= 0x21;
  results.emplace_back("values-changed", values);
  // The add model's every kind of run: the two bytes after each "Wert="
  // moved alike (marked runs of zeros, a recent non-zero run again), every
  // 997th byte moved by its own distance (runs of zeros by bytes, new
  // non-zero runs) and a long new run.
  Bytes relinked = values;
  for (std::size_t i = 0; i + mark.size() + 1 < relinked.size(); ++i)
    if (std::equal(mark.begin(), mark.end(), base.begin() + i)) {
      relinked[i + mark.size()] = static_cast<std::uint8_t>(base[i + mark.size()] + 0x40);
      relinked[i + mark.size() + 1] = static_cast<std::uint8_t>(base[i + mark.size() + 1] + 1);
    }
  for (std::size_t i = 0; i < relinked.size(); i += 997) relinked[i] = static_cast<std::uint8_t>(relinked[i] + 1 + i % 7);
  for (std::size_t i = 40000; i < 40020; ++i) relinked[i] = static_cast<std::uint8_t>(relinked[i] ^ 0x5A);
  results.emplace_back("relinked", relinked);
  Bytes inserted(base.begin(), base.begin() + 30000);
  for (int i = 0; i < 3000; ++i) inserted.push_back(static_cast<std::uint8_t>(i * 7));
  inserted.insert(inserted.end(), base.begin() + 30000, base.end());
  results.emplace_back("inserted", inserted);
  Bytes moved(base.begin() + 40000, base.end());
  moved.insert(moved.end(), base.begin(), base.begin() + 40000);
  results.emplace_back("moved", moved);
  results.emplace_back("half", Bytes(base.begin() + 20000, base.begin() + 52768));
  // New text that repeats itself: the insert model's repeats of the result.
  Bytes table(base.begin(), base.begin() + 10000);
  for (int i = 0; i < 200; ++i) {
    const std::string entry = "  option" + std::to_string(i * 37 % 101) + ": { dependencies: [\"strict\"] },\n";
    table.insert(table.end(), entry.begin(), entry.end());
  }
  table.insert(table.end(), base.begin() + 10000, base.end());
  results.emplace_back("text-repeating", table);
  results.emplace_back("empty", Bytes());
  results.emplace_back("one-byte", Bytes{42});
  for (const auto& [name, result] : results) Save(std::string(argv[1]) + "/" + name, MakePatch(base, result));
  // A new file: a patch of base size 0.
  Save(std::string(argv[1]) + "/new-file", MakePatch({}, Bytes(base.begin(), base.begin() + 5000)));
  return 0;
}
