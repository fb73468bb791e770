/*
 * Assembles the auxiliary data file bytes and writes them out. FileWithOffsetTable lays out
 * header, offsets, tagged records and trailer, then appends a checksum table over the
 * header-with-offsets range and each record range. WriteFileWhole writes through a ".part" file
 * that is renamed into place.
 */
#include "tools/auxdata/binary_layout.h"

#include <cstdio>

#include "platform/checksum.h"

std::string FileWithOffsetTable(const std::string& header, const std::vector<std::string>& records,
                                const std::string& trailer) {
  std::string bytes = header;
  // Example: an 8-byte header and records of 10 and 20 bytes give offsets 16 and 30 and bounds 16,
  // 30, 54; the trailer lies outside every bound.
  size_t offset = header.size() + 4 * records.size();
  std::vector<size_t> bounds = {offset};  // the header with the offsets, then each record
  for (const std::string& record : records) {
    AppendRaw(&bytes, static_cast<int32_t>(offset));
    offset += sizeof(int32_t) + record.size();
    bounds.push_back(offset);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    AppendRaw(&bytes, -static_cast<int32_t>(i + 1));  // the element's tag, -Z
    bytes += records[i];
  }
  bytes += trailer;
  return bytes + RangeChecksumTable(bytes, bounds);
}

bool WriteFileWhole(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // After any close, write or rename failure the temporary file is removed.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
