#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik {

// Reaches the user lexicon's private insertion, which loading and learning drive in the product,
// so that tests can seed learned words without a user lexicon file.
class UserLexiconTestPeer {
 public:
  static void insert(UserLexicon& lexicon, UserLexicon::Item item) {
    lexicon.insert(std::move(item));
  }
};

namespace test {

// An engine over a lexicon written from `entries` into `folder`, with an empty user lexicon, no
// emoji or English data and no optional tables. Null (with a test failure) when writing fails.
inline std::unique_ptr<PinyinEngine> makeEngine(const TempFolder& folder,
                                                std::vector<LexEntry> entries) {
  const auto path = folder / "lexicon.bin";
  auto written = tools::LexiconWriter::writeFile(path, std::move(entries));
  EXPECT_TRUE(written) << written.error();
  auto lexicon = Lexicon::open(path);
  EXPECT_NE(lexicon, nullptr);
  if (!lexicon) return nullptr;
  return std::make_unique<PinyinEngine>(std::move(lexicon), std::make_unique<UserLexicon>(),
                                        std::make_shared<const EmojiLexicon>(),
                                        std::make_shared<EnglishLexicon>(std::nullopt));
}

// Adds a learned word to the engine's user lexicon. `lastUsed` 0 leaves out the recency part of
// its bonus, so scores do not depend on the clock.
inline void addUserWord(PinyinEngine& engine, std::string word, std::string pinyin, int64_t count,
                        double lastUsed = 0, std::optional<bool> tentative = std::nullopt) {
  UserLexiconTestPeer::insert(engine.user(),
                              {std::move(word), std::move(pinyin), count, lastUsed, tentative});
}

// Changes one engine's search limits, or its developer switches, through `change`.
template <typename Change>
void changeLimits(PinyinEngine& engine, Change&& change) {
  SearchLimits limits = engine.searchLimits();
  change(limits);
  engine.setSearchLimits(limits);
}
template <typename Change>
void changeSwitches(PinyinEngine& engine, Change&& change) {
  DeveloperSwitches switches = engine.developerSwitches();
  change(switches);
  engine.setDeveloperSwitches(switches);
}

// A cloud pack holding `words` (pack order).
inline std::shared_ptr<const CloudLexicon> makeCloud(std::vector<CloudLexicon::Word> words) {
  return std::make_shared<const CloudLexicon>(1, std::move(words), CloudLexicon::GlossMap{},
                                              CloudLexicon::WordSet{}, nullptr);
}

// One entry of each kind for the n-gram table writer.
inline tools::NgramEntry pairOf(std::string history, std::string token, int64_t value) {
  return {.kind = tools::NgramEntryKind::pair, .history = history, .token = token, .value = value};
}
inline tools::NgramEntry unigramOf(std::string token, int64_t value) {
  return {.kind = tools::NgramEntryKind::unigram, .token = token, .value = value};
}
inline tools::NgramEntry backoffOf(std::string history, int64_t value) {
  return {.kind = tools::NgramEntryKind::backoff, .history = history, .value = value};
}

// An n-gram table of `entries` written as `name` into `folder` and opened; null (with a failed
// expectation) when the writer refuses the entries.
inline std::shared_ptr<const BigramModel> table(const TempFolder& folder, std::string_view name,
                                                const std::vector<tools::NgramEntry>& entries) {
  const auto path = folder / name;
  auto written = tools::writeNgramTable(path, entries);
  EXPECT_TRUE(written) << written.error();
  return BigramModel::open(path);
}

// A word table with the given unigrams, written into `folder` as `name`.
inline std::shared_ptr<const BigramModel> makeUnigrams(
    const TempFolder& folder, const std::vector<std::pair<std::string, int64_t>>& unigrams,
    std::string_view name = "bigram.bin") {
  std::vector<tools::NgramEntry> entries;
  for (const auto& [token, value] : unigrams) entries.push_back(unigramOf(token, value));
  return table(folder, name, entries);
}

// A typed token of `text` at letter `start`.
inline PinyinToken token(std::string text, int64_t start, bool full) {
  const auto end = start + static_cast<int64_t>(text.size());
  return {.text = std::move(text), .start = start, .end = end, .isFullSyllable = full};
}

// Partial one-letter tokens, one per letter of `letters`.
inline std::vector<PinyinToken> initials(std::string_view letters) {
  std::vector<PinyinToken> tokens;
  for (size_t i = 0; i < letters.size(); ++i) {
    tokens.push_back(token(std::string(1, letters[i]), static_cast<int64_t>(i), false));
  }
  return tokens;
}

// The words of a hit list, in order.
inline std::vector<std::string> wordsOf(const std::vector<PinyinEngine::Hit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.push_back(hit.word);
  return out;
}

// The letters of `text`, one per element, as the input cleaner gives them.
inline std::vector<std::string> lettersOf(std::string_view text) {
  std::vector<std::string> out;
  for (const char c : text) out.emplace_back(1, c);
  return out;
}

}  // namespace test
}  // namespace torvik
