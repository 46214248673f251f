#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "MacApp/MarkdownHTML/MarkdownHTML.h"

// The renderer's compiled ICU patterns. Internal to this module.
namespace torvik::MarkdownHTML::detail {

// One pattern compiled once; shared read-only by every thread (ICU patterns are immutable).
class Pattern {
 public:
  Pattern(std::u16string_view source, uint32_t flags);
  // Null when the source does not compile.
  [[nodiscard]] const icu::RegexPattern* get() const { return compiled_.get(); }

 private:
  std::unique_ptr<icu::RegexPattern> compiled_;
};

// `replace` over a compiled pattern.
[[nodiscard]] std::string replace(std::string_view text, const Pattern& pattern,
                                  const Transform& transform);

// Every match replaced by an ICU replacement template ("$1" names group 1). A pattern that did not
// compile, or a scan over its step budget, leaves the text unchanged.
[[nodiscard]] std::string replaceAll(std::string_view text, const Pattern& pattern,
                                     std::u16string_view replacement);

// Whether a match of `pattern` exists in `text` (false when the scan runs out of steps).
[[nodiscard]] bool contains(std::string_view text, const Pattern& pattern);

}  // namespace torvik::MarkdownHTML::detail
