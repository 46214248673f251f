#include "IMECore/UserLexicon/UserLexicon.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "IMECore/UserLexicon/Tests/UserLexiconTestPeer.h"

namespace torvik {

namespace {

using Item = UserLexicon::Item;
using Peer = UserLexiconTestPeer;
using Words = std::vector<std::string>;

constexpr double kNow = 1'700'000'000;
constexpr double kDay = 86400;

Item item(std::string w, std::string p, int64_t c = 1, double t = kNow,
          std::optional<bool> tentative = std::nullopt) {
  return Item{std::move(w), std::move(p), c, t, tentative};
}

Words wordsOf(const std::vector<Item>& items) {
  Words out;
  for (const auto& i : items) out.push_back(i.w);
  return out;
}

TEST(UserLexicon, T9DigitsTable) {
  struct Case {
    const char* text;
    const char* digits;
  };
  const Case cases[] = {
      {"nihao", "64426"}, {"lv", "58"},
      {"zhong", "94664"}, {"Ni", "94"},  // upper case falls to 9
      {"", ""},           {"abcdefghijklmnopqrstuvwxyz", "22233344455566677778889999"},
      {"lü", "59"},       {"a1", "29"},
      {"e\u0301", "9"},   // e with a combining accent is one character, not an e
      {"a\r\nb", "292"},  // CR LF is one character
      {"你好", "99"},     {"👍🏽a", "92"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UserLexicon::t9Digits(c.text), c.digits);
  }
}

TEST(UserLexicon, BonusTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    int64_t count;
    double lastUsed;
    double now;
    int64_t bonus;
  };
  const Case cases[] = {
      {"no use", 0, kNow, kNow, 0},
      {"negative count", -4, kNow, kNow, 0},
      {"count capped at five, no last use", 7, 0, kNow, 16000},
      {"negative last use adds nothing", 1, -5, kNow, 4000},
      {"last use in the future", 1, kNow + kDay, kNow, 6500},
      {"used just now", 2, kNow, kNow, 9500},
      {"used 14 days ago", 5, kNow - 14 * kDay, kNow, 16919},
      {"used long ago", 3, 1, kNow, 10000},
      {"huge count", std::numeric_limits<int64_t>::max(), 0, kNow, 16000},
      {"NaN last use", 2, nan, kNow, 7000},
      {"infinite last use lies in the future", 1, inf, kNow, 6500},
      {"NaN clock", 1, kNow, nan, 4000},
      {"infinite clock", 1, kNow, inf, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UserLexicon::bonus(c.count, c.lastUsed, c.now), c.bonus);
  }
  // The clock-reading form: a year ago has no recency left; the far future has all of it.
  const double realNow = std::time(nullptr);
  EXPECT_EQ(UserLexicon::bonus(1, realNow - 365 * kDay), 4000);
  EXPECT_EQ(UserLexicon::bonus(1, realNow + 365 * kDay), 6500);
}

TEST(UserLexicon, EmptyLexiconAnswersEmpty) {
  UserLexicon lexicon;
  EXPECT_EQ(lexicon.count(), 0);
  EXPECT_TRUE(lexicon.allItems().empty());
  EXPECT_TRUE(lexicon.lookupCode("nihao").empty());
  EXPECT_TRUE(lexicon.lookupAbbr("nh").empty());
  EXPECT_TRUE(lexicon.lookupT9("64426").empty());
  EXPECT_FALSE(lexicon.hasCodePrefix(""));
  EXPECT_FALSE(lexicon.hasCodePrefix("ni"));
  EXPECT_FALSE(lexicon.hasT9Prefix("6"));
  EXPECT_EQ(lexicon.usage("你好", "ni hao"), 0);
  EXPECT_EQ(lexicon.usageDetail("你好", "ni hao"), (UserLexicon::UsageDetail{0, 0}));
  EXPECT_FALSE(lexicon.isTentative("你好", Words{"ni", "hao"}));
  EXPECT_TRUE(lexicon.words("你", 10).empty());
  EXPECT_TRUE(lexicon.followers("你").empty());
  EXPECT_TRUE(lexicon.choices().empty());
  EXPECT_TRUE(lexicon.blocked().empty());
  EXPECT_FALSE(lexicon.dirty());
  EXPECT_FALSE(lexicon.frozen());
  EXPECT_EQ(lexicon.maxItems(), 200000);
  EXPECT_FALSE(lexicon.appliedPendingRevision().has_value());
  EXPECT_FALSE(lexicon.pendingRecoveryClaimed());

  // A location without a file starts empty.
  UserLexicon located(std::filesystem::path("/nonexistent/user_lexicon.json"));
  EXPECT_EQ(located.count(), 0);
  Peer::insert(located, item("你好", "ni hao"));
  EXPECT_EQ(located.count(), 1);
}

TEST(UserLexicon, InsertingTheSameKeyTwiceReplacesOnlyTheRecord) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("你好", "ni hao", 1, kNow - 10));
  Peer::insert(lexicon, item("你好", "ni hao", 5, kNow, true));
  EXPECT_EQ(lexicon.count(), 1);
  for (const auto& found :
       {lexicon.lookupCode("nihao"), lexicon.lookupAbbr("nh"), lexicon.lookupT9("64426")}) {
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], item("你好", "ni hao", 5, kNow, true));
  }
  EXPECT_EQ(lexicon.items().get("你好|ni hao")->c, 5);
}

