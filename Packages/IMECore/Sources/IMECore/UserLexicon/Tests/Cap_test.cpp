#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/UserLexicon/ImportedWord.h"
#include "IMECore/UserLexicon/Tests/UserLexiconTestPeer.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using Item = UserLexicon::Item;
using Counts = UserLexicon::ImportCounts;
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

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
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

TEST(UserLexiconCap, ImportMergesOnlyNewOrStrongerWords) {
  struct Case {
    const char* name;
    std::vector<ImportedWord> words;
    Counts counts;
    std::optional<Item> stored;  // the item 你好|ni hao afterwards
  };
  // Seeded: 你好|ni hao used 3 times at kNow, 是|shi tentative, 坏 blocked.
  const Case cases[] = {
      {"weaker count changes nothing",
       {{"你好", {"ni", "hao"}, 2, kNow + 50}},
       {0, 0},
       Item{"你好", "ni hao", 3, kNow, false}},
      {"equal count changes nothing",
       {{"你好", {"ni", "hao"}, 3, kNow + 50}},
       {0, 0},
       Item{"你好", "ni hao", 3, kNow, false}},
      {"higher count, later time",
       {{"你好", {"ni", "hao"}, 5, kNow + 50}},
       {0, 1},
       Item{"你好", "ni hao", 5, kNow + 50, false}},
      {"higher count keeps the later stored time",
       {{"你好", {"ni", "hao"}, 5, kNow - 50}},
       {0, 1},
       Item{"你好", "ni hao", 5, kNow, false}},
      {"a tentative item is confirmed", {{"是", {"shi"}, 1, kNow - 10}}, {0, 1}, std::nullopt},
      {"blocked word skipped", {{"坏", {"huai"}, 5, kNow}}, {0, 0}, std::nullopt},
      {"syllables not matching characters",
       {{"中国", {"zhongguo"}, 5, kNow}},
       {0, 0},
       std::nullopt},
      {"empty word", {{"", {}, 5, kNow}}, {0, 0}, std::nullopt},
      {"invalid UTF-8", {{"\xe4\xb8", {"zhong"}, 5, kNow}}, {0, 0}, std::nullopt},
      {"new word", {{"中国", {"zhong", "guo"}, 4, kNow - 7}}, {1, 0}, std::nullopt},
      {"seventeen syllables are taken",
       {{repeated("啊", 17), Words(17, "a"), 1, kNow}},
       {1, 0},
       std::nullopt},
      {"a word listed twice is merged twice",
       {{"中国", {"zhong", "guo"}, 2, kNow}, {"中国", {"zhong", "guo"}, 3, kNow - 1}},
       {1, 1},
       std::nullopt},
      {"empty list", {}, {0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Peer::insert(f.lexicon, Item{"你好", "ni hao", 3, kNow, false});
    Peer::insert(f.lexicon, Item{"是", "shi", 1, kNow, true});
    f.lexicon.block("坏");
    EXPECT_TRUE(f.lexicon.hasCodePrefix("ni"));  // builds a sorted list that a rebuild drops
    f.lexicon.setDirty(false);

    EXPECT_EQ(f.lexicon.importWords(c.words), c.counts);
    const bool changed = c.counts.added + c.counts.updated > 0;
    EXPECT_EQ(f.lexicon.dirty(), changed);
    EXPECT_EQ(Peer::sortedCodes(f.lexicon).has_value(), !changed);
    if (c.stored) {
      EXPECT_EQ(*f.lexicon.items().get("你好|ni hao"), *c.stored);
    }
  }
}

TEST(UserLexiconCap, ImportedWordsAreIndexedAndConfirmed) {
  Fixture f;
  Peer::insert(f.lexicon, Item{"是", "shi", 1, kNow, true});
  const std::vector<ImportedWord> words{{"中国", {"zhong", "guo"}, 2, kNow - 5},
                                        {"中国", {"zhong", "guo"}, 4, kNow - 9},
                                        {"是", {"shi"}, 1, kNow - 10}};
  EXPECT_EQ(f.lexicon.importWords(words), (Counts{1, 2}));
  EXPECT_EQ(f.lexicon.lookupCode("zhongguo"),
            (std::vector<Item>{{"中国", "zhong guo", 4, kNow - 5, false}}));
  EXPECT_EQ(f.lexicon.lookupT9("744"), (std::vector<Item>{{"是", "shi", 1, kNow, false}}));
  EXPECT_FALSE(f.lexicon.isTentative("是", Words{"shi"}));

  f.lexicon.setFrozen(true);
  f.lexicon.setDirty(false);
  EXPECT_EQ(f.lexicon.importWords(std::vector<ImportedWord>{{"你", {"ni"}, 1, kNow}}),
            (Counts{0, 0}));
  EXPECT_EQ(f.lexicon.count(), 2);
  EXPECT_FALSE(f.lexicon.dirty());
}

TEST(UserLexiconCap, ImportAboveTheCapEvicts) {
  Fixture f;
  f.lexicon.setMaxItems(3);  // keeps 2
  Peer::insert(f.lexicon, Item{"甲", "jia", 5, kNow, std::nullopt});
  Peer::insert(f.lexicon, Item{"乙", "yi", 1, kNow, std::nullopt});
  const std::vector<ImportedWord> words{{"丙", {"bing"}, 3, kNow}, {"丁", {"ding"}, 2, kNow}};
  EXPECT_EQ(f.lexicon.importWords(words), (Counts{2, 0}));
  EXPECT_EQ(keysOf(f.lexicon), (Words{"甲|jia", "丙|bing"}));
  EXPECT_TRUE(f.lexicon.lookupCode("ding").empty());
}

}  // namespace
}  // namespace torvik
