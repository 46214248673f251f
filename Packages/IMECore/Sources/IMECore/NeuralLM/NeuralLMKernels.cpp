#include "IMECore/NeuralLM/NeuralLMKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "IMECore/NeuralLM/Half.h"

// This file is built with -ffp-contract=off (see CMakeLists.txt): the wider widths' targets allow
// fused multiply-adds, and a fused one would round once where the other widths round twice.

namespace torvik::nlmkernels {
namespace {

// Weights are floats, or halves (`half::toFloat` gives their value); every product below uses the
// weight's exact float value, so a kernel gives the same results for halves as for their floats.
inline float widen(float w) { return w; }
inline float widen(uint16_t w) { return half::toFloat(w); }

// Eight partial sums as two groups of four float lanes (one SSE register each), read unaligned
// straight from the weights. GCC's vector extension keeps the lanes explicit, so the sums are
// the same whatever instructions carry them.
typedef float Quad __attribute__((vector_size(16), aligned(4), may_alias));

Quad quadAt(const float* p) { return *reinterpret_cast<const Quad*>(p); }

struct Sums {
  Quad lo = {};  // products of the indexes ≡ 0…3 (mod 8), in index order
  Quad hi = {};  // ≡ 4…7

  void add(const float* a, const float* b) {
    lo += quadAt(a) * quadAt(b);
    hi += quadAt(a + 4) * quadAt(b + 4);
  }
  // The eight sums added pairwise, then the tail from `from`.
  float total(const float* a, const float* b, size_t from, size_t n) const {
    float sum = ((lo[0] + lo[1]) + (lo[2] + lo[3])) + ((hi[0] + hi[1]) + (hi[2] + hi[3]));
    for (size_t i = from; i < n; ++i) sum += a[i] * b[i];
    return sum;
  }
};

float dotPortable(const float* a, const float* b, size_t n) {
  Sums acc;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) acc.add(a + i, b + i);
  return acc.total(a, b, i, n);
}

// `dotPortable` of four input rows (`stride` floats apart) with one weight row. Four independent
// chains of sums keep the multipliers busy where one chain waits on each addition, and each weight
// is used for the four rows while it is in a register; the results are bit for bit those of four
// `dotPortable` calls.
void dot4(const float* in, size_t stride, const float* w, size_t n, float* out) {
  Sums a0, a1, a2, a3;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    a0.add(in + i, w + i);
    a1.add(in + stride + i, w + i);
    a2.add(in + 2 * stride + i, w + i);
    a3.add(in + 3 * stride + i, w + i);
  }
  out[0] = a0.total(in, w, i, n);
  out[1] = a1.total(in + stride, w, i, n);
  out[2] = a2.total(in + 2 * stride, w, i, n);
  out[3] = a3.total(in + 3 * stride, w, i, n);
}

// The float values of weight row `w` (n weights): the row itself when it is floats.
const float* widenedRow(const float* w, size_t /*n*/, std::vector<float>& /*buffer*/) { return w; }
const float* widenedRow(const uint16_t* w, size_t n, std::vector<float>& buffer) {
  buffer.resize(n);
  for (size_t k = 0; k < n; ++k) buffer[k] = half::toFloat(w[k]);
  return buffer.data();
}

// out (rows × outWidth) = in (rows × inWidth) · wᵀ (w is outWidth × inWidth) + bias in every row.
template <typename W>
void affinePortable(const float* in, size_t rows, size_t inWidth, const W* w, const float* bias,
                    size_t outWidth, float* out) {
  // Weight rows outside, so each stays in cache while every input row meets it.
  float four[4];
  std::vector<float> buffer;
  for (size_t j = 0; j < outWidth; ++j) {
    const float* wRow = widenedRow(w + j * inWidth, inWidth, buffer);
    size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
      dot4(in + i * inWidth, inWidth, wRow, inWidth, four);
      for (size_t r = 0; r < 4; ++r) out[(i + r) * outWidth + j] = bias[j] + four[r];
    }
    for (; i < rows; ++i) {
      out[i * outWidth + j] = bias[j] + dotPortable(in + i * inWidth, wRow, inWidth);
    }
  }
}

