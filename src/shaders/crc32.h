#pragma once
// CRC-32 as in IEEE 802.3 and zlib: the identity of a shader's text in logs and file names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sl {

// Reflected polynomial 0xEDB88320, register preset to all ones, result inverted.
uint32_t Crc32(const void* data, size_t size);
inline uint32_t Crc32(std::string_view text) { return Crc32(text.data(), text.size()); }

// Continues a CRC over more bytes: Crc32Update(Crc32(a), b) == Crc32(a + b); start from 0.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// Lower-case hexadecimal without leading zeros or prefix: 0x001A2B3C gives "1a2b3c", 0 gives "0".
std::string Crc32Text(uint32_t crc);

}  // namespace sl
