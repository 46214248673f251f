#pragma once

#include <cstddef>
#include <cstdint>

// The arithmetic of the neural model's layers, in each register width the processor offers.
//
// Every width gives bit for bit the same results. Each sum gets the same products added in the
// same order, lane by lane, and no multiply and add are fused into one rounding, so a model scores
// alike on every machine and the width is only a matter of speed. The wider widths pair up sums
// that the narrower ones keep apart (two outputs, or two rows, in one register) rather than
// splitting one sum over more lanes, which would change its order.
//
// Weights come as floats or as halves (IEEE binary16, widened exactly before use).
namespace torvik::nlmkernels {

enum class Width {
  portable,  // plain C++, four float lanes at a time
  avx,       // AVX with F16C: eight lanes
  avx512,    // AVX-512 (F and DQ): sixteen lanes holding two sums of eight
};

// The widest width this processor and its system run, asked once.
[[nodiscard]] Width widest();
// Whether this processor and its system run `width`.
[[nodiscard]] bool runs(Width width);

// out (rows × outWidth) = in (rows × inWidth) · wᵀ + bias in every row, where w is
// outWidth × inWidth, row-major. `width` must run here.
template <typename W>
void affine(Width width, const float* in, size_t rows, size_t inWidth, const W* w,
            const float* bias, size_t outWidth, float* out);

// The dot product of a and b (n each).
template <typename W>
[[nodiscard]] float dot(Width width, const float* a, const W* b, size_t n);

// sums[i] = Σ e^(rows[i·n + k] − shifts[i]) over k < n, for each of `count` rows: the softmax's
// normaliser, where every exponent is at most 0. e^x is taken as 0 below e^−87.
void sumsOfExps(Width width, const float* rows, size_t count, size_t n, const float* shifts,
                float* sums);

// The largest of `n` floats (n > 0), as std::max_element finds it when none is NaN.
[[nodiscard]] float largest(Width width, const float* row, size_t n);

}  // namespace torvik::nlmkernels
