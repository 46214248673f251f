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

std::string BuiltinCloudFloor::readingKey(std::string_view word, std::string_view reading) {
  std::string key;
  key.reserve(word.size() + 1 + reading.size());
  key += word;
  key += '\t';
  key += reading;
  return key;
}

BuiltinCloudFloor::BuiltinCloudFloor(std::string_view text) {
  // Only LF ends a line; a CR left at the end of the last field makes that field invalid.
  for (std::string_view line : text::split(text, '\n', false)) {
    if (line.front() == '#') continue;
    const auto fields = text::split(line, '\t', true);
    if (fields.size() != 3 && fields.size() != 4) continue;
    const auto weight = text::parseInt(fields[2]);
    if (!weight || fields[0].empty() || fields[1].empty()) continue;
    Mode mode = Mode::cap;
    if (fields.size() == 4) {
      const auto parsed = modeFromText(fields[3]);
      if (!parsed) continue;
      mode = *parsed;
    }
    auto [word, newWord] = byWord_.try_emplace(std::string(fields[0]), *weight);
    if (!newWord) word->second = std::max(word->second, *weight);
    auto [entry, newEntry] =
        byReading_.try_emplace(readingKey(fields[0], fields[1]), Entry{*weight, mode});
    if (!newEntry) entry->second.weight = std::max(entry->second.weight, *weight);
  }
}

std::shared_ptr<const BuiltinCloudFloor> BuiltinCloudFloor::open(const std::filesystem::path& path) {
  const auto text = ResourceLog::readText(path);
  if (!text) return nullptr;
  auto table = std::make_shared<const BuiltinCloudFloor>(*text);
  if (table->byWord().empty() && !text->empty()) ResourceLog::refused(path, "no usable lines");
  return table;
}

}  // namespace torvik
