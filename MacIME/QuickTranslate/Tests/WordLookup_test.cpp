#include "MacIME/QuickTranslate/WordLookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/English/LemmaTable.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Entry = WordLookup::Entry;

struct Sent {
  MacAI::ChatRequest request;
  AICompletion completion;
};

constexpr std::string_view kDictionary =
    "apple\t/ˈæpəl/\t苹果\tn. 苹果树\n"
    "run\t/rʌn/\t跑\t经营\n"
    "child\t/tʃaɪld/\t孩子\n"
    "mouse\t/maʊs/\t老鼠\n"
    "well-known\t/ˌwelˈnoʊn/\t著名的\n"
    "rock'n'roll\t/ˌrɑkənˈroʊl/\t摇滚乐\n"
    "short\tline\n"
    "Capital\t/x/\t大写键\n";

constexpr std::string_view kGlosses =
    "跑步\tpao3 bu4\tto run (sports)\n"
    "苹果\tping2 guo3\tapple\n"
    "高兴\tgao1 xing4\thappy\n"
    "乐\tle4\thappy\n"
    "快乐的人\tkuai4 le4 de5 ren2\thappy\n"
    "开心\tkai1 xin1\thappy (informal)\n"
    "愉快的\tyu2 kuai4 de5\thappy\n"
    "行走\txing2 zou3\tto walk\n"
    "两字\tliang3 zi4\ttwo words here\n"
    "只两段\tzhi3\n";

class WordLookupTest : public ::testing::Test {
 protected:
  void write(std::string_view name, std::string_view text) {
    std::ofstream(folder_.path() / name, std::ios::binary) << text;
  }

  WordLookup& lookup() {
    if (!lookup_) {
      WordLookup::Environment environment;
      environment.resourceFolder = folder_.path();
      environment.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
        sent_.push_back({std::move(request), std::move(completion)});
      };
      environment.queue = loop_->makeQueue("test.wordlookup");
      lookup_ = std::make_unique<WordLookup>(std::move(environment));
    }
    return *lookup_;
  }

  // Runs the warm-up job and its hand-over to the main queue.
  void warmUp() {
    lookup().warmUp();
    loop_->runUntilIdle();
  }

  // The outcome of one look-up: "sync" when it completed inside the call.
  struct Outcome {
    std::optional<WordLookup::Result> result;
    bool sync = false;
    bool returned = false;
  };
  std::shared_ptr<Outcome> look(std::string_view word, std::string_view sentence) {
    auto outcome = std::make_shared<Outcome>();
    lookup().lookup(word, sentence, [outcome](WordLookup::Result result) {
      outcome->result = std::move(result);
      outcome->sync = !outcome->returned;
    });
    outcome->returned = true;
    return outcome;
  }

  void SetUp() override {
    loop_->installAsMainQueue();
    write("en_dict.tsv", kDictionary);
    write("gloss.tsv", kGlosses);
    write(LemmaTable::kFileName,
          LemmaTable::write({{"ran", "run"}, {"children", "child"}, {"mice", "mouse"}}));
  }
  void TearDown() override { lookup_.reset(); }

  test::TempFolder folder_;
  std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
  std::vector<Sent> sent_;
  std::unique_ptr<WordLookup> lookup_;
};

TEST_F(WordLookupTest, DictionaryFindsCasePunctuationPossessivesAndBaseForms) {
  struct Case {
    const char* word;
    std::optional<Entry> expected;
  };
  const Entry apple{"/ˈæpəl/", "苹果", "n. 苹果树"};
  const Case cases[] = {
      {"apple", apple},
      {"Apple”,", apple},
      {"APPLE!", apple},
      {"(apple)", apple},
      {"apple's", apple},
      {"apple\u2019s", apple},
      {"well-known", Entry{"/ˌwelˈnoʊn/", "著名的", ""}},
      {"rock'n'roll", Entry{"/ˌrɑkənˈroʊl/", "摇滚乐", ""}},
      {"ran", Entry{"", "跑", "run 的变形；经营"}},
      {"children", Entry{"", "孩子", "child 的变形"}},
      {"apples", Entry{"", "苹果", "apple 的变形；n. 苹果树"}},
      {"running", Entry{"", "跑", "run 的变形；经营"}},
      {"mice's", Entry{"", "老鼠", "mouse 的变形"}},
      {"capital", std::nullopt},
      {"short", std::nullopt},
      {"red apple", std::nullopt},
      {"...", std::nullopt},
      {"zebra", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(lookup().builtin(c.word), c.expected);
  }
}

TEST_F(WordLookupTest, ReverseIndexKeepsShortWordsOfSingleWordGlosses) {
  const WordLookup::ReverseIndex index = WordLookup::parseGlosses(kGlosses);
  EXPECT_EQ(index.at("run"), std::vector<std::string>{"跑步"});
  EXPECT_EQ(index.at("walk"), std::vector<std::string>{"行走"});
  // Two-character words first, then one-character ones, then longer, file order within each.
  EXPECT_EQ(index.at("happy"), (std::vector<std::string>{"高兴", "开心", "乐", "愉快的"}));
  EXPECT_FALSE(index.contains("two words here"));
  EXPECT_FALSE(index.contains("two"));

  EXPECT_EQ(lookup().local("happy"), std::nullopt);  // not warmed up yet
  warmUp();
  EXPECT_EQ(lookup().local("happy"), "高兴、开心、乐");
  EXPECT_EQ(lookup().local("walked"), "行走");
  EXPECT_EQ(lookup().local("apple"), "苹果");
  EXPECT_EQ(lookup().local("zebra"), std::nullopt);
}

TEST_F(WordLookupTest, DictionaryWordsAnswerAtOnceWithoutARequest) {
  const auto first = look("Apple,", "");
  const auto second = look("apple", "An apple a day.");
  ASSERT_TRUE(first->result && *first->result);
  EXPECT_TRUE(first->sync);
  EXPECT_EQ(**first->result, **second->result);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(WordLookupTest, ModelAnswersAreParsedCachedAndKeyedBySentence) {
  const auto first = look("Serendipity", "Pure serendipity.");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].request.kind, "lookup");
  EXPECT_EQ(sent_[0].request.user, "单词：Serendipity\n句子：Pure serendipity.");
  EXPECT_TRUE(sent_[0].request.system.starts_with("你是英汉词典。用户给一个英文单词"));
  auto completion = std::move(sent_[0].completion);
  completion(std::string("\n/ˌserənˈdɪpəti/ | n. 意外发现 | 留空\nextra"));
  ASSERT_TRUE(first->result && *first->result);
  EXPECT_FALSE(first->sync);
  EXPECT_EQ(**first->result, (Entry{"/ˌserənˈdɪpəti/", "n. 意外发现", ""}));

  const auto sameSentence = look("serendipity", "Pure serendipity.");
  EXPECT_TRUE(sameSentence->sync);
  EXPECT_EQ(sent_.size(), 1u);
  look("serendipity", "Another sentence.");
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(WordLookupTest, PhrasesUseThePhrasePrompt) {
  look("take off", "The plane will take off.");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].request.user, "词组：take off\n句子：The plane will take off.");
  EXPECT_TRUE(sent_[0].request.system.starts_with("你是英汉词典。用户给一个英文词组"));
}

