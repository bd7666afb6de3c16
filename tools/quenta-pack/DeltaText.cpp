/*
 * Turns the delta record of a packed Updater's payload into two outputs: the lines printed after
 * its plan, and the JSON value of its "delta" member. PrintDeltaPlan and DeltaJson walk the
 * container's entries in its own order and read each entry's EntryDelta by its index. For a full
 * update the first writes nothing and the second gives null. WithDeltaMember splices DeltaJson's
 * value into an object that another listing has already built.
 */
#include "DeltaText.h"

#include "Cp1252.h"
#include "Json.h"

std::string BaseVersionText(std::uint64_t v) {
  return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." + std::to_string((v >> 16) & 0xFFFF) +
         "." + std::to_string(v & 0xFFFF);
}

void PrintDeltaPlan(const PayloadContainer& c, std::ostream& out) {
  if (!c.IsDelta()) return;
  std::uint32_t patches = 0;
  // Only the patches are counted; the summary's whole files are the entry count minus these.
  for (std::uint32_t i = 0; i < c.EntryCount(); ++i) patches += c.Delta(i).patch ? 1 : 0;
  out << "delta: from the base release " << BaseVersionText(c.BaseVersion())
      << " only (the installed bin\\Kalmtor.exe must have exactly this version, every patched file its recorded "
         "size and CRC32C; otherwise the Updater refuses with exit code 1642 and the full update is needed)\n"
      << "  " << c.EntryCount() << " files carried (" << patches << " as patches, " << c.EntryCount() - patches
      << " whole): " << c.TotalSize() << " bytes of payload" << (c.CodedWhole() ? " (coded whole with the tables)" : "")
      << ", " << c.ResultTotal() << " bytes written\n";
  for (const PayloadEntry e : c) {
    const EntryDelta d = c.Delta(e.index);
    if (d.patch) {
      out << "  patch " << Cp1252ToUtf8(e.name) << ": " << e.size << " bytes, gives " << d.resultSize;
      // A base size of 0 marks a patch that reads no installed file, which is the file's
      // compressed form.
      if (d.baseSize == 0) {
        out << " bytes (compressed; reads no installed file)\n";
      } else {
        out << " bytes from the installed file";
        // An empty base name means the patch reads the installed old version of its own file, so a
        // name is printed only when the patch reads another file.
        if (!d.baseName.empty()) out << " " << Cp1252ToUtf8(d.baseName);
        out << " of " << d.baseSize << " bytes\n";
      }
    } else {
      out << "  whole " << Cp1252ToUtf8(e.name) << ": " << e.size << " bytes\n";
    }
  }
}

std::string DeltaJson(const PayloadContainer& c) {
  if (!c.IsDelta()) return "null";
  std::string json = "{\"baseVersion\": " + JsonString(BaseVersionText(c.BaseVersion())) +
                     ", \"resultTotal\": " + std::to_string(c.ResultTotal()) +
                     ", \"codedWhole\": " + (c.CodedWhole() ? "true" : "false") + ", \"entries\": [";
  for (const PayloadEntry e : c) {
    const EntryDelta d = c.Delta(e.index);
    // The entry with index 0 gets no leading comma.
    json += (e.index ? ", " : "") + std::string("{\"name\": ") + JsonString(Cp1252ToUtf8(e.name)) +
            ", \"kind\": " + (d.patch ? "\"patch\"" : "\"whole\"") + ", \"size\": " + std::to_string(e.size);
    if (d.patch)
      json += ", \"resultSize\": " + std::to_string(d.resultSize) + ", \"resultCrc32c\": " +
              JsonString(HexChecksum(d.resultCrc)) + ", \"baseSize\": " + std::to_string(d.baseSize) +
              ", \"baseCrc32c\": " + JsonString(HexChecksum(d.baseCrc)) + ", \"baseName\": " +
              (d.baseName.empty() ? std::string("null") : JsonString(Cp1252ToUtf8(d.baseName)));
    json += "}";
  }
  return json + "]}";
}

std::string WithDeltaMember(std::string objectJson, const PayloadContainer& c) {
  // The member goes in before the last closing brace, so {"a": 1} followed by a newline becomes
  // {"a": 1, a newline, "delta": null} for a full update. Text without any brace comes back
  // unchanged.
  const std::size_t end = objectJson.rfind('}');
  if (end == std::string::npos) return objectJson;
  objectJson.insert(end, ",\n \"delta\": " + DeltaJson(c));
  return objectJson;
}
