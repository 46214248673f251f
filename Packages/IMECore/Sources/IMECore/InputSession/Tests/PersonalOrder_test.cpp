#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/SuggestionCache.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;
using Syllables = std::vector<std::string>;

// Online suggestions cached under memory keys.
class FakeSuggestions final : public SuggestionCache {
 public:
  explicit FakeSuggestions(std::map<std::string, std::vector<Hit>> hits) : hits_(std::move(hits)) {}

  [[nodiscard]] std::optional<std::vector<Hit>> cached(std::string_view raw) const override {
    const auto it = hits_.find(InputSession::memoryKey(raw));
    if (it == hits_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::vector<Hit>> hits_;
};

// The first `n` candidate texts (fewer when the list is shorter).
Texts head(const SessionFixture& f, size_t n) {
  Texts all = f.texts();
  if (all.size() > n) all.resize(n);
  return all;
}

// The candidate texts the engine alone gives for `keys`, with no memory of the user.
Texts engineOrder(std::string_view keys) {
  SessionFixture plain;
  plain.type(keys);
  return plain.texts();
}

// ---- Custom phrases ----------------------------------------------------------------------------

TEST(InputSessionCustomPhrases, PhrasesOfTheWholeKeyGoOnTopInFileOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> phrases;  // bound to "nihao"
    std::string keys;
    Texts top;  // the expected head of the list; the rest follows without the phrases
  };
  const Case cases[] = {
      {"two phrases in file order",
       {"您好，王先生", "你好呀"},
       "nihao",
       {"您好，王先生", "你好呀"}},
      {"a phrase equal to a conversion", {"你好"}, "nihao", {"你好"}},
      {"the same phrase twice", {"你好呀", "你好呀"}, "nihao", {"你好呀"}},
      {"a prefix of the key", {"你好呀"}, "niha", {}},
      {"case and apostrophes", {"你好呀"}, "Ni'Hao", {"你好呀"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Texts plain = engineOrder(c.keys);
    SessionFixture f;
    f.setCustomPhrases({{"nihao", c.phrases}, {"shi", {"事实"}}});
    f.type(c.keys);

    Texts expected = c.top;
    for (const auto& text : plain) {
      if (std::ranges::find(c.top, text) == c.top.end()) expected.push_back(text);
    }
    EXPECT_EQ(f.texts(), expected);
    const int64_t units = static_cast<int64_t>(InputSession::memoryKey(c.keys).size());
    for (size_t i = 0; i < c.top.size(); ++i) {
      const Candidate& phrase = f.session->candidates()[i];
      EXPECT_EQ(phrase.kind, Kind::symbol);
      EXPECT_EQ(phrase.consumed, units);
      EXPECT_TRUE(phrase.syllables.empty());
      EXPECT_EQ(phrase.comment, std::nullopt);
    }
  }
}

TEST(InputSessionCustomPhrases, WubiCodesGetOnlyThePhrases) {
  SessionFixture::Data data;
  data.wubi = test::basicWubi();
  SessionFixture f(data);
  f.session->setWubi(true);
  f.setCustomPhrases({{"gg", {"哥哥"}}});
  f.user().recordChoice("gg", "王");
  f.user().recordChoice("gg", "王");
  f.type("gg");
  // The exact code's own order stays below the phrase; memory does not move 王 up.
  EXPECT_EQ(head(f, 2), (Texts{"哥哥", "五"}));
  EXPECT_EQ(f.session->candidates().front().consumed, 2);
}

// ---- Learned words -----------------------------------------------------------------------------

// The session lexicon with rare homophones that the engine's own user bonus cannot lift to the top.
SessionFixture::Data rareHomophones() {
  SessionFixture::Data data;
  data.entries.push_back({"石阶", {"shi", "jie"}, -19000});
  data.entries.push_back({"视界", {"shi", "jie"}, -20000});
  data.entries.push_back({"式", {"shi"}, -20000});
  return data;
}

// The candidate texts the engine itself offers for `keys`, user memory included.
Texts engineTexts(SessionFixture& f, std::string_view keys) {
  Texts out;
  for (const auto& candidate : f.engine->query(keys).candidates) out.push_back(candidate.text);
  return out;
}

TEST(InputSessionPersonalOrder, LearnedWordLeadsWhenTheUserReallyUsesIt) {
  struct Learned {
    std::string word;
    int uses;
  };
  struct Case {
    std::string name;
    std::string keys;
    std::vector<Learned> learned;
    std::string context;
    std::string first;  // "" for the engine's first
  };
  const Case cases[] = {
      {"used three times", "shijie", {{"视界", 3}}, "", "视界"},
      {"a system word used once stays", "shijie", {{"视界", 1}}, "", ""},
      {"context does not hold words back", "shijie", {{"视界", 3}}, "我说", "视界"},
      {"equal recency: the engine's earlier one wins",
       "shijie",
       {{"视界", 3}, {"石阶", 3}},
       "",
       "石阶"},
      {"more uses win", "shijie", {{"石阶", 3}, {"视界", 4}}, "", "视界"},
      {"initials need three uses", "sj", {{"视界", 2}}, "", ""},
      {"initials with three uses", "sj", {{"视界", 3}}, "", "视界"},
      {"a rare single character", "shi", {{"式", 3}}, "", "式"},
      {"a single character never leads after context", "shi", {{"式", 3}}, "我说", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f(rareHomophones());
    for (const auto& learned : c.learned) {
      const Syllables reading = learned.word == "式" ? Syllables{"shi"} : Syllables{"shi", "jie"};
      for (int i = 0; i < learned.uses; ++i) f.user().learn(learned.word, reading);
    }
    f.session->setLeftContext(c.context);
    f.type(c.keys);
    const Texts engine = engineTexts(f, c.keys);
    ASSERT_FALSE(engine.empty());
    if (!c.first.empty()) {
      ASSERT_NE(engine.front(), c.first);
    }
    EXPECT_EQ(f.texts().front(), c.first.empty() ? engine.front() : c.first);
  }
}

// ---- Remembered choices ------------------------------------------------------------------------

TEST(InputSessionPersonalOrder, RememberedChoiceLeadsAsItsEvidenceAllows) {
  struct Case {
    std::string name;
    std::string keys;
    std::string choice;
    int picks;
    std::string context;
    bool leads;
  };
  const Case cases[] = {
      {"a system word picked once stays", "shi", "市", 1, "", false},
      {"a system word picked twice leads", "shi", "市", 2, "", true},
      {"a single character never leads after context", "shi", "市", 3, "我说", false},
      {"a word of the user's own leads after one pick", "nima", "你马", 1, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    for (int i = 0; i < c.picks; ++i) f.user().recordChoice(c.keys, c.choice);
    f.session->setLeftContext(c.context);
    f.type(c.keys);
    const Texts engine = engineTexts(f, c.keys);
    ASSERT_NE(engine.front(), c.choice);
    EXPECT_EQ(f.texts().front(), c.leads ? c.choice : engine.front());
  }
}

TEST(InputSessionPersonalOrder, SingleCharacterChoiceMustOutweighTheOthersTwice) {
  struct Case {
    int own;
    int other;
    bool leads;
  };
  const Case cases[] = {{3, 2, false}, {4, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " against " + std::to_string(c.other));
    SessionFixture f;
    for (int i = 0; i < c.other; ++i) f.user().recordChoice("shi", "时");
    f.clock->advance(60);
    for (int i = 0; i < c.own; ++i) f.user().recordChoice("shi", "市");
    ASSERT_EQ(f.user().preferredChoice("shi"), "市");
    f.type("shi");
    EXPECT_EQ(f.texts().front() == "市", c.leads);
  }
}

TEST(InputSessionPersonalOrder, ChoiceMissingFromTheWholeInputIsInsertedOnTop) {
  SessionFixture f;
  f.user().recordChoice("nihaoma", "你好");
  f.user().recordChoice("nihaoma", "你好");
  f.type("nihaoma");
  // The engine offers 你好 for the first five letters only.
  const auto offered = f.engine->query("nihaoma").candidates;
  ASSERT_TRUE(std::ranges::any_of(
      offered, [](const Candidate& c) { return c.text == "你好" && c.consumed == 5; }));
  const auto& candidates = f.session->candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front(), Candidate("你好", 7, {}, Kind::word, 0));
  EXPECT_EQ(std::ranges::count(candidates, "你好", &Candidate::text), 1);
}

// ---- Tentative words ---------------------------------------------------------------------------

TEST(InputSessionPersonalOrder, NewestTentativeWordTakesTheThirdPlace) {
  struct Case {
    std::string name;
    std::vector<std::string> tentative;  // read shi jie, learned in this order a minute apart
    std::string third;
  };
  const Case cases[] = {
      {"the engine's first moves down", {"世界"}, "世界"},
      {"a word the engine does not offer", {"逝界"}, "逝界"},
      {"the newest of two", {"逝界", "世界"}, "世界"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f(rareHomophones());
    for (const auto& word : c.tentative) {
      f.user().learnHomophone(word, Syllables{"shi", "jie"});
      f.clock->advance(60);
    }
    f.type("shijie");
    const auto& candidates = f.session->candidates();
    ASSERT_GE(candidates.size(), 3u);
    EXPECT_EQ(candidates[2].text, c.third);
    EXPECT_EQ(candidates[2].syllables, (Syllables{"shi", "jie"}));
    EXPECT_EQ(candidates[2].consumed, 6);
    EXPECT_EQ(std::ranges::count(candidates, c.third, &Candidate::text), 1);
  }
}

TEST(InputSessionPersonalOrder, TentativeWordEndsAShortList) {
  SessionFixture f;
  f.user().learnHomophone("你好", Syllables{"ni", "hao"});
  f.type("nihao");
  EXPECT_EQ(f.texts(), (Texts{"你", "你好"}));
}

// ---- Online suggestions ------------------------------------------------------------------------

TEST(InputSessionPersonalOrder, OnlineSuggestionsFollowTheFirstCandidate) {
  using Hit = SuggestionCache::Hit;
  const Texts plain = engineOrder("shi");
  ASSERT_GE(plain.size(), 4u);
  struct Case {
    std::string name;
    std::vector<Hit> hits;
    Texts head;
  };
  const Case cases[] = {
      {"new texts in cache order", {{"誓", {"shi"}}, {"试", {"shi"}}}, {plain[0], "誓", "试"}},
      {"an offered text moves up", {{plain[3], {"shi"}}}, {plain[0], plain[3], plain[1]}},
      {"the first keeps its place", {{plain[0], {"shi"}}}, {plain[0], plain[1], plain[2]}},
      {"blocked texts stay out", {{"屎", {"shi"}}, {"誓", {"shi"}}}, {plain[0], "誓", plain[1]}},
      {"blocked by the cloud pack", {{"尸", {"shi"}}}, {plain[0], plain[1], plain[2]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture::Data data;
    data.suggestions =
        std::make_shared<FakeSuggestions>(std::map<std::string, std::vector<Hit>>{{"shi", c.hits}});
    SessionFixture f(data);
    f.user().block("屎");
    f.engine->setCloud(std::make_shared<const CloudLexicon>(1, std::vector<CloudLexicon::Word>{},
                                                            CloudLexicon::GlossMap{},
                                                            CloudLexicon::WordSet{"尸"}, nullptr));
    f.type("shi");
    EXPECT_EQ(head(f, 3), c.head);
    for (const auto& candidate : f.session->candidates()) {
      if (candidate.comment != InputSession::kSuggestionMark) continue;
      EXPECT_EQ(candidate.consumed, 3);
      EXPECT_EQ(candidate.syllables, Syllables{"shi"});
    }
  }
}

TEST(InputSessionPersonalOrder, OnlineSuggestionsOnlyForWholeFullPinyinInput) {
  using Hit = SuggestionCache::Hit;
  SessionFixture::Data data;
  data.suggestions = std::make_shared<FakeSuggestions>(std::map<std::string, std::vector<Hit>>{
      {"hao", {{"号", {"hao"}}}}, {"nihao", {{"拟好", {"ni", "hao"}}}}, {"vs", {{"众", {}}}}});
  SessionFixture f(data);

  f.type("nihao");
  EXPECT_EQ(f.texts().at(1), "拟好");
  // After a partial pick the rest of the input gets none.
  f.pick("你");
  EXPECT_EQ(f.session->raw(), "hao");
  EXPECT_EQ(std::ranges::count(f.texts(), "号"), 0);

  f.session->reset();
  f.session->setShuangpin(ShuangpinScheme::sogou);
  f.type("vs");
  EXPECT_EQ(std::ranges::count(f.texts(), "众"), 0);
}

}  // namespace
}  // namespace torvik
