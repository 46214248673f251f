#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/InputSession/CustomPhraseTable.h"

namespace torvik {

// The user's own shortcuts: "custom_phrases.txt" in the support folder maps short letter codes to
// texts, offered first when the code is typed. The companion app edits the file; the input method
// writes a commented template when it is missing and re-reads it whenever its modification time
// changes, handing each new table whole to the engine host, where the input sessions find it. The
// text form is described in custom-phrases-text-format.md beside this file.
//
// Threads: main thread only.
class CustomPhrases {
 public:
  // Code (lower-case ASCII letters) → texts, in file order; a repeated line repeats its text.
  using Table = CustomPhraseTable;
  // Receives each newly read table.
  using Deliver = std::function<void(Table)>;

  static constexpr std::string_view kFileName = "custom_phrases.txt";
  // Written when the file is missing: two live phrases and commented examples.
  static constexpr std::string_view kTemplate =
      "# 每行：输入码 空格 内容。保存后切换一下输入法即可生效。\n"
      "# 同一个输入码可以写多行，按顺序排在候选最前面。\n"
      "# 示例（去掉行首 # 就能用）：\n"
      "# dz 北京市朝阳区某某路 1 号\n"
      "# sj 13800000000\n"
      "wsd 我收到了，马上处理\n"
      "xxl 辛苦啦，谢谢！\n";
  // A larger file is not read: it counts as empty text.
  static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} << 20;

  // Phrases of the file at `url`, handed to `deliver` (null: to the engine host,
  // MacEngine::setCustomPhrases()). Writes the template atomically (mode 0600)
  // when nothing exists at `url`, never over a file that appears meanwhile; a failed write is
  // ignored. An empty `url` reads and writes nothing.
  explicit CustomPhrases(std::filesystem::path url, Deliver deliver = nullptr);

  // The process's instance over "custom_phrases.txt" in MacEngine::supportDir(), made on first use.
  [[nodiscard]] static CustomPhrases& shared();
  // Drops the process's instance, so the next shared() follows the host's current support folder.
  static void resetShared();

  [[nodiscard]] const std::filesystem::path& url() const { return url_; }
  // The modification time of the file when it was last read; none before the first read.
  [[nodiscard]] const std::optional<std::filesystem::file_time_type>& loadedAt() const {
    return loadedAt_;
  }

  // When the file's modification time differs from loadedAt(), reads and parses it and delivers
  // the new table, even an empty one. A file that is missing or whose time cannot be read changes
  // nothing (the last table stays). A file that cannot be read, is larger than kMaxFileBytes or is
  // not UTF-8 gives the empty table, and is not read again until its time changes. Costs one stat
  // call when nothing changed.
  void reloadIfChanged();

  // The table of a file's text: one entry per line (split at LF; a CR before the LF is dropped),
  // see parseLine().
  [[nodiscard]] static Table parse(std::string_view text);

  // One line's code and text, or none for a comment, a blank line or a line that breaks the
  // rules. The line is trimmed of white space (tabs and every space character, U+3000 included);
  // "#" first makes a comment. Separators before the code (space, tab, "=") are skipped, the code
  // runs to the next separator and must be ASCII letters (returned lower-cased); the text is the
  // rest after that one separator, trimmed of white space again, and must not be empty.
  [[nodiscard]] static std::optional<std::pair<std::string, std::string>> parseLine(
      std::string_view line);

 private:
  std::filesystem::path url_;
  Deliver deliver_;
  std::optional<std::filesystem::file_time_type> loadedAt_;
};

}  // namespace torvik
