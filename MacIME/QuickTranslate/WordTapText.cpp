#include "MacIME/QuickTranslate/WordTapText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "IMECore/Text/Text.h"

namespace torvik {

namespace WordTapText {

namespace {

bool isAsciiLetter(std::string_view character) {
  return character.size() == 1 && ((character[0] >= 'A' && character[0] <= 'Z') ||
                                   (character[0] >= 'a' && character[0] <= 'z'));
}

bool joinsWord(std::string_view character) {
  return character == "'" || character == "\u2019" || character == "-";
}

struct Sentence {
  size_t begin = 0;  // bytes in the line, half-open
  size_t end = 0;
  std::string text;
};

std::vector<Sentence> sentences(std::string_view line) {
  std::vector<Sentence> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return out;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
  breaks->setText(text);
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    const size_t from = text::byteOffset(line, static_cast<size_t>(start));
    const size_t to = text::byteOffset(line, static_cast<size_t>(end));
    const std::string_view piece = line.substr(from, to - from);
    out.push_back(
        {from, to, text::characterPrefix(text::trimSpacesAndTabs(piece), kMaxSentenceCharacters)});
    start = end;
  }
  return out;
}

// The lines of the text at line feeds that are characters by themselves.
std::vector<std::string_view> lines(std::string_view text) {
  return text::splitLinesAtLF(text, false);
}

}  // namespace

std::vector<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<std::vector<Token>> out;
  int next = 0;
  for (const std::string_view line : lines(text)) {
    const std::vector<Sentence> found = sentences(line);
    std::vector<Token> tokens;
    size_t pieceStart = 0;
    while (pieceStart <= line.size()) {
      size_t pieceEnd = line.find(' ', pieceStart);
      if (pieceEnd == std::string_view::npos) pieceEnd = line.size();
      const std::string_view piece = line.substr(pieceStart, pieceEnd - pieceStart);
      if (!piece.empty()) {
        const std::vector<std::string> characters = text::characters(piece);
        Token token;
        token.id = next++;
        const auto first = std::find_if(characters.begin(), characters.end(),
                                        [](const std::string& c) { return isAsciiLetter(c); });
        if (first == characters.end()) {
          token.lead = std::string(piece);
        } else {
          const auto lastLetter =
              std::find_if(characters.rbegin(), characters.rend(),
                           [](const std::string& c) { return isAsciiLetter(c); });
          const size_t begin = static_cast<size_t>(first - characters.begin());
          const size_t last =
              characters.size() - 1 - static_cast<size_t>(lastLetter - characters.rbegin());
          size_t end = begin;
          while (end < characters.size() &&
                 (isAsciiLetter(characters[end]) || (joinsWord(characters[end]) && end < last))) {
            ++end;
          }
          size_t offset = 0;
          for (size_t i = 0; i < characters.size(); ++i) {
            std::string& part = i < begin ? token.lead : i < end ? token.word : token.trail;
            part += characters[i];
            if (i < begin) offset += characters[i].size();
          }
          const size_t at = pieceStart + offset;
          const auto holder = std::find_if(found.begin(), found.end(), [at](const Sentence& s) {
            return s.begin <= at && at < s.end;
          });
          token.sentence =
              holder != found.end()
                  ? holder->text
                  : text::characterPrefix(text::trimSpacesAndTabs(line), kMaxSentenceCharacters);
        }
        tokens.push_back(std::move(token));
      }
      pieceStart = pieceEnd + 1;
    }
    if (!tokens.empty()) out.push_back(std::move(tokens));
  }
  return out;
}

std::set<int> highlighted(const std::vector<std::vector<Token>>& paragraphs,
                          const std::optional<std::string>& picked,
                          const std::optional<std::pair<int, int>>& dragRange) {
  std::set<int> out;
  if (dragRange) {
    for (int id = dragRange->first; id <= dragRange->second; ++id) out.insert(id);
    return out;
  }
  if (!picked || picked->empty()) return out;
  std::vector<std::string> parts;
  for (const std::string_view part : text::split(*picked, ' ', false)) {
    parts.push_back(text::lowercased(part));
  }
  if (parts.empty()) return out;
  std::vector<const Token*> words;
  for (const auto& paragraph : paragraphs) {
    for (const Token& token : paragraph) {
      if (!token.word.empty()) words.push_back(&token);
    }
  }
  for (size_t start = 0; start + parts.size() <= words.size(); ++start) {
    bool match = true;
    for (size_t i = 0; i < parts.size() && match; ++i) {
      match = text::lowercased(words[start + i]->word) == parts[i];
    }
    if (!match) continue;
    for (size_t i = 0; i < parts.size(); ++i) out.insert(words[start + i]->id);
  }
  return out;
}

