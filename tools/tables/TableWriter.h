#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::tools {

// Which reader a sorted TAB-separated table is for. Both readers search by the unsigned bytes of
// the text before a line's first TAB; the kinds differ only in how their rows are validated.
enum class SortedTableKind {
  follow,  // word, TAB, followers separated by single spaces ("follow.tsv")
  gloss,   // word, TAB, reading, TAB, gloss ("gloss.tsv", "phrase_gloss.tsv", cloud phrases)
};

struct FollowRow {
  std::string word;
  std::vector<std::string> followers;

  friend bool operator==(const FollowRow&, const FollowRow&) = default;
};

struct GlossRow {
  std::string word;
  std::string reading;  // syllables written together; may be empty
  std::string gloss;

  friend bool operator==(const GlossRow&, const GlossRow&) = default;
};

// The table text of `lines` (each without its LF; empty lines dropped): lines ordered by the
// unsigned bytes of their key (the text before the first TAB), a stable sort, so the lines of one
// key keep their order and the first stays the key's default; every line ends with LF. Fails with a
// message naming the first line that is not UTF-8, holds an LF, has no TAB or has an empty key.
[[nodiscard]] std::expected<std::string, std::string> sortedTableText(
    std::span<const std::string> lines, SortedTableKind kind);
// sortedTableText over the lines of `text` (split at LF).
[[nodiscard]] std::expected<std::string, std::string> sortTableText(std::string_view text,
                                                                    SortedTableKind kind);
// The 1-based numbers of the lines of `text` (split at LF, empty lines counted) whose key sorts
// before the key of the previous non-empty line; empty when the table is in order.
[[nodiscard]] std::vector<int64_t> unsortedLines(std::string_view text);

// Builds the lines from rows and writes the sorted table. Fails with a message on a field holding
// TAB or LF (or a follower holding a space or being empty) and on any file error.
[[nodiscard]] std::expected<void, std::string> writeFollowTable(const std::filesystem::path& path,
                                                                std::span<const FollowRow> rows);
[[nodiscard]] std::expected<void, std::string> writeGlossTable(const std::filesystem::path& path,
                                                               std::span<const GlossRow> rows);
[[nodiscard]] std::expected<void, std::string> writeSortedTable(const std::filesystem::path& path,
                                                                std::span<const std::string> lines,
                                                                SortedTableKind kind);

// Writes `bytes` to `path` as they stand, whole and atomically (a temporary file renamed into
// place), mode 0644, into a folder that must exist. For raw or deliberately broken fixtures, and
// the tables that need no sorting: emoji, names, floor.
[[nodiscard]] std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                                             std::string_view bytes);

// Pack text: the header line (marker, format version 1, `version`) and `bodyLines`, each ended by
// LF. The lines are not checked; the parser decides what it accepts.
[[nodiscard]] std::string cloudPackText(int64_t version, std::span<const std::string> bodyLines);
// Installs pack text into `folder` as the engine's installed pack ("words.tsv", "phrases.tsv").
// Returns the pack version; fails with a message when the pack is rejected or a write fails.
[[nodiscard]] std::expected<int64_t, std::string> writeCloudPackFolder(
    const std::filesystem::path& folder, std::string_view packText);
// The pack text of an installed folder: "words.tsv" followed by one "P" line per line of
// "phrases.tsv". Installing the result reproduces the folder. Fails with a message when
// "words.tsv" is missing or not a valid pack.
[[nodiscard]] std::expected<std::string, std::string> dumpCloudPackFolder(
    const std::filesystem::path& folder);

}  // namespace torvik::tools
