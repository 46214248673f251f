#include "MacIME/InTextTranslation/SentenceText.h"

#include <algorithm>
#include <vector>

#include "IMECore/Text/Text.h"

namespace torvik::SentenceText {
namespace {

constexpr size_t kMaxSentenceCharacters = 100;

bool holdsHan(std::string_view character) {
  return std::ranges::any_of(text::scalars(character), text::isHanScalar);
}

// White space as a character test: its first scalar is white space or a line break.
bool isWhitespace(std::string_view character) {
  const char32_t c = text::firstScalar(character);
  return text::isWhitespaceScalar(c) || text::isNewlineScalar(c);
}

bool isLineBreak(std::string_view character) {
  const char32_t c = text::firstScalar(character);
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isAsciiAlphanumeric(std::string_view character) {
  if (character.size() != 1) return false;
  const auto c = static_cast<unsigned char>(character[0]);
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string join(const std::vector<std::string>& characters, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += characters[i];
  return out;
}

}  // namespace

bool isTerminator(std::string_view character) {
  return std::ranges::find(kTerminators, character) != kTerminators.end();
}

std::optional<std::string> last(std::string_view text) {
  const auto characters = text::characters(text);
  size_t end = characters.size();
  while (end > 0 && (isTerminator(characters[end - 1]) || isWhitespace(characters[end - 1]))) {
    --end;
  }
  if (end == 0) return std::nullopt;
  size_t start = end;
  while (start > 0 && !isTerminator(characters[start - 1])) --start;
  const std::string piece = join(characters, start, end);
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(piece);
  if (!std::ranges::any_of(text::characters(trimmed), holdsHan)) return std::nullopt;
  return text::characterSuffix(trimmed, kMaxSentenceCharacters);
}

int64_t length(std::string_view text) {
  int64_t units = 0;
  bool inAsciiRun = false;
  for (const auto& character : text::characters(text)) {
    if (isAsciiAlphanumeric(character)) {
      if (!inAsciiRun) ++units;
      inAsciiRun = true;
      continue;
    }
    inAsciiRun = false;
    if (text::isLetter(character) || text::isNumber(character)) ++units;
  }
  return units;
}

std::optional<Stretch> tail(std::string_view text) {
  auto source = last(text);
  if (!source) return std::nullopt;
  const size_t found = text.rfind(*source);
  if (found == std::string_view::npos) return std::nullopt;
  return Stretch{std::move(*source), std::string(text.substr(found))};
}

std::optional<Stretch> span(std::string_view text, bool wholeBox) {
  std::vector<std::string> characters = text::characters(text);
  if (!wholeBox) {
    const auto lineBreak = std::find_if(characters.rbegin(), characters.rend(), [](auto& c) {
      return isLineBreak(c);
    });
    characters.erase(characters.begin(), lineBreak.base());
  }
  if (characters.empty()) return std::nullopt;
  const auto firstHan = std::ranges::find_if(characters, holdsHan);
  if (firstHan == characters.end()) return std::nullopt;
  if (characters.size() > (wholeBox ? 1000u : 800u)) return tail(text);

  const auto hanIndex = static_cast<size_t>(firstHan - characters.begin());
  size_t start = hanIndex;
  while (start > 0) {
    const std::string& before = characters[start - 1];
    if (isTerminator(before) || before == ";" || before == "；") break;
    if (before == "." && start < characters.size() && isWhitespace(characters[start])) break;
    --start;
  }
  while (start < hanIndex && isWhitespace(characters[start])) ++start;
  std::string target = join(characters, start, characters.size());
  std::string source(text::trimWhitespaceAndNewlines(target));
  if (source.empty()) return std::nullopt;
  return Stretch{std::move(source), std::move(target)};
}

}  // namespace torvik::SentenceText
