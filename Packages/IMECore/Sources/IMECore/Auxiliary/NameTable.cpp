#include "IMECore/Auxiliary/NameTable.h"

#include <algorithm>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {

NameTable::NameTable(std::string_view text) {
  for (std::string_view line : text::splitLinesAtLF(text, false)) {
    if (line.front() == '#') continue;
    const auto fields = text::split(line, '\t', true);
    if (fields.size() < 3 || fields[0].empty()) continue;
    const auto score = text::parseInt(fields[2]);
    if (!score) continue;
    Name name{.text = std::string(fields[0]), .syllables = {}, .score = *score};
    std::string code;
    for (std::string_view syllable : text::split(fields[1], ' ', false)) {
      name.syllables.emplace_back(syllable);
      code += syllable;
    }
    byCode_[code].push_back(std::move(name));
    ++count_;
  }
  for (auto& [code, list] : byCode_) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Name& a, const Name& b) { return a.score > b.score; });
    if (list.size() > kNamesPerCode) list.resize(kNamesPerCode);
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
  const auto it = byCode_.find(code);
  if (it == byCode_.end()) return {};
  return it->second;
}

}  // namespace torvik
