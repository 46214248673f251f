#include "tools/wubi/WubiWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include "Foundation/AtomicFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools::WubiWriter {
namespace {

constexpr char kMagic[] = "WBT1";
constexpr uint64_t kHeaderSize = 28;

void putU32(std::string& out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Why `e` cannot be stored, or none when it can.
std::optional<std::string> entryProblem(const WubiTable::Entry& e) {
  const bool lowerLetters =
      std::all_of(e.code.begin(), e.code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (e.code.empty() || static_cast<int64_t>(e.code.size()) > WubiTable::maxCode || !lowerLetters) {
    return "code \"" + text::decodeLossy(e.code) + "\" is not 1 to 4 lower-case letters a-z";
  }
  if (e.text.empty()) return "empty text";
  if (!text::isValidUtf8(e.text)) return "text is not valid UTF-8";
  if (e.text.find_first_of("\t\r\n") != std::string::npos) {
    return "text holds a tab or line break";
  }
  return std::nullopt;
}

// A single scalar is always one character; only longer texts need the grapheme rules.
bool isOneCharacter(std::string_view s) {
  return text::scalars(s).size() == 1 || text::characterCount(s) == 1;
}

}  // namespace

std::vector<WubiTable::Entry> forwardRows(std::vector<WubiTable::Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WubiTable::Entry& a, const WubiTable::Entry& b) {
                     // std::string compares bytes as unsigned char, a proper prefix first.
                     if (const int c = a.code.compare(b.code); c != 0) return c < 0;
                     return a.weight > b.weight;
                   });
  return entries;
}

std::vector<ReverseRow> reverseRows(const std::vector<WubiTable::Entry>& rows) {
  struct Best {
    size_t row;
  };
  // std::map keeps the texts in byte order (std::string's unsigned comparison).
  std::map<std::string, Best> best;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& e = rows[i];
    if (!isOneCharacter(e.text)) continue;
    auto [it, inserted] = best.try_emplace(e.text, Best{i});
    if (inserted) continue;
    const auto& held = rows[it->second.row];
    const bool better = e.code.size() > held.code.size() ||
                        (e.code.size() == held.code.size() && e.weight > held.weight);
    if (better) it->second.row = i;
  }
  std::vector<ReverseRow> out;
  out.reserve(best.size());
  for (const auto& [text, b] : best) out.push_back({text, rows[b.row].code});
  return out;
}

std::expected<std::string, std::string> build(std::vector<WubiTable::Entry> entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto problem = entryProblem(entries[i])) {
      return std::unexpected("entry " + std::to_string(i + 1) + " (" +
                             text::decodeLossy(entries[i].text) + "): " + *problem);
    }
  }
  const std::vector<WubiTable::Entry> rows = forwardRows(std::move(entries));
  const std::vector<ReverseRow> reverse = reverseRows(rows);

  std::string forwardText;
  std::vector<uint64_t> forwardOffsets;
  forwardOffsets.reserve(rows.size());
  for (const auto& e : rows) {
    forwardOffsets.push_back(forwardText.size());
    forwardText += e.code + "\t" + e.text + "\t" + std::to_string(e.weight) + "\n";
  }
  std::string reverseText;
  std::vector<uint64_t> reverseOffsets;
  reverseOffsets.reserve(reverse.size());
  for (const auto& r : reverse) {
    reverseOffsets.push_back(reverseText.size());
    reverseText += r.text + "\t" + r.code + "\n";
  }

  const uint64_t offIndex = kHeaderSize;
  const uint64_t offText = offIndex + 4 * uint64_t{rows.size()};
  const uint64_t offRevIndex = offText + forwardText.size();
  const uint64_t offRevText = offRevIndex + 4 * uint64_t{reverse.size()};
  const uint64_t total = offRevText + reverseText.size();
  // Every offset and count is stored as a u32 and is at most the file size.
  if (total > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected("the table would exceed 4 GiB, beyond its 32-bit offsets");
  }

  std::string out;
  out.reserve(total);
  out.append(kMagic, 4);
  putU32(out, rows.size());
  putU32(out, offIndex);
  putU32(out, offText);
  putU32(out, reverse.size());
  putU32(out, offRevIndex);
  putU32(out, offRevText);
  for (uint64_t o : forwardOffsets) putU32(out, o);
  out += forwardText;
  for (uint64_t o : reverseOffsets) putU32(out, o);
  out += reverseText;
  return out;
}

std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                           std::vector<WubiTable::Entry> entries) {
  auto bytes = build(std::move(entries));
  if (!bytes) return std::unexpected(bytes.error());
  const auto written =
      platform::AtomicFile::writeAtomically(path, *bytes, {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(path.string() + ": " + std::strerror(written.error().code));
  return {};
}

std::expected<std::vector<WubiTable::Entry>, std::string> parseText(std::string_view text) {
  std::vector<WubiTable::Entry> entries;
  const auto lines = text::split(text, '\n', /*keepEmpty=*/true);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      return std::unexpected("line " + std::to_string(i + 1) + ": " + why);
    };
    const auto fields = text::split(line, '\t', /*keepEmpty=*/true);
    if (fields.size() != 3) return fail("expected code TAB text TAB weight");
    const auto weight = text::parseInt(fields[2]);
    if (!weight) return fail("weight \"" + text::decodeLossy(fields[2]) + "\" is not an integer");
    WubiTable::Entry e{std::string(fields[0]), std::string(fields[1]), *weight};
    if (auto problem = entryProblem(e)) return fail(*problem);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string dumpText(const WubiTable& table) {
  std::string out = "# wubi86.bin: " + std::to_string(table.count()) + " rows, " +
                    std::to_string(table.revCount()) + " reverse rows\n";
  out += "# code\ttext\tweight\n";
  for (int64_t row = 0; row < table.count(); ++row) {
    const auto e = table.entry(row);
    if (!e) continue;
    out += e->code + "\t" + e->text + "\t" + std::to_string(e->weight) + "\n";
  }
  return out;
}

}  // namespace torvik::tools::WubiWriter
