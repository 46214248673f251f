#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"

namespace torvik {
namespace {

using test::makeEngine;
using test::TempFolder;
using Choice = PinyinEngine::T9PinyinChoice;
using Choices = std::vector<Choice>;

}  // namespace

void PrintTo(const PinyinEngine::T9PinyinChoice& c, std::ostream* os) {
  *os << "(" << c.text << ", " << c.length << ", " << c.at << ")";
}

namespace {

// Syllable popularity comes from one-character words: yin above xin, yi above zi; xi and every
// other syllable are unknown and keep inventory order below them.
class T9Strip : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"因", {"yin"}, -1000},
                                   {"心", {"xin"}, -2000},
                                   {"一", {"yi"}, -500},
                                   {"字", {"zi"}, -800},
                                   {"你", {"ni"}, -300},
                                   {"米", {"mi"}, -3000}});
    ASSERT_NE(engine_, nullptr);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(T9Strip, OffersLongestSyllablesFirstThenTheFirstKeysLetters) {
  struct Case {
    const char* raw;
    Choices expected;
  };
  const Case cases[] = {
      {"94664",
       {{"xiong", 5, 0},
        {"zhong", 5, 0},
        {"yin", 3, 0},
        {"xin", 3, 0},
        {"yi", 2, 0},
        {"zi", 2, 0},
        {"xi", 2, 0},
        {"w", 1, 0},
        {"x", 1, 0},
        {"y", 1, 0},
        {"z", 1, 0}}},
      // "a" is a syllable and is not repeated among the letters.
      {"2", {{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}}},
      // "ng" is never offered; "m", "n" and "o" are one-key syllables and not repeated.
      {"64", {{"ni", 2, 0}, {"mi", 2, 0}, {"m", 1, 0}, {"n", 1, 0}, {"o", 1, 0}}},
      // Neither "hm" nor "hng".
      {"46", {{"g", 1, 0}, {"h", 1, 0}, {"i", 1, 0}}},
      {"464", {{"g", 1, 0}, {"h", 1, 0}, {"i", 1, 0}}},
      // Letters fixed from the strip shift where the run begins.
      {"ni'4", {{"g", 1, 2}, {"h", 1, 2}, {"i", 1, 2}}},
      // Only the first run of digits counts.
      {"2n94", {{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}}},
      // More than six digits: lengths start at six.
      {"9482642",
       {{"zhuang", 6, 0},
        {"zhuan", 5, 0},
        {"zhua", 4, 0},
        {"xiu", 3, 0},
        {"zhu", 3, 0},
        {"yi", 2, 0},
        {"zi", 2, 0},
        {"xi", 2, 0},
        {"w", 1, 0},
        {"x", 1, 0},
        {"y", 1, 0},
        {"z", 1, 0}}},
      // A digit no syllable begins with, and no letters on its key.
      {"1", {}},
      {"ni", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(engine_->t9PinyinChoices(c.raw), c.expected);
  }
}

TEST_F(T9Strip, CancelledRequestGivesNothing) {
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  DecodeContext ctx(token);
  EXPECT_TRUE(engine_->nineKey().t9PinyinChoices(ctx, "94664").empty());
  EXPECT_TRUE(ctx.cancelled());
}

}  // namespace
}  // namespace torvik
