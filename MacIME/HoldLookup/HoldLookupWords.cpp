#include "MacIME/HoldLookup/HoldLookupWords.h"

#include <algorithm>
#include <cmath>

namespace torvik {
namespace {

constexpr double kHitMargin = 3;
constexpr double kClickDistance = 4;
constexpr double kEdgeBand = 2;

double surface(const platform::Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

}  // namespace

platform::Rect grownBy(const platform::Rect& r, double dx, double dy) {
  return {{r.minX() - dx, r.minY() - dy}, {r.width() + 2 * dx, r.height() + 2 * dy}};
}

platform::Rect unionOf(const platform::Rect& a, const platform::Rect& b) {
  const double x0 = std::min(a.minX(), b.minX());
  const double y0 = std::min(a.minY(), b.minY());
  const double x1 = std::max(a.maxX(), b.maxX());
  const double y1 = std::max(a.maxY(), b.maxY());
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

platform::Point toView(platform::Point screen, const platform::Rect& window) {
  return {screen.x - window.minX(), window.maxY() - screen.y};
}

platform::Rect toView(const platform::Rect& screen, const platform::Rect& window) {
  return {{screen.minX() - window.minX(), window.maxY() - screen.maxY()}, screen.size};
}

platform::Rect toScreen(const platform::Rect& view, const platform::Rect& window) {
  return {{window.minX() + view.minX(), window.maxY() - view.maxY()}, view.size};
}

const PickWord* pickWordAt(std::span<const PickWord> words, platform::Point p) {
  for (const PickWord& word : words) {
    // Closed on every edge: a point on the grown rectangle's far edge still hits.
    const auto r = grownBy(word.rect, kHitMargin, kHitMargin);
    if (p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY()) return &word;
  }
  return nullptr;
}

std::vector<PickWord> HoldLookupWords::select(platform::Point from, platform::Point to) const {
  if (std::hypot(to.x - from.x, to.y - from.y) < kClickDistance) {
    if (const PickWord* word = wordAt(from)) return {*word};
    return {};
  }
  const platform::Rect box{{std::min(from.x, to.x), std::min(from.y, to.y)},
                           {std::abs(to.x - from.x), std::abs(to.y - from.y)}};
  const auto meets = [&box](const PickWord& word) {
    // A drag along one row is a box of no height: it meets what it crosses.
    return word.rect.minX() <= box.maxX() && box.minX() <= word.rect.maxX() &&
           word.rect.minY() <= box.maxY() && box.minY() <= word.rect.maxY();
  };
  const PickWord* start = wordAt(from);
  if (!start) {
    const auto it = std::ranges::find_if(words, meets);
    if (it == words.end()) return {};
    start = &*it;
  }
  int64_t end = start->order;
  if (const PickWord* atEnd = wordAt(to)) {
    end = atEnd->order;
  } else {
    for (const PickWord& word : words) {
      if (word.block == start->block && meets(word)) end = word.order;
    }
  }
  const int64_t low = std::min(start->order, end);
  const int64_t high = std::max(start->order, end);
  std::vector<PickWord> picked;
  for (const PickWord& word : words) {
    if (word.block == start->block && word.order >= low && word.order <= high) {
      picked.push_back(word);
    }
  }
  return picked;
}

int64_t mergeBlocks(HoldLookupWords& store, int64_t& nextBlock,
                    const std::vector<ImageTranslate::Block>& blocks, const MergeArea& area) {
  if (blocks.empty()) return 0;
  const platform::Rect& r = area.region;
  const platform::Rect& screen = area.screen;
  const double sx = area.imageSize.width > 0 ? r.width() / area.imageSize.width : 1;
  const double sy = area.imageSize.height > 0 ? r.height() / area.imageSize.height : 1;
  std::vector<PickWord> list = store.words;
  int64_t added = 0;
  for (const ImageTranslate::Block& block : blocks) {
    const int64_t id = nextBlock++;
    store.sentences[id] = block.text;
    for (const ImageTranslate::Line& line : block.lines) {
      std::vector<ImageTranslate::Word> ordered = line.words;
      std::ranges::stable_sort(ordered, {}, [](const auto& w) { return w.rect.minX(); });
      for (const ImageTranslate::Word& word : ordered) {
        const platform::Rect s{{r.minX() + word.rect.minX() * sx, r.minY() + word.rect.minY() * sy},
                               {word.rect.width() * sx, word.rect.height() * sy}};
        // Cut off at an inner edge of the area: a neighbouring area reads it whole.
        if ((s.minX() < r.minX() + kEdgeBand && screen.minX() < r.minX()) ||
            (s.maxX() > r.maxX() - kEdgeBand && screen.maxX() > r.maxX()) ||
            (s.minY() < r.minY() + kEdgeBand && screen.minY() < r.minY()) ||
            (s.maxY() > r.maxY() - kEdgeBand && screen.maxY() > r.maxY())) {
          continue;
        }
        const platform::Rect v = toView(s, area.window);
        const bool seen = std::ranges::any_of(list, [&v](const PickWord& known) {
          return surface(known.rect.intersection(v)) > surface(v) / 2;
        });
        if (seen) continue;
        list.push_back({.text = word.text,
                        .rect = v,
                        .block = id,
                        .order = static_cast<int64_t>(list.size())});
        ++added;
      }
    }
  }
  store.words = std::move(list);
  return added;
}

}  // namespace torvik
