#include "IMECore/Auxiliary/EmojiLexicon.h"

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {

EmojiLexicon::EmojiLexicon(const std::optional<std::filesystem::path>& url) {
  if (!url) return;
  const auto text = ResourceLog::readText(*url);
  if (!text) return;
  read(*text);
  if (map_.empty() && !text->empty()) ResourceLog::refused(*url, "no usable lines");
}

EmojiLexicon EmojiLexicon::fromText(std::string_view text) {
  EmojiLexicon lexicon;
  if (text::isValidUtf8(text)) lexicon.read(text);
  return lexicon;
}

void EmojiLexicon::read(std::string_view text) {
  for (std::string_view line : text::splitLinesAtLF(text, false)) {
    // The key is the first non-empty TAB piece; everything after the TAB that ends it is the
    // emoji part, further TABs included.
    const size_t keyStart = line.find_first_not_of('\t');
    if (keyStart == std::string_view::npos) continue;
    const size_t keyEnd = line.find('\t', keyStart);
    if (keyEnd == std::string_view::npos) continue;
    const std::string_view emojiPart = line.substr(keyEnd + 1);
    if (emojiPart.empty()) continue;
    std::vector<std::string> emojis;
    for (std::string_view piece : text::split(emojiPart, ' ', false)) emojis.emplace_back(piece);
    map_.insert_or_assign(std::string(line.substr(keyStart, keyEnd - keyStart)), std::move(emojis));
  }
}

std::vector<std::string> EmojiLexicon::emojis(std::string_view word) const {
  const auto it = map_.find(word);
  if (it == map_.end()) return {};
  return it->second;
}

}  // namespace torvik
