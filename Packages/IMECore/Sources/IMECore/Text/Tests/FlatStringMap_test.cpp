#include "IMECore/Text/FlatStringMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {
namespace {

TEST(FlatStringMap, KeepsEveryKeyThroughGrowth) {
  FlatStringMap<int> map;
  EXPECT_EQ(map.find("a"), nullptr);  // never filled: no slots at all
  // Enough keys to grow the slots several times, with prefixes of one another and an empty key.
  for (int i = 0; i < 5000; ++i) {
    const auto [value, inserted] = map.tryEmplace(std::to_string(i), i);
    ASSERT_TRUE(inserted);
    ASSERT_EQ(*value, i);
  }
  EXPECT_TRUE(map.tryEmplace("", -1).second);
  EXPECT_EQ(map.size(), 5001u);
  for (int i = 0; i < 5000; ++i) {
    const int* found = map.find(std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i);
  }
  EXPECT_EQ(*map.find(""), -1);
  EXPECT_EQ(map.find("5000"), nullptr);
  EXPECT_EQ(map.find("01"), nullptr);
  // A second insert keeps the first value and says so.
  const auto [again, inserted] = map.tryEmplace("7", 70);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(*again, 7);
}

TEST(FlatStringMap, TwoPieceKeysAreTheJoinedText) {
  FlatStringMap<int> map;
  map.tryEmplace("词", '\t', "ci", 1);
  map.tryEmplace("词\tci2", 2);
  struct Case {
    std::string_view first;
    char separator;
    std::string_view second;
    const char* joined;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"词", '\t', "ci", "词\tci", 1},
      {"词", '\t', "ci2", "词\tci2", 2},
      {"词\tc", 'i', "", "词\tci", 1},  // the same bytes cut elsewhere
      {"词", ' ', "ci", "词 ci", std::nullopt},
      {"词", '\t', "c", "词\tc", std::nullopt},
      {"", '\t', "ci", "\tci", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    const int* byPieces = map.find(c.first, c.separator, c.second);
    const int* byText = map.find(c.joined);
    ASSERT_EQ(byPieces != nullptr, c.value.has_value());
    ASSERT_EQ(byText != nullptr, c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*byPieces, *c.value);
      EXPECT_EQ(*byText, *c.value);
    }
  }
}

TEST(FlatStringMapView, ReadsTheLiveMapAndItsImageAlike) {
  FlatStringMap<int64_t> map;
  for (int i = 0; i < 3000; ++i) map.tryEmplace(std::to_string(i), '\t', "x", -i);
  map.tryEmplace("", 7);
  const FlatStringMapView<int64_t> live(map);
  const std::string slots = map.slotImage();
  // At an odd address, as a section of a file need not be aligned for the slots' fields.
  const std::string shifted = " " + slots;
  const auto image = FlatStringMapView<int64_t>::fromImage(std::string_view(shifted).substr(1),
                                                           map.keyImage(), map.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), 3001u);
  EXPECT_EQ(map.slotImage(), slots);  // no padding byte left to chance
  for (const auto* view : {&live, &*image}) {
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(view->find(std::to_string(i), '\t', "x"), -i) << i;
    EXPECT_EQ(view->find(""), 7);
    EXPECT_EQ(view->find("1\tx"), -1);
    EXPECT_EQ(view->find("1"), std::nullopt);
    EXPECT_EQ(view->find("3000", '\t', "x"), std::nullopt);
  }
  EXPECT_EQ(FlatStringMapView<int64_t>().find("a"), std::nullopt);
}

TEST(FlatStringMapView, ADamagedImageMissesWithoutReadingOutsideIt) {
  FlatStringMap<int64_t> map;
  for (int i = 0; i < 6; ++i) map.tryEmplace(std::to_string(i), i);
  const std::string slots = map.slotImage();
  const std::string keys(map.keyImage());
  using View = FlatStringMapView<int64_t>;
  EXPECT_FALSE(View::fromImage(slots.substr(1), keys, 6));                // not whole slots
  EXPECT_FALSE(View::fromImage(slots.substr(View::kSlotSize), keys, 6));  // 15 slots
  // Keys cut short: the slots now point past them.
  const auto cut = View::fromImage(slots, std::string_view(keys).substr(0, 3), 6);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->find("1"), 1);
  EXPECT_EQ(cut->find("5"), std::nullopt);
  // Every slot full of the same bytes: no empty slot ends the probe, and every key is past the
  // end of the key bytes.
  std::string full;
  for (size_t i = 0; i < slots.size() / View::kSlotSize; ++i) {
    full += std::string(View::kSlotSize, '\x7f');
  }
  const auto noEnd = View::fromImage(full, keys, 16);
  ASSERT_TRUE(noEnd);
  EXPECT_EQ(noEnd->find("1"), std::nullopt);
}

}  // namespace
}  // namespace torvik
