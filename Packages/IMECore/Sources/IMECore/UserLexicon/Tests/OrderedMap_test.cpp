#include "IMECore/UserLexicon/OrderedMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik {
namespace {

template <class Map>
std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

using Keys = std::vector<std::string>;

TEST(OrderedMap, IteratesInInsertionOrderAndReplacesInPlace) {
  OrderedMap<int> map;
  for (const char* k : {"zeta", "alpha", "mid", "beta"}) map.insertOrAssign(k, 1);
  EXPECT_EQ(keysOf(map), (Keys{"zeta", "alpha", "mid", "beta"}));

  const auto [it, added] = map.insertOrAssign("alpha", 7);
  EXPECT_FALSE(added);
  EXPECT_EQ(it->second, 7);
  EXPECT_EQ(keysOf(map), (Keys{"zeta", "alpha", "mid", "beta"}));

  EXPECT_TRUE(map.erase("zeta"));
  EXPECT_FALSE(map.erase("zeta"));
  map["zeta"] += 2;  // a new key goes to the end with a default value
  EXPECT_EQ(keysOf(map), (Keys{"alpha", "mid", "beta", "zeta"}));
  EXPECT_EQ(*map.get("zeta"), 2);
  EXPECT_EQ(map.get("nothing"), nullptr);
  EXPECT_EQ(map.size(), 4u);
}

TEST(OrderedMap, EraseWhileWalkingKeepsTheRest) {
  OrderedMap<int> map;
  for (int i = 0; i < 10; ++i) map.insertOrAssign(std::to_string(i), i);
  for (auto it = map.begin(); it != map.end();) {
    it = it->second % 2 == 0 ? map.erase(it) : std::next(it);
  }
  EXPECT_EQ(keysOf(map), (Keys{"1", "3", "5", "7", "9"}));
  EXPECT_FALSE(map.contains("4"));
  EXPECT_TRUE(map.contains("5"));
}

TEST(OrderedMap, CopiesAndMovesKeepOrderAndWorkingLookups) {
  OrderedMap<std::string> original;
  for (const char* k : {"c", "a", "b"}) original.insertOrAssign(k, std::string(k) + "!");

  OrderedMap<std::string> copy = original;
  original.clear();  // the copy's index must not point into the original
  EXPECT_EQ(keysOf(copy), (Keys{"c", "a", "b"}));
  EXPECT_EQ(*copy.get("a"), "a!");

  OrderedMap<std::string> moved = std::move(copy);
  EXPECT_EQ(keysOf(moved), (Keys{"c", "a", "b"}));
  EXPECT_EQ(*moved.get("b"), "b!");
  moved.erase("c");
  EXPECT_EQ(keysOf(moved), (Keys{"a", "b"}));

  OrderedMap<std::string> assigned;
  assigned.insertOrAssign("x", "");
  assigned = moved;
  EXPECT_EQ(keysOf(assigned), (Keys{"a", "b"}));
  EXPECT_FALSE(assigned.contains("x"));
}

TEST(OrderedMap, EqualityIgnoresOrder) {
  OrderedMap<int> a;
  OrderedMap<int> b;
  a.insertOrAssign("x", 1);
  a.insertOrAssign("y", 2);
  b.insertOrAssign("y", 2);
  b.insertOrAssign("x", 1);
  EXPECT_EQ(a, b);
  b.insertOrAssign("x", 3);
  EXPECT_NE(a, b);
}

TEST(OrderedSet, KeepsFirstInsertionOrder) {
  OrderedSet set;
  EXPECT_TRUE(set.insert("b"));
  EXPECT_TRUE(set.insert("a"));
  EXPECT_FALSE(set.insert("b"));
  EXPECT_EQ(Keys(set.begin(), set.end()), (Keys{"b", "a"}));
  EXPECT_TRUE(set.erase("b"));
  set.insert("b");
  EXPECT_EQ(Keys(set.begin(), set.end()), (Keys{"a", "b"}));
  EXPECT_TRUE(set.contains("a"));
  EXPECT_FALSE(set.contains("c"));
}

}  // namespace
}  // namespace torvik
