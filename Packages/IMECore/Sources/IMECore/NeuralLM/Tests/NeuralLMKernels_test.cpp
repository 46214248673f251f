#include "IMECore/NeuralLM/NeuralLMKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "IMECore/NeuralLM/Half.h"

namespace torvik::nlmkernels {
namespace {

constexpr Width kWider[] = {Width::avx, Width::avx512};

const char* nameOf(Width width) {
  switch (width) {
    case Width::portable:
      return "portable";
    case Width::avx:
      return "avx";
    case Width::avx512:
      return "avx512";
  }
  return "?";
}

std::vector<uint32_t> bitsOf(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

std::vector<float> randomFloats(size_t n, std::mt19937& rng, float spread) {
  std::uniform_real_distribution<float> uniform(-spread, spread);
  std::vector<float> out(n);
  for (auto& v : out) v = uniform(rng);
  return out;
}

template <typename W>
std::vector<float> affineOf(Width width, const std::vector<float>& in, size_t rows, size_t inWidth,
                            const std::vector<W>& w, const std::vector<float>& bias,
                            size_t outWidth) {
  std::vector<float> out(rows * outWidth, -1.0f);
  affine(width, in.data(), rows, inWidth, w.data(), bias.data(), outWidth, out.data());
  return out;
}

// Shapes around every block edge of every width: rows around the blocks of two and four and the
// laid-out copy from twelve, outputs around four and eight, inner widths with and without a tail
// after the lanes of eight.
TEST(NeuralLMKernels, EveryWidthMultipliesBitForBitAsThePortableOne) {
  std::mt19937 rng(7);
  for (const size_t inWidth : {1, 5, 8, 13, 24, 256}) {
    for (const size_t outWidth : {1, 3, 4, 7, 8, 9, 12, 17, 23}) {
      const auto weights = randomFloats(outWidth * inWidth, rng, 0.9f);
      std::vector<uint16_t> halves(weights.size());
      half::fromFloats(weights.data(), weights.size(), halves.data());
      const auto bias = randomFloats(outWidth, rng, 0.5f);
      for (const size_t rows : {1, 2, 3, 4, 5, 7, 9, 12, 13, 15}) {
        const auto in = randomFloats(rows * inWidth, rng, 1.0f);
        const auto floats =
            bitsOf(affineOf(Width::portable, in, rows, inWidth, weights, bias, outWidth));
        const auto fromHalves =
            bitsOf(affineOf(Width::portable, in, rows, inWidth, halves, bias, outWidth));
        for (const Width width : kWider) {
          if (!runs(width)) continue;
          SCOPED_TRACE(testing::Message() << nameOf(width) << " rows " << rows << " in " << inWidth
                                          << " out " << outWidth);
          EXPECT_EQ(bitsOf(affineOf(width, in, rows, inWidth, weights, bias, outWidth)), floats);
          EXPECT_EQ(bitsOf(affineOf(width, in, rows, inWidth, halves, bias, outWidth)), fromHalves);
        }
        for (size_t r = 0; r < rows; ++r) {
          const float* row = in.data() + r * inWidth;
          const float plain = dot(Width::portable, row, halves.data(), inWidth);
          for (const Width width : kWider) {
            if (!runs(width)) continue;
            EXPECT_EQ(std::bit_cast<uint32_t>(dot(width, row, halves.data(), inWidth)),
                      std::bit_cast<uint32_t>(plain));
          }
        }
      }
    }
  }
}

// Rows of logits with exponents far below the cut-off, a NaN and an infinity among them, in
// counts that leave a row without a partner, and lengths with and without a tail.
TEST(NeuralLMKernels, EveryWidthSumsExponentialsAndFindsTheLargestAsThePortableOne) {
  std::mt19937 rng(11);
  for (const size_t n : {1, 7, 8, 9, 16, 17, 40, 6004}) {
    for (const size_t count : {1, 2, 3, 5}) {
      auto rows = randomFloats(count * n, rng, 30.0f);
      if (n > 3) {
        rows[2] = -200.0f;  // e^x is 0 below e^−87
        rows[n - 1] = 88.5f;
      }
      if (count > 2) rows[2 * n] = std::numeric_limits<float>::quiet_NaN();
      if (count > 3) rows[3 * n + n / 2] = -std::numeric_limits<float>::infinity();
      std::vector<float> shifts(count);
      for (size_t i = 0; i < count; ++i) {
        shifts[i] = largest(Width::portable, rows.data() + i * n, n);
      }
      std::vector<float> plain(count);
      sumsOfExps(Width::portable, rows.data(), count, n, shifts.data(), plain.data());
      for (const Width width : kWider) {
        if (!runs(width)) continue;
        SCOPED_TRACE(testing::Message() << nameOf(width) << " n " << n << " count " << count);
        std::vector<float> sums(count);
        sumsOfExps(width, rows.data(), count, n, shifts.data(), sums.data());
        EXPECT_EQ(bitsOf(sums), bitsOf(plain));
        for (size_t i = 0; i < count; ++i) {
          if (i == 2) continue;  // with a NaN, which value the comparisons keep depends on order
          EXPECT_EQ(largest(width, rows.data() + i * n, n), shifts[i]);
        }
      }
      if (count > 2) {
        EXPECT_TRUE(std::isnan(plain[2]));
      }
    }
  }
}

TEST(NeuralLMKernels, TheWidestWidthRunsHere) {
  EXPECT_TRUE(runs(widest()));
  EXPECT_TRUE(runs(Width::portable));
}

}  // namespace
}  // namespace torvik::nlmkernels
