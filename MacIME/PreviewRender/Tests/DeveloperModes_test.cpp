#include "MacIME/PreviewRender/DeveloperModes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MacIME/PreviewRender/PreviewRender.h"

namespace torvik {
namespace {

using Words = std::vector<std::string>;

TEST(DeveloperModes, TheFirstRequestedRowOfTheTableWins) {
  struct Case {
    Words arguments;
    std::optional<std::string> flag;  // none: no mode, start-up goes on
    Words words;
  };
  const Case cases[] = {
      {{}, std::nullopt, {}},
      {{"--lang", "en", "--timing"}, std::nullopt, {}},
      // A flag followed by too few words is skipped.
      {{"--candidate-preview"}, std::nullopt, {}},
      {{"--image-translate", "in.png"}, std::nullopt, {}},
      {{"--image-translate", "in.png", "--latency-test"},
       "--image-translate",
       {"in.png", "--latency-test"}},
      {{"--cloud-lexicon-test", "https://example.test", "--dict-test"},
       "--cloud-lexicon-test",
       {"https://example.test", "--dict-test"}},
      {{"--cloud-lexicon-test", "https://example.test"}, std::nullopt, {}},
      // The table's order, not the command line's.
      {{"--latency-test", "--sensitive-test"}, "--sensitive-test", {}},
      {{"--render-preview", "out", "--hold-lookup-test", "a.png"}, "--hold-lookup-test", {"a.png"}},
      // Words are not checked for being flags.
      {{"--phrase-gloss-test", "--latency-test"}, "--phrase-gloss-test", {"--latency-test"}},
      // Only the first occurrence counts.
      {{"--candidate-preview", "--candidate-preview", "out"},
       "--candidate-preview",
       {"--candidate-preview", "out"}},
      {{"x", "--sentence-length-test"}, "--sentence-length-test", {}},
      {{"--ai-relay-test", "你好", "世界"}, "--ai-relay-test", {"你好", "世界"}},
      {{"--latency-test"}, "--latency-test", {}},
      {{"--card-click-test", "--real-mouse"}, "--card-click-test", {"--real-mouse"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto request = DeveloperModes::requested(c.arguments);
    ASSERT_EQ(request.has_value(), c.flag.has_value());
    if (!request) continue;
    EXPECT_EQ(request->row->flag, *c.flag);
    EXPECT_EQ(request->words, c.words);
  }
}

TEST(DeveloperModes, AFlagOfNoModeHereRunsNothingAndPrintsNothing) {
  const Words none = {"--timing"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(PreviewRender::runIfRequested(none), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace torvik
