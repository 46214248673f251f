#include "IMECore/Auxiliary/FollowTable.h"

#include "IMECore/Text/Text.h"

namespace torvik {

std::shared_ptr<const FollowTable> FollowTable::open(const std::filesystem::path& url) {
  auto table = SortedLineTable::open(url, kLineCapacity);
  if (!table) return nullptr;
  return std::make_shared<const FollowTable>(std::move(*table));
}

std::shared_ptr<const FollowTable> FollowTable::fromBytes(std::string_view bytes) {
  auto table = SortedLineTable::fromBytes(bytes, kLineCapacity);
  if (!table) return nullptr;
  return std::make_shared<const FollowTable>(std::move(*table));
}

std::vector<std::string> FollowTable::followers(std::string_view word) const {
  const auto line = table_.firstLine(word, SortedLineTable::KeyEnd::tabOnly);
  if (!line) return {};
  std::vector<std::string> out;
  for (std::string_view piece : text::split(table_.restAfterFirstTab(*line), ' ', false)) {
    out.push_back(text::decodeLossy(piece));
  }
  return out;
}

}  // namespace torvik
