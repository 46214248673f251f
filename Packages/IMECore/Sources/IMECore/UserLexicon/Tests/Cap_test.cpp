#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/UserLexicon/Tests/UserLexiconTestPeer.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using Item = UserLexicon::Item;
using Peer = UserLexiconTestPeer;
using Words = std::vector<std::string>;

constexpr double kNow = 1'700'000'000;

struct Fixture {
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);
  UserLexicon lexicon{std::nullopt, UserLexicon::Options{.clock = clock}};
};

Words keysOf(const UserLexicon& lexicon) {
  Words keys;
  for (const auto& [key, item] : lexicon.items()) keys.push_back(key);
  return keys;
}

// An item without a tentative mark.
struct Seed {
  const char* w;
  const char* p;
  int64_t c;
  double t;
};

TEST(UserLexiconCap, EvictionDropsTheLeastUsedOldestItems) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int64_t maxItems;
    std::vector<Seed> seeded;
    Words kept;  // in table order, the learned 新|xin last when it stays
  };
  const Case cases[] = {
      {"lowest count first, then oldest, then table order",
       5,
       {{"甲", "jia", 3, 100},
        {"乙", "yi", 1, 200},
        {"丙", "bing", 1, 100},
        {"丁", "ding", 2, 50},
        {"戊", "wu", 1, 100}},
       {"甲|jia", "乙|yi", "丁|ding", "新|xin"}},
      {"the new word goes when few others are as weak",
       5,
       {{"甲", "jia", 3, 100},
        {"乙", "yi", 2, 200},
        {"丙", "bing", 1, 100},
        {"丁", "ding", 2, 50},
        {"戊", "wu", 5, 100}},
       {"甲|jia", "乙|yi", "丁|ding", "戊|wu"}},
      {"an unknown time is the oldest",
       4,
       {{"甲", "jia", 1, 100}, {"乙", "yi", 1, nan}, {"丙", "bing", 1, 150}, {"丁", "ding", 4, 0}},
       {"丙|bing", "丁|ding", "新|xin"}},
      {"down to nine tenths, rounded down: 15 keeps 13",
       15,
       {{"零", "ling", 1, 1},
        {"一", "yi", 9, 1},
        {"二", "er", 9, 1},
        {"三", "san", 9, 1},
        {"四", "si", 9, 1},
        {"五", "wu", 9, 1},
        {"六", "liu", 9, 1},
        {"七", "qi", 9, 1},
        {"八", "ba", 9, 1},
        {"九", "jiu", 9, 1},
        {"十", "shi", 9, 1},
        {"百", "bai", 9, 1},
        {"千", "qian", 9, 1},
        {"万", "wan", 9, 1},
        {"亿", "yi", 9, 1}},
       {"二|er", "三|san", "四|si", "五|wu", "六|liu", "七|qi", "八|ba", "九|jiu", "十|shi",
        "百|bai", "千|qian", "万|wan", "亿|yi"}},
      {"a cap of zero keeps nothing", 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.lexicon.setMaxItems(c.maxItems);
    for (const auto& seed : c.seeded) {
      Peer::insert(f.lexicon, Item{seed.w, seed.p, seed.c, seed.t, std::nullopt});
    }
    f.lexicon.learnBigram("甲", "乙");
    f.lexicon.recordChoice("jia", "甲");
    f.lexicon.block("坏");
    f.lexicon.learn("新", Words{"xin"});
    EXPECT_EQ(keysOf(f.lexicon), c.kept);
    EXPECT_TRUE(f.lexicon.dirty());
    // The indexes follow the table; other tables are untouched.
    EXPECT_EQ(f.lexicon.lookupCode("xin").size(), f.lexicon.items().contains("新|xin") ? 1u : 0u);
    EXPECT_EQ(f.lexicon.followers("甲").size(), 1u);
    EXPECT_EQ(f.lexicon.choices().size(), 1u);
    EXPECT_TRUE(f.lexicon.blocked().contains("坏"));
  }
}

TEST(UserLexiconCap, TheDefaultCapEvictsTwentyThousandAndOne) {
  Fixture f;
  EXPECT_EQ(f.lexicon.maxItems(), 200000);
  // 10000 old items used once, the rest used twice.
  for (int i = 0; i < 200000; ++i) {
    Peer::insert(f.lexicon, Item{"词" + std::to_string(i), "ci", i < 10000 ? 1 : 2,
                                 kNow - 1000 + i / 1000.0, std::nullopt});
  }
  EXPECT_EQ(f.lexicon.count(), 200000);  // loading and inserting never evict
  f.lexicon.learn("新", Words{"xin"});
  EXPECT_EQ(f.lexicon.count(), 180000);
  // It sorts after every older item used once but before every item used more.
  EXPECT_FALSE(f.lexicon.items().contains("新|xin"));
  EXPECT_FALSE(f.lexicon.items().contains("词9999|ci"));
  EXPECT_FALSE(f.lexicon.items().contains("词19999|ci"));
  EXPECT_TRUE(f.lexicon.items().contains("词20000|ci"));
  EXPECT_EQ(f.lexicon.lookupCode("ci").size(), 180000u);
}

}  // namespace
}  // namespace torvik
