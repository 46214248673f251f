#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace torvik::half {

// IEEE 754 binary16 values held as their bits. The neural model keeps its output layer, the one
// matrix every new state streams through whole, in this form: half the bytes to read per state.

// `value` rounded to the nearest binary16, ties to even; above the largest finite half it gives
// infinity, and a NaN stays a NaN (quiet, sign kept). The same result as the processor's own
// conversion with round-to-nearest, bit for bit.
[[nodiscard]] constexpr uint16_t fromFloat(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFFu) {
    if (mantissa == 0) return static_cast<uint16_t>(sign | 0x7C00u);
    return static_cast<uint16_t>(sign | 0x7E00u | (mantissa >> 13));
  }
  // Unbiased exponent e: a normal half has −14 ≤ e ≤ 15.
  const int e = static_cast<int>(exponent) - 127;
  if (e > 15) return static_cast<uint16_t>(sign | 0x7C00u);
  uint32_t shift = 13;  // bits of the float's mantissa a normal half drops
  uint32_t halfBits = 0;
  if (e >= -14) {
    halfBits = (static_cast<uint32_t>(e + 15) << 10) | (mantissa >> 13);
  } else {
    // Subnormal half (or zero): the implicit leading one joins the mantissa, shifted further.
    if (e < -25) return sign;  // below half the smallest subnormal: rounds to zero
    mantissa |= 0x800000u;
    shift = static_cast<uint32_t>(-e - 1);  // 14 … 24
    halfBits = mantissa >> shift;
  }
  const uint32_t rest = mantissa & ((1u << shift) - 1);
  const uint32_t halfway = 1u << (shift - 1);
  // A carry out of the mantissa moves into the exponent, which is the right rounding there too
  // (up to infinity from the largest finite half).
  if (rest > halfway || (rest == halfway && (halfBits & 1u) != 0)) ++halfBits;
  return static_cast<uint16_t>(sign | halfBits);
}

// The float equal to `bits` (every half is exactly a float; a NaN comes out quiet).
[[nodiscard]] constexpr float toFloat(uint16_t bits) {
  const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
  const uint32_t exponent = (bits >> 10) & 0x1Fu;
  uint32_t mantissa = bits & 0x3FFu;
  if (exponent == 0x1Fu) {
    // A NaN comes out quiet, as the processor's conversion gives it.
    const uint32_t quiet = mantissa != 0 ? 0x400000u : 0;
    return std::bit_cast<float>(sign | 0x7F800000u | quiet | (mantissa << 13));
  }
  if (exponent != 0) {
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  }
  if (mantissa == 0) return std::bit_cast<float>(sign);
  // Subnormal: normalise the mantissa into a float's.
  uint32_t e = 113;
  while ((mantissa & 0x400u) == 0) {
    mantissa <<= 1;
    --e;
  }
  return std::bit_cast<float>(sign | (e << 23) | ((mantissa & 0x3FFu) << 13));
}

// `fromFloat` and `toFloat` over arrays, with the processor's conversion instructions where it has
// them; the results are the same either way.
void fromFloats(const float* in, size_t n, uint16_t* out);
void toFloats(const uint16_t* in, size_t n, float* out);
// Whether the conversion instructions are used; the tests compare both ways.
[[nodiscard]] bool hasConversionInstructions();

}  // namespace torvik::half
