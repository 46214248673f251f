#include "IMECore/NeuralLM/NeuralLM.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/NeuralLM/Half.h"
#include "IMECore/Text/Text.h"

namespace torvik {

double NeuralLM::unkPenalty = 7.0;

namespace {

constexpr uint64_t kNlm1HeaderSize = 20;
constexpr uint64_t kNlm2HeaderSize = 24;
// States computed together; bounds the scratch buffers (the logits take rows × V floats).
constexpr size_t kChunkRows = 64;

// Unsigned 64-bit arithmetic that remembers whether any step overflowed.
class CheckedSize {
 public:
  uint64_t mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow_ |= __builtin_mul_overflow(a, b, &r);
    return r;
  }
  uint64_t add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow_ |= __builtin_add_overflow(a, b, &r);
    return r;
  }
  [[nodiscard]] bool overflowed() const { return overflow_; }

 private:
  bool overflow_ = false;
};

// Number of floats the weights of a V/E/H/L model take, or none on overflow. The header fields
// are 32-bit, so only the small constant factors below are known not to overflow.
std::optional<uint64_t> weightCount(uint64_t V, uint64_t E, uint64_t H, uint64_t L) {
  CheckedSize c;
  const uint64_t gates = 3 * H;
  const uint64_t firstLayer = c.add(c.add(c.mul(gates, E), c.mul(gates, H)), 6 * H);
  const uint64_t laterLayer = c.add(c.mul(2 * gates, H), 6 * H);
  const uint64_t layers = c.add(firstLayer, c.mul(L - 1, laterLayer));
  const uint64_t total = c.add(c.add(c.mul(V, E), layers), c.mul(V, H + 1));
  if (c.overflowed()) return std::nullopt;
  return total;
}

bool isOneCharacter(std::string_view piece) {
  if (piece.empty()) return false;
  // A single scalar is always one grapheme; only longer pieces need the break rules.
  if (text::scalars(piece).size() == 1) return true;
  return text::characterCount(piece) == 1;
}

// Appends one character to a prefix key. Each character is stored with its byte length in front,
// so two different character sequences never share a key, even when their bytes run together the
// same way (a base letter followed by a lone combining mark, say).
void appendToKey(std::string& key, std::string_view character) {
  size_t n = character.size();
  do {
    auto byte = static_cast<unsigned char>(n & 0x7F);
    n >>= 7;
    if (n != 0) byte |= 0x80;
    key.push_back(static_cast<char>(byte));
  } while (n != 0);
  key.append(character);
}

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

#undef TORVIK_WIDE

// The wide kernels need AVX and, to widen halves, F16C: the same instructions as the conversions.
bool hasWideKernels() { return half::hasConversionInstructions(); }

float sumOfExps(const float* row, size_t n, float m) {
  return hasWideKernels() ? sumOfExpsAvx(row, n, m) : sumOfExpsPortable(row, n, m);
}

float largest(const float* row, size_t n) {
  return hasWideKernels() ? largestAvx(row, n) : *std::max_element(row, row + n);
}

template <typename W>
float dot(const float* a, const W* b, size_t n) {
  if (hasWideKernels()) return dotAvx(a, b, n);
  std::vector<float> buffer;
  return dotPortable(a, widenedRow(b, n, buffer), n);
}