TEST_F(WordLookupTest, RepliesBecomeEntries) {
  struct Case {
    const char* reply;
    Entry expected;
  };
  const Case cases[] = {
      {"/ə/ | art. 一个 | 无", {"/ə/", "art. 一个", ""}},
      {"留空 | 起飞 | 空", {"", "起飞", ""}},
      {"just a meaning", {"", "just a meaning", ""}},
      {"a|b|c|d", {"a", "b", "c"}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(WordLookup::parseReply(c.reply), c.expected);
  }
}

TEST_F(WordLookupTest, FailureFallsBackToTheOfflineMeaningUncached) {
  warmUp();
  const auto walked = look("walked", "He walked home.");
  auto completion = std::move(sent_.at(0).completion);
  completion(std::unexpected(AIError::http(500)));
  ASSERT_TRUE(walked->result && *walked->result);
  EXPECT_EQ(**walked->result, (Entry{"", "行走", ""}));
  look("walked", "He walked home.");
  EXPECT_EQ(sent_.size(), 2u);

  const auto unknown = look("zebra", "A zebra.");
  auto failed = std::move(sent_.at(2).completion);
  failed(std::unexpected(AIError::http(500)));
  ASSERT_TRUE(unknown->result);
  EXPECT_FALSE(*unknown->result);
}

TEST_F(WordLookupTest, BlankMeaningTakesTheOfflineOneAndIsCached) {
  warmUp();
  look("walk's", "x");
  auto completion = std::move(sent_.at(0).completion);
  completion(std::string("/wɔk/ |  | 散步"));
  EXPECT_EQ(lookup().cacheSize(), 1u);
}

TEST_F(WordLookupTest, FiveHundredAndFirstAnswerEmptiesTheCache) {
  for (int i = 0; i <= 500; ++i) {
    const auto outcome = look("zebra", "sentence " + std::to_string(i));
    auto completion = std::move(sent_.back().completion);
    completion(std::string("/z/ | 斑马 |"));
    ASSERT_TRUE(outcome->result && *outcome->result);
  }
  EXPECT_EQ(lookup().cacheSize(), 0u);
}

TEST_F(WordLookupTest, DamagedTablesAreRefusedAndWordsGoToTheModel) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  };
  const Case cases[] = {
      {"dictionary not UTF-8", "en_dict.tsv", "apple\t/x/\t\xB9\xFB\n"},
      {"lemma line of one field", std::string(LemmaTable::kFileName), "children\n"},
      {"lemma with a tab too many", std::string(LemmaTable::kFileName), "ran\trun\tx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lookup_.reset();
    SetUp();
    write(c.file, c.text);
    const bool lemmaCase = c.file != "en_dict.tsv";
    EXPECT_EQ(lookup().builtin(lemmaCase ? "children" : "apple"), std::nullopt);
    if (lemmaCase) {
      EXPECT_TRUE(lookup().builtin("child").has_value());
    }
  }
}

TEST(LemmaTable, WriterSortsKeepsFirstAndDropsWhatTheReaderRefuses) {
  const std::string text = LemmaTable::write(
      {{"went", "go"}, {"geese", "goose"}, {"went", "wend"}, {"Bad", "x"}, {"same", "same"}});
  EXPECT_EQ(text, "geese\tgoose\nwent\tgo\n");
  const auto table = LemmaTable::parse(text);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->irregular("went"), "go");
  std::string why;
  EXPECT_FALSE(LemmaTable::parse("went\tGo\n", &why));
  EXPECT_EQ(why, "line 1 is not a form and its lemma");
}

TEST(LemmaTable, RegularRulesNeedAKnownBase) {
  const LemmaTable table = *LemmaTable::parse("");
  const auto known = [](std::string_view word) {
    return word == "box" || word == "stop" || word == "make" || word == "city" || word == "big";
  };
  struct Case {
    const char* word;
    std::optional<std::string> expected;
  };
  const Case cases[] = {{"boxes", "box"},    {"stopped", "stop"}, {"making", "make"},
                        {"cities", "city"},  {"biggest", "big"},  {"box", std::nullopt},
                        {"xs", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(table.lemma(c.word, known), c.expected);
  }
}

}  // namespace
}  // namespace torvik