// e^x for the softmax's normaliser, where x ≤ 0 and the result is added to at least 1: a
// polynomial on x − n·ln 2 scaled by 2^n, within about two units in the last place, and 0 below
// e^−87, which no sum of at least 1 could show. The wide version below does the same operations
// in the same order, lane by lane, so both give the same bits; a NaN stays a NaN.
constexpr float kExpLow = -87.0f;
constexpr float kExpHigh = 88.0f;
constexpr float kLog2e = 1.44269504088896341f;
constexpr float kLn2High = 0.693359375f;  // few bits, so n · kLn2High is exact
constexpr float kLn2Low = -2.12194440e-4f;
constexpr float kExpPoly[6] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                               4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};

float expPortable(float x) {
  if (std::isnan(x)) return x;
  if (x < kExpLow) return 0.0f;
  x = std::min(x, kExpHigh);
  const float n = std::nearbyint(x * kLog2e);
  const float r = (x - n * kLn2High) - n * kLn2Low;
  float p = kExpPoly[0];
  for (size_t i = 1; i < 6; ++i) p = p * r + kExpPoly[i];
  p = (p * (r * r) + r) + 1.0f;
  const auto scale =
      std::bit_cast<float>(static_cast<uint32_t>(static_cast<int32_t>(n) + 127) << 23);
  return p * scale;
}

// Σ e^(row[k] − m) over k < n, in eight lanes of sums added up as `Sums::total` adds them.
float sumOfExpsPortable(const float* row, size_t n, float m) {
  float lanes[8] = {};
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    for (size_t l = 0; l < 8; ++l) lanes[l] += expPortable(row[k + l] - m);
  }
  float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
              ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  for (; k < n; ++k) sum += expPortable(row[k] - m);
  return sum;
}

// The same sums eight lanes wide where the processor has AVX (and F16C, to widen halves): lanes
// 0…3 are `Sums::lo` and 4…7 `Sums::hi`, each lane gets the same products added in the same
// order, and the lanes are added up in the same pairs, so every result is bit for bit the portable
// one. FMA is not enabled, so no multiply and add can be fused into one rounding.
typedef float Oct __attribute__((vector_size(32), aligned(4), may_alias));

#define TORVIK_WIDE __attribute__((target("avx,f16c")))