TEST(UserLexicon, ExactLookupsFollowIndexOrder) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("你好", "ni hao"));
  Peer::insert(lexicon, item("米好", "mi hao"));  // same digits as nihao
  Peer::insert(lexicon, item("拟好", "ni hao"));
  Peer::insert(lexicon, item("你会", "ni hui"));
  Peer::insert(lexicon, item("行", "xing"));
  Peer::insert(lexicon, item("行", "hang"));  // a second reading is a second item
  Peer::insert(lexicon, item("女", "nü"));
  Peer::insert(lexicon, item("泥好", "ni  hao"));  // empty pieces between spaces drop out

  struct Case {
    const char* name;
    std::vector<Item> found;
    Words words;
  };
  const Case cases[] = {
      {"code nihao", lexicon.lookupCode("nihao"), {"你好", "拟好", "泥好"}},
      {"code ni", lexicon.lookupCode("ni"), {}},
      {"code xing", lexicon.lookupCode("xing"), {"行"}},
      {"code hang", lexicon.lookupCode("hang"), {"行"}},
      {"code nü", lexicon.lookupCode("nü"), {"女"}},
      {"abbreviation nh", lexicon.lookupAbbr("nh"), {"你好", "拟好", "你会", "泥好"}},
      {"abbreviation mh", lexicon.lookupAbbr("mh"), {"米好"}},
      {"abbreviation n", lexicon.lookupAbbr("n"), {"女"}},
      {"digits 64426", lexicon.lookupT9("64426"), {"你好", "米好", "拟好", "泥好"}},
      {"digits of nü", lexicon.lookupT9("69"), {"女"}},
      {"digits prefix is not exact", lexicon.lookupT9("644"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wordsOf(c.found), c.words);
  }
  EXPECT_EQ(lexicon.count(), 8);
}

TEST(UserLexicon, PrefixChecks) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("你好", "ni hao"));
  Peer::insert(lexicon, item("中国", "zhong guo"));
  struct Case {
    const char* prefix;
    bool code;
    bool t9;
  };
  const Case cases[] = {
      {"", true, true},          {"n", true, false},        {"nihao", true, false},
      {"nihaoa", false, false},  {"zhongguo", true, false}, {"a", false, false},
      {"6", false, true},        {"64426", false, true},    {"644260", false, false},
      {"94664486", false, true}, {"7", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(lexicon.hasCodePrefix(c.prefix), c.code);
    EXPECT_EQ(lexicon.hasT9Prefix(c.prefix), c.t9);
  }
}

