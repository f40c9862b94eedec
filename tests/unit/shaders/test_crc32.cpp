/*
 * Checks Crc32, Crc32Update and Crc32Text against fixed values and a bit-at-a-time reference. The
 * inputs are every short length at sixteen start offsets, a buffer of over a megabyte, and inputs
 * split at chosen points.
 */
#include "shaders/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace sl {
namespace {

// Bit by bit, straight from the definition.
uint32_t BitwiseCrc32(const unsigned char* p, size_t n) {
  // Starts at all ones and inverts at the end, so empty input gives 0, as the first known value
  // expects.
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    // Each of the 8 rounds shifts right and XORs in the constant when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

std::vector<unsigned char> RandomBytes(size_t n, uint32_t seed) {
  // A fixed seed makes each run draw the same bytes, so a failure repeats. Each draw keeps only
  // its low byte.
  std::mt19937 gen(seed);
  std::vector<unsigned char> bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(gen());
  return bytes;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(c.text), c.crc) << '"' << c.text << '"';
}

// Short lengths take the table path only; from 64 bytes on the wide path (where the processor
// has it) plus a table tail. Every offset checks unaligned starts.
TEST(Crc32, MatchesBitwiseDefinitionForAllLengthsAndOffsets) {
  const std::vector<unsigned char> bytes = RandomBytes(1100, 7);
  // Lengths step by 1 up to 300, then by 29 up to what fits after the offset. ASSERT stops at the
  // first mismatch.
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t n = 0; n + offset <= bytes.size(); n += (n < 300 ? 1 : 29))
      ASSERT_EQ(Crc32(bytes.data() + offset, n), BitwiseCrc32(bytes.data() + offset, n))
          << "offset " << offset << " length " << n;
}

TEST(Crc32, LargeBufferMatchesBitwiseDefinition) {
  // The length is 13 bytes past a multiple of 64, so the wide path ends in a table tail.
  const std::vector<unsigned char> bytes = RandomBytes((1 << 20) + 13, 11);
  EXPECT_EQ(Crc32(bytes.data(), bytes.size()), BitwiseCrc32(bytes.data(), bytes.size()));
}

TEST(Crc32, UpdateContinuesOverSplitInput) {
  const std::vector<unsigned char> bytes = RandomBytes(777, 3);
  const uint32_t whole = Crc32(bytes.data(), bytes.size());
  // Splits at 0 and 777 leave one side empty, and 63, 64 and 65 fall around the 64-byte threshold.
  // Crc32Update continues from the finished CRC of the prefix.
  for (size_t split : {0u, 1u, 63u, 64u, 65u, 400u, 777u})
    EXPECT_EQ(Crc32Update(Crc32(bytes.data(), split), bytes.data() + split, bytes.size() - split), whole)
        << "split at " << split;
}

TEST(Crc32, TextIsLowerCaseHexWithoutLeadingZeros) {
  struct Case {
    uint32_t crc;
    const char* text;
  } cases[] = {
      {0x0u, "0"},           {0xABCDu, "abcd"},         {0x001A2B3Cu, "1a2b3c"},
      {0x352441C2u, "352441c2"}, {0xFFFFFFFFu, "ffffffff"}, {0x10000000u, "10000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32Text(c.crc), c.text);
}

}  // namespace
}  // namespace sl
