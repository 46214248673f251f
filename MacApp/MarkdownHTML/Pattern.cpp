#include "MacApp/MarkdownHTML/Pattern.h"

#include <unicode/unistr.h>

#include <vector>

namespace torvik::MarkdownHTML::detail {

namespace {

// ICU calls the match callback about every 10 000 steps of one match operation. A scan is
// stopped once all of its operations together have used this many calls plus one per 32 UTF-16
// units of the text: linear passes stay far below it, while the backtracking that a few of the
// dialect's patterns allow on hostile lines (thousands of unclosed "[" or "**") would be
// quadratic. Steps are counted, not time, so the result never depends on the machine's speed.
constexpr int64_t kBaseTicks = 400;
constexpr int64_t kUnitsPerTick = 32;

struct Budget {
  int64_t ticksLeft;
};

UBool U_CALLCONV onTick(const void* context, int32_t /*steps*/) {
  auto* budget = static_cast<Budget*>(const_cast<void*>(context));
  return --budget->ticksLeft > 0;
}

std::unique_ptr<icu::RegexMatcher> matcherFor(const Pattern& pattern,
                                              const icu::UnicodeString& input, Budget& budget) {
  if (pattern.get() == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.get()->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return nullptr;
  budget.ticksLeft = kBaseTicks + input.length() / kUnitsPerTick;
  matcher->setMatchCallback(onTick, &budget, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

void appendUtf8(std::string& out, const icu::UnicodeString& text, int32_t start, int32_t end) {
  if (end > start) text.tempSubStringBetween(start, end).toUTF8String(out);
}

}  // namespace

Pattern::Pattern(std::u16string_view source, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  const icu::UnicodeString text(false, source.data(), static_cast<int32_t>(source.size()));
  compiled_.reset(icu::RegexPattern::compile(text, flags, where, status));
  if (U_FAILURE(status)) compiled_.reset();
}

std::string replace(std::string_view text, const Pattern& pattern, const Transform& transform) {
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  Budget budget{};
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
                       std::u16string_view replacement) {
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  Budget budget{};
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

bool contains(std::string_view text, const Pattern& pattern) {
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  Budget budget{};
  const auto matcher = matcherFor(pattern, input, budget);
  if (!matcher) return false;
  UErrorCode status = U_ZERO_ERROR;
  return matcher->find(status) && U_SUCCESS(status);
}

}  // namespace torvik::MarkdownHTML::detail
