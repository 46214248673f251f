#include "IMECore/WeType/WeTypeOrder.h"

#include <cstring>
#include <limits>
#include <utility>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {

std::shared_ptr<const WeTypeOrder> WeTypeOrder::open(const std::filesystem::path& url) {
  auto map = ResourceFile::map(url);
  if (!map || map->count == 0) {
    ResourceLog::unmappable(url);
    return nullptr;
  }
  // Line starts are kept as 32-bit offsets; a larger file could not be indexed faithfully.
  if (map->count > std::numeric_limits<uint32_t>::max()) {
    ResourceLog::refused(url, "4 GiB or larger");
    return nullptr;
  }
  // Text never holds a NUL byte; a zeroed file does. One pass of memchr keeps opening cheap (the
  // line index waits for the first lookup).
  if (std::memchr(map->base, 0, map->count) != nullptr) {
    ResourceLog::refused(url, "not text (holds NUL bytes)");
    return nullptr;
  }
  return std::make_shared<const WeTypeOrder>(Private{}, std::move(map));
}

WeTypeOrder::WeTypeOrder(Private, std::shared_ptr<const ResourceFile::Mapping> map)
    : map_(std::move(map)), base_(map_->base), size_(static_cast<int64_t>(map_->count)) {}

void WeTypeOrder::buildIndex() const {
  int64_t p = 0;
  while (p < size_) {
    if (base_[p] != '#') lineStarts_.push_back(static_cast<uint32_t>(p));
    const void* lf = std::memchr(base_ + p, '\n', static_cast<size_t>(size_ - p));
    if (lf == nullptr) break;
    p = static_cast<const uint8_t*>(lf) - base_ + 1;
  }
  lineStarts_.shrink_to_fit();
}

int WeTypeOrder::compareLine(int64_t start, std::string_view key, int64_t& keyEnd) const {
  int64_t p = start;
  size_t j = 0;
  for (;; ++p, ++j) {
    const bool lineKeyEnded = p >= size_ || base_[p] == '\t' || base_[p] == '\n';
    const bool keyEnded = j >= key.size();
    if (lineKeyEnded || keyEnded) {
      keyEnd = p;
      if (lineKeyEnded && keyEnded) return 0;
      return lineKeyEnded ? -1 : 1;
    }
    const auto a = base_[p];
    const auto b = static_cast<unsigned char>(key[j]);
    if (a != b) return a < b ? -1 : 1;
  }
}

std::optional<std::vector<std::string>> WeTypeOrder::order(std::string_view key) const {
  std::call_once(indexed_, [this] { buildIndex(); });
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(lineStarts_.size()) - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    int64_t keyEnd = 0;
    const int c = compareLine(int64_t{lineStarts_[static_cast<size_t>(mid)]}, key, keyEnd);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      int64_t lineEnd = keyEnd;
      while (lineEnd < size_ && base_[lineEnd] != '\n') ++lineEnd;
      const std::string rest = text::decodeLossy(std::string_view(
          reinterpret_cast<const char*>(base_ + keyEnd), static_cast<size_t>(lineEnd - keyEnd)));
      std::vector<std::string> texts;
      for (std::string_view piece : text::split(rest, '\t', /*keepEmpty=*/false)) {
        texts.emplace_back(piece);
      }
      return texts;
    }
  }
  return std::nullopt;
}

}  // namespace torvik
