#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "IMECore/Wubi/WubiTable.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"
#include "tools/wubi/WubiWriter.h"

namespace torvik::test {

// Records every statistics call.
class SpyAnalytics final : public Analytics {
 public:
  void count(std::string_view name, int64_t amount) override {
    singles[std::string(name)] += amount;
  }
  void count(const Counters& counters) override { commits.push_back(counters); }
  void noteMiss(const MissSample& sample) override { misses.push_back(sample); }

  // The amount counted under `name` one by one; 0 when never counted.
  [[nodiscard]] int64_t single(std::string_view name) const {
    const auto it = singles.find(std::string(name));
    return it == singles.end() ? 0 : it->second;
  }

  std::map<std::string, int64_t> singles;
  std::vector<Counters> commits;
  std::vector<MissSample> misses;
};

// The system lexicon of the session tests: single characters and a few words.
inline std::vector<LexEntry> basicEntries() {
  return {
      {"你好", {"ni", "hao"}, -2500},
      {"世界", {"shi", "jie"}, -3000},
      {"你", {"ni"}, -3000},
      {"好", {"hao"}, -3200},
      {"世", {"shi"}, -5000},
      {"界", {"jie"}, -5200},
      {"是", {"shi"}, -2500},
      {"时", {"shi"}, -3500},
      {"事", {"shi"}, -3600},
      {"十", {"shi"}, -3700},
      {"市", {"shi"}, -3800},
      {"使", {"shi"}, -3900},
      {"中", {"zhong"}, -3000},
      {"国", {"guo"}, -3100},
      {"中国", {"zhong", "guo"}, -2000},
      {"马", {"ma"}, -4000},
      {"吗", {"ma"}, -3500},
  };
}

// Wubi rows of the tests (code, text, weight).
inline std::vector<WubiTable::Entry> basicWubi() {
  return {
      {"wqiy", "你", 100}, {"vbg", "好", 100}, {"khk", "中", 100}, {"lgyi", "国", 100},
      {"g", "一", 200},    {"ggll", "一", 50}, {"gg", "五", 90},   {"ggg", "王", 80},
      {"gggg", "王", 70},  {"gh", "下", 60},   {"v", "女", 100},   {"wq", "你们", 40},
      {"kh", "中国", 30},
  };
}

// An engine over a small written lexicon, and one session over it on a virtual-time main queue.
// The user lexicon has no file and runs on the same virtual clock.
struct SessionFixture {
  struct Data {
    std::vector<LexEntry> entries = basicEntries();
    std::vector<WubiTable::Entry> wubi = {};  // no Wubi table when empty
    std::string emojiText = {};               // "word\temoji" lines
    // Word-pair table entries; without any the engine decodes without a word-pair model.
    std::vector<tools::NgramEntry> wordPairs = {};
    // The online suggestions the session sees; default none.
    std::shared_ptr<const SuggestionCache> suggestions = nullptr;
    // Which texts the desktop can show; default all.
    std::function<bool(std::string_view)> displayable = nullptr;
    // The form commits reach the client in; default as committed.
    std::function<std::string(std::string_view)> insertedForm = nullptr;
  };

  SessionFixture() : SessionFixture(Data{}) {}

  explicit SessionFixture(Data data) {
    loop.installAsMainQueue();
    const auto lexiconPath = folder / "lexicon.bin";
    auto written = tools::LexiconWriter::writeFile(lexiconPath, std::move(data.entries));
    EXPECT_TRUE(written) << written.error();
    auto lexicon = Lexicon::open(lexiconPath);
    EXPECT_NE(lexicon, nullptr);
    if (!lexicon) return;
    auto user = std::make_unique<UserLexicon>(
        std::nullopt, UserLexicon::Options{.clock = clock,
                                           .saveQueue = loop.makeQueue("save"),
                                           .pendingQueue = loop.makeQueue("pending")});
    engine = std::make_unique<PinyinEngine>(
        std::move(lexicon), std::move(user),
        std::make_shared<const EmojiLexicon>(EmojiLexicon::fromText(data.emojiText)),
        std::make_shared<EnglishLexicon>(std::nullopt));
    if (!data.wubi.empty()) {
      const auto wubiPath = folder / "wubi86.bin";
      auto wubiWritten = tools::WubiWriter::writeFile(wubiPath, std::move(data.wubi));
      EXPECT_TRUE(wubiWritten) << wubiWritten.error();
      test::setModel(*engine, &ConversionModels::wubi, WubiTable::open(wubiPath));
      EXPECT_NE(engine->models()->wubi, nullptr);
    }
    if (!data.wordPairs.empty()) {
      const auto pairsPath = folder / "bigram.bin";
      auto pairsWritten = tools::writeNgramTable(pairsPath, data.wordPairs);
      EXPECT_TRUE(pairsWritten) << pairsWritten.error();
      test::setModel(*engine, &ConversionModels::bigram, BigramModel::open(pairsPath));
      EXPECT_NE(engine->models()->bigram, nullptr);
    }
    session = std::make_unique<InputSession>(
        *engine,
        InputSession::Options{.clock = clock,
                              .analytics = analytics,
                              .suggestions = data.suggestions,
                              .customPhrases =
                                  [phrases = customPhrases] {
                                    return std::shared_ptr<const CustomPhraseTable>(*phrases);
                                  },
                              .displayable = std::move(data.displayable),
                              .insertedForm = std::move(data.insertedForm)});
  }

  // Hands the session a new custom-phrase table, as the host does after reading the file.
  void setCustomPhrases(CustomPhraseTable table) const {
    *customPhrases = std::make_shared<const CustomPhraseTable>(std::move(table));
  }

  // Types every character of `keys` through input().
  void type(std::string_view keys) const {
    for (const auto& character : text::characters(keys)) session->input(character);
  }

  // The position of the first candidate with `text`; none when it is not offered.
  [[nodiscard]] std::optional<int64_t> indexOf(std::string_view text) const {
    const auto& candidates = session->candidates();
    const auto it = std::ranges::find(candidates, text, &Candidate::text);
    if (it == candidates.end()) return std::nullopt;
    return it - candidates.begin();
  }

  // Picks the candidate with `text`; fails the test when it is not offered.
  std::optional<std::string> pick(std::string_view text) const {
    const auto index = indexOf(text);
    EXPECT_TRUE(index.has_value()) << "no candidate " << text << " for " << session->raw();
    if (!index) return std::nullopt;
    return session->select(*index);
  }

  // Types `keys` and picks the candidates with `texts`, in order.
  std::optional<std::string> commit(std::string_view keys, const std::vector<std::string>& texts) {
    type(keys);
    std::optional<std::string> committed;
    for (const auto& text : texts) committed = pick(text);
    return committed;
  }

  [[nodiscard]] UserLexicon& user() const { return engine->user(); }

  // The candidate texts, in order.
  [[nodiscard]] std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& candidate : session->candidates()) out.push_back(candidate.text);
    return out;
  }

  TempFolder folder;
  platform::ManualRunLoop loop;
  std::shared_ptr<platform::ManualClock> clock = loop.clock();
  std::shared_ptr<SpyAnalytics> analytics = std::make_shared<SpyAnalytics>();
  std::unique_ptr<PinyinEngine> engine;
  std::shared_ptr<std::shared_ptr<const CustomPhraseTable>> customPhrases =
      std::make_shared<std::shared_ptr<const CustomPhraseTable>>();
  std::unique_ptr<InputSession> session;
};

}  // namespace torvik::test