TORVIK_WIDE inline Oct octAt(const float* p) { return *reinterpret_cast<const Oct*>(p); }
// Eight halves widened in one instruction, straight from where they lie, with no float copy of
// the weights in memory.
TORVIK_WIDE inline Oct octAt(const uint16_t* p) {
  return reinterpret_cast<Oct>(
      _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

template <typename W>
TORVIK_WIDE inline float octTotal(Oct s, const float* a, const W* b, size_t from, size_t n) {
  float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
  for (size_t i = from; i < n; ++i) sum += a[i] * widen(b[i]);
  return sum;
}

template <typename W>
TORVIK_WIDE float dotAvx(const float* a, const W* b, size_t n) {
  Oct acc = {};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) acc += octAt(a + i) * octAt(b + i);
  return octTotal(acc, a, b, i, n);
}

// The lane sums of four accumulators, each added up as `octTotal` adds them: three horizontal
// additions pair the lanes in exactly that order, one result per accumulator.
TORVIK_WIDE inline Quad laneTotals(Oct a, Oct b, Oct c, Oct d) {
  const Oct ab = __builtin_ia32_haddps256(a, b);  // a0+a1 a2+a3 b0+b1 b2+b3 | a4+a5 … b6+b7
  const Oct cd = __builtin_ia32_haddps256(c, d);
  const Oct all = __builtin_ia32_haddps256(ab, cd);  // (a0+a1)+(a2+a3) … | (a4+a5)+(a6+a7) …
  return __builtin_shufflevector(all, all, 0, 1, 2, 3) +
         __builtin_shufflevector(all, all, 4, 5, 6, 7);
}

// Keeps `v` in a register: left to itself the compiler reads a value used by two products from
// memory twice, and the loads become the bottleneck.
#define TORVIK_IN_REGISTER(v) asm("" : "+x"(v))

// out[q * outWidth + c] for the four input rows from `in` (`inWidth` floats apart) and the weight
// rows w0 and w1 (outputs c = 0, 1). Each weight load feeds four products and each input load two,
// and eight chains of sums keep the adders busy.
template <typename W>
TORVIK_WIDE inline void affineBlock4x2(const float* in, size_t inWidth, const W* w0, const W* w1,
                                       const float* bias, size_t outWidth, float* out) {
  const float* r[4] = {in, in + inWidth, in + 2 * inWidth, in + 3 * inWidth};
  Oct a00 = {}, a10 = {}, a20 = {}, a30 = {}, a01 = {}, a11 = {}, a21 = {}, a31 = {};
  size_t k = 0;
  for (; k + 8 <= inWidth; k += 8) {
    const Oct x0 = octAt(w0 + k);
    const Oct x1 = octAt(w1 + k);
    Oct y0 = octAt(r[0] + k);
    TORVIK_IN_REGISTER(y0);
    a00 += y0 * x0;
    a01 += y0 * x1;
    Oct y1 = octAt(r[1] + k);
    TORVIK_IN_REGISTER(y1);
    a10 += y1 * x0;
    a11 += y1 * x1;
    Oct y2 = octAt(r[2] + k);
    TORVIK_IN_REGISTER(y2);
    a20 += y2 * x0;
    a21 += y2 * x1;
    Oct y3 = octAt(r[3] + k);
    TORVIK_IN_REGISTER(y3);
    a30 += y3 * x0;
    a31 += y3 * x1;
  }
  const Quad t0 = laneTotals(a00, a10, a20, a30);
  const Quad t1 = laneTotals(a01, a11, a21, a31);
  for (size_t q = 0; q < 4; ++q) {
    float s0 = t0[q];
    float s1 = t1[q];
    for (size_t m = k; m < inWidth; ++m) {
      s0 += r[q][m] * widen(w0[m]);
      s1 += r[q][m] * widen(w1[m]);
    }
    out[q * outWidth] = bias[0] + s0;
    out[q * outWidth + 1] = bias[1] + s1;
  }
}

// out[q * outWidth + c] for the two input rows from `in` and the four weight rows from `w` (both
// `inWidth` apart); for the rows left over after the blocks of four.
template <typename W>
TORVIK_WIDE inline void affineBlock2x4(const float* in, size_t inWidth, const W* w,
                                       const float* bias, size_t outWidth, float* out) {
  const float* r[2] = {in, in + inWidth};
  const W* wr[4] = {w, w + inWidth, w + 2 * inWidth, w + 3 * inWidth};
  Oct a00 = {}, a01 = {}, a02 = {}, a03 = {}, a10 = {}, a11 = {}, a12 = {}, a13 = {};
  size_t k = 0;
  for (; k + 8 <= inWidth; k += 8) {
    Oct x0 = octAt(wr[0] + k);
    Oct x1 = octAt(wr[1] + k);
    Oct x2 = octAt(wr[2] + k);
    Oct x3 = octAt(wr[3] + k);
    TORVIK_IN_REGISTER(x0);
    TORVIK_IN_REGISTER(x1);
    TORVIK_IN_REGISTER(x2);
    TORVIK_IN_REGISTER(x3);
    Oct y0 = octAt(r[0] + k);
    TORVIK_IN_REGISTER(y0);
    a00 += y0 * x0;
    a01 += y0 * x1;
    a02 += y0 * x2;
    a03 += y0 * x3;
    Oct y1 = octAt(r[1] + k);
    TORVIK_IN_REGISTER(y1);
    a10 += y1 * x0;
    a11 += y1 * x1;
    a12 += y1 * x2;
    a13 += y1 * x3;
  }
  const Quad t[2] = {laneTotals(a00, a01, a02, a03), laneTotals(a10, a11, a12, a13)};
  for (size_t q = 0; q < 2; ++q) {
    for (size_t c = 0; c < 4; ++c) {
      float s = t[q][c];
      for (size_t m = k; m < inWidth; ++m) s += r[q][m] * widen(wr[c][m]);
      out[q * outWidth + c] = bias[c] + s;
    }
  }
}

// out[c] for one input row and the four weight rows from `w` (`inWidth` apart): four chains of
// sums where a single dot product would wait on each addition.
template <typename W>
TORVIK_WIDE inline void affineBlock1x4(const float* in, size_t inWidth, const W* w,
                                       const float* bias, float* out) {
  const W* wr[4] = {w, w + inWidth, w + 2 * inWidth, w + 3 * inWidth};
  Oct a0 = {}, a1 = {}, a2 = {}, a3 = {};
  size_t k = 0;
  for (; k + 8 <= inWidth; k += 8) {
    Oct y = octAt(in + k);
    TORVIK_IN_REGISTER(y);
    a0 += y * octAt(wr[0] + k);
    a1 += y * octAt(wr[1] + k);
    a2 += y * octAt(wr[2] + k);
    a3 += y * octAt(wr[3] + k);
  }
  const Quad t = laneTotals(a0, a1, a2, a3);
  for (size_t c = 0; c < 4; ++c) {
    float s = t[c];
    for (size_t m = k; m < inWidth; ++m) s += in[m] * widen(wr[c][m]);
    out[c] = bias[c] + s;
  }
}

#undef TORVIK_IN_REGISTER

// Four weight rows at a time, so they stay in the first-level cache while every input row meets
// them and the weights are read from memory once. Every output's sum is still its own lanes in
// index order, added up as `octTotal` does, so each result is bit for bit that of `dotAvx`.
template <typename W>
TORVIK_WIDE void affineAvx(const float* in, size_t rows, size_t inWidth, const W* w,
                           const float* bias, size_t outWidth, float* out) {
  size_t j = 0;
  for (; j + 4 <= outWidth; j += 4) {
    const W* wj = w + j * inWidth;
    // Four rows read side by side are a pattern the processor's own look-ahead follows less well
    // than one long run, and the output layer is too large to stay cached between keystrokes;
    // so the next block is asked for while this one is computed, one cache line at a time.
    if (j + 8 <= outWidth) {
      const auto* ahead = reinterpret_cast<const char*>(wj + 4 * inWidth);
      for (size_t b = 0; b < 4 * inWidth * sizeof(W); b += 64) __builtin_prefetch(ahead + b);
    }
    size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
      float* o = out + i * outWidth + j;
      const float* x = in + i * inWidth;
      affineBlock4x2(x, inWidth, wj, wj + inWidth, bias + j, outWidth, o);
      affineBlock4x2(x, inWidth, wj + 2 * inWidth, wj + 3 * inWidth, bias + j + 2, outWidth, o + 2);
    }
    for (; i + 2 <= rows; i += 2) {
      affineBlock2x4(in + i * inWidth, inWidth, wj, bias + j, outWidth, out + i * outWidth + j);
    }
    if (i < rows) affineBlock1x4(in + i * inWidth, inWidth, wj, bias + j, out + i * outWidth + j);
  }
  for (; j < outWidth; ++j) {
    for (size_t i = 0; i < rows; ++i) {
      out[i * outWidth + j] = bias[j] + dotAvx(in + i * inWidth, w + j * inWidth, inWidth);
    }
  }
}

