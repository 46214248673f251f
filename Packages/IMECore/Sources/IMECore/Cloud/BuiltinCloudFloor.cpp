#include "IMECore/Cloud/BuiltinCloudFloor.h"

#include <algorithm>
#include <future>
#include <vector>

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
  struct Line {
    std::string_view word, reading;
    int64_t weight = 0;
    Mode mode = Mode::cap;
  };
  std::vector<Line> lines;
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
    lines.push_back({fields[0], fields[1], *weight, mode});
  }

  // The two tables outgrow the processor's caches, so each insert would wait for memory: the
  // slots of the lines a few ahead are announced first, and their loads overlap. The tables share
  // nothing, and this is the slowest table the engine opens, so the words get a thread of their
  // own while this one fills the readings.
  constexpr size_t kAhead = 8;
  auto words = std::async(std::launch::async, [this, &lines] {
    byWord_.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size()) byWord_.prefetch(lines[i + kAhead].word);
      auto [word, isNew] = byWord_.tryEmplace(lines[i].word, lines[i].weight);
      if (!isNew) *word = std::max(*word, lines[i].weight);
    }
  });
  byReading_.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size()) {
      const Line& next = lines[i + kAhead];
      byReading_.prefetch(next.word, '\t', next.reading);
    }
    const Line& line = lines[i];
    auto [entry, isNew] =
        byReading_.tryEmplace(line.word, '\t', line.reading, Entry{line.weight, line.mode});
    if (!isNew) entry->weight = std::max(entry->weight, line.weight);
  }
  words.get();
}

std::shared_ptr<const BuiltinCloudFloor> BuiltinCloudFloor::open(const std::filesystem::path& path) {
  const auto text = ResourceLog::readText(path);
  if (!text) return nullptr;
  auto table = std::make_shared<const BuiltinCloudFloor>(*text);
  if (table->wordCount() == 0 && !text->empty()) ResourceLog::refused(path, "no usable lines");
  return table;
}

}  // namespace torvik
