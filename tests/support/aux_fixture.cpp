/*
 * Builds in memory the byte images of the auxiliary electron data files used by tests. The binary
 * writers lay out each element's record with native-width values, put an int32 offset table in
 * front through WithOffsetTable, and end with the checksum table that WithChecksumTable computes
 * over the ranges those offsets mark. The text writers format every number with Number. Elements
 * left out of a map get a placeholder record, so each binary file still holds a full table of 99
 * or 100 entries.
 */
#include "tests/support/aux_fixture.h"

#include <cstdio>
#include <cstring>

#include "platform/checksum.h"

// Both alternative text writers put this line before and after every data block.
const char* const kAltDataDelimiter = "-----------------------------";

namespace {

// Appends the raw object bytes of value, so the width follows T: int16 gives 2 bytes, int32 and
// float give 4, and double gives 8.
template <typename T>
void Append(std::string* bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));  // the test hosts are little-endian
  bytes->append(raw, sizeof(T));
}

// Offset table of `count` entries at the start of the file followed by the
// records, after a header of headerBytes before the table.
std::string WithOffsetTable(const std::string& header, const std::vector<std::string>& records) {
  std::string bytes = header;
  // The first record begins right after the header and one 4-byte entry per record. With an empty
  // header and 100 records that is 400, and each later entry adds the size of the record before
  // it.
  int32_t offset = static_cast<int32_t>(header.size() + 4 * records.size());
  for (const std::string& record : records) {
    Append(&bytes, offset);
    offset += static_cast<int32_t>(record.size());
  }
  for (const std::string& record : records) bytes += record;
  // The table starts at header.size(), and the last checksum range runs to the end of the bytes
  // because recordsEnd is left at npos.
  return WithChecksumTable(bytes, header.size(), static_cast<int>(records.size()));
}

void AppendTriples(std::string* bytes, const std::vector<CSPOINT3>& points) {
  for (const CSPOINT3& p : points) {
    Append(bytes, p.energy);
    Append(bytes, p.electron);
    Append(bytes, p.positron);
  }
}

std::string Number(double value) {
  char buffer[40];
  // %.15e writes 16 significant digits in exponent form, e.g. 1e11 as 1.000000000000000e+11.
  std::snprintf(buffer, sizeof buffer, "%.15e", value);
  return buffer;
}

}  // namespace

std::string WithChecksumTable(const std::string& bytes, size_t tableStart, int count, size_t recordsEnd) {
  std::vector<size_t> bounds;
  // An entry is read only when all 4 of its bytes lie inside bytes, so a table cut short yields
  // fewer bounds. A negative offset becomes the end of the bytes.
  for (int i = 0; i < count && tableStart + 4 * i + 4 <= bytes.size(); ++i) {
    int32_t offset = 0;
    std::memcpy(&offset, bytes.data() + tableStart + 4 * i, 4);
    bounds.push_back(offset < 0 ? bytes.size() : static_cast<size_t>(offset));
  }
  // The closing bound ends the last record. BremsAngularFileBytes passes recordsEnd so that bytes
  // appended after the records stay outside every range.
  bounds.push_back(recordsEnd == std::string::npos ? bytes.size() : recordsEnd);
  return bytes + RangeChecksumTable(bytes, bounds);
}

std::string WithoutChecksumTable(const std::string& bytes, int count) {
  // For 99 records this removes 4 * 100 + 16 = 416 bytes from the end.
  const size_t tableBytes = 4 * (static_cast<size_t>(count) + 1) + 4 + 4 + 8;  // crc, bound, count, mark
  return bytes.substr(0, bytes.size() - tableBytes);
}

std::string IonDwbaFileBytes(const std::map<int, std::vector<DWBATABLE>>& records) {
  std::vector<std::string> bodies;
  for (int z = 1; z <= 99; ++z) {
    std::string record;
    auto found = records.find(z);
    // An element missing from the map reads this empty list, so its record is only the 4-byte
    // count 0.
    const std::vector<DWBATABLE> none;
    const std::vector<DWBATABLE>& tables = found == records.end() ? none : found->second;
    Append(&record, static_cast<int32_t>(tables.size()));
    for (const DWBATABLE& t : tables) {
      Append(&record, t.subshell);
      // A non-negative declaredCount is written in place of the real point count, so a test can
      // make the count and the following triples disagree.
      Append(&record, t.declaredCount >= 0 ? t.declaredCount : static_cast<int32_t>(t.points.size()));
      AppendTriples(&record, t.points);
    }
    bodies.push_back(record);
  }
  return WithOffsetTable("", bodies);
}

