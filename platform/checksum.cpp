/*
 * Computes CRC-32 with slicing-by-eight tables built at compile time, and writes and checks the
 * checksum table kept behind a file's contents. RangeChecksumTable builds the table from the data
 * and the range bounds. ReadRangeChecksums reads the table back from the end of the file for an
 * expected count and checks its mark, count and last bound. RangeCrc32 and RangeIntact recompute a
 * range from the file for comparison, and ChecksumTableTraced looks for the remains of a table.
 * Stored values are read as little-endian.
 */
#include "platform/checksum.h"

#include <array>
#include <cstring>

namespace {

constexpr char kTableMark[8] = {'T', 'Q', 'C', 'R', 'C', '3', '2', '\n'};
// The tail behind the CRCs holds the 4-byte last bound, the 4-byte count and the 8-byte mark: 16
// bytes.
constexpr size_t kTableTail = 4 + 4 + sizeof kTableMark;

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes.
using CRCTABLES = std::array<std::array<uint32_t, 256>, 8>;

constexpr CRCTABLES MakeCrcTables() {
  CRCTABLES tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    // 0u - (crc & 1) is all ones only when the low bit is set, so the polynomial is xored in only
    // then. Eight shifts consume the byte.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    tables[0][b] = crc;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 8; ++k) tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
  return tables;
}

constexpr CRCTABLES kCrcTables = MakeCrcTables();

uint32_t LoadLittle32(const unsigned char* p) {
  // Built from single bytes, so the value is little-endian on any host and needs no alignment.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

template <typename T>
void AppendRaw(std::string* bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes->append(raw, sizeof(T));
}

}  // namespace

uint32_t Crc32(const void* bytes, size_t size, uint32_t crc) {
  const auto& t = kCrcTables;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // The value is inverted on entry and on exit, so one call's result can be passed on as crc.
  // Crc32(b, 5) equals Crc32(b + 2, 3, Crc32(b, 2)).
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    // The running CRC is folded into the first four bytes. Each byte is looked up in the table for
    // the number of bytes behind it, from t[7] for the first byte to t[0] for the last.
    const uint32_t low = LoadLittle32(p) ^ crc, high = LoadLittle32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^
          t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  // The last size % 8 bytes go through table 0 one at a time.
  for (; size > 0; --size, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

std::string RangeChecksumTable(const std::string& bytes, const std::vector<size_t>& bounds) {
  std::string table;
  size_t begin = 0;
  for (size_t bound : bounds) {
    // Bounds are clamped to the data, and a range never starts past its end. So bounds {10, 4}
    // over 20 bytes give [0,10), then the empty [4,4) with CRC 0, and 4 as the last bound.
    const size_t end = bound < bytes.size() ? bound : bytes.size();
    const size_t from = begin < end ? begin : end;
    AppendRaw(&table, Crc32(bytes.data() + from, end - from));
    begin = end;
  }
  AppendRaw(&table, static_cast<int32_t>(begin));
  AppendRaw(&table, static_cast<int32_t>(bounds.size()));
  table.append(kTableMark, sizeof kTableMark);
  return table;
}

bool ReadRangeChecksums(FILE* file, int count, RANGECHECKSUMS* sums) {
  // For count 3 the table is 4 * 3 + 16 = 28 bytes, the last 28 of the file.
  const long tableBytes = static_cast<long>(4 * static_cast<size_t>(count) + kTableTail);
  if (count < 1 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file);
  if (size < tableBytes || std::fseek(file, size - tableBytes, SEEK_SET) != 0) return false;
  std::vector<unsigned char> raw(static_cast<size_t>(tableBytes));
  if (std::fread(raw.data(), 1, raw.size(), file) != raw.size()) return false;
  const unsigned char* tail = raw.data() + 4 * count;
  // Read as a signed 32-bit value, so a negative stored bound fails the check below.
  const int64_t lastBound = static_cast<int32_t>(LoadLittle32(tail));
  const int32_t storedCount = static_cast<int32_t>(LoadLittle32(tail + 4));
  if (std::memcmp(tail + 8, kTableMark, sizeof kTableMark) != 0 || storedCount != count || lastBound < 0 ||
      lastBound > size - tableBytes)
    return false;
  sums->crc.resize(count);
  for (int i = 0; i < count; ++i) sums->crc[i] = LoadLittle32(raw.data() + 4 * i);
  sums->lastBound = lastBound;
  return true;
}

bool RangeCrc32(FILE* file, int64_t begin, int64_t end, uint32_t* crc) {
  if (begin < 0 || end < begin || std::fseek(file, static_cast<long>(begin), SEEK_SET) != 0) return false;
  // The range is read in 64 KiB chunks, and the CRC is chained through them.
  unsigned char buffer[1 << 16];
  uint32_t sum = 0;
  for (int64_t left = end - begin; left > 0;) {
    const size_t chunk = left < static_cast<int64_t>(sizeof buffer) ? static_cast<size_t>(left) : sizeof buffer;
    // A short read fails, as when the range runs past the end of the file.
    if (std::fread(buffer, 1, chunk, file) != chunk) return false;
    sum = Crc32(buffer, chunk, sum);
    left -= static_cast<int64_t>(chunk);
  }
  *crc = sum;
  return true;
}

bool RangeIntact(FILE* file, int64_t begin, int64_t end, uint32_t crc) {
  uint32_t sum = 0;
  // The final seek runs only after a match, and leaves the file at begin for the caller to read
  // the range.
  return RangeCrc32(file, begin, end, &sum) && sum == crc && std::fseek(file, static_cast<long>(begin), SEEK_SET) == 0;
}

bool ChecksumTableTraced(FILE* file, int64_t tailBegin, uint32_t firstCrc) {
  if (tailBegin < 0 || std::fseek(file, static_cast<long>(tailBegin), SEEK_SET) != 0) return false;
  std::string tail;
  char buffer[1 << 16];
  for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) tail.append(buffer, got);
  unsigned char crcBytes[4];
  // The bytes of the CRC, lowest first, as the table stores it.
  for (int i = 0; i < 4; ++i) crcBytes[i] = static_cast<unsigned char>(firstCrc >> (8 * i));
  return tail.find(std::string(kTableMark, sizeof kTableMark)) != std::string::npos ||
         tail.find(std::string(reinterpret_cast<const char*>(crcBytes), 4)) != std::string::npos;
}
