#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/Analytics/Analytics.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Counters = Analytics::Counters;
using Texts = std::vector<std::string>;

// The counters of the only commit the spy saw.
const Counters& onlyCommit(const SessionFixture& f) {
  static const Counters none;
  EXPECT_EQ(f.analytics->commits.size(), 1u);
  return f.analytics->commits.empty() ? none : f.analytics->commits.front();
}

TEST(InputSessionStatistics, FirstCandidateInOnePickCountsAHit) {
  SessionFixture f;
  EXPECT_EQ(f.commit("nihao", {"你好"}), "你好");
  EXPECT_EQ(onlyCommit(f), (Counters{
                               {"layout.pinyin26", 1},
                               {"top1.hit", 1},
                               {"top1.hit.len2", 1},
                               {"top1.hit.pinyin26", 1},
                               {"top1.total", 1},
                               {"top1.total.len2", 1},
                               {"top1.total.pinyin26", 1},
                               {"type.code_chars", 2},
                               {"type.code_keys", 5},
                               {"type.commits", 1},
                               {"type.kind.word", 1},
                           }));
  EXPECT_TRUE(f.analytics->misses.empty());
}

TEST(InputSessionStatistics, CountersOfEachKindOfCommit) {
  struct Case {
    const char* name;
    const char* keys;
    Texts picks;
    Texts present;
    Texts absent;
    std::optional<ShuangpinScheme> scheme = std::nullopt;
    bool wubi = false;
  };
  const Case cases[] = {
      {"sentence",
       "nihaoshijie",
       {"你好世界"},
       {"type.kind.sentence", "top1.hit.len3", "top1.hit"},
       {"type.kind.seg", "type.abbr"}},
      // The picks spell the full first candidate: still a hit.
      {"segments giving the first candidate",
       "nihao'shijie",
       {"你好", "世界"},
       {"type.kind.seg", "top1.hit", "top1.hit.len3"},
       {}},
      {"full pinyin", "zhongguo", {"中国"}, {}, {"type.abbr"}},
      {"initials", "zg", {"中国"}, {"type.abbr"}, {}},
      {"five characters", "nihaoshijiema", {"你好世界吗"}, {"top1.hit.len5"}, {}},
      {"one character", "ni", {"你"}, {"top1.hit.len1"}, {}},
      {"emoji",
       "nihao",
       {"👋"},
       {"type.kind.emoji"},
       {"top1.total", "type.code_keys", "type.code_chars"}},
      {"raw letters", "xyz", {"xyz"}, {"type.kind.raw"}, {"top1.total", "type.code_keys"}},
      {"correction", "bihao", {"你好"}, {"type.fix", "top1.hit"}, {}},
      {"double pinyin",
       "vsgo",
       {"中国"},
       {"layout.shuangpin", "top1.hit.shuangpin"},
       {"type.abbr", "layout.pinyin26"},
       ShuangpinScheme::sogou},
      {"Wubi pinyin lookup",
       "zzg",
       {"中国"},
       {"layout.wubi", "top1.hit.wubi", "type.code_keys"},
       {"type.abbr"},
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f(SessionFixture::Data{.wubi = test::basicWubi(), .emojiText = "你好\t👋\n"});
    f.session->setShuangpin(c.scheme);
    f.session->setWubi(c.wubi);
    ASSERT_TRUE(f.commit(c.keys, c.picks).has_value());
    const Counters& counters = onlyCommit(f);
    EXPECT_EQ(counters.at("type.commits"), 1);
    for (const auto& name : c.present) EXPECT_TRUE(counters.contains(name)) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(counters.contains(name)) << name;
  }
}

TEST(InputSessionStatistics, CodeKeysCountTypedLettersAgainstReadingLetters) {
  struct Case {
    const char* keys;
    int64_t codeKeys;
    bool abbr;
  };
  const Case cases[] = {{"zhongguo", 8, false}, {"zg", 2, true}, {"zhong'g", 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SessionFixture f;
    f.commit(c.keys, {"中国"});
    const Counters& counters = onlyCommit(f);
    EXPECT_EQ(counters.at("type.code_keys"), c.codeKeys);
    EXPECT_EQ(counters.at("type.code_chars"), 2);
    EXPECT_EQ(counters.contains("type.abbr"), c.abbr);
  }
}

TEST(InputSessionStatistics, PassingOverTheFirstCandidateSendsAMissSample) {
  SessionFixture f;
  f.session->setLeftContext("今天");
  EXPECT_EQ(f.commit("shijie", {"时", "界"}), "时界");
  const Counters& counters = onlyCommit(f);
  EXPECT_EQ(counters.at("top1.total"), 1);
  EXPECT_EQ(counters.at("top1.total.pinyin26"), 1);
  EXPECT_EQ(counters.at("top1.total.len2"), 1);
  EXPECT_FALSE(counters.contains("top1.hit"));
  ASSERT_EQ(f.analytics->misses.size(), 1u);
  EXPECT_EQ(f.analytics->misses[0], (Analytics::MissSample{
                                        .code = "shijie",
                                        .top = "世界",
                                        .topFull = true,
                                        .want = "时界",
                                        .layout = "pinyin26",
                                        .pick = 3,
                                        .segmented = true,
                                        .hadContext = true,
                                    }));
}

TEST(InputSessionStatistics, AWubiFifthKeyRecordsTheFirstOffer) {
  SessionFixture f(SessionFixture::Data{.wubi = test::basicWubi()});
  f.session->setWubi(true);
  f.type("wqiyvbg");
  EXPECT_EQ(f.session->select(0), "你好");
  const Counters& counters = onlyCommit(f);
  EXPECT_EQ(counters.at("layout.wubi"), 1);
  EXPECT_EQ(counters.at("type.kind.seg"), 1);
  EXPECT_EQ(counters.at("top1.hit.wubi"), 1);
  EXPECT_FALSE(counters.contains("type.code_keys"));
}

TEST(InputSessionStatistics, RawCommitsAndEditsCountSingleCounters) {
  SessionFixture f;
  f.type("ni");
  f.session->backspace();
  f.session->commitRaw();
  EXPECT_EQ(f.analytics->single("type.keys"), 2);
  EXPECT_EQ(f.analytics->single("type.backspace"), 1);
  EXPECT_EQ(f.analytics->single("type.raw"), 1);
  EXPECT_TRUE(f.analytics->commits.empty());
}

}  // namespace
}  // namespace torvik
