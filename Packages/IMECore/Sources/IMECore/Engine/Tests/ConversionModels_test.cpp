#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {
namespace {

using test::makeCloud;
using test::makeEngine;
using test::TempFolder;

std::string firstOf(PinyinEngine& engine, std::string input) {
  const auto outcome = engine.query(QueryRequest{.input = std::move(input)});
  return outcome.result.candidates.empty() ? std::string() : outcome.result.candidates[0].text;
}

// The engine's own set with `pack` as its word pack.
std::shared_ptr<const ConversionModels> withPack(const PinyinEngine& engine,
                                                 std::shared_ptr<const CloudLexicon> pack) {
  auto next = std::make_shared<ConversionModels>(*engine.models());
  next->cloud = std::move(pack);
  return next;
}

TEST(ConversionModels, AReplacedSetIsTakenUpWholeByTheNextQuery) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -3000}});
  ASSERT_NE(engine, nullptr);
  const auto pack = makeCloud({{"拟好", {"ni", "hao"}, -1000, false}});
  const auto plain = engine->models();
  const auto packed = withPack(*engine, pack);

  struct Case {
    const char* name;
    std::vector<std::shared_ptr<const ConversionModels>> handed;  // in order, before one query
    std::string first;
    bool packInPlace;
  };
  const Case cases[] = {
      {"the pack's word leads", {packed}, "拟好", true},
      {"the later of two sets wins", {plain, packed}, "拟好", true},
      {"back to the set without the pack", {packed, plain}, "你好", false},
      {"a null set is ignored", {packed, nullptr}, "拟好", true},
      {"a set without a lexicon is ignored",
       {plain, std::make_shared<const ConversionModels>()},
       "你好",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->replaceModels(plain);
    ASSERT_EQ(firstOf(*engine, "nihao"), "你好");
    for (const auto& set : c.handed) engine->replaceModels(set);
    // Nothing changes under the engine until it takes the set up.
    EXPECT_EQ(engine->cloud(), nullptr);
    EXPECT_EQ(engine->cloudVersion(), 0);
    EXPECT_EQ(firstOf(*engine, "nihao"), c.first);
    EXPECT_EQ(engine->cloud() == pack, c.packInPlace);
    EXPECT_EQ(engine->cloudVersion(), c.packInPlace ? pack->version() : 0);
    EXPECT_EQ(*engine->models(), c.packInPlace ? *packed : *plain);
  }
}

// The initials searches remembered across key presses belong to the lexicon that answered them:
// after a swap, an abbreviation reads the new lexicon's records, even where the old one had
// other records at those positions.
TEST(ConversionModels, AbbreviationsAfterASwapReadTheNewLexicon) {
  TempFolder folder;
  TempFolder otherFolder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -3000}});
  // Two records sort before "nh" here, where the old lexicon had its "nh" record first.
  auto other = makeEngine(otherFolder, {{"阿姨", {"a", "yi"}, -2000},
                                        {"阿爸", {"a", "ba"}, -2500},
                                        {"男孩", {"nan", "hai"}, -3000}});
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(other, nullptr);
  const auto initials = Pinyin::segment(std::string_view("nh"));
  const auto wordsFor = [&] {
    DecodeContext ctx;
    std::vector<std::string> words;
    for (const auto& hit : engine->abbrHits(ctx, engine->caches(), initials, 1, 10))
      words.push_back(hit.word);
    return words;
  };
  ASSERT_EQ(wordsFor(), std::vector<std::string>{"你好"});
  auto next = std::make_shared<ConversionModels>(*engine->models());
  next->lexicon = other->models()->lexicon;
  engine->replaceModels(next);
  ASSERT_EQ(firstOf(*engine, "ay"), "阿姨");  // takes the set up
  EXPECT_EQ(wordsFor(), std::vector<std::string>{"男孩"});
}

TEST(ConversionModels, QueriesRunWhileAnotherThreadSwapsSets) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -3000}, {"你", {"ni"}, -4000},
                                    {"好", {"hao"}, -4000}});
  ASSERT_NE(engine, nullptr);
  const auto plain = engine->models();
  const auto packed = withPack(*engine, makeCloud({{"拟好", {"ni", "hao"}, -1000, false}}));

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    for (int i = 0; !done.load(); ++i) {
      engine->replaceModels(i % 2 == 0 ? packed : plain);
      swaps.fetch_add(1);
    }
  });
  // The engine thread: every answer is that of one whole set, never of a mixture.
  int answered = 0;
  for (; answered < 400 || swaps.load() < 2; ++answered) {
    const std::string first = firstOf(*engine, "nihao");
    ASSERT_TRUE(first == "你好" || first == "拟好") << first;
    ASSERT_EQ(first == "拟好", engine->cloud() != nullptr);
  }
  done.store(true);
  swapper.join();
  EXPECT_GE(answered, 400);
}

}  // namespace
}  // namespace torvik
