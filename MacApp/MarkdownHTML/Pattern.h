#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "MacApp/MarkdownHTML/MarkdownHTML.h"

// The renderer's compiled ICU patterns and the step budget of one rendering. Internal to this
// module.
namespace torvik::MarkdownHTML::detail {

// One pattern compiled once; shared read-only by every thread (ICU patterns are immutable).
class Pattern {
 public:
  // `required`: a literal that every match contains, so a text without it is left alone
  // without running the matcher ("" when there is none).
  Pattern(std::u16string_view source, uint32_t flags, std::string_view required = {});
  // Null when the source does not compile.
  [[nodiscard]] const icu::RegexPattern* get() const { return compiled_.get(); }
  [[nodiscard]] const std::string& required() const { return required_; }

 private:
  std::unique_ptr<icu::RegexPattern> compiled_;
  std::string required_;
};

// The regular-expression work one call may do, counted in ICU's match steps (not time, so the
// result never depends on the machine's speed). A few of the dialect's patterns backtrack
// quadratically on hostile lines (thousands of unclosed "[" or "**"); once the budget is spent,
// every further pass of the same call leaves its text unchanged. Sized by the text's length:
// ordinary answers use a small fraction of it.
class StepBudget {
 public:
  explicit StepBudget(size_t textBytes);
  [[nodiscard]] bool spent() const { return ticksLeft_ <= 0; }
  // One tick is about 10 000 steps; false once the budget is spent.
  bool tick() { return --ticksLeft_ > 0; }

 private:
  int64_t ticksLeft_;
};

// `replace` over a compiled pattern. A pattern that did not compile, a spent budget or a scan
// that spends it leaves the text unchanged.
[[nodiscard]] std::string replace(std::string_view text, const Pattern& pattern,
                                  const Transform& transform, StepBudget& budget);

// Every match replaced by an ICU replacement template ("$1" names group 1), with the same
// failure rule as `replace`.
[[nodiscard]] std::string replaceAll(std::string_view text, const Pattern& pattern,
                                     std::u16string_view replacement, StepBudget& budget);

// The module's functions with the budget of the rendering they belong to.
[[nodiscard]] std::string escapeText(std::string_view text, StepBudget& budget);
[[nodiscard]] std::string escapeAttribute(std::string_view text, StepBudget& budget);
[[nodiscard]] std::string emphasis(std::string_view text, StepBudget& budget);
[[nodiscard]] std::string inlineHTML(std::string_view text, StepBudget& budget);
[[nodiscard]] std::string sanitize(std::string_view html, StepBudget& budget);
[[nodiscard]] std::string normalize(std::string_view text, StepBudget& budget);

}  // namespace torvik::MarkdownHTML::detail
