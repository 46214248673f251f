#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvik {

// Little-endian loads from the engine's data files, without alignment assumptions (the compiler
// folds them into plain loads). The caller has checked that the bytes lie inside the file.

[[nodiscard]] inline uint16_t u16At(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

[[nodiscard]] inline int64_t i16At(const uint8_t* p) { return static_cast<int16_t>(u16At(p)); }

[[nodiscard]] inline uint32_t u32At(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

[[nodiscard]] inline uint64_t u64At(const uint8_t* p) {
  return uint64_t{u32At(p)} | uint64_t{u32At(p + 4)} << 32;
}

// The same loads at byte `at` of bytes held as a string.
[[nodiscard]] inline uint32_t u32At(std::string_view bytes, size_t at) {
  return u32At(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

[[nodiscard]] inline uint64_t u64At(std::string_view bytes, size_t at) {
  return u64At(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

}  // namespace torvik
