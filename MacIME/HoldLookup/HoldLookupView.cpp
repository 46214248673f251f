#include "MacIME/HoldLookup/HoldLookupView.h"

#include "MacIME/HoldLookup/HoldLookup.h"

namespace torvik {

void HoldLookupView::changed() {
  if (redraw_) redraw_();
}

void HoldLookupView::reset() {
  words_.clear();
  hovered_.reset();
  selected_.clear();
  dragging_ = false;
  downAt_.reset();
  busy_ = false;
  changed();
}

void HoldLookupView::hover(platform::Point p) {
  lastMouse_ = p;
  const PickWord* word = pickWordAt(words_, p);
  if (word) {
    cursor_ = Cursor::iBeam;
    if (hovered_ != word->rect) {
      hovered_ = word->rect;
      changed();
    }
    return;
  }
  cursor_ = Cursor::arrow;
  if (hovered_) {
    hovered_.reset();
    changed();
  }
}

void HoldLookupView::recognizeIfOutside(platform::Point screen) {
  if (owner_ && owner_->active() && !owner_->insideRecognized(screen)) owner_->ocrAround(screen);
}

std::vector<PickWord> HoldLookupView::select(platform::Point from, platform::Point to) const {
  return owner_ ? owner_->store().select(from, to) : std::vector<PickWord>{};
}

namespace {
std::vector<platform::Rect> rectsOf(const std::vector<PickWord>& words) {
  std::vector<platform::Rect> rects;
  rects.reserve(words.size());
  for (const PickWord& word : words) rects.push_back(word.rect);
  return rects;
}
}  // namespace

void HoldLookupView::mouseMoved(platform::Point p, platform::Point screen) {
  hover(p);
  recognizeIfOutside(screen);
}

void HoldLookupView::mouseDown(platform::Point p) {
  downAt_ = p;
  dragging_ = true;
  selected_ = rectsOf(select(p, p));
  changed();
}

void HoldLookupView::mouseDragged(platform::Point p, platform::Point screen) {
  if (!downAt_) return;
  hover(p);
  recognizeIfOutside(screen);
  selected_ = rectsOf(select(*downAt_, p));
  changed();
}

void HoldLookupView::mouseUp(platform::Point p) {
  if (!downAt_) return;
  const platform::Point start = *downAt_;
  downAt_.reset();
  dragging_ = false;
  const std::vector<PickWord> words = select(start, p);
  selected_ = rectsOf(words);
  changed();
  if (owner_) owner_->picked(words);
}

void HoldLookupView::setWords(std::vector<PickWord> words) {
  words_ = std::move(words);
  changed();
}

void HoldLookupView::setBusy(bool busy) {
  busy_ = busy;
  changed();
}

std::vector<HoldLookupView::Mark> HoldLookupView::marks(platform::Size badgeText) const {
  std::vector<Mark> marks;
  for (const platform::Rect& r : selected_) {
    marks.push_back({Mark::Kind::selection, grownBy(r, 2, 2)});
  }
  if (hovered_) {
    marks.push_back({Mark::Kind::underline,
                     {{hovered_->minX(), hovered_->maxY() + 1}, {hovered_->width(), 2}}});
  }
  if (busy_ && words_.empty()) {
    marks.push_back({Mark::Kind::badge,
                     {{lastMouse_.x + kBadgeOffset, lastMouse_.y + kBadgeOffset},
                      {badgeText.width + 12, badgeText.height + 6}}});
  }
  return marks;
}

}  // namespace torvik
