#include "IMECore/Auxiliary/GlossTable.h"

#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr auto kKeyEnd = SortedLineTable::KeyEnd::tabOrLineFeed;

}  // namespace

std::shared_ptr<const GlossTable> GlossTable::open(const std::filesystem::path& url) {
  auto table = SortedLineTable::open(url, kLineCapacity);
  if (!table) return nullptr;
  return std::make_shared<const GlossTable>(std::move(*table));
}

std::shared_ptr<const GlossTable> GlossTable::fromBytes(std::string_view bytes) {
  auto table = SortedLineTable::fromBytes(bytes, kLineCapacity);
  if (!table) return nullptr;
  return std::make_shared<const GlossTable>(std::move(*table));
}

std::optional<std::string> GlossTable::gloss(std::string_view word,
                                             std::optional<std::string_view> pinyin) const {
  const auto first = table_.firstLine(word, kKeyEnd);
  if (!first) return std::nullopt;
  std::optional<size_t> chosen;
  if (!pinyin) {
    chosen = first;
  } else {
    for (size_t line = *first;
         line < table_.lineCount() && table_.compareLine(line, word, kKeyEnd) == 0; ++line) {
      if (table_.field(line, 1) == *pinyin) {
        chosen = line;
        break;
      }
    }
    // A single character has too many unrelated readings for its default gloss to be a safe
    // guess; a longer word's readings rarely change its meaning.
    if (!chosen && text::characterCount(word) != 1) chosen = first;
  }
  if (!chosen) return std::nullopt;
  const std::string_view glossField = table_.field(*chosen, 2);
  if (glossField.empty()) return std::nullopt;
  return text::decodeLossy(glossField);
}

}  // namespace torvik