// `expPortable` of eight lanes.
TORVIK_WIDE inline __m256 expAvx(__m256 x) {
  const __m256 below = _mm256_cmp_ps(x, _mm256_set1_ps(kExpLow), _CMP_LT_OQ);
  x = _mm256_min_ps(_mm256_set1_ps(kExpHigh), x);  // the second operand when x is NaN
  const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(kLog2e)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 r = _mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(n, _mm256_set1_ps(kLn2High))),
                                 _mm256_mul_ps(n, _mm256_set1_ps(kLn2Low)));
  __m256 p = _mm256_set1_ps(kExpPoly[0]);
  for (size_t i = 1; i < 6; ++i) {
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(kExpPoly[i]));
  }
  p = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p, _mm256_mul_ps(r, r)), r), _mm256_set1_ps(1.0f));
  // 2^n built in its exponent bits, four lanes at a time: AVX alone has no wide integer shifts.
  const __m256i e = _mm256_cvtps_epi32(n);
  const __m128i bias = _mm_set1_epi32(127);
  const __m128i lo = _mm_slli_epi32(_mm_add_epi32(_mm256_castsi256_si128(e), bias), 23);
  const __m128i hi = _mm_slli_epi32(_mm_add_epi32(_mm256_extractf128_si256(e, 1), bias), 23);
  const __m256 scale = _mm256_castsi256_ps(_mm256_setr_m128i(lo, hi));
  return _mm256_andnot_ps(below, _mm256_mul_ps(p, scale));
}

