#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvik {

// One placeholder of an interface text: "%lld" (64-bit integer), "%d" (32-bit integer) or "%@"
// (text).
enum class PlaceholderKind { integer64, integer32, text };

// A value inserted into an interface text.
using LocalizedArgument = std::variant<int64_t, std::string>;

// The placeholders of `format` in order. "%%" is a literal percent sign; any other "%…" sequence
// is literal text too, never a placeholder.
[[nodiscard]] std::vector<PlaceholderKind> placeholders(std::string_view format);

// `format` with its placeholders replaced, in order, by `arguments` (integers in plain decimal,
// texts as they stand, whatever the placeholder's kind) and "%%" by "%". A placeholder without an
// argument becomes empty and extra arguments are ignored, so a mismatch never reads beyond the
// arguments. Other "%…" sequences stay as written.
[[nodiscard]] std::string formatPlaceholders(std::string_view format,
                                             std::span<const LocalizedArgument> arguments);

// One string table in the ".strings" text format: entries `"key" = "value";` (or `"key";`, whose
// value is the key), separated by white space and by /* … */ and // … comments. Strings are in
// double quotes with the escapes \" \\ \' \n \r \t \0 and \uXXXX / \UXXXX (UTF-16 units; a
// surrogate pair makes one character). The file is UTF-8, optionally after a byte-order mark.
// A later entry with the same key replaces the earlier one.
//
// An entry whose value has other placeholders than its key (count, kind or order) is dropped, so
// a translation can never ask for values its callers do not give. Immutable once made; safe to
// share between threads.
class StringsTable {
 public:
  // Files larger than this are refused.
  static constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;

  struct Entry {
    std::string key;
    std::string value;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The table that `bytes` hold, or nothing when they are not a well-formed table (bad syntax,
  // unknown escape, lone surrogate, invalid UTF-8, or larger than kMaxFileBytes). `dropped`, when
  // given, receives the keys of entries dropped for their placeholders.
  [[nodiscard]] static std::optional<StringsTable> parse(
      std::string_view bytes, std::vector<std::string>* dropped = nullptr);

  // The table in the file at `path`, or null when it cannot be read or parsed. Failures other
  // than a missing file, and dropped entries, are logged.
  [[nodiscard]] static std::shared_ptr<const StringsTable> open(const std::filesystem::path& path);

  // The value for `key`, or null; valid while the table lives.
  [[nodiscard]] const std::string* find(std::string_view key) const;

  // The entries in file order (a replaced key keeps its first position).
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::map<std::string, size_t, std::less<>> index_;
};

}  // namespace torvik
