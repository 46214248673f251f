#include "MacIME/App/TranslationAdvice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

// After the line that says what is missing, every line of the advice names the file that sets
// it, in every interface language: a line sending the user to a page of the companion app that
// has no such field would leave them searching.
TEST(TranslationAdvice, EveryLineAfterTheFirstNamesTheFileThatSetsTheService) {
  const fs::path settings = "/home/u/.config/torvik/com.brovant.inputmethod.torvik.json";
  const fs::path token = "/home/u/.local/share/Torvik/ai_token";
  L10n::resetForTesting();
  L10n::setResourceBundle(fs::path(TORVIK_SOURCE_RESOURCES));
  for (const auto& language : L10n::supported) {
    SCOPED_TRACE(language.code);
    L10n::setLanguage(language.code);
    const std::string advice = translationSetupAdvice(settings, token);
    const auto lines = text::splitLinesAtLF(advice, /*keepEmpty=*/false);
    ASSERT_GE(lines.size(), 3u) << advice;
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].find(settings.string()) != std::string_view::npos ||
                  lines[i].find(token.string()) != std::string_view::npos)
          << lines[i];
    }
    EXPECT_NE(advice.find("cloudBaseURL"), std::string::npos);
    EXPECT_NE(advice.find(token.string()), std::string::npos);
  }
  L10n::resetForTesting();
}

}  // namespace
}  // namespace torvik
