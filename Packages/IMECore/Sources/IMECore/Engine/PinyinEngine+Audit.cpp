#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Languages/StringSettings.h"
#include "IMECore/Pinyin/Shuangpin.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

// The pass in progress, or 0; anything unreadable or negative means no pass.
int64_t readCursor(const StringSettings& defaults) {
  const auto text = defaults.string(PinyinEngine::kMemoryAuditCursorKey);
  if (!text) return 0;
  return std::max<int64_t>(text::parseInt(*text).value_or(0), 0);
}

// When the last pass finished; 0 (long ago) when absent, unreadable or not finite.
double readFinishedAt(const StringSettings& defaults) {
  const auto text = defaults.string(PinyinEngine::kMemoryAuditAtKey);
  if (!text) return 0;
  double value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc{} || end != text->data() + text->size() || !std::isfinite(value)) {
    return 0;
  }
  return value;
}

// Whether `code`, read as the keys of one of the double-pinyin schemes, types `word`. Choices are
// keyed by the keys as typed, which for a double-pinyin user are not full pinyin, and nothing
// records which layout typed a key: the user may have switched schemes, or type full pinyin for
// a while and go back. Such a choice was checked against its layout when it was learned, and the
// personal order checks it again against the layout in use, so keeping it is safe; removing it
// would lose it for good.
bool typedInDoublePinyin(const PinyinEngine& engine, std::string_view word, std::string_view code) {
  return std::ranges::any_of(ShuangpinScheme::allCases(), [&](ShuangpinScheme scheme) {
    return engine.codeCanType(word, scheme.convert(code).pinyin) == true;
  });
}

// The audit's judgement of one remembered choice; the cheap reading checks come before the
// system-word check, which runs a whole query.
bool auditConflicts(PinyinEngine& engine, std::string_view word, std::string_view code) {
  if (engine.codeCanType(word, code) != false) return false;
  if (typedInDoublePinyin(engine, word, code)) return false;
  return engine.memoryConflicts(word, code);
}

}  // namespace

std::optional<int64_t> PinyinEngine::auditUserMemoryIfDue(double interval,
                                                          std::optional<double> budget,
                                                          StringSettings& defaults) {
  const double now = auditNow ? auditNow() : platform::Clock::system()->now();
  const int64_t cursor = readCursor(defaults);
  if (cursor < 1) {
    const double finishedAt = readFinishedAt(defaults);
    // A finishing time after now means the clock was set back (or the value is bogus); waiting
    // for the clock to catch up could stall the audit for as long, so start a pass.
    const bool due = finishedAt > now || now - finishedAt >= interval;
    if (!due) return std::nullopt;
  }

  const MemoryAuditChunk chunk = auditUserMemoryChunk(cursor, budget);
  // Stored as numbers; the readers above also take the texts earlier versions stored.
  if (chunk.done) {
    defaults.setInteger(kMemoryAuditCursorKey, 0);
    defaults.setDouble(kMemoryAuditAtKey, now);
  } else {
    defaults.setInteger(kMemoryAuditCursorKey, chunk.next);
  }
  return chunk.removed;
}

PinyinEngine::MemoryAuditChunk PinyinEngine::auditUserMemoryChunk(int64_t from,
                                                                  std::optional<double> budget) {
  const auto elapsed = [this] {
    return auditElapsed ? auditElapsed() : platform::Clock::system()->monotonic();
  };

  std::vector<std::string> codes;
  codes.reserve(user_->choices().size());
  for (const auto& [code, choices] : user_->choices()) codes.push_back(code);
  std::ranges::sort(codes);
  const double start = elapsed();

  std::vector<std::pair<std::string, std::string>> conflicts;
  const int64_t count = std::ssize(codes);
  int64_t i = std::max<int64_t>(from, 0);
  while (i < count) {
    if (budget && elapsed() - start > *budget) break;
    const std::string& code = codes[static_cast<size_t>(i)];
    // The texts are copied out: each check runs a query, and nothing about the table's storage
    // should be trusted across that.
    std::vector<std::string> texts;
    if (const auto* choices = user_->choices().get(code)) {
      for (const UserLexicon::Choice& choice : *choices) texts.push_back(choice.text);
    }
    for (std::string& text : texts) {
      if (auditConflicts(*this, text, code)) conflicts.emplace_back(code, std::move(text));
    }
    ++i;
  }

  if (!conflicts.empty()) {
    user_->backupOnce("audit");
    for (const auto& [code, text] : conflicts) user_->forgetChoice(code, text);
    clearCache();
    user_->save(true);
  }
  return {.removed = std::ssize(conflicts), .next = i < count ? i : 0, .done = i >= count};
}

int64_t PinyinEngine::auditUserMemory() { return auditUserMemoryChunk(0, std::nullopt).removed; }

}  // namespace torvik
