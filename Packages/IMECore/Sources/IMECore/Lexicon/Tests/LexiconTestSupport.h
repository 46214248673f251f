#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace torvik::testing {

// Little-endian field access on the bytes of a written file, for tests that patch headers.
inline uint32_t readU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

inline uint64_t readU64(const std::string& bytes, size_t at) {
  return uint64_t{readU32(bytes, at)} | uint64_t{readU32(bytes, at + 4)} << 32;
}

inline void writeU32(std::string& bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void writeU64(std::string& bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace torvik::testing
