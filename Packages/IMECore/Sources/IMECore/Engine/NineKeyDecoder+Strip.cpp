#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// No syllable spells more than six keys.
constexpr size_t kLongestSyllableKeys = 6;

}  // namespace

std::vector<NineKeyDecoder::T9PinyinChoice> NineKeyDecoder::t9PinyinChoices(DecodeContext& ctx,
                                                                            std::string_view raw) {
  if (ctx.checkCancelled()) return {};
  const std::vector<std::string> keys = PinyinEngine::clean(raw).letters;
  const auto first = std::find_if(keys.begin(), keys.end(),
                                  [](const std::string& key) { return text::isNumber(key); });
  if (first == keys.end()) return {};
  const auto runEnd =
      std::find_if(first, keys.end(), [](const std::string& key) { return !text::isNumber(key); });
  const auto start = static_cast<int64_t>(first - keys.begin());
  const auto run = static_cast<size_t>(runEnd - first);

  std::vector<T9PinyinChoice> choices;
  const SyllablesByKeys& byKeys = t9SyllablesByDigits();
  for (size_t length = std::min(run, kLongestSyllableKeys); length >= 1; --length) {
    std::string digits;
    for (auto key = first; key != first + static_cast<std::ptrdiff_t>(length); ++key) {
      digits += *key;
    }
    const auto group = byKeys.find(digits);
    if (group == byKeys.end()) continue;
    for (const auto& syllable : group->second) {
      if (length > 1 && syllable.size() <= 1) continue;
      choices.push_back({syllable, static_cast<int64_t>(length), start});
    }
  }
  for (const char letter : t9KeyLetters(*first)) {
    const std::string text(1, letter);
    const bool present = std::any_of(choices.begin(), choices.end(),
                                     [&](const T9PinyinChoice& c) { return c.text == text; });
    if (!present) choices.push_back({text, 1, start});
  }
  return engine_.applyWeTypeT9Choices(std::move(choices), raw);
}

}  // namespace torvik
