#pragma once
// Two small releases for delta tests: a base and its successor, where the
// main program is a versioned image, one data file changes in a few places,
// one file is identical (under another letter case), one new and one gone.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "StubImage.h"

inline void WriteReleaseFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::vector<std::uint8_t> ReleaseBytes(const std::string& text) { return {text.begin(), text.end()}; }

// 600 KB of noise from a fixed seed, so every run packs the same bytes.
inline std::vector<std::uint8_t> ReleaseData() {
  std::mt19937 random(27);
  std::vector<std::uint8_t> data(600000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

// The base release's folder, with bin/Kalmtor.exe as given (a versioned image).
inline void WriteBaseRelease(const std::filesystem::path& folder, const std::vector<std::uint8_t>& kalmtor) {
  WriteReleaseFile(folder / "bin" / "Kalmtor.exe", kalmtor);
  WriteReleaseFile(folder / "vcredist_x86.exe", ReleaseBytes("runtime 14.0"));
  WriteReleaseFile(folder / "Daten" / "gross.dat", ReleaseData());
  WriteReleaseFile(folder / "Daten" / "Gleich.txt", ReleaseBytes("unchanged"));
  WriteReleaseFile(folder / "Daten" / "alt.txt", ReleaseBytes("gone in the next release"));
}

// The next release: gross.dat changed in three places, the runtime replaced,
// Gleich.txt the same under another case, neu.txt added, alt.txt gone.
inline void WriteNewRelease(const std::filesystem::path& folder, const std::vector<std::uint8_t>& kalmtor) {
  WriteReleaseFile(folder / "bin" / "Kalmtor.exe", kalmtor);
  WriteReleaseFile(folder / "vcredist_x86.exe", ReleaseBytes("runtime 14.2, another build"));
  std::vector<std::uint8_t> data = ReleaseData();
  for (std::size_t at : {1000u, 300000u, 599990u}) data[at] ^= 0x5A;
  WriteReleaseFile(folder / "Daten" / "gross.dat", data);
  WriteReleaseFile(folder / "Daten" / "GLEICH.txt", ReleaseBytes("unchanged"));
  WriteReleaseFile(folder / "Daten" / "neu.txt", ReleaseBytes("new in this release"));
}