TORVIK_WIDE float sumOfExpsAvx(const float* row, size_t n, float m) {
  const __m256 shift = _mm256_set1_ps(m);
  Oct acc = {};
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    acc += reinterpret_cast<Oct>(expAvx(_mm256_sub_ps(_mm256_loadu_ps(row + k), shift)));
  }
  float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
  for (; k < n; ++k) sum += expPortable(row[k] - m);
  return sum;
}

// The largest of `n` floats (n > 0), as std::max_element finds it when none is NaN: the
// maximum is exact, so the order the lanes are compared in cannot change it.
TORVIK_WIDE float largestAvx(const float* row, size_t n) {
  size_t k = 0;
  float largest = row[0];
  if (n >= 8) {
    __m256 acc = _mm256_loadu_ps(row);
    for (k = 8; k + 8 <= n; k += 8) acc = _mm256_max_ps(acc, _mm256_loadu_ps(row + k));
    const Oct lanes = reinterpret_cast<Oct>(acc);
    largest = lanes[0];
    for (size_t lane = 1; lane < 8; ++lane) largest = std::max(largest, lanes[lane]);
  }
  for (; k < n; ++k) largest = std::max(largest, row[k]);
  return largest;
}

// Sixteen lanes, as two groups of eight that hold two different sums: two outputs of one row in
// `affine512`, two rows in `sumsOfExps512`. Within each group the lanes are the eight lanes of the
// AVX kernels, given the same values in the same order.
typedef float Hex __attribute__((vector_size(64), aligned(4), may_alias));

#define TORVIK_WIDE512 __attribute__((target("avx512f,avx512dq,avx2,avx,f16c")))

// Lanes 0…7 from p0, 8…15 from p1.
TORVIK_WIDE512 inline Hex pairAt(const float* p0, const float* p1) {
  return reinterpret_cast<Hex>(
      _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(p0)), _mm256_loadu_ps(p1), 1));
}
TORVIK_WIDE512 inline Hex pairAt(const uint16_t* p0, const uint16_t* p1) {
  const __m256i both = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
  return reinterpret_cast<Hex>(_mm512_cvtph_ps(both));
}
// The eight floats at p in both groups.
TORVIK_WIDE512 inline Hex twiceAt(const float* p) {
  return reinterpret_cast<Hex>(_mm512_broadcast_f32x8(_mm256_loadu_ps(p)));
}

// `haddps` in every 128-bit block: a0+a1, a2+a3, b0+b1, b2+b3.
TORVIK_WIDE512 inline Hex pairSums(Hex a, Hex b) {
  const Hex even =
      __builtin_shufflevector(a, b, 0, 2, 16, 18, 4, 6, 20, 22, 8, 10, 24, 26, 12, 14, 28, 30);
  const Hex odd =
      __builtin_shufflevector(a, b, 1, 3, 17, 19, 5, 7, 21, 23, 9, 11, 25, 27, 13, 15, 29, 31);
  return even + odd;
}

