#include "MacApp/MarkdownHTML/Pattern.h"

#include <unicode/unistr.h>

#include <vector>

namespace torvik::MarkdownHTML::detail {

namespace {

// An ordinary 100 KB answer spends about 12 ticks in all its passes together, a sixteenth of
// what it may.
constexpr int64_t kBaseTicks = 100;
constexpr int64_t kBytesPerTick = 1024;

UBool U_CALLCONV onTick(const void* context, int32_t /*steps*/) {
  return static_cast<StepBudget*>(const_cast<void*>(context))->tick();
}

icu::UnicodeString utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Null when the pattern did not compile or the budget is spent.
std::unique_ptr<icu::RegexMatcher> matcherFor(const Pattern& pattern,
                                              const icu::UnicodeString& input, StepBudget& budget) {
  if (pattern.get() == nullptr || budget.spent()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.get()->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return nullptr;
  matcher->setMatchCallback(onTick, &budget, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

bool lacksRequired(std::string_view text, const Pattern& pattern) {
  return !pattern.required().empty() && text.find(pattern.required()) == std::string_view::npos;
}

void appendUtf8(std::string& out, const icu::UnicodeString& text, int32_t start, int32_t end) {
  if (end > start) text.tempSubStringBetween(start, end).toUTF8String(out);
}

}  // namespace

Pattern::Pattern(std::u16string_view source, uint32_t flags, std::string_view required)
    : required_(required) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  const icu::UnicodeString text(false, source.data(), static_cast<int32_t>(source.size()));
  compiled_.reset(icu::RegexPattern::compile(text, flags, where, status));
  if (U_FAILURE(status)) compiled_.reset();
}

StepBudget::StepBudget(size_t textBytes)
    : ticksLeft_(kBaseTicks + static_cast<int64_t>(textBytes) / kBytesPerTick) {}

std::string replace(std::string_view text, const Pattern& pattern, const Transform& transform,
                    StepBudget& budget) {
  if (lacksRequired(text, pattern)) return std::string(text);
  const icu::UnicodeString input = utf16(text);
  const auto matcher = matcherFor(pattern, input, budget);
  if (!matcher) return std::string(text);
  std::string out;
  out.reserve(text.size());
  Groups groups(static_cast<size_t>(matcher->groupCount()) + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t last = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    for (size_t k = 0; k < groups.size(); ++k) {
      groups[k].clear();
      const int32_t from = matcher->start(static_cast<int32_t>(k), status);
      const int32_t to = matcher->end(static_cast<int32_t>(k), status);
      if (from >= 0) appendUtf8(groups[k], input, from, to);
    }
    if (U_FAILURE(status)) break;
    appendUtf8(out, input, last, start);
    out += transform(groups);
    last = end;
  }
  if (U_FAILURE(status)) return std::string(text);
  appendUtf8(out, input, last, input.length());
  return out;
}

std::string replaceAll(std::string_view text, const Pattern& pattern,
                       std::u16string_view replacement, StepBudget& budget) {
  if (lacksRequired(text, pattern)) return std::string(text);
  const icu::UnicodeString input = utf16(text);
  const auto matcher = matcherFor(pattern, input, budget);
  if (!matcher) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString templ(false, replacement.data(),
                                 static_cast<int32_t>(replacement.size()));
  const icu::UnicodeString result = matcher->replaceAll(templ, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace torvik::MarkdownHTML::detail
