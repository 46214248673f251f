#include "IMECore/Auxiliary/PhraseGloss.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "IMECore/Text/Text.h"

namespace torvik::PhraseGloss {
namespace {

struct State {
  std::mutex lock;
  std::shared_ptr<const GlossTable> table;
  std::shared_ptr<const GlossTable> cloudTable;
  std::atomic<bool> customPrompt{false};
};

State& state() {
  static State s;
  return s;
}

constexpr std::array<std::string_view, 12> kTrailingPunctuation = {
    "。", "！", "？", "!", "?", "…", "~", "～", "，", ",", "、", "."};

bool isTrailingPunctuation(std::string_view character) {
  for (std::string_view p : kTrailingPunctuation) {
    if (character == p) return true;
  }
  return false;
}

bool isWhitespaceCharacter(std::string_view character) {
  const char32_t c = text::firstScalar(character);
  return text::isWhitespaceScalar(c) || text::isNewlineScalar(c);
}

}  // namespace

std::shared_ptr<const GlossTable> table() {
  std::lock_guard guard(state().lock);
  return state().table;
}

void setTable(std::shared_ptr<const GlossTable> table) {
  std::lock_guard guard(state().lock);
  state().table = std::move(table);
}

std::shared_ptr<const GlossTable> cloudTable() {
  std::lock_guard guard(state().lock);
  return state().cloudTable;
}

void setCloudTable(std::shared_ptr<const GlossTable> table) {
  std::lock_guard guard(state().lock);
  state().cloudTable = std::move(table);
}

bool customTranslatePrompt() { return state().customPrompt.load(std::memory_order_acquire); }

void setCustomTranslatePrompt(bool isSet) {
  state().customPrompt.store(isSet, std::memory_order_release);
}

std::optional<std::string> lookup(std::string_view phrase) {
  std::shared_ptr<const GlossTable> shipped;
  std::shared_ptr<const GlossTable> cloud;
  {
    std::lock_guard guard(state().lock);
    shipped = state().table;
    cloud = state().cloudTable;
  }
  if (!shipped && !cloud) return std::nullopt;
  if (customTranslatePrompt()) return std::nullopt;

  std::vector<std::string> characters = text::characters(text::trimWhitespaceAndNewlines(phrase));
  while (!characters.empty() && isTrailingPunctuation(characters.back())) characters.pop_back();
  if (characters.size() < 2 || characters.size() > 12) return std::nullopt;
  std::string key;
  for (const std::string& c : characters) {
    if (isWhitespaceCharacter(c)) return std::nullopt;
    key += c;
  }
  for (const auto* source : {&cloud, &shipped}) {
    if (!*source) continue;
    if (auto gloss = (*source)->gloss(key); gloss && !gloss->empty()) return gloss;
  }
  return std::nullopt;
}

}  // namespace torvik::PhraseGloss
