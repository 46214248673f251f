#include "IMECore/Lexicon/LargePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace torvik {
namespace {

// A buffer that grows from below the large-buffer threshold to above it and shrinks back is given
// back each time the way it was taken (a mismatch is an allocator error under the sanitizers), and
// keeps its contents; a large one is aligned for huge pages.
TEST(LargePageAllocator, BuffersCrossingTheThresholdKeepTheirContents) {
  using Allocator = LargePageAllocator<uint32_t>;
  constexpr size_t kLarge = Allocator::kLargeBytes / sizeof(uint32_t);
  std::vector<uint32_t, Allocator> values;
  for (size_t i = 0; i < kLarge + kLarge / 2; ++i) values.push_back(static_cast<uint32_t>(i * 7));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % Allocator::kHugePage, 0U);
  for (const size_t i : {size_t{0}, kLarge - 1, kLarge, values.size() - 1}) {
    EXPECT_EQ(values[i], static_cast<uint32_t>(i * 7));
  }
  values.resize(16);
  values.shrink_to_fit();
  EXPECT_EQ(values[15], 105U);
  std::vector<uint32_t, Allocator> copy(values);
  EXPECT_EQ(copy, values);
}

}  // namespace
}  // namespace torvik