TEST(UserLexicon, SortedListsStayCurrentAfterTheyAreBuilt) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("中国", "zhong guo"));
  EXPECT_FALSE(Peer::sortedCodes(lexicon).has_value());
  EXPECT_FALSE(lexicon.hasCodePrefix("ni"));
  EXPECT_FALSE(lexicon.hasT9Prefix("644"));
  EXPECT_TRUE(lexicon.words("你", 5).empty());
  ASSERT_TRUE(Peer::sortedCodes(lexicon).has_value());

  Peer::insert(lexicon, item("你好", "ni hao"));
  Peer::insert(lexicon, item("拟好", "ni hao"));  // same code and digits: no duplicate entry
  Peer::insert(lexicon, item("啊", "a"));
  EXPECT_TRUE(lexicon.hasCodePrefix("ni"));
  EXPECT_TRUE(lexicon.hasT9Prefix("644"));
  EXPECT_TRUE(lexicon.hasCodePrefix("a"));
  EXPECT_EQ(*Peer::sortedCodes(lexicon), (Words{"a", "nihao", "zhongguo"}));
  EXPECT_EQ(*Peer::sortedT9(lexicon), (Words{"2", "64426", "94664486"}));
  EXPECT_EQ(*Peer::sortedKeys(lexicon),
            (Words{"中国|zhong guo", "你好|ni hao", "啊|a", "拟好|ni hao"}));
  EXPECT_EQ(lexicon.words("你", 5).size(), 1u);

  Peer::rebuildIndex(lexicon);
  EXPECT_FALSE(Peer::sortedCodes(lexicon).has_value());
  EXPECT_FALSE(Peer::sortedT9(lexicon).has_value());
  EXPECT_FALSE(Peer::sortedKeys(lexicon).has_value());
  EXPECT_TRUE(lexicon.hasCodePrefix("nih"));
  EXPECT_EQ(wordsOf(lexicon.lookupCode("nihao")), (Words{"你好", "拟好"}));
  EXPECT_EQ(lexicon.count(), 4);
}

TEST(UserLexicon, InsertSortedKeepsAscendingUniqueOrder) {
  struct Case {
    Words list;
    const char* text;
    Words expected;
  };
  const Case cases[] = {
      {{}, "b", {"b"}},
      {{"a", "c"}, "b", {"a", "b", "c"}},
      {{"a", "b"}, "b", {"a", "b"}},
      {{"b"}, "a", {"a", "b"}},
      {{"a"}, "z", {"a", "z"}},
      {{"ab", "b"}, "a", {"a", "ab", "b"}},
      {{"z"}, "中", {"z", "中"}},  // byte order is scalar order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Words list = c.list;
    Peer::insertSorted(c.text, list);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(UserLexicon, LookupsSkipKeysWhoseItemIsGone) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("你好", "ni hao"));
  Peer::insert(lexicon, item("你会", "ni hui"));
  EXPECT_EQ(lexicon.words("你", 5).size(), 2u);  // builds the key list first
  Peer::dropItemOnly(lexicon, "你好|ni hao");
  EXPECT_TRUE(lexicon.lookupCode("nihao").empty());
  EXPECT_EQ(wordsOf(lexicon.lookupAbbr("nh")), (Words{"你会"}));
  EXPECT_TRUE(lexicon.lookupT9("64426").empty());
  const auto completions = lexicon.words("你", 5);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].word, "你会");
}

TEST(UserLexicon, UsageAndTentativeMark) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("你好", "ni hao", 4, kNow - 3));
  Peer::insert(lexicon, item("拟好", "ni hao", 1, kNow, true));
  Peer::insert(lexicon, item("你会", "ni hui", 2, kNow, false));
  EXPECT_EQ(lexicon.usage("你好", "ni hao"), 4);
  EXPECT_EQ(lexicon.usage("你好", "nihao"), 0);
  EXPECT_EQ(lexicon.usageDetail("你好", "ni hao"), (UserLexicon::UsageDetail{4, kNow - 3}));
  EXPECT_FALSE(lexicon.isTentative("你好", Words{"ni", "hao"}));  // absent mark
  EXPECT_TRUE(lexicon.isTentative("拟好", Words{"ni", "hao"}));
  EXPECT_FALSE(lexicon.isTentative("你会", Words{"ni", "hui"}));  // mark present and false
  EXPECT_FALSE(lexicon.isTentative("拟好", Words{"nihao"}));
  EXPECT_FALSE(lexicon.isTentative("拟好", Words{}));
}

