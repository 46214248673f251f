#include "IMECore/Cloud/BuiltinCloudFloor.h"

#include <algorithm>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {

std::string_view BuiltinCloudFloor::modeText(Mode mode) {
  return mode == Mode::boost ? "boost" : "cap";
}

std::optional<BuiltinCloudFloor::Mode> BuiltinCloudFloor::modeFromText(std::string_view text) {
  if (text == "cap") return Mode::cap;
  if (text == "boost") return Mode::boost;
  return std::nullopt;
}

BuiltinCloudFloor::BuiltinCloudFloor(std::string_view text) {
  // Most lines are words with one reading: about one entry of each kind per line.
  const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  byWord_.reserve(lines);
  byReading_.reserve(lines);
  // Only LF ends a line; a CR left at the end of the last field makes that field invalid.
  std::vector<std::string_view> fields;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    fields.clear();
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos || fields.size() > 4) break;
      from = tab + 1;
    }
    if (fields.size() != 3 && fields.size() != 4) continue;
    const auto weight = text::parseInt(fields[2]);
    if (!weight || fields[0].empty() || fields[1].empty()) continue;
    Mode mode = Mode::cap;
    if (fields.size() == 4) {
      const auto parsed = modeFromText(fields[3]);
      if (!parsed) continue;
      mode = *parsed;
    }
    auto [word, newWord] = byWord_.tryEmplace(fields[0], *weight);
    if (!newWord) *word = std::max(*word, *weight);
    auto [entry, newEntry] = byReading_.tryEmplace(fields[0], '\t', fields[1], Entry{*weight, mode});
    if (!newEntry) entry->weight = std::max(entry->weight, *weight);
  }
}

std::shared_ptr<const BuiltinCloudFloor> BuiltinCloudFloor::open(const std::filesystem::path& path) {
  const auto text = ResourceLog::readText(path);
  if (!text) return nullptr;
  auto table = std::make_shared<const BuiltinCloudFloor>(*text);
  if (table->wordCount() == 0 && !text->empty()) ResourceLog::refused(path, "no usable lines");
  return table;
}

}  // namespace torvik
