#pragma once

#include <QImage>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace torvik::platform {

// One line of text found in an image. Positions are fractions of the image: x from 0 at the left
// edge to 1 at the right, `top` measured down from the top edge, `height` of the line's box.
struct RecognizedLine {
  std::string text{};
  double minX = 0;
  double maxX = 0;
  double top = 0;
  double height = 0;
  double confidence = 0;  // 0 to 100, the recogniser's own mean over the line's words

  friend bool operator==(const RecognizedLine&, const RecognizedLine&) = default;
};

// How hard the recogniser works. Only the fast Chinese and English models are packaged, so the
// two levels differ in how the picture is prepared, not in the models: `accurate` doubles the
// picture's size, `fast` enlarges it by half (about half the time, and small text suffers).
enum class RecognitionLevel { accurate, fast };

// The text lines of a screen picture (Simplified Chinese and English), top to bottom. A picture with light text on a dark ground is
// inverted first. Spaces the recogniser puts between Chinese characters are dropped; a line with
// no text is left out.
//
// Threads: any. Each thread that recognises keeps its own engine for its life, since loading
// the models takes about a second; the first call on a thread pays for it.
[[nodiscard]] std::expected<std::vector<RecognizedLine>, std::string> recognizeTextLines(
    const QImage& image, RecognitionLevel level);

// A box in the pixels of the picture given to the recogniser, origin at its top-left corner; the
// right and bottom edges are exclusive.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// One line of text with the box of every character, for callers that place text back into the
// picture or let the user point at words in it.
struct RecognizedGlyphLine {
  std::string text{};  // as recognizeTextLines() gives it
  // Round the ink; a line without Chinese reaches from its capitals' height to its descenders'
  // depth whatever letters it holds, so the lines of one paragraph are alike.
  PixelBox box{};
  // One entry per Unicode scalar of `text`: the box of the character it belongs to, or none for
  // a space put between two words.
  std::vector<std::optional<PixelBox>> scalarBoxes{};
  double confidence = 0;

  friend bool operator==(const RecognizedGlyphLine&, const RecognizedGlyphLine&) = default;
};

// The text lines of a picture, as recognizeTextLines() reads them, with the boxes of their
// characters in the picture's own pixels. The picture is enlarged by `enlargement` (1 to 2) before
// it is read: 2 for a screen at one pixel per point, 1 for a screen at two (its text is already
// large; enlarged again it reads worse). Same threads and engines as recognizeTextLines().
[[nodiscard]] std::expected<std::vector<RecognizedGlyphLine>, std::string> recognizeTextGlyphs(
    const QImage& image, double enlargement);

// The line's text without the spaces between two characters of which one is not Latin-script
// (the recogniser separates every Chinese character as a word); runs of spaces between Latin
// words become one space. Pure.
[[nodiscard]] std::string joinedWords(const std::vector<std::string>& words);

// The recogniser's models often give Chinese text ASCII punctuation ("吗?" for "吗？"): a comma,
// question or exclamation mark, colon, semicolon or full stop right after a Chinese character,
// and a parenthesis beside one (or closing one so opened), become their full-width forms. Pure.
[[nodiscard]] std::string chinesePunctuation(const std::string& text);

}  // namespace torvik::platform