TEST(UserLexicon, CompletionsRankByCountThenRecency) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("你", "ni", 9, kNow));
  Peer::insert(lexicon, item("你们", "ni men", 2, kNow));
  Peer::insert(lexicon, item("你好", "ni hao", 3, kNow - 100));
  Peer::insert(lexicon, item("你会", "ni hui", 3, kNow));
  Peer::insert(lexicon, item("你好吗", "ni hao ma", 1, kNow));
  Peer::insert(lexicon, item("我们", "wo men", 50, kNow));
  Peer::insert(lexicon, item("ex", "ex", 1, kNow));
  Peer::insert(lexicon, item("e\u0301x", "ex", 5, kNow));  // starts with é, not with e

  using C = UserLexicon::Completion;
  struct Case {
    const char* name;
    std::string prefix;
    int64_t limit;
    std::vector<C> expected;
  };
  const Case cases[] = {
      {"ranked",
       "你",
       10,
       {{"你会", "会", 3}, {"你好", "好", 3}, {"你们", "们", 2}, {"你好吗", "好吗", 1}}},
      {"limited", "你", 2, {{"你会", "会", 3}, {"你好", "好", 3}}},
      {"longer prefix", "你好", 10, {{"你好吗", "吗", 1}}},
      {"whole word only", "你好吗", 10, {}},
      {"empty prefix", "", 10, {}},
      {"zero limit", "你", 0, {}},
      {"negative limit", "你", -1, {}},
      {"match only across the separator", "你|n", 10, {}},
      {"character boundary", "e", 10, {{"ex", "x", 1}}},
      {"no match", "他", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lexicon.words(c.prefix, c.limit), c.expected);
  }
}

TEST(UserLexicon, FollowersMostFrequentFirstInTableOrderOnTies) {
  UserLexicon lexicon;
  Peer::setBigram(lexicon, "你", "好", 1);
  Peer::setBigram(lexicon, "你", "们", 3);
  Peer::setBigram(lexicon, "你", "的", 3);
  Peer::setBigram(lexicon, "我", "们", 8);
  using F = UserLexicon::Follower;
  EXPECT_EQ(lexicon.followers("你"), (std::vector<F>{{"们", 3}, {"的", 3}, {"好", 1}}));
  EXPECT_EQ(lexicon.followers("我"), (std::vector<F>{{"们", 8}}));
  EXPECT_TRUE(lexicon.followers("他").empty());
}

TEST(UserLexicon, AllItemsMostRecentFirst) {
  UserLexicon lexicon;
  Peer::insert(lexicon, item("甲", "jia", 1, kNow - 5));
  Peer::insert(lexicon, item("乙", "yi", 1, std::numeric_limits<double>::quiet_NaN()));
  Peer::insert(lexicon, item("丙", "bing", 1, kNow));
  Peer::insert(lexicon, item("丁", "ding", 1, kNow - 5));
  Peer::insert(lexicon, item("戊", "wu", 1, kNow + 1));
  // Equal times keep table order; an unordered (NaN) time sorts as the oldest.
  EXPECT_EQ(wordsOf(lexicon.allItems()), (Words{"戊", "丙", "甲", "丁", "乙"}));
}

TEST(UserLexicon, RecordsCompareEveryField) {
  EXPECT_NE(item("你", "ni", 1, kNow, std::nullopt), item("你", "ni", 1, kNow, false));
  EXPECT_EQ(item("你", "ni", 1, kNow, true), item("你", "ni", 1, kNow, true));
  EXPECT_NE((UserLexicon::Choice{"你", 1, kNow}), (UserLexicon::Choice{"你", 1, kNow + 1}));
  EXPECT_EQ(item("你好", "ni hao").key(), "你好|ni hao");
  EXPECT_EQ(UserLexicon::itemKey("你好", "ni hao"), "你好|ni hao");
}

}  // namespace
}  // namespace torvik
