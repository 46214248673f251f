#pragma once

#include <QImage>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"
#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"

namespace torvik {

// True when any Unicode scalar of `text` lies in U+3400 to U+9FFF. Invalid UTF-8 is read lossily.
[[nodiscard]] bool containsHan(std::string_view text);

// Whole-image translation: the text of a picture found, grouped into paragraph-like blocks,
// measured for its colours, translated in one numbered request and painted back.
//
// Geometry is in the picture's pixels with the origin at its bottom-left corner and y growing
// upward: the top of a box is its maxY. Every function is pure and may run on any thread.
namespace ImageTranslate {

using platform::Rect;

struct Word {
  std::string text{};
  Rect rect{};
  friend bool operator==(const Word&, const Word&) = default;
};

struct Line {
  std::string text{};  // without leading and trailing spaces and tabs
  Rect rect{};
  std::vector<Word> words{};  // the Latin-script words, in text order
  friend bool operator==(const Line&, const Line&) = default;
};

struct Block {
  std::vector<Line> lines{};  // rows from top to bottom; never empty
  Rect rect{};                // the union of the lines' boxes
  double lineHeight = 0;      // the upper median of the lines' heights
  double pitch = 0;           // mean top-to-top distance of the lines; 0 for one line
  std::string text{};
  bool centered = false;
  friend bool operator==(const Block&, const Block&) = default;
};

// An 8-bit colour.
struct RGB {
  int r = 255;
  int g = 255;
  int b = 255;
  friend bool operator==(const RGB&, const RGB&) = default;
};

struct Style {
  RGB bg{};
  RGB fg{};
  double ink = 0;  // share (0 to 1) of the block's inner samples that stand out from bg
  friend bool operator==(const Style&, const Style&) = default;
};

// The picture as red, green, blue, alpha bytes (alpha premultiplied), rows from the top down.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes{};

  // Null for an empty picture.
  [[nodiscard]] static std::optional<Pixels> of(const QImage& image);
  // The colour at (x, y), y counted from the bottom row; both clamped into the picture, which must
  // hold at least one pixel.
  [[nodiscard]] RGB rgb(int x, int y) const;
};

// The picture's text lines with their words (through the thread's recogniser). A picture whose
// device pixel ratio is 2 (a capture of a high-density screen) is read at its own size, others
// enlarged twice. Never fails: a recognition error gives no lines. Slow: keep it off the main
// thread.
[[nodiscard]] std::vector<Line> recognize(const QImage& image);

// The words of one recognised line: each match of a Latin letter followed by letters,
// apostrophes and hyphens, trimmed of apostrophes and hyphens, with the union of its characters'
// boxes (matches without any box are left out). `boxes` has one entry per scalar of `text`.
[[nodiscard]] std::vector<Word> latinWords(std::string_view text,
                                           const std::vector<std::optional<Rect>>& boxes);

// Joins fragments of one baseline into rows, stacks rows of like size, spacing and alignment into
// blocks, in the order the blocks were opened (the first holds the topmost row).
[[nodiscard]] std::vector<Block> group(const std::vector<Line>& lines);

// The block's background (the commonest colour of a ring around each line), its text colour (the
// mean of the 15 % of inner samples farthest from the background) and its ink.
[[nodiscard]] Style style(const Block& block, const Pixels& pixels);

// Whether a block's text needs translating into `target`; `pair` is the user's learning pair.
[[nodiscard]] bool needsTranslation(std::string_view text, LangCode target,
                                    const LearningPair& pair);

// True when more than 30 % of the letters of `text` are Han characters.
[[nodiscard]] bool isMostlyChinese(std::string_view text);

// The system prompt asking for a line-by-line translation into `target`.
[[nodiscard]] std::string prompt(LangCode target);

// The numbered lines of a model's reply, number to text. With `complete` false an unfinished last
// line is held back. Any bytes are accepted.
[[nodiscard]] std::map<int64_t, std::string> parse(std::string_view text, bool complete);

// A copy of `image` with every translated block covered in its background and repainted with its
// translation (block index to text; indices beyond the blocks and empty texts are skipped).
// `styles` holds one style per block. Null when no drawing surface can be made.
[[nodiscard]] QImage render(const QImage& image, const std::vector<Block>& blocks,
                            const std::vector<Style>& styles,
                            const std::map<int64_t, std::string>& translations);

// The width in pixels of the longest run of characters between white space and CJK characters,
// in the rendering font of `size` pixels.
[[nodiscard]] double longestWord(std::string_view text, double size, bool bold);

}  // namespace ImageTranslate
}  // namespace torvik
