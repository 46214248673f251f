#include "IMECore/Auxiliary/NameTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Lexicon/TableIndex.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

// The index's kind, raised whenever its sections change.
constexpr std::string_view kIndexKind = "names1";
// Counts (names, codes), then the code table's slots and keys, then the lists.
constexpr size_t kIndexSections = 4;

}  // namespace

NameTable::NameTable(std::string_view text) : ownText_(text), text_(ownText_) {
  const std::string_view all = text_;
  // Lines keep 32-bit places in the text; a larger text is no table of names.
  if (all.size() > UINT32_MAX) return;
  // Nearly every name has a reading of its own, so about one code per line.
  const auto lines = static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
  codes_.reserve(lines);
  ownBest_.reserve(lines);
  const auto at = [&all](std::string_view field) {
    return static_cast<uint32_t>(field.data() - all.data());
  };
  std::string code;
  for (std::string_view line : text::splitLinesAtLF(all, false)) {
    if (line.front() == '#') continue;
    const auto fields = text::split(line, '\t', true);
    if (fields.size() < 3 || fields[0].empty()) continue;
    const auto score = text::parseInt(fields[2]);
    if (!score) continue;
    code.clear();
    for (std::string_view syllable : text::split(fields[1], ' ', false)) code += syllable;
    const auto [index, isNew] = codes_.tryEmplace(code, static_cast<uint32_t>(ownBest_.size()));
    if (isNew) ownBest_.emplace_back();
    Best& best = ownBest_[*index];
    ++count_;
    // Kept as a stable sort by score would leave them: a name goes after every name scoring at
    // least as much, and the fifth best falls off.
    size_t place = 0;
    while (place < best.count && best.lines[place].score >= *score) ++place;
    if (place == kNamesPerCode) continue;
    const size_t last = std::min<size_t>(best.count, kNamesPerCode - 1);
    for (size_t i = last; i > place; --i) best.lines[i] = best.lines[i - 1];
    best.lines[place] = Line{at(fields[0]), static_cast<uint32_t>(fields[0].size()), at(fields[1]),
                             static_cast<uint32_t>(fields[1].size()), *score};
    best.count = std::min<uint64_t>(best.count + 1, kNamesPerCode);
  }
  byCode_ = FlatStringMapView<uint32_t>(codes_);
  best_ = std::string_view(reinterpret_cast<const char*>(ownBest_.data()),
                           ownBest_.size() * sizeof(Best));
}

NameTable::NameTable(Private, std::shared_ptr<const ResourceFile::Mapping> text,
                     std::shared_ptr<const ResourceFile::Mapping> index,
                     FlatStringMapView<uint32_t> byCode, std::string_view best, int64_t count)
    : mappedText_(std::move(text)),
      text_(reinterpret_cast<const char*>(mappedText_->base), mappedText_->count),
      index_(std::move(index)),
      byCode_(byCode),
      best_(best),
      count_(count) {}

std::string NameTable::index(std::string_view text) {
  const NameTable table(text);
  std::string counts;
  for (const uint64_t count :
       {static_cast<uint64_t>(table.count_), static_cast<uint64_t>(table.codes_.size())}) {
    counts.append(reinterpret_cast<const char*>(&count), sizeof count);
  }
  return TableIndex::write(kIndexKind, text,
                           {counts, table.codes_.slotImage(), std::string(table.codes_.keyImage()),
                            std::string(table.best_)});
}

std::shared_ptr<const NameTable> NameTable::open(const std::filesystem::path& path) {
  // An index that matches the text's bytes spares building the lists; the bytes it was built from
  // were checked as text when it was written.
  if (auto source = ResourceFile::map(path)) {
    const std::string_view bytes(reinterpret_cast<const char*>(source->base), source->count);
    if (auto image =
            TableIndex::open(TableIndex::pathFor(path), kIndexKind, bytes, kIndexSections)) {
      const auto& sections = image->sections;
      uint64_t counts[2] = {0, 0};
      const bool sound = sections[0].size() == sizeof counts;
      if (sound) std::memcpy(counts, sections[0].data(), sizeof counts);
      const auto byCode =
          FlatStringMapView<uint32_t>::fromImage(sections[1], sections[2], counts[1]);
      if (sound && byCode && sections[3].size() % sizeof(Best) == 0 &&
          counts[0] <= static_cast<uint64_t>(INT64_MAX)) {
        return std::make_shared<const NameTable>(Private{}, std::move(source),
                                                 std::move(image->mapping), *byCode, sections[3],
                                                 static_cast<int64_t>(counts[0]));
      }
      ResourceLog::refused(TableIndex::pathFor(path), "damaged");
    }
  }
  const auto text = ResourceLog::readText(path);
  if (!text) return nullptr;
  auto table = std::make_shared<const NameTable>(*text);
  if (table->count() == 0 && !text->empty()) ResourceLog::refused(path, "no usable lines");
  return table;
}

std::vector<NameTable::Name> NameTable::names(std::string_view code) const {
  const std::optional<uint32_t> index = byCode_.find(code);
  if (!index || *index >= best_.size() / sizeof(Best)) return {};
  Best best;
  std::memcpy(&best, best_.data() + size_t{*index} * sizeof(Best), sizeof best);
  std::vector<Name> names;
  names.reserve(std::min<uint64_t>(best.count, kNamesPerCode));
  for (size_t i = 0; i < std::min<uint64_t>(best.count, kNamesPerCode); ++i) {
    const Line& line = best.lines[i];
    // Places from an index are checked, so a damaged one loses names instead of reading past
    // the text.
    const auto field = [this](uint32_t at, uint32_t size) -> std::optional<std::string_view> {
      if (at > text_.size() || size > text_.size() - at) return std::nullopt;
      return text_.substr(at, size);
    };
    const auto text = field(line.textAt, line.textSize);
    const auto syllables = field(line.syllablesAt, line.syllablesSize);
    if (!text || !syllables) continue;
    Name name{.text = std::string(*text), .syllables = {}, .score = line.score};
    for (std::string_view syllable : text::split(*syllables, ' ', false)) {
      name.syllables.emplace_back(syllable);
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace torvik
