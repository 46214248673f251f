#include "tools/tables/TableWriter.h"

#include <algorithm>
#include <optional>

#include "Foundation/AtomicFile.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools {
namespace {

std::string_view keyOf(std::string_view line) { return line.substr(0, line.find('\t')); }

std::string lineError(size_t index, std::string_view what) {
  return "line " + std::to_string(index + 1) + ": " + std::string(what);
}

bool hasSeparator(std::string_view field) {
  return field.find('\t') != std::string_view::npos || field.find('\n') != std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> sortedTableText(std::span<const std::string> lines,
                                                        SortedTableKind kind) {
  std::vector<std::string_view> kept;
  kept.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    if (!text::isValidUtf8(line)) return std::unexpected(lineError(i, "not valid UTF-8"));
    if (line.find('\n') != std::string_view::npos) {
      return std::unexpected(lineError(i, "holds a line feed"));
    }
    // A follow line without a TAB would run its key into the next line; a gloss line without one
    // can never give a gloss.
    if (line.find('\t') == std::string_view::npos) {
      return std::unexpected(lineError(i, "has no TAB"));
    }
    if (keyOf(line).empty()) return std::unexpected(lineError(i, "has an empty key"));
    if (kind == SortedTableKind::gloss && text::split(line, '\t', true).size() < 3) {
      return std::unexpected(lineError(i, "has fewer than 3 fields"));
    }
    kept.push_back(line);
  }
  // string_view comparison is by unsigned bytes, the order the readers' binary search assumes.
  std::stable_sort(kept.begin(), kept.end(),
                   [](std::string_view a, std::string_view b) { return keyOf(a) < keyOf(b); });
  std::string out;
  for (std::string_view line : kept) {
    out += line;
    out += '\n';
  }
  return out;
}

std::expected<std::string, std::string> sortTableText(std::string_view text, SortedTableKind kind) {
  std::vector<std::string> lines;
  for (std::string_view line : text::split(text, '\n', true)) lines.emplace_back(line);
  return sortedTableText(lines, kind);
}

std::vector<int64_t> unsortedLines(std::string_view text) {
  std::vector<int64_t> out;
  std::optional<std::string_view> previous;
  const auto lines = text::split(text, '\n', true);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::string_view key = keyOf(lines[i]);
    if (previous && key < *previous) out.push_back(static_cast<int64_t>(i + 1));
    previous = key;
  }
  return out;
}

std::expected<void, std::string> writeSortedTable(const std::filesystem::path& path,
                                                  std::span<const std::string> lines,
                                                  SortedTableKind kind) {
  auto text = sortedTableText(lines, kind);
  if (!text) return std::unexpected(text.error());
  return writeTextFile(path, *text);
}

std::expected<void, std::string> writeFollowTable(const std::filesystem::path& path,
                                                  std::span<const FollowRow> rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const FollowRow& row = rows[i];
    if (hasSeparator(row.word)) return std::unexpected(lineError(i, "word holds a TAB or LF"));
    std::string line = row.word + "\t";
    for (size_t j = 0; j < row.followers.size(); ++j) {
      const std::string& follower = row.followers[j];
      if (follower.empty() || hasSeparator(follower) || follower.find(' ') != std::string::npos) {
        return std::unexpected(lineError(i, "follower is empty or holds a separator"));
      }
      if (j > 0) line += ' ';
      line += follower;
    }
    lines.push_back(std::move(line));
  }
  return writeSortedTable(path, lines, SortedTableKind::follow);
}

std::expected<void, std::string> writeGlossTable(const std::filesystem::path& path,
                                                 std::span<const GlossRow> rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const GlossRow& row = rows[i];
    if (hasSeparator(row.word) || hasSeparator(row.reading) || hasSeparator(row.gloss)) {
      return std::unexpected(lineError(i, "field holds a TAB or LF"));
    }
    lines.push_back(row.word + "\t" + row.reading + "\t" + row.gloss);
  }
  return writeSortedTable(path, lines, SortedTableKind::gloss);
}

std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view bytes) {
  // A shipped resource: readable by everyone, and written only into a folder that exists.
  auto written =
      platform::AtomicFile::writeAtomically(path, bytes, {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(written.error().message);
  return {};
}

std::string cloudPackText(int64_t version, std::span<const std::string> bodyLines) {
  std::string out;
  out += CloudLexicon::kMarker;
  out +=
      "\t" + std::to_string(CloudLexicon::kFormatVersion) + "\t" + std::to_string(version) + "\n";
  for (const std::string& line : bodyLines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::expected<int64_t, std::string> writeCloudPackFolder(const std::filesystem::path& folder,
                                                         std::string_view packText) {
  if (!CloudLexicon::parse(packText)) {
    return std::unexpected("not a valid pack (bad header or not UTF-8)");
  }
  const auto version = CloudLexicon::install(packText, folder);
  if (!version) return std::unexpected("cannot write the pack into " + folder.string());
  return *version;
}

std::expected<std::string, std::string> dumpCloudPackFolder(const std::filesystem::path& folder) {
  auto words = ResourceFile::string(folder / "words.tsv");
  if (!words) return std::unexpected("cannot read " + (folder / "words.tsv").string());
  if (!CloudLexicon::parse(*words)) {
    return std::unexpected((folder / "words.tsv").string() + " is not a valid pack");
  }
  std::string out = std::move(*words);
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (auto phrases = ResourceFile::string(folder / "phrases.tsv")) {
    for (std::string_view line : text::split(*phrases, '\n', false)) {
      const auto fields = text::split(line, '\t', true);
      out += "P\t";
      out += fields[0];
      out += '\t';
      if (fields.size() >= 3) out += fields[2];
      out += '\n';
    }
  }
  return out;
}

}  // namespace torvik::tools