// The group totals of four accumulators, each group added up as `laneTotals` adds its lanes:
// lanes 0…3 hold the first groups of a, b, c and d, lanes 8…11 their second groups.
TORVIK_WIDE512 inline Hex groupTotals(Hex a, Hex b, Hex c, Hex d) {
  const Hex all = pairSums(pairSums(a, b), pairSums(c, d));
  // Blocks 0 and 1 hold the halves of the first groups, blocks 2 and 3 of the second.
  const Hex swapped =
      __builtin_shufflevector(all, all, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
  return all + swapped;
}

// Where a block's pairs of weight rows come from: read and widened where they lie, or from a
// copy laid out as the products take them.
template <typename W>
struct RowPairs {
  const W* w;  // 2P rows, `inWidth` apart
  size_t inWidth;
  // Rows 2p and 2p + 1 at k, one in each group.
  TORVIK_WIDE512 Hex at(size_t p, size_t k) const {
    return pairAt(w + 2 * p * inWidth + k, w + (2 * p + 1) * inWidth + k);
  }
  [[nodiscard]] float weight(size_t c, size_t m) const { return widen(w[c * inWidth + m]); }
};

// Sixteen floats on a cache line of their own.
struct alignas(64) Run {
  float f[16];
};

// Eight weight rows as four pairs, laid out step by step: the runs of the four pairs at k = 0,
// then at k = 8, and so on. With enough input rows, one aligned load per pair is cheaper than the
// two loads and the widening each block of rows would otherwise repeat. Only for widths without a
// tail.
struct LaidPairs {
  const Run* pairs;
  TORVIK_WIDE512 Hex at(size_t p, size_t k) const {
    return reinterpret_cast<Hex>(_mm512_load_ps(pairs[k / 2 + p].f));
  }
  [[nodiscard]] float weight(size_t /*c*/, size_t /*m*/) const { return 0.0f; }  // no tail
};

template <typename W>
TORVIK_WIDE512 void layOut(const W* w, size_t inWidth, Run* pairs) {
  const size_t steps = inWidth / 8;
  for (size_t p = 0; p < 4; ++p) {
    for (size_t s = 0; s < steps; ++s) {
      _mm512_store_ps(pairs[4 * s + p].f,
                      reinterpret_cast<__m512>(
                          pairAt(w + 2 * p * inWidth + 8 * s, w + (2 * p + 1) * inWidth + 8 * s)));
    }
  }
}

// out[q·outWidth + c] for R input rows from `in` (`inWidth` apart) and the 2P weight rows of
// `pairs`: accumulator [q][p] holds outputs 2p and 2p + 1 of row q. Each pair of weight rows is
// fetched once for the R rows, and each input row, loaded into both groups, meets all P pairs.
template <size_t R, size_t P, typename Pairs>
TORVIK_WIDE512 inline void affineBlock512(const float* in, size_t inWidth, const Pairs& pairs,
                                          const float* bias, size_t outWidth, float* out) {
  Hex acc[R][P];
#pragma GCC unroll 4
  for (size_t q = 0; q < R; ++q) {
#pragma GCC unroll 4
    for (size_t p = 0; p < P; ++p) acc[q][p] = Hex{};
  }
  size_t k = 0;
  for (; k + 8 <= inWidth; k += 8) {
    Hex x[P];
#pragma GCC unroll 4
    for (size_t p = 0; p < P; ++p) x[p] = pairs.at(p, k);
#pragma GCC unroll 4
    for (size_t q = 0; q < R; ++q) {
      const Hex y = twiceAt(in + q * inWidth + k);
#pragma GCC unroll 4
      for (size_t p = 0; p < P; ++p) acc[q][p] += y * x[p];
    }
  }
#pragma GCC unroll 4
  for (size_t p = 0; p < P; ++p) {
    Hex g[4] = {};
#pragma GCC unroll 4
    for (size_t q = 0; q < R; ++q) g[q] = acc[q][p];
    const Hex t = groupTotals(g[0], g[1], g[2], g[3]);
#pragma GCC unroll 4
    for (size_t q = 0; q < R; ++q) {
      const float* row = in + q * inWidth;
      float s0 = t[q];
      float s1 = t[8 + q];
      for (size_t m = k; m < inWidth; ++m) {
        s0 += row[m] * pairs.weight(2 * p, m);
        s1 += row[m] * pairs.weight(2 * p + 1, m);
      }
      out[q * outWidth + 2 * p] = bias[2 * p] + s0;
      out[q * outWidth + 2 * p + 1] = bias[2 * p + 1] + s1;
    }
  }
}

// The R·2P outputs of the R < 4 input rows left over after the blocks of four.
template <size_t P, typename Pairs>
TORVIK_WIDE512 inline void affineRest512(size_t rest, const float* in, size_t inWidth,
                                         const Pairs& pairs, const float* bias, size_t outWidth,
                                         float* out) {
  switch (rest) {
    case 1:
      affineBlock512<1, P>(in, inWidth, pairs, bias, outWidth, out);
      break;
    case 2:
      affineBlock512<2, P>(in, inWidth, pairs, bias, outWidth, out);
      break;
    case 3:
      affineBlock512<3, P>(in, inWidth, pairs, bias, outWidth, out);
      break;
    default:
      break;
  }
}

// Input rows from which a block of weight rows is laid out first: with fewer, the copy costs
// about what the loads it saves would (measured at the shipped model's size); the gain grows with
// the rows, to about a sixth at 24.
constexpr size_t kLaidOutRows = 12;

// Eight weight rows at a time, read from memory once while every input row meets them; the
// outputs left over go four, then one at a time.
template <typename W>
TORVIK_WIDE512 void affine512(const float* in, size_t rows, size_t inWidth, const W* w,
                              const float* bias, size_t outWidth, float* out) {
  const bool laid = rows >= kLaidOutRows && inWidth % 8 == 0;
  std::vector<Run> copy(laid ? inWidth / 2 : 0);  // 4 pairs × inWidth / 8 runs
  size_t j = 0;
  for (; j + 8 <= outWidth; j += 8) {
    // Eight whole rows are one run of memory and the blocks follow each other, so the
    // processor's own look-ahead streams them; asking for them as well made a pass slower.
    const W* wj = w + j * inWidth;
    size_t i = 0;
    if (laid) {
      layOut(wj, inWidth, copy.data());
      const LaidPairs pairs{copy.data()};
      for (; i + 4 <= rows; i += 4) {
        affineBlock512<4, 4>(in + i * inWidth, inWidth, pairs, bias + j, outWidth,
                             out + i * outWidth + j);
      }
      affineRest512<4>(rows - i, in + i * inWidth, inWidth, pairs, bias + j, outWidth,
                       out + i * outWidth + j);
      continue;
    }
    const RowPairs<W> first{wj, inWidth};
    const RowPairs<W> second{wj + 4 * inWidth, inWidth};
    for (; i + 4 <= rows; i += 4) {
      float* o = out + i * outWidth + j;
      const float* x = in + i * inWidth;
      affineBlock512<4, 2>(x, inWidth, first, bias + j, outWidth, o);
      affineBlock512<4, 2>(x, inWidth, second, bias + j + 4, outWidth, o + 4);
    }
    affineRest512<4>(rows - i, in + i * inWidth, inWidth, first, bias + j, outWidth,
                     out + i * outWidth + j);
  }
  if (j + 4 <= outWidth) {
    const RowPairs<W> pairs{w + j * inWidth, inWidth};
    size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
      affineBlock512<4, 2>(in + i * inWidth, inWidth, pairs, bias + j, outWidth,
                           out + i * outWidth + j);
    }
    affineRest512<2>(rows - i, in + i * inWidth, inWidth, pairs, bias + j, outWidth,
                     out + i * outWidth + j);
    j += 4;
  }
  for (; j < outWidth; ++j) {
    for (size_t i = 0; i < rows; ++i) {
      out[i * outWidth + j] = bias[j] + dotAvx(in + i * inWidth, w + j * inWidth, inWidth);
    }
  }
}

