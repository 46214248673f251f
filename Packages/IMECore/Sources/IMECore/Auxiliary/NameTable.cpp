#include "IMECore/Auxiliary/NameTable.h"

#include <algorithm>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {

NameTable::NameTable(std::string_view text) : text_(text) {
  const std::string_view all(text_);
  // Nearly every name has a reading of its own, so about one code per line.
  const auto lines = static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
  byCode_.reserve(lines);
  best_.reserve(lines);
  std::string code;
  for (std::string_view line : text::splitLinesAtLF(all, false)) {
    if (line.front() == '#') continue;
    const auto fields = text::split(line, '\t', true);
    if (fields.size() < 3 || fields[0].empty()) continue;
    const auto score = text::parseInt(fields[2]);
    if (!score) continue;
    code.clear();
    for (std::string_view syllable : text::split(fields[1], ' ', false)) code += syllable;
    const auto [index, isNew] = byCode_.tryEmplace(code, static_cast<uint32_t>(best_.size()));
    if (isNew) best_.emplace_back();
    Best& best = best_[*index];
    ++count_;
    // Kept as a stable sort by score would leave them: a name goes after every name scoring at
    // least as much, and the fifth best falls off.
    size_t at = 0;
    while (at < best.count && best.lines[at].score >= *score) ++at;
    if (at == kNamesPerCode) continue;
    const size_t last = std::min(best.count, kNamesPerCode - 1);
    for (size_t i = last; i > at; --i) best.lines[i] = best.lines[i - 1];
    best.lines[at] = Line{fields[0], fields[1], *score};
    best.count = std::min(best.count + 1, kNamesPerCode);
  }
}

std::shared_ptr<const NameTable> NameTable::open(const std::filesystem::path& path) {
  const auto text = ResourceLog::readText(path);
  if (!text) return nullptr;
  auto table = std::make_shared<const NameTable>(*text);
  if (table->count() == 0 && !text->empty()) ResourceLog::refused(path, "no usable lines");
  return table;
}

std::vector<NameTable::Name> NameTable::names(std::string_view code) const {
  const uint32_t* index = byCode_.find(code);
  if (index == nullptr) return {};
  const Best& best = best_[*index];
  std::vector<Name> names;
  names.reserve(best.count);
  for (size_t i = 0; i < best.count; ++i) {
    const Line& line = best.lines[i];
    Name name{.text = std::string(line.text), .syllables = {}, .score = line.score};
    for (std::string_view syllable : text::split(line.syllables, ' ', false)) {
      name.syllables.emplace_back(syllable);
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace torvik
