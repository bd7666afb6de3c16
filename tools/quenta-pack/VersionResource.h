#pragma once
// The version resource of a 32-bit Windows image: read for `list` and
// rewritten by `build --version` without linking the stub again.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PeImage.h"

// "major.minor.build.revision", each part 0 to 65535.
struct FourPartVersion {
  std::array<std::uint16_t, 4> parts{};

  std::uint32_t MostSignificant() const { return std::uint32_t{parts[0]} << 16 | parts[1]; }
  std::uint32_t LeastSignificant() const { return std::uint32_t{parts[2]} << 16 | parts[3]; }
  // "1.2.3.4", without leading zeros.
  std::string Text() const;
  bool operator==(const FourPartVersion&) const = default;
};

// Parses "A.B.C.D": four decimal numbers of one to five digits, each at most
// 65535, separated by dots and nothing else. None for any other text.
std::optional<FourPartVersion> ParseVersionText(std::string_view text);

// What a version resource says about the program.
struct VersionFacts {
  FourPartVersion fileVersion;     // VS_FIXEDFILEINFO
  FourPartVersion productVersion;  // VS_FIXEDFILEINFO
  std::string fileVersionText;     // "FileVersion" of the first string table, UTF-8; empty when missing
  std::string productVersionText;  // "ProductVersion" likewise
};

// Reads the version resource (type 16, name 1, its first language) of the
// image `image` with the parsed `headers`. None when the image has no version
// resource. Throws PackError naming `label` when the resource directory or the
// version data is broken. Never reads outside `image`.
std::optional<VersionFacts> ReadVersionResource(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                                const std::string& label);

// Writes `version` into the version resource of the unsigned stub image
// `stub`: file and product version of VS_FIXEDFILEINFO and the "FileVersion"
// and "ProductVersion" strings of every string table (added where missing).
// The resource data behind the version is moved up or down so it stays one
// compact run; the resource section grows in the file when it must (later
// sections move by whole file-alignment units), but never in memory beyond the
// next section. Throws PackError naming `label`, leaving `stub` unspecified,
// when the stub has no version resource or there is no room.
void SetVersionResource(std::vector<std::uint8_t>& stub, const FourPartVersion& version, const std::string& label);