std::optional<int> tokenAt(const Frames& frames, platform::Point point) {
  for (const auto& [id, frame] : frames) {
    const platform::Rect grown{{frame.minX() - 2, frame.minY() - 2},
                               {frame.size.width + 4, frame.size.height + 4}};
    if (point.x >= grown.minX() && point.x <= grown.maxX() && point.y >= grown.minY() &&
        point.y <= grown.maxY()) {
      return id;
    }
  }
  std::optional<int> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const auto& [id, frame] : frames) {
    const double dx = std::max({frame.minX() - point.x, point.x - frame.maxX(), 0.0});
    const double dy = std::max({frame.minY() - point.y, point.y - frame.maxY(), 0.0});
    const double distance = dx * dx + 4 * dy * dy;
    if (!best || distance < bestDistance) {
      best = id;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<Tap> phrase(const std::vector<std::vector<Token>>& paragraphs,
                          std::pair<int, int> range) {
  std::vector<const Token*> words;
  for (const auto& paragraph : paragraphs) {
    for (const Token& token : paragraph) {
      if (!token.word.empty() && token.id >= range.first && token.id <= range.second) {
        words.push_back(&token);
      }
    }
  }
  if (words.empty()) return std::nullopt;
  Tap tap{.text = "", .sentence = words.front()->sentence, .first = words.front()->id};
  for (size_t i = 0; i < std::min(words.size(), kMaxPhraseWords); ++i) {
    if (i > 0) tap.text += ' ';
    tap.text += words[i]->word;
  }
  return tap;
}

}  // namespace WordTapText

std::optional<WordTapText::Tap> WordTapState::click(
    const std::vector<std::vector<WordTapText::Token>>& paragraphs, int id, bool shift) {
  if (shift && anchor && *anchor != id) {
    auto tap = WordTapText::phrase(paragraphs, {std::min(*anchor, id), std::max(*anchor, id)});
    if (tap) anchor = tap->first;
    return tap;
  }
  for (const auto& paragraph : paragraphs) {
    for (const auto& token : paragraph) {
      if (token.id != id || token.word.empty()) continue;
      anchor = id;
      return WordTapText::Tap{token.word, token.sentence, id};
    }
  }
  return std::nullopt;
}

void WordTapState::dragChanged(platform::Point start, platform::Point current) {
  const auto from = WordTapText::tokenAt(frames, start);
  const auto to = WordTapText::tokenAt(frames, current);
  if (from && to) dragRange = std::pair{std::min(*from, *to), std::max(*from, *to)};
}

std::optional<WordTapText::Tap> WordTapState::dragEnded(
    const std::vector<std::vector<WordTapText::Token>>& paragraphs) {
  std::optional<WordTapText::Tap> tap;
  if (dragRange) {
    tap = WordTapText::phrase(paragraphs, *dragRange);
    if (tap) anchor = tap->first;
  }
  dragRange.reset();
  return tap;
}

namespace FlowLayout {

std::vector<Row> arrange(double width, const std::vector<platform::Size>& sizes) {
  std::vector<Row> rows(1);
  for (size_t i = 0; i < sizes.size(); ++i) {
    Row* row = &rows.back();
    if (!row->items.empty() && row->width + sizes[i].width > width) {
      rows.emplace_back();
      row = &rows.back();
    }
    row->items.push_back(i);
    row->width += sizes[i].width;
    row->height = std::max(row->height, sizes[i].height);
  }
  std::erase_if(rows, [](const Row& row) { return row.items.empty(); });
  return rows;
}

platform::Size size(std::optional<double> proposedWidth, const std::vector<platform::Size>& sizes,
                    double lineSpacing) {
  const std::vector<Row> rows =
      arrange(proposedWidth.value_or(std::numeric_limits<double>::infinity()), sizes);
  if (rows.empty()) return {0, 0};
  double width = 0;
  double height = lineSpacing * static_cast<double>(rows.size() - 1);
  for (const Row& row : rows) {
    width = std::max(width, row.width);
    height += row.height;
  }
  if (proposedWidth) width = std::min(width, *proposedWidth);
  return {width, height};
}

std::vector<platform::Point> place(double width, const std::vector<platform::Size>& sizes,
                                   double lineSpacing) {
  std::vector<platform::Point> out(sizes.size());
  double y = 0;
  for (const Row& row : arrange(width, sizes)) {
    double x = 0;
    for (const size_t i : row.items) {
      out[i] = {x, y + (row.height - sizes[i].height) / 2};
      x += sizes[i].width;
    }
    y += row.height + lineSpacing;
  }
  return out;
}

}  // namespace FlowLayout

}  // namespace torvik
