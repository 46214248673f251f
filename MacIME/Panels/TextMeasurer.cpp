#include "MacIME/Panels/TextMeasurer.h"

#include <algorithm>
#include <cstddef>

#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

constexpr std::string_view kEllipsis = "…";
// Room for rounding: a text measured to the width it was given fits.
constexpr double kTolerance = 0.01;

bool isBreak(std::string_view character) {
  return character == "\n" || character == "\r\n" || character == "\r" || character == "\u2028" ||
         character == "\u2029";
}

bool isSpace(std::string_view character) { return character == " " || character == "\t"; }

std::string join(const std::vector<std::string>& characters, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += characters[i];
  return out;
}

// One laid-out line: the characters [begin, end) of the text, and whether a line break (not
// the width) ended it.
struct Line {
  size_t begin = 0;
  size_t end = 0;
  bool paragraphEnd = false;
};

}  // namespace

std::string TextMeasurer::elided(std::string_view text, double size, FontWeight weight,
                                 double width, Elide mode) const {
  std::vector<std::string> characters = text::characters(text);
  for (std::string& character : characters) {
    if (isBreak(character)) character = " ";
  }
  const std::string flat = join(characters, 0, characters.size());
  if (this->width(flat, size, weight) <= width + kTolerance) return flat;
  const size_t count = characters.size();
  // The text with `keep` of its characters left around the ellipsis.
  const auto candidate = [&](size_t keep) {
    switch (mode) {
      case Elide::head:
        return std::string(kEllipsis) + join(characters, count - keep, count);
      case Elide::middle: {
        const size_t left = (keep + 1) / 2;
        return join(characters, 0, left) + std::string(kEllipsis) +
               join(characters, count - (keep - left), count);
      }
      case Elide::tail:
        break;
    }
    return join(characters, 0, keep) + std::string(kEllipsis);
  };
  // The most characters that fit; fewer characters never measure wider.
  size_t low = 0;
  size_t high = count;
  while (low < high) {
    const size_t middle = (low + high + 1) / 2;
    if (this->width(candidate(middle), size, weight) <= width + kTolerance) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return candidate(low);
}

std::vector<std::string> TextMeasurer::wrapped(std::string_view text, double size,
                                               FontWeight weight, double width, int maxLines,
                                               Elide cut) const {
  if (text.empty()) return {};
  const std::vector<std::string> characters = text::characters(text);
  const auto measure = [&](size_t begin, size_t end) {
    return this->width(join(characters, begin, end), size, weight);
  };
  std::vector<Line> lines;
  size_t begin = 0;
  size_t lastSpaceEnd = 0;  // just after the last space of the current line; 0: none
  for (size_t i = 0; i < characters.size(); ++i) {
    if (isBreak(characters[i])) {
      lines.push_back({begin, i, true});
      begin = i + 1;
      lastSpaceEnd = 0;
      continue;
    }
    if (i > begin && measure(begin, i + 1) > width + kTolerance && !isSpace(characters[i])) {
      // Break after the line's last space, else before this character.
      const size_t end = lastSpaceEnd > begin ? lastSpaceEnd : i;
      lines.push_back({begin, end, false});
      begin = end;
      lastSpaceEnd = 0;
    }
    if (isSpace(characters[i])) lastSpaceEnd = i + 1;
  }
  lines.push_back({begin, characters.size(), true});

  const auto lineText = [&](const Line& line) {
    std::string out = join(characters, line.begin, line.end);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
  };
  std::vector<std::string> result;
  if (maxLines <= 0 || lines.size() <= static_cast<size_t>(maxLines)) {
    for (const Line& line : lines) result.push_back(lineText(line));
    return result;
  }
  if (cut == Elide::head) {
    // The shortest cut from the head after which the rest, behind "…", fits the lines. Fewer
    // characters never need more lines.
    size_t low = 1;
    size_t high = characters.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      const std::string rest = std::string(kEllipsis) + join(characters, middle, characters.size());
      if (wrapped(rest, size, weight, width, 0, Elide::tail).size() <=
          static_cast<size_t>(maxLines)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    const std::string rest = std::string(kEllipsis) + join(characters, low, characters.size());
    result = wrapped(rest, size, weight, width, 0, Elide::tail);
    if (result.size() > static_cast<size_t>(maxLines)) result.resize(maxLines);
    return result;
  }
  const auto kept = static_cast<size_t>(maxLines - 1);
  for (size_t i = 0; i < kept; ++i) result.push_back(lineText(lines[i]));
  std::string rest;
  for (size_t i = kept; i < lines.size(); ++i) {
    rest += join(characters, lines[i].begin, lines[i].end);
    if (lines[i].paragraphEnd && i + 1 < lines.size()) rest += ' ';
  }
  result.push_back(elided(rest, size, weight, width, Elide::tail));
  return result;
}

}  // namespace torvik