template <typename W>
void affine(const float* in, size_t rows, size_t inWidth, const W* w, const float* bias,
            size_t outWidth, float* out) {
  if (hasWideKernels()) {
    affineAvx(in, rows, inWidth, w, bias, outWidth, out);
  } else {
    affinePortable(in, rows, inWidth, w, bias, outWidth, out);
  }
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Buffers above this many floats (the logits of a dozen states) go back to the allocator after
// use, so a rare large batch leaves no lasting memory behind.
constexpr size_t kKeptScratchFloats = size_t{1} << 16;

// `buffer` holding `n` floats whose values are not read before they are written.
float* scratchOf(std::vector<float>& buffer, size_t n) {
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

void releaseLarge(std::vector<float>& buffer) {
  if (buffer.capacity() > kKeptScratchFloats) std::vector<float>().swap(buffer);
}

}  // namespace

size_t NeuralLM::StringHash::operator()(std::string_view s) const noexcept {
  return std::hash<std::string_view>{}(s);
}

class NeuralLM::PrefixSet {
 public:
  PrefixSet() { add(Prefix{}); }

  // The empty prefix, added first.
  static constexpr size_t kEmpty = 0;

  // Adds every prefix made of the item `base` followed by the first 1 … n of `characters`.
  // Returns the items of the lengths 0 … n beyond the base, `base` first.
  std::vector<size_t> extend(size_t base, const std::vector<std::string>& characters) {
    std::vector<size_t> path;
    path.reserve(characters.size() + 1);
    path.push_back(base);
    for (const auto& character : characters) {
      const Prefix& parent = items_[path.back()];
      std::string key = parent.key;
      appendToKey(key, character);
      path.push_back(add(Prefix{std::move(key), parent.key, character, parent.length + 1}));
    }
    return path;
  }

  [[nodiscard]] const std::vector<Prefix>& items() const { return items_; }

 private:
  // The index of `prefix`'s item, added now unless it was already.
  size_t add(Prefix prefix) {
    const auto [it, added] = seen_.emplace(prefix.key, items_.size());
    if (added) items_.push_back(std::move(prefix));
    return it->second;
  }

  std::vector<Prefix> items_;
  std::unordered_map<std::string, size_t> seen_;
};

std::unique_ptr<NeuralLM> NeuralLM::open(const std::filesystem::path& path) {
  const auto refuse = [&path](std::string_view reason) -> std::unique_ptr<NeuralLM> {
    ResourceLog::refused(path, reason);
    return nullptr;
  };
  const auto mapping = ResourceFile::map(path);
  if (!mapping) {
    ResourceLog::unmappable(path);
    return nullptr;
  }
  const uint8_t* bytes = mapping->base;
  const uint64_t size = mapping->count;
  if (size <= kNlm1HeaderSize) return refuse("shorter than its header");

  const std::string_view magic(reinterpret_cast<const char*>(bytes), 4);
  uint64_t headerEnd = 0;
  if (magic == "NLM1") {
    headerEnd = kNlm1HeaderSize;
  } else if (magic == "NLM2") {
    headerEnd = kNlm2HeaderSize;
  } else {
    return refuse("not a neural model (wrong magic)");
  }
  if (size < headerEnd) return refuse("shorter than its header");
  const uint64_t V = u32At(bytes + 4);
  const uint64_t E = u32At(bytes + 8);
  const uint64_t H = u32At(bytes + 12);
  const uint64_t B = u32At(bytes + 16);
  const uint64_t L = headerEnd == kNlm2HeaderSize ? u32At(bytes + 20) : 1;
  // The reserved rows 1–3 and a top layer must exist. H = 0 is refused too: a model without
  // hidden state is no recurrent model, and its layers would take no bytes, so nothing would
  // bound L.
  if (V < 4 || H == 0 || L == 0) return refuse("impossible model sizes");

  const uint64_t vocabEnd = headerEnd + B;  // both below 2^33: no overflow
  if (vocabEnd > size) return refuse("the vocabulary runs past the end of the file");
  const uint64_t weightsStart = (vocabEnd + 3) / 4 * 4;
  const auto floats = weightCount(V, E, H, L);
  if (!floats) return refuse("impossible model sizes");
  CheckedSize c;
  const uint64_t needed = c.add(weightsStart, c.mul(*floats, 4));
  if (c.overflowed() || needed > size) return refuse("shorter than its weights need");
  // The header's sizes must account for the whole file: a damaged E or H that asks for fewer
  // weights would still fit, and every matrix would then be read from the wrong place.
  if (needed < size) return refuse("longer than its header's sizes and vocabulary need");

  const std::string vocabulary =
      text::decodeLossy(std::string_view(reinterpret_cast<const char*>(bytes + headerEnd), B));
  const auto pieces = text::splitLinesAtLF(vocabulary, /*keepEmpty=*/true);
  if (pieces.size() != V) return refuse("the vocabulary does not have V entries");

  auto model = std::make_unique<NeuralLM>(PrivateTag{});
  static std::atomic<uint64_t> lastSerial{0};
  model->serial_ = ++lastSerial;
  model->V_ = static_cast<int64_t>(V);
  model->E_ = static_cast<int64_t>(E);
  model->H_ = static_cast<int64_t>(H);
  model->L_ = static_cast<int64_t>(L);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (isOneCharacter(pieces[i])) {
      model->index_.insert_or_assign(std::string(pieces[i]), static_cast<int64_t>(i));
    }
  }

  // Copied out of the mapping: the floats then sit aligned in memory, in host order, and the file
  // can change or go away afterwards. The output layer, stored just before the output bias, is
  // kept as halves instead.
  const uint64_t outputStart = *floats - V * (H + 1);
  auto& data = model->data_;
  data.resize(*floats - V * H);
  const uint8_t* source = bytes + weightsStart;
  const auto readFloats = [](const uint8_t* from, size_t n, float* to) {
    for (size_t k = 0; k < n; ++k) to[k] = std::bit_cast<float>(u32At(from + 4 * k));
  };
  readFloats(source, outputStart, data.data());
  readFloats(source + 4 * (outputStart + V * H), V, data.data() + outputStart);
  model->outHalves_.resize(V * H);
  {
    std::vector<float> chunk(std::min<uint64_t>(V * H, 1 << 14));
    for (uint64_t k = 0; k < V * H; k += chunk.size()) {
      const size_t n = std::min<uint64_t>(chunk.size(), V * H - k);
      readFloats(source + 4 * (outputStart + k), n, chunk.data());
      half::fromFloats(chunk.data(), n, model->outHalves_.data() + k);
    }
  }

  const float* cursor = data.data();
  const auto take = [&cursor](uint64_t count) {
    const float* view = cursor;
    cursor += count;
    return view;
  };
  model->emb_ = take(V * E);
  for (uint64_t l = 0; l < L; ++l) {
    const uint64_t in = l == 0 ? E : H;
    model->wih_.push_back(take(3 * H * in));
    model->whh_.push_back(take(3 * H * H));
    model->bih_.push_back(take(3 * H));
    model->bhh_.push_back(take(3 * H));
  }
  model->ob_ = take(V);
  return model;
}