// `expAvx` of sixteen lanes.
TORVIK_WIDE512 inline __m512 exp512(__m512 x) {
  const __mmask16 below = _mm512_cmp_ps_mask(x, _mm512_set1_ps(kExpLow), _CMP_LT_OQ);
  x = _mm512_min_ps(_mm512_set1_ps(kExpHigh), x);  // the second operand when x is NaN
  const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(kLog2e)),
                                        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m512 r = _mm512_sub_ps(_mm512_sub_ps(x, _mm512_mul_ps(n, _mm512_set1_ps(kLn2High))),
                                 _mm512_mul_ps(n, _mm512_set1_ps(kLn2Low)));
  __m512 p = _mm512_set1_ps(kExpPoly[0]);
  for (size_t i = 1; i < 6; ++i) {
    p = _mm512_add_ps(_mm512_mul_ps(p, r), _mm512_set1_ps(kExpPoly[i]));
  }
  p = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(p, _mm512_mul_ps(r, r)), r), _mm512_set1_ps(1.0f));
  const __m512i e =
      _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
  return _mm512_maskz_mov_ps(_knot_mask16(below), _mm512_mul_ps(p, _mm512_castsi512_ps(e)));
}

// Two rows at once, one in each group of lanes; a row left over goes through `sumOfExpsAvx`.
TORVIK_WIDE512 void sumsOfExps512(const float* rows, size_t count, size_t n, const float* shifts,
                                  float* sums) {
  size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const float* a = rows + i * n;
    const float* b = a + n;
    const __m512 shift =
        _mm512_insertf32x8(_mm512_set1_ps(shifts[i]), _mm256_set1_ps(shifts[i + 1]), 1);
    Hex acc = {};
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      acc += reinterpret_cast<Hex>(
          exp512(_mm512_sub_ps(reinterpret_cast<__m512>(pairAt(a + k, b + k)), shift)));
    }
    float sa = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    float sb =
        ((acc[8] + acc[9]) + (acc[10] + acc[11])) + ((acc[12] + acc[13]) + (acc[14] + acc[15]));
    for (; k < n; ++k) {
      sa += expPortable(a[k] - shifts[i]);
      sb += expPortable(b[k] - shifts[i + 1]);
    }
    sums[i] = sa;
    sums[i + 1] = sb;
  }
  if (i < count) sums[i] = sumOfExpsAvx(rows + i * n, n, shifts[i]);
}

