#include "IMECore/Text/FlatStringMap.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace torvik
