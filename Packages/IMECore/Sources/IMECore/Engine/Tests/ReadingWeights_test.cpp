#include "IMECore/Engine/ReadingWeights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"

namespace torvik {
namespace {

using test::initials;
using test::makeCloud;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;

// Records that meet every rule of a weight under a reading, in the tables `tables` puts in place.
std::vector<LexEntry> entries() {
  return {
      {"你好", {"ni", "hao"}, -3000},    // the unigram alone
      {"拟好", {"ni", "hao"}, -5000},    // a floor that caps it
      {"内涵", {"nei", "han"}, -4000},   // a floor that boosts it
      {"南湖", {"nan", "hu"}, -4500},    // no unigram: the cloud's and the floor's word weights
      {"美团", {"mei", "tuan"}, -6000},  // a brand word, raised to the hot floor
      {"女孩", {"nv", "hai"}, -4200},    // the cloud under this reading
      {"怒火", {"nu", "huo"}, -4300},    // no weight anywhere
      {"年会", {"nian", "hui"}, -4400},  // a weight too large for the table to hold
      {"你", {"ni"}, -2000},
      {"你", {"nin"}, -8000},  // a second reading of one character
  };
}

void tables(PinyinEngine& engine, const TempFolder& folder) {
  test::changeModels(engine, [&](ConversionModels& models) {
    models.bigram = makeUnigrams(folder, {{"你好", -2000},
                                          {"拟好", -2500},
                                          {"内涵", -6000},
                                          {"外卖", -4000},
                                          {"美团", -7000},
                                          {"女孩", -5000},
                                          {"年会", -3000},
                                          {"你", -1500}});
    models.builtinCloudFloor = std::make_shared<const BuiltinCloudFloor>(
        "拟好\tnihao\t-2000\tcap\n"
        "内涵\tneihan\t-3000\tboost\n"
        "南湖\tnanhu\t-3500\n"
        "年会\tnianhui\t9000000000\tboost\n");
  });
  engine.setCloud(
      makeCloud({{"女孩", {"nv", "hai"}, -3000, false}, {"南湖", {"nan", "hu"}, -4800, false}}));
}

TEST(RecordReadingWeights, HoldEveryRecordsWeightUnderItsOwnReading) {
  TempFolder folder;
  auto engine = makeEngine(folder, entries());
  ASSERT_NE(engine, nullptr);
  tables(*engine, folder);
  EXPECT_EQ(engine->decoder().recordWeights(), nullptr);  // not started
  engine->startRecordWeights();
  engine->waitForRecordWeights();
  const auto table = engine->decoder().recordWeights();
  ASSERT_NE(table, nullptr);

  const Lexicon& lexicon = engine->lexicon();
  int64_t notHeld = 0;
  for (int64_t record = 0; record < lexicon.count(); ++record) {
    const LexEntry entry = lexicon.entry(record);
    SCOPED_TRACE(entry.word + " " + entry.code());
    const auto live = engine->decoder().readingWeight(entry.word, entry.code(), std::nullopt);
    if (const auto held = table->at(record)) {
      EXPECT_EQ(*held, live);
    } else {
      ++notHeld;
      EXPECT_EQ(live, 9000000000);
    }
  }
  EXPECT_EQ(notHeld, 1);
  EXPECT_EQ(table->at(-1), std::nullopt);
  EXPECT_EQ(table->at(lexicon.count()), std::nullopt);
}

// The abbreviation and exact passes read the table for the lexicon's words: their hits, and the
// weights they leave for the beam search, must be those of the one-by-one look-ups, also once a
// table the weights came from is replaced.
TEST(RecordReadingWeights, LeaveHitsAndRememberedWeightsAsTheyWere) {
  const auto same = [](const std::vector<PinyinEngine::Hit>& a,
                       const std::vector<PinyinEngine::Hit>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].word != b[i].word || a[i].syllables != b[i].syllables || a[i].score != b[i].score ||
          a[i].predict != b[i].predict) {
        return false;
      }
    }
    return true;
  };
  TempFolder folder;
  auto withTable = makeEngine(folder, entries());
  TempFolder otherFolder;
  auto without = makeEngine(otherFolder, entries());
  ASSERT_NE(withTable, nullptr);
  ASSERT_NE(without, nullptr);
  tables(*withTable, folder);
  tables(*without, otherFolder);
  withTable->startRecordWeights();
  withTable->waitForRecordWeights();
  ASSERT_NE(withTable->decoder().recordWeights(), nullptr);

  const auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const std::string_view keys : {"n", "nh", "mt", "nn"}) {
      for (const int64_t limit : {1, 2, 80}) {
        SCOPED_TRACE(std::string(keys) + " " + std::to_string(limit));
        DecodeContext ctx;
        withTable->clearCache();
        without->clearCache();
        const auto lastIndex = static_cast<int64_t>(keys.size()) - 1;
        EXPECT_TRUE(
            same(withTable->abbrHits(ctx, withTable->caches(), initials(keys), lastIndex, limit),
                 without->abbrHits(ctx, without->caches(), initials(keys), lastIndex, limit)));
        // The kept hits' weights are remembered for the beam search, as a look-up leaves them.
        for (const auto& hit :
             withTable->abbrHits(ctx, withTable->caches(), initials(keys), lastIndex, limit)) {
          EXPECT_EQ(withTable->corpusUnigram(hit.word, hit.syllables, std::nullopt),
                    without->corpusUnigram(hit.word, hit.syllables, std::nullopt));
        }
      }
    }
    // Exact hits remember theirs as they are found.
    for (const std::string_view code : {"nihao", "ni", "nianhui", "meituan", "nuhuo"}) {
      SCOPED_TRACE(code);
      DecodeContext ctx;
      withTable->clearCache();
      without->clearCache();
      const auto& hits = withTable->exactHits(ctx, withTable->caches(), code, 12);
      EXPECT_TRUE(same(hits, without->exactHits(ctx, without->caches(), code, 12)));
      for (const auto& hit : hits) {
        EXPECT_EQ(withTable->corpusUnigram(hit.word, hit.syllables, std::nullopt),
                  without->corpusUnigram(hit.word, hit.syllables, std::nullopt));
      }
    }
  };
  compare("built");

  // A word table put in place afterwards makes the table stale and starts the build afresh: the
  // stale table is not read meanwhile, and the new one answers as the look-ups do.
  test::setModel(*withTable, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"怒火", -1000}, {"内涵", -1500}}, "other.bin"));
  test::setModel(*without, &ConversionModels::bigram,
                 makeUnigrams(otherFolder, {{"怒火", -1000}, {"内涵", -1500}}, "other.bin"));
  compare("word table replaced");
  withTable->waitForRecordWeights();
  EXPECT_NE(withTable->decoder().recordWeights(), nullptr);
  compare("word table replaced, built again");

  // A new cloud pack starts the build afresh, from the tables in place then.
  withTable->setCloud(makeCloud({{"怒火", {"nu", "huo"}, -2500, false}}));
  without->setCloud(makeCloud({{"怒火", {"nu", "huo"}, -2500, false}}));
  withTable->waitForRecordWeights();
  EXPECT_NE(withTable->decoder().recordWeights(), nullptr);
  compare("cloud pack replaced");
}

}  // namespace
}  // namespace torvik
