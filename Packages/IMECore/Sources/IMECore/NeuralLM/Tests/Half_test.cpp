#include "IMECore/NeuralLM/Half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace torvik {
namespace {

TEST(Half, RoundsToNearestEvenAtEveryBoundary) {
  struct Case {
    const char* name;
    float value;
    uint16_t bits;
  };
  const Case cases[] = {
      {"one", 1.0f, 0x3C00},
      {"minus zero", -0.0f, 0x8000},
      {"tie between 1 and the next half goes to the even 1", 1.0f + 0x1p-11f, 0x3C00},
      {"tie above an odd mantissa goes up", 1.0f + 3 * 0x1p-11f, 0x3C02},
      {"just above a tie goes up", std::nextafter(1.0f + 0x1p-11f, 2.0f), 0x3C01},
      {"largest finite half", 65504.0f, 0x7BFF},
      {"just below the tie to infinity stays finite", std::nextafter(65520.0f, 0.0f), 0x7BFF},
      {"the tie to infinity overflows", 65520.0f, 0x7C00},
      {"far above the range", -1e30f, 0xFC00},
      {"smallest normal half", 0x1p-14f, 0x0400},
      {"largest subnormal rounds up into the normals", 0x1p-14f - 0x1p-26f, 0x0400},
      {"smallest subnormal", 0x1p-24f, 0x0001},
      {"half of it ties to zero", 0x1p-25f, 0x0000},
      {"just above that half rounds up", std::nextafter(0x1p-25f, 1.0f), 0x0001},
      {"three halves of it tie to the even two", 3 * 0x1p-25f, 0x0002},
      {"far below the range", 1e-30f, 0x0000},
      {"infinity", INFINITY, 0x7C00},
      {"quiet NaN keeps its top payload", std::bit_cast<float>(0x7FC12345u), 0x7E09},
      {"signalling NaN turns quiet", std::bit_cast<float>(0xFF812345u), 0xFE09},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(half::fromFloat(c.value), c.bits);
    uint16_t array = 0;
    half::fromFloats(&c.value, 1, &array);
    EXPECT_EQ(array, c.bits);
  }
}

TEST(Half, EveryHalfWidensExactlyAndBack) {
  std::vector<uint16_t> all(1 << 16);
  for (uint32_t h = 0; h < all.size(); ++h) all[h] = static_cast<uint16_t>(h);
  std::vector<float> widened(all.size());
  half::toFloats(all.data(), all.size(), widened.data());
  for (uint32_t h = 0; h < all.size(); ++h) {
    SCOPED_TRACE(h);
    const float f = half::toFloat(static_cast<uint16_t>(h));
    ASSERT_EQ(std::bit_cast<uint32_t>(widened[h]), std::bit_cast<uint32_t>(f));
    if (std::isnan(f)) {
      ASSERT_EQ(half::fromFloat(f), h | 0x0200);  // a signalling NaN comes back quiet
    } else {
      ASSERT_EQ(half::fromFloat(f), h);
    }
  }
}

// The processor's conversion and ours must agree everywhere, or two machines would score the
// same text differently. A stride through all float bit patterns hits every exponent with many
// mantissas, and the arrays are long enough to take the wide path.
TEST(Half, ArrayConversionAgreesWithTheScalarOne) {
  if (!half::hasConversionInstructions()) GTEST_SKIP() << "no conversion instructions here";
  std::vector<float> values;
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) {
    values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  }
  std::vector<uint16_t> halves(values.size());
  half::fromFloats(values.data(), values.size(), halves.data());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(halves[i], half::fromFloat(values[i])) << std::bit_cast<uint32_t>(values[i]);
  }
}

}  // namespace
}  // namespace torvik
