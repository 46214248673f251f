#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Geometry.h"

namespace torvik {

// A text as a flow of word tokens in which every English word can be tapped: the rules of the
// tokens, of the highlight of the looked-up word or phrase, of which word lies under the pointer
// and of the phrase a drag or a Shift-click reports. The widget that draws it keeps a
// WordTapState and lays the tokens out with FlowLayout. Pure; main thread like its widget.
namespace WordTapText {

// One piece of the text between spaces. `word` is its clickable word (empty when the piece holds
// no ASCII letter: the whole piece is then `lead`); `sentence` the sentence the word stands in,
// trimmed of spaces and tabs, at most 300 characters (empty without a word). `id` counts the
// tokens of the whole text from 0 in reading order.
struct Token {
  int id = 0;
  std::string lead;
  std::string word;
  std::string trail;
  bool space = true;
  std::string sentence;
  friend bool operator==(const Token&, const Token&) = default;
};

inline constexpr int64_t kMaxSentenceCharacters = 300;
inline constexpr size_t kMaxPhraseWords = 12;

// The tokens of each non-empty line (lines end at line feeds; CR LF stays inside a line), lines
// without tokens dropped. Sentences are ICU's (Unicode sentence boundaries); characters are
// grapheme clusters, and only the plain ASCII letters A–Z and a–z make words.
[[nodiscard]] std::vector<std::vector<Token>> tokenize(std::string_view text);

// The ids to draw highlighted: the drag's range while one is under way, else every run of word
// tokens whose words equal the parts of `picked` (split at spaces), ignoring case.
[[nodiscard]] std::set<int> highlighted(const std::vector<std::vector<Token>>& paragraphs,
                                        const std::optional<std::string>& picked,
                                        const std::optional<std::pair<int, int>>& dragRange);

// A word's frame (view coordinates, y down) by token id, in the order the words reported them.
using Frames = std::vector<std::pair<int, platform::Rect>>;

// The word under `point`: the first whose frame grown by 2 points on every side holds it, else
// the nearest by dx² + 4·dy² (the first met on a tie); none only without frames.
[[nodiscard]] std::optional<int> tokenAt(const Frames& frames, platform::Point point);

// What a tap reports: the word or phrase and its sentence, and the id of its first word.
struct Tap {
  std::string text;
  std::string sentence;
  int first = 0;
  friend bool operator==(const Tap&, const Tap&) = default;
};

// The phrase of the word tokens with ids from `range.first` to `range.second`: the first 12 of
// their words joined by spaces and the first one's sentence; none without word tokens in it.
[[nodiscard]] std::optional<Tap> phrase(const std::vector<std::vector<Token>>& paragraphs,
                                        std::pair<int, int> range);

}  // namespace WordTapText

// The pointer state of one tappable text: the word under the pointer, the anchor of a
// Shift-click range, the drag's range and the words' frames. Starts empty.
class WordTapState {
 public:
  std::optional<int> hover;
  std::optional<int> anchor;
  std::optional<std::pair<int, int>> dragRange;
  WordTapText::Frames frames;

  // A click on word token `id` (with Shift held or not): what to report, if anything.
  [[nodiscard]] std::optional<WordTapText::Tap> click(
      const std::vector<std::vector<WordTapText::Token>>& paragraphs, int id, bool shift);
  // A drag from `start` to `current` (view coordinates): updates the range.
  void dragChanged(platform::Point start, platform::Point current);
  // The drag ended: what to report, if anything; the range is cleared.
  [[nodiscard]] std::optional<WordTapText::Tap> dragEnded(
      const std::vector<std::vector<WordTapText::Token>>& paragraphs);
};

// The layout that wraps one paragraph's tokens into rows: children in order, a new row when the
// next child would pass the width (a child wider than the width stands alone), no gap between
// children, rows `lineSpacing` apart, children centred vertically in their row.
namespace FlowLayout {

struct Row {
  std::vector<size_t> items;
  double width = 0;
  double height = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

[[nodiscard]] std::vector<Row> arrange(double width, const std::vector<platform::Size>& sizes);

// The size for a proposed width (none: unbounded): the widest row capped at the proposal, and
// the rows' heights with the spacing between them.
[[nodiscard]] platform::Size size(std::optional<double> proposedWidth,
                                  const std::vector<platform::Size>& sizes, double lineSpacing);

// The top-left corner of each child within bounds of `width` starting at (0, 0).
[[nodiscard]] std::vector<platform::Point> place(double width,
                                                 const std::vector<platform::Size>& sizes,
                                                 double lineSpacing);

}  // namespace FlowLayout

}  // namespace torvik
