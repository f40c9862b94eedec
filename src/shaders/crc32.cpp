#include "shaders/crc32.h"

#include <array>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define SL_CRC32_FOLDING 1
#endif

namespace sl {
namespace {

// Slicing-by-8: table k holds the CRC of a byte followed by k zero bytes, so eight input bytes
// are folded with eight independent lookups instead of a chain of eight.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables MakeTables() {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Crc32Tables kTables = MakeTables();

inline uint32_t LoadLittle32(const unsigned char* p) {
  // Byte-wise so that the result is the same on any byte order and alignment.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The table path; `c` is the raw register (not inverted).
uint32_t UpdateTables(uint32_t c, const unsigned char* p, size_t size) {
  while (size >= 8) {
    uint32_t lo = LoadLittle32(p) ^ c;
    uint32_t hi = LoadLittle32(p + 4);
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return c;
}

#if SL_CRC32_FOLDING
// Carry-less multiplication folding (the method of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), with the bit-reflected constants for 0xEDB88320: several
// times the speed of the tables where the processor has the instruction.
__attribute__((target("pclmul,sse2"))) inline __m128i Load(const unsigned char* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// Multiplies both halves of the accumulator forward by the distance in `k` and adds the next block.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// `size` is at least 64 and a multiple of 16; `c` is the raw register.
__attribute__((target("pclmul,sse2"))) uint32_t UpdateFolding(uint32_t c, const unsigned char* p,
                                                                size_t size) {
  const __m128i fold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);   // moves a lane 512 bits on
  const __m128i fold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);   // moves it 128 bits on
  const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124);            // 64 bits to 32 + 32
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // mu and P, reflected
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  // Four independent lanes keep the multiplier busy.
  while (size >= 64) {
    x1 = Fold(x1, fold4, Load(p));
    x2 = Fold(x2, fold4, Load(p + 16));
    x3 = Fold(x3, fold4, Load(p + 32));
    x4 = Fold(x4, fold4, Load(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = Fold(x1, fold1, x2);
  x1 = Fold(x1, fold1, x3);
  x1 = Fold(x1, fold1, x4);
  while (size >= 16) {
    x1 = Fold(x1, fold1, Load(p));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64.
  __m128i t = _mm_clmulepi64_si128(x1, fold1, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00);
  x1 = _mm_xor_si128(x1, t);
  // Barrett reduction to 32 bits.
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool HasFolding() {
  // May first run from another static initialiser, before the runtime has probed the processor.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  }();
  return has;
}
#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t c = ~crc;
#if SL_CRC32_FOLDING
  if (size >= 64 && HasFolding()) {
    size_t body = size & ~size_t(15);
    c = UpdateFolding(c, p, body);
    p += body;
    size -= body;
  }
#endif
  return ~UpdateTables(c, p, size);
}

uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

std::string Crc32Text(uint32_t crc) {
  static const char kDigits[] = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[crc & 0xF];
    crc >>= 4;
  } while (crc != 0);
  std::string text;
  while (n > 0) text.push_back(buffer[--n]);
  return text;
}

}  // namespace sl
