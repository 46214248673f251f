#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "TestSupport/TempFolder.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik::test {

// The data of a small engine for the query stages: lexicon entries, English words (any order;
// written sorted as the reader needs), the ranked English list, emoji lines and name lines.
struct QueryData {
  std::vector<LexEntry> entries = {};
  std::vector<std::string> englishWords = {};
  std::vector<std::string> rankedWords = {};
  std::string emojiText = {};  // "word\temoji emoji" lines
  std::string namesText = {};  // "name\tsyl syl\tscore" lines; empty leaves no name table
};

// An engine over `data` written into `folder`, its English lexicon fully loaded. Null (with a
// test failure) when writing fails.
inline std::unique_ptr<PinyinEngine> makeQueryEngine(const TempFolder& folder, QueryData data) {
  const auto lexiconPath = folder / "lexicon.bin";
  auto written = tools::LexiconWriter::writeFile(lexiconPath, std::move(data.entries));
  EXPECT_TRUE(written) << written.error();
  auto lexicon = Lexicon::open(lexiconPath);
  EXPECT_NE(lexicon, nullptr);
  if (!lexicon) return nullptr;

  std::shared_ptr<EnglishLexicon> english;
  if (data.englishWords.empty()) {
    english = std::make_shared<EnglishLexicon>(std::nullopt);
  } else {
    auto words = data.englishWords;
    std::ranges::stable_sort(words, {}, [](const std::string& w) { return text::lowercased(w); });
    std::string wordText;
    for (const auto& w : words) wordText += w + "\n";
    std::string rankText;
    for (const auto& w : data.rankedWords) rankText += w + "\n";
    folder.write("english_rank.txt", rankText);
    english = std::make_shared<EnglishLexicon>(folder.write("english.txt", wordText));
    english->waitUntilLoaded();
  }
  auto emoji = std::make_shared<const EmojiLexicon>(EmojiLexicon::fromText(data.emojiText));
  auto engine = std::make_unique<PinyinEngine>(std::move(lexicon), std::make_unique<UserLexicon>(),
                                               std::move(emoji), std::move(english));
  if (!data.namesText.empty()) {
    test::setModel(*engine, &ConversionModels::nameTable,
                   std::make_shared<const NameTable>(data.namesText));
  }
  return engine;
}

// Installs a cloud pack that blocks `words` and holds nothing else.
inline void blockWords(PinyinEngine& engine, CloudLexicon::WordSet words) {
  engine.setCloud(std::make_shared<const CloudLexicon>(
      1, std::vector<CloudLexicon::Word>{}, CloudLexicon::GlossMap{}, std::move(words), nullptr));
}

// A candidate of `kind` with score 0 and no syllables.
inline Candidate plain(std::string text, int64_t consumed,
                       Candidate::Kind kind = Candidate::Kind::word) {
  return Candidate(std::move(text), consumed, {}, kind, 0);
}

// The texts of `candidates`, in order.
inline std::vector<std::string> textsOf(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.text);
  return out;
}

// A result holding `candidates` with the given preedit.
inline CompositionResult resultOf(std::vector<Candidate> candidates, std::string preedit = "") {
  CompositionResult result;
  result.candidates = std::move(candidates);
  result.preedit = std::move(preedit);
  return result;
}

}  // namespace torvik::test
