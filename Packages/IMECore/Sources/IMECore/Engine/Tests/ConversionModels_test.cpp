#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"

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
    EXPECT_EQ(firstOf(*engine, "nihao"), c.first);
    EXPECT_EQ(engine->cloud() == pack, c.packInPlace);
    EXPECT_EQ(*engine->models(), c.packInPlace ? *packed : *plain);
  }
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
