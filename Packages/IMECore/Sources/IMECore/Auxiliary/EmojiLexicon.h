#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torvik {

// Word to the emojis offered beside it, read once from "emoji.tsv" (key, TAB, emojis separated by
// spaces; see TableFormats.md). Keys are compared as stored: no case folding, trimming or
// normalisation. Immutable after construction; lookups may run on any thread at once.
class EmojiLexicon {
 public:
  // The table of the file at `url`. No file, a missing or unreadable file, or one that is not
  // valid UTF-8 give an empty table; malformed lines are skipped. Never fails; a file that is
  // there but gives no entry (unreadable, not UTF-8, no usable line) logs one ResourceLog line.
  explicit EmojiLexicon(const std::optional<std::filesystem::path>& url = std::nullopt);

  // The table of the whole file text `text` (the same rules as the file).
  [[nodiscard]] static EmojiLexicon fromText(std::string_view text);

  // The emojis stored for exactly `word`, in file order; empty when none.
  [[nodiscard]] std::vector<std::string> emojis(std::string_view word) const;

  [[nodiscard]] size_t size() const { return map_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void read(std::string_view text);

  std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> map_;
};

}  // namespace torvik