// The maximum is exact, so sixteen lanes may compare in any order.
TORVIK_WIDE512 float largest512(const float* row, size_t n) {
  if (n < 16) return largestAvx(row, n);
  __m512 acc = _mm512_loadu_ps(row);
  size_t k = 16;
  for (; k + 16 <= n; k += 16) acc = _mm512_max_ps(acc, _mm512_loadu_ps(row + k));
  const Hex lanes = reinterpret_cast<Hex>(acc);
  float best = lanes[0];
  for (size_t lane = 1; lane < 16; ++lane) best = std::max(best, lanes[lane]);
  for (; k < n; ++k) best = std::max(best, row[k]);
  return best;
}

#undef TORVIK_WIDE512
#undef TORVIK_WIDE

bool hasAvx() { return half::hasConversionInstructions(); }

bool hasAvx512() {
  // The builtin also checks that the system saves the 512-bit registers and the mask registers.
  static const bool has = hasAvx() && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  return has;
}

}  // namespace

bool runs(Width width) {
  switch (width) {
    case Width::portable:
      return true;
    case Width::avx:
      return hasAvx();
    case Width::avx512:
      return hasAvx512();
  }
  return false;
}

Width widest() {
  static const Width w = hasAvx512() ? Width::avx512 : hasAvx() ? Width::avx : Width::portable;
  return w;
}

template <typename W>
void affine(Width width, const float* in, size_t rows, size_t inWidth, const W* w,
            const float* bias, size_t outWidth, float* out) {
  switch (width) {
    case Width::avx512:
      affine512(in, rows, inWidth, w, bias, outWidth, out);
      return;
    case Width::avx:
      affineAvx(in, rows, inWidth, w, bias, outWidth, out);
      return;
    case Width::portable:
      affinePortable(in, rows, inWidth, w, bias, outWidth, out);
      return;
  }
}

template <typename W>
float dot(Width width, const float* a, const W* b, size_t n) {
  // One dot product is too short for the pairing of the widest width to help.
  if (width != Width::portable) return dotAvx(a, b, n);
  std::vector<float> buffer;
  return dotPortable(a, widenedRow(b, n, buffer), n);
}

void sumsOfExps(Width width, const float* rows, size_t count, size_t n, const float* shifts,
                float* sums) {
  switch (width) {
    case Width::avx512:
      sumsOfExps512(rows, count, n, shifts, sums);
      return;
    case Width::avx:
      for (size_t i = 0; i < count; ++i) sums[i] = sumOfExpsAvx(rows + i * n, n, shifts[i]);
      return;
    case Width::portable:
      for (size_t i = 0; i < count; ++i) sums[i] = sumOfExpsPortable(rows + i * n, n, shifts[i]);
      return;
  }
}

float largest(Width width, const float* row, size_t n) {
  switch (width) {
    case Width::avx512:
      return largest512(row, n);
    case Width::avx:
      return largestAvx(row, n);
    case Width::portable:
      return *std::max_element(row, row + n);
  }
  return row[0];
}

template void affine<float>(Width, const float*, size_t, size_t, const float*, const float*, size_t,
                            float*);
template void affine<uint16_t>(Width, const float*, size_t, size_t, const uint16_t*, const float*,
                               size_t, float*);
template float dot<float>(Width, const float*, const float*, size_t);
template float dot<uint16_t>(Width, const float*, const uint16_t*, size_t);

}  // namespace torvik::nlmkernels
