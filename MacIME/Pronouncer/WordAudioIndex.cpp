#include "MacIME/Pronouncer/WordAudioIndex.h"

#include "Foundation/Dispatch.h"
#include "Foundation/RegularFile.h"

namespace torvik {

WordAudioIndex::Map WordAudioIndex::parse(std::string_view text) {
  Map map;
  map.reserve(120000);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    map.insert_or_assign(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
  }
  return map;
}

std::shared_ptr<WordAudioIndex> WordAudioIndex::load(std::optional<std::filesystem::path> path) {
  auto index = std::make_shared<WordAudioIndex>();
  if (!path) return index;
  platform::globalQueue().async([path = *path, weak = std::weak_ptr<WordAudioIndex>(index)] {
    auto bytes = platform::RegularFile::read(path, {.maxBytes = kMaxFileBytes});
    if (!bytes) return;
    auto map = std::make_shared<Map>(parse(*bytes));
    platform::mainQueue().async([weak, map] {
      if (auto index = weak.lock()) index->map_ = std::move(*map);
    });
  });
  return index;
}

std::optional<std::string> WordAudioIndex::file(std::string_view word) const {
  const auto found = map_.find(std::string(word));
  if (found == map_.end()) return std::nullopt;
  return found->second;
}

}  // namespace torvik
