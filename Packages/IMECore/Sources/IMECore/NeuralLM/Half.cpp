#include "IMECore/NeuralLM/Half.h"

#include <cpuid.h>
#include <immintrin.h>

namespace torvik::half {
namespace {

__attribute__((target("avx,f16c"))) void fromFloatsF16c(const float* in, size_t n, uint16_t* out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
  }
  for (; i < n; ++i) out[i] = fromFloat(in[i]);
}

__attribute__((target("avx,f16c"))) void toFloatsF16c(const uint16_t* in, size_t n, float* out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
  }
  for (; i < n; ++i) out[i] = toFloat(in[i]);
}

}  // namespace

bool hasConversionInstructions() {
  // Asked of CPUID directly: not every compiler's __builtin_cpu_supports knows "f16c". AVX is
  // asked of the builtin, which also checks that the system saves the wide registers.
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & bit_F16C) != 0 && __builtin_cpu_supports("avx");
  }();
  return has;
}

void fromFloats(const float* in, size_t n, uint16_t* out) {
  if (hasConversionInstructions()) {
    fromFloatsF16c(in, n, out);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = fromFloat(in[i]);
}

void toFloats(const uint16_t* in, size_t n, float* out) {
  if (hasConversionInstructions()) {
    toFloatsF16c(in, n, out);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = toFloat(in[i]);
}

}  // namespace torvik::half