std::string DpwTotalFileBytes(const std::map<int, std::vector<CSPOINT3>>& records) {
  std::vector<std::string> bodies;
  // Placeholder for elements missing from the map: two points with unit cross sections at 10 eV
  // and 1e11 eV.
  const std::vector<CSPOINT3> minimal = {{10.0, 1.0, 1.0}, {1e11, 1.0, 1.0}};
  for (int z = 1; z <= 100; ++z) {
    auto found = records.find(z);
    const std::vector<CSPOINT3>& points = found == records.end() ? minimal : found->second;
    std::string record;
    Append(&record, static_cast<int32_t>(points.size()));
    AppendTriples(&record, points);
    bodies.push_back(record);
  }
  return WithOffsetTable("", bodies);
}

std::string DpwAngularFileBytes(const std::vector<double>& cosines,
                                const std::map<int, std::vector<DPWDISTRIBUTION>>& records) {
  std::string header;
  // The int16 count and the cosines make a header of 2 + 8 * n bytes, so the first record offset
  // is that plus 400.
  Append(&header, static_cast<int16_t>(cosines.size()));
  for (double c : cosines) Append(&header, c);
  DPWDISTRIBUTION flat;
  // One point per grid cosine with both densities 1. The two copies below differ only in their
  // energies.
  for (size_t i = 0; i < cosines.size(); ++i) flat.points.push_back({static_cast<int16_t>(i), 1.0f, 1.0f});
  std::vector<DPWDISTRIBUTION> minimal = {flat, flat};
  minimal[0].energy = 10.0;
  minimal[1].energy = 1e11;
  std::vector<std::string> bodies;
  for (int z = 1; z <= 100; ++z) {
    auto found = records.find(z);
    const std::vector<DPWDISTRIBUTION>& list = found == records.end() ? minimal : found->second;
    std::string record;
    Append(&record, static_cast<int32_t>(list.size()));
    for (const DPWDISTRIBUTION& d : list) {
      Append(&record, d.energy);
      Append(&record, static_cast<int32_t>(d.points.size()));
      for (const DPWPOINT& p : d.points) {
        // Each point takes 10 bytes: an int16 index, then two floats, with no padding between
        // them.
        Append(&record, p.cosineIndex);
        Append(&record, p.electron);
        Append(&record, p.positron);
      }
    }
    bodies.push_back(record);
  }
  return WithOffsetTable(header, bodies);
}

std::string EedlElasticText(const std::map<int, std::vector<std::pair<double, double>>>& blocks) {
  std::string text;
  // std::map yields the blocks in ascending Z, and each block ends with a blank line.
  for (const auto& [z, points] : blocks) {
    text += "Z = " + std::to_string(z) + "\n";
    for (const auto& [energy, total] : points) text += Number(energy) + " " + Number(total) + "\n";
    text += "\n";
  }
  return text;
}

std::string AltExcitationText(const std::vector<ALTLEVEL>& levels) {
  std::string text = "Alternative excitation cross sections (synthetic)\n\n";
  for (const ALTLEVEL& level : levels) {
    // The energy loss sits on its own line after the reaction line, led by a space.
    text += "EXCITATION\nX -> X*\n " + Number(level.energyLoss) + "\nCOMMENT: synthetic level\n";
    text += std::string(kAltDataDelimiter) + "\n";
    for (const auto& [energy, cs] : level.points) text += Number(energy) + "\t" + Number(cs) + "\n";
    text += std::string(kAltDataDelimiter) + "\n\n";
  }
  return text;
}

std::string AltIonizationText(const std::vector<std::vector<std::pair<double, double>>>& blocks) {
  std::string text = "Alternative ionization cross sections (synthetic)\n";
  for (const auto& block : blocks) {
    text += "IONIZATION\nX -> X^+\n\n" + std::string(kAltDataDelimiter) + "\n";
    for (const auto& [energy, cs] : block) text += Number(energy) + "\t" + Number(cs) + "\n";
    text += std::string(kAltDataDelimiter) + "\n\n";
  }
  return text;
}
