#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Foundation/Geometry.h"
#include "MacIME/ImageTranslate/ImageTranslate.h"

namespace torvik {

// The words the hold-to-look-up recognised on screen, in the overlay view's coordinates (origin
// at the overlay's top-left corner, y growing downwards), and how a click or drag picks them.
// Plain data and pure functions; main thread in use.

struct PickWord {
  std::string text{};
  platform::Rect rect{};  // view coordinates
  int64_t block = 0;      // the id of the recognised block the word came from
  int64_t order = 0;      // the word's index in the store
  friend bool operator==(const PickWord&, const PickWord&) = default;
};

// The first of `words` whose rectangle, grown by 3 points on every side, contains `p` (a pointer
// into `words`); null when none.
[[nodiscard]] const PickWord* pickWordAt(std::span<const PickWord> words, platform::Point p);

struct HoldLookupWords {
  std::vector<PickWord> words{};
  std::map<int64_t, std::string> sentences{};  // block id to the block's text

  // The first word whose rectangle, grown by 3 points on every side, contains `p`; null when none.
  [[nodiscard]] const PickWord* wordAt(platform::Point p) const { return pickWordAt(words, p); }

  // The words a click (the points under 4 points apart: the word at `from`, or nothing) or a drag
  // from `from` to `to` picks: the words of the start word's block from the start word's order
  // to the end position's, in store order. A drag never picks words of a second block.
  [[nodiscard]] std::vector<PickWord> select(platform::Point from, platform::Point to) const;
};

// `r` grown by `d` on every side (shrunk for a negative `d`).
[[nodiscard]] platform::Rect grownBy(const platform::Rect& r, double dx, double dy);
// The smallest rectangle holding both.
[[nodiscard]] platform::Rect unionOf(const platform::Rect& a, const platform::Rect& b);

// The view conversion of the overlay whose window frame is `window` (y-up desktop points).
[[nodiscard]] platform::Point toView(platform::Point screen, const platform::Rect& window);
[[nodiscard]] platform::Rect toView(const platform::Rect& screen, const platform::Rect& window);
[[nodiscard]] platform::Rect toScreen(const platform::Rect& view, const platform::Rect& window);

// What one merge of recognised blocks needs to know of where the picture came from.
struct MergeArea {
  platform::Size imageSize{};  // the picture's pixels
  platform::Rect region{};     // the screen rectangle it was captured from (y-up points)
  platform::Rect screen{};     // the overlay's frame, the screen the area lies on
  platform::Rect window{};     // the overlay window's frame for the view conversion
};

// Merges `blocks` (word boxes in the picture's pixels, origin bottom-left) into `store`: each
// block gets the next id from `nextBlock` and its text as sentence; the words of each line go in
// by their left edges; a word touching an edge of the region that lies inside the screen is left
// out (a neighbouring area reads it whole), and so is a word more than half of which an earlier
// word already covers. Returns the number of words added.
int64_t mergeBlocks(HoldLookupWords& store, int64_t& nextBlock,
                    const std::vector<ImageTranslate::Block>& blocks, const MergeArea& area);

}  // namespace torvik
