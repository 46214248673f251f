#include "IMECore/Cloud/BuiltinCloudFloor.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Lexicon/TableIndex.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// The index's kind, raised whenever its sections change.
constexpr std::string_view kIndexKind = "floor1";
// Counts (words, readings), then the word table's slots and keys, then the reading table's.
constexpr size_t kIndexSections = 5;

}  // namespace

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
    words_.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size()) words_.prefetch(lines[i + kAhead].word);
      auto [word, isNew] = words_.tryEmplace(lines[i].word, lines[i].weight);
      if (!isNew) *word = std::max(*word, lines[i].weight);
    }
  });
  readings_.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size()) {
      const Line& next = lines[i + kAhead];
      readings_.prefetch(next.word, '\t', next.reading);
    }
    const Line& line = lines[i];
    auto [entry, isNew] =
        readings_.tryEmplace(line.word, '\t', line.reading, Entry{line.weight, line.mode});
    if (!isNew) entry->weight = std::max(entry->weight, line.weight);
  }
  words.get();
  byWord_ = FlatStringMapView<int64_t>(words_);
  byReading_ = FlatStringMapView<Entry>(readings_);
}

BuiltinCloudFloor::BuiltinCloudFloor(Private, std::shared_ptr<const ResourceFile::Mapping> index,
                                     FlatStringMapView<int64_t> byWord,
                                     FlatStringMapView<Entry> byReading)
    : index_(std::move(index)), byWord_(byWord), byReading_(byReading) {}

std::string BuiltinCloudFloor::index(std::string_view text) {
  const BuiltinCloudFloor table(text);
  std::string counts;
  for (const uint64_t count : {table.words_.size(), table.readings_.size()}) {
    counts.append(reinterpret_cast<const char*>(&count), sizeof count);
  }
  return TableIndex::write(kIndexKind, text,
                           {counts, table.words_.slotImage(), std::string(table.words_.keyImage()),
                            table.readings_.slotImage(), std::string(table.readings_.keyImage())});
}

std::shared_ptr<const BuiltinCloudFloor> BuiltinCloudFloor::open(const std::filesystem::path& path) {
  // Building the tables is most of the engine's load, so an index that matches the text's bytes
  // is read in place. The bytes it was built from were checked as text when it was written.
  if (const auto source = ResourceFile::map(path)) {
    const std::string_view bytes(reinterpret_cast<const char*>(source->base), source->count);
    if (auto image =
            TableIndex::open(TableIndex::pathFor(path), kIndexKind, bytes, kIndexSections)) {
      const auto& sections = image->sections;
      uint64_t counts[2] = {0, 0};
      if (sections[0].size() == sizeof counts)
        std::memcpy(counts, sections[0].data(), sizeof counts);
      auto byWord = FlatStringMapView<int64_t>::fromImage(sections[1], sections[2], counts[0]);
      auto byReading = FlatStringMapView<Entry>::fromImage(sections[3], sections[4], counts[1]);
      if (sections[0].size() == sizeof counts && byWord && byReading) {
        return std::make_shared<const BuiltinCloudFloor>(Private{}, std::move(image->mapping),
                                                         *byWord, *byReading);
      }
      ResourceLog::refused(TableIndex::pathFor(path), "damaged");
    }
  }
  const auto text = ResourceLog::readText(path);
  if (!text) return nullptr;
  auto table = std::make_shared<const BuiltinCloudFloor>(*text);
  if (table->wordCount() == 0 && !text->empty()) ResourceLog::refused(path, "no usable lines");
  return table;
}

}  // namespace torvik