std::optional<int64_t> NeuralLM::index(std::string_view character) const {
  const auto it = index_.find(character);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

int64_t NeuralLM::indexOrUnknown(std::string_view character) const {
  const auto it = index_.find(character);
  return it == index_.end() ? kUnknownIndex : it->second;
}

NeuralLM::Counters NeuralLM::prepare(const PrefixSet& needed, StateCache& cache,
                                     std::vector<const State*>& found) const {
  auto& states = cache.states_;
  if (cache.model_ != serial_) {
    states.clear();
    cache.model_ = serial_;
  }
  Counters counters;
  const auto& items = needed.items();
  counters.needed = static_cast<int64_t>(items.size());
  // Cached prefixes count as well: the rule is about what the query touches, so a query that
  // would end above the limit starts from an empty cache.
  if (states.size() + items.size() > kCacheLimit) {
    states.clear();
    counters.wipes = 1;
  }
  std::vector<const Prefix*> missing;
  for (const auto& prefix : items) {
    if (!states.contains(prefix.key)) missing.push_back(&prefix);
  }
  counters.missing = static_cast<int64_t>(missing.size());
  // Shorter prefixes first, so every parent is cached before its children. Each pass of the
  // recurrent layers reads all their weights, so the prefixes go in as few passes as the parents
  // allow: by their distance from a cached parent rather than by length. While the user types,
  // the new prefixes of different texts begin at different lengths but mostly one step from a
  // cached one.
  std::stable_sort(missing.begin(), missing.end(),
                   [](const Prefix* a, const Prefix* b) { return a->length < b->length; });
  std::unordered_map<std::string_view, size_t> steps;  // from a cached parent, of missing prefixes
  steps.reserve(missing.size());
  std::vector<std::pair<size_t, const Prefix*>> byStep;
  byStep.reserve(missing.size());
  for (const Prefix* prefix : missing) {
    const auto parent = steps.find(prefix->parentKey);
    const size_t step = prefix->length == 0 || parent == steps.end() ? 0 : parent->second + 1;
    steps.emplace(prefix->key, step);
    byStep.emplace_back(step, prefix);
  }
  std::stable_sort(byStep.begin(), byStep.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < byStep.size(); ++i) missing[i] = byStep[i].second;
  for (size_t begin = 0; begin < missing.size();) {
    size_t end = begin;
    while (end < missing.size() && end - begin < kChunkRows &&
           byStep[end].first == byStep[begin].first) {
      ++end;
    }
    compute(std::span<const Prefix* const>(missing.data() + begin, end - begin), cache);
    begin = end;
  }
  // The output layer needs no parent, so every new state of the query shares its passes over the
  // V × H weights, the largest matrix by far.
  for (size_t begin = 0; begin < missing.size(); begin += kChunkRows) {
    const size_t end = std::min(missing.size(), begin + kChunkRows);
    normalise(std::span<const Prefix* const>(missing.data() + begin, end - begin), cache);
  }
  // Looked up once here rather than at every term: the cache's entries do not move while no
  // state is added or removed.
  found.clear();
  found.reserve(items.size());
  for (const auto& prefix : items) found.push_back(&states.at(prefix.key));
  return counters;
}

void NeuralLM::compute(std::span<const Prefix* const> group, StateCache& cache) const {
  const size_t rows = group.size();
  const auto E = static_cast<size_t>(E_);
  const auto H = static_cast<size_t>(H_);
  const auto L = static_cast<size_t>(L_);
  const size_t gates = 3 * H;

  auto& scratch = cache.scratch_;
  std::vector<const State*> parents(rows, nullptr);
  // The input rows are E wide for the first layer and H wide above it.
  float* input = scratchOf(scratch.input, rows * std::max(E, H));
  for (size_t i = 0; i < rows; ++i) {
    const Prefix& prefix = *group[i];
    int64_t row = kStartIndex;
    if (prefix.length > 0) {
      row = indexOrUnknown(prefix.last);
      // The caller computes shorter prefixes first, and every prefix's parent is among them.
      parents[i] = &cache.states_.at(prefix.parentKey);
    }
    std::copy_n(emb_ + static_cast<size_t>(row) * E, E, input + i * E);
  }

  float* hidden = scratchOf(scratch.hidden, rows * L * H);  // new states, layer after layer
  float* previous = scratchOf(scratch.previous, rows * H);
  float* output = scratchOf(scratch.output, rows * H);
  float* gi = scratchOf(scratch.gi, rows * gates);
  float* gh = scratchOf(scratch.gh, rows * gates);
  size_t inWidth = E;
  for (size_t l = 0; l < L; ++l) {
    for (size_t i = 0; i < rows; ++i) {
      float* dst = previous + i * H;
      if (parents[i] == nullptr) {
        std::fill_n(dst, H, 0.0f);
      } else {
        std::copy_n(parents[i]->h.data() + l * H, H, dst);
      }
    }
    affine(input, rows, inWidth, wih_[l], bih_[l], gates, gi);
    affine(previous, rows, H, whh_[l], bhh_[l], gates, gh);
    for (size_t i = 0; i < rows; ++i) {
      const float* a = gi + i * gates;
      const float* b = gh + i * gates;
      const float* h = previous + i * H;
      float* out = output + i * H;
      for (size_t j = 0; j < H; ++j) {
        const float r = sigmoid(a[j] + b[j]);
        const float z = sigmoid(a[H + j] + b[H + j]);
        const float n = std::tanh(a[2 * H + j] + r * b[2 * H + j]);
        out[j] = (h[j] - n) * z + n;
      }
      std::copy_n(out, H, hidden + (i * L + l) * H);
    }
    std::copy_n(output, rows * H, input);
    inWidth = H;
  }

  for (size_t i = 0; i < rows; ++i) {
    State state{std::vector<float>(hidden + i * L * H, hidden + (i + 1) * L * H), 0.0};
    cache.states_.insert_or_assign(group[i]->key, std::move(state));
  }
  for (auto* buffer : {&scratch.input, &scratch.hidden, &scratch.previous, &scratch.output,
                       &scratch.gi, &scratch.gh}) {
    releaseLarge(*buffer);
  }
}

void NeuralLM::normalise(std::span<const Prefix* const> group, StateCache& cache) const {
  const size_t rows = group.size();
  const auto V = static_cast<size_t>(V_);
  const auto H = static_cast<size_t>(H_);
  const size_t topOffset = (static_cast<size_t>(L_) - 1) * H;
  auto& scratch = cache.scratch_;
  std::vector<State*> states(rows);
  float* top = scratchOf(scratch.top, rows * H);
  for (size_t i = 0; i < rows; ++i) {
    states[i] = &cache.states_.at(group[i]->key);
    std::copy_n(states[i]->h.data() + topOffset, H, top + i * H);
  }
  float* logits = scratchOf(scratch.logits, rows * V);
  affine(top, rows, H, outHalves_.data(), ob_, V, logits);
  for (size_t i = 0; i < rows; ++i) {
    const float* row = logits + i * V;
    const float m = largest(row, V);
    const float sum = sumOfExps(row, V, m);
    states[i]->lse = std::log(static_cast<double>(sum)) + static_cast<double>(m);
  }
  releaseLarge(scratch.top);
  releaseLarge(scratch.logits);
}

double NeuralLM::term(const State& state, int64_t a) const {
  const auto H = static_cast<size_t>(H_);
  const float* top = state.h.data() + (static_cast<size_t>(L_) - 1) * H;
  const auto row = static_cast<size_t>(a);
  const float logit = dot(top, outHalves_.data() + row * H, H) + ob_[row];
  double value = static_cast<double>(logit) - state.lse;
  if (a == kUnknownIndex) value -= unkPenalty;
  return value;
}

std::vector<double> NeuralLM::logProbs(std::span<const std::string> texts,
                                       StateCache& cache) const {
  PrefixSet needed;
  std::vector<std::vector<std::string>> characters;
  std::vector<std::vector<size_t>> paths;
  characters.reserve(texts.size());
  paths.reserve(texts.size());
  for (const auto& text : texts) {
    characters.push_back(text::characters(text));
    paths.push_back(needed.extend(PrefixSet::kEmpty, characters.back()));
  }
  std::vector<const State*> states;
  Counters counters = prepare(needed, cache, states);
  counters.texts = static_cast<int64_t>(texts.size());
  cache.lastCounters_ = counters;

  std::vector<double> result;
  result.reserve(texts.size());
  for (size_t t = 0; t < texts.size(); ++t) {
    double sum = 0;
    for (size_t i = 0; i < characters[t].size(); ++i) {
      sum += term(*states[paths[t][i]], indexOrUnknown(characters[t][i]));
    }
    sum += term(*states[paths[t].back()], kEndIndex);
    result.push_back(sum);
  }
  return result;
}

std::vector<NeuralLM::ContinuationLogProb> NeuralLM::continuationLogProbs(
    std::string_view context, std::span<const std::string> words, StateCache& cache) const {
  PrefixSet needed;
  const auto contextEnd = needed.extend(PrefixSet::kEmpty, text::characters(context)).back();
  std::vector<std::vector<std::string>> characters;
  std::vector<std::vector<size_t>> condPaths;
  std::vector<std::vector<size_t>> uncondPaths;
  characters.reserve(words.size());
  condPaths.reserve(words.size());
  uncondPaths.reserve(words.size());
  for (const auto& word : words) {
    characters.push_back(text::characters(word));
    condPaths.push_back(needed.extend(contextEnd, characters.back()));
    uncondPaths.push_back(needed.extend(PrefixSet::kEmpty, characters.back()));
  }
  std::vector<const State*> states;
  prepare(needed, cache, states);

  std::vector<ContinuationLogProb> result;
  result.reserve(words.size());
  for (size_t w = 0; w < words.size(); ++w) {
    ContinuationLogProb scores;
    for (size_t i = 0; i < characters[w].size(); ++i) {
      const int64_t a = indexOrUnknown(characters[w][i]);
      scores.cond += term(*states[condPaths[w][i]], a);
      scores.uncond += term(*states[uncondPaths[w][i]], a);
    }
    result.push_back(scores);
  }
  return result;
}

}  // namespace torvik
