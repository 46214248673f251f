#include "MacIME/InTextTranslation/TranslationAnchor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "IMECore/Text/Text.h"

namespace torvik::TranslationAnchor {
namespace {

using platform::Rect;

constexpr double kSameLine = 4;
constexpr double kReach = 400;
constexpr double kMaxEstimate = 600;
constexpr double kRecentBar = 120;

bool onSomeScreen(double x, double y, std::span<const platform::ScreenInfo> screens) {
  return std::ranges::any_of(screens, [&](const platform::ScreenInfo& screen) {
    return screen.frame.contains({x, y});
  });
}

// A start rectangle that lies on the caret's line or up to 400 points above it, and when on the
// caret's line not to its right.
bool startFitsCaret(const Rect& start, const Rect& caret, bool startLeftOfEnd) {
  const double dy = start.minY() - caret.minY();
  if (dy < -kSameLine || dy >= kReach) return false;
  return std::abs(dy) > kSameLine || startLeftOfEnd;
}

int64_t whole(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int64_t>(std::trunc(std::clamp(value, -1e15, 1e15)));
}

// The first character's rectangle when the client reports characters that line up with the
// caret: the sentence ends at the caret, the character before the caret touches it, and the first
// character lies on an earlier line or left of that last one.
//
// The characters' boxes may come from another source than the caret (on Linux the accessibility
// service, beside the caret the input method's frontend reports), and a toolkit may put them a
// few points off the caret's line: Qt's single-line fields measure them from the field's top
// rather than from the line's. The character before the caret, which sits on the caret's line,
// tells that offset when it is more than the usual slack but less than half a line, and the
// first character is read with the same offset.
std::optional<Rect> reportedStart(const Inputs& in, const Rect& caret) {
  if (!in.range || in.range->length < 2 || !in.caretLocation || !in.firstRect) return std::nullopt;
  const int64_t caretAt = *in.caretLocation;
  if (in.range->location + in.range->length != caretAt) return std::nullopt;
  const auto first = in.firstRect({in.range->location, 1});
  const auto lastChar = in.firstRect({caretAt - 1, 1});
  if (!first || !lastChar) return std::nullopt;
  double offset = caret.minY() - lastChar->minY();
  if (std::abs(offset) <= kSameLine) offset = 0;
  const bool lastFits = isUsable(*lastChar, in.screens) && std::abs(offset) < caret.height() / 2 &&
                        std::abs(lastChar->maxX() - caret.minX()) <= 8 && lastChar->width() >= 3;
  if (!lastFits || !isUsable(*first, in.screens)) return std::nullopt;
  const Rect start{{first->minX(), first->minY() + offset}, first->size};
  if (!startFitsCaret(start, caret, lastChar->minX() > start.minX())) return std::nullopt;
  return normalised(start);
}

}  // namespace

bool isUsable(const Rect& rect, std::span<const platform::ScreenInfo> screens) {
  if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y)) return false;
  if (!(rect.height() >= 6 && rect.height() <= 120)) return false;
  if (rect.origin.x == 0 && rect.origin.y == 0) return false;
  return onSomeScreen(rect.minX() + 1, rect.midY(), screens);
}

Rect normalised(const Rect& rect) {
  return {{rect.minX(), rect.minY()}, {1, std::clamp(rect.height(), 14.0, 26.0)}};
}

Anchor compute(const Inputs& in) {
  Anchor anchor;
  if (in.firstRect && in.caretLocation) {
    if (auto caret = in.firstRect({*in.caretLocation, 0}); caret && isUsable(*caret, in.screens)) {
      anchor.caret = normalised(*caret);
    }
  }
  if (anchor.caret) {
    if (auto start = reportedStart(in, *anchor.caret)) {
      anchor.start = start;
      anchor.label = "输入框报的位置";
    }
  }
  if (!anchor.start && !anchor.caret && in.reliableCaret) {
    if (auto caret = in.reliableCaret()) anchor.caret = normalised(*caret);
  }
  if (!anchor.start && in.sinceLastCandidate < kRecentBar && in.sentenceStartRect &&
      in.sentenceStartMatches) {
    const Rect s = normalised(*in.sentenceStartRect);
    if (!anchor.caret || startFitsCaret(s, *anchor.caret, anchor.caret->minX() >= s.minX())) {
      anchor.start = s;
      anchor.label = "开始打这句时候选窗的位置";
    }
  }
  if (!anchor.start) {
    if (!anchor.caret) {
      if (in.sinceLastCandidate >= kRecentBar || !in.lastCandidateRect) {
        anchor.rect = in.cursorRect;
        return anchor;
      }
      anchor.start = normalised(*in.lastCandidateRect);
      anchor.label = "最近一次候选窗的位置";
    } else {
      const Rect& caret = *anchor.caret;
      const double unit = 0.8 * caret.height();
      double width = 0;
      for (const auto& character : text::characters(in.text)) {
        const bool ascii = character == "\r\n" ||
                           (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80);
        width += ascii ? unit / 2 : unit;
      }
      anchor.start = Rect{{caret.minX() - std::min(kMaxEstimate, width), caret.minY()},
                          {1, caret.height()}};
      anchor.label = "按字数从光标往左估";
    }
  }
  const Rect& start = *anchor.start;
  const double bottom = std::min(anchor.caret ? anchor.caret->minY() : start.minY(), start.minY());
  anchor.rect = {{start.minX(), bottom}, {1, std::max(8.0, start.maxY() - bottom)}};
  return anchor;
}

std::optional<std::string> logLine(const Anchor& anchor, std::string_view bundle) {
  if (!anchor.label || !anchor.start) return std::nullopt;
  const Rect& s = *anchor.start;
  auto n = [](int64_t value) { return std::to_string(value); };
  const int64_t caretX = anchor.caret ? whole(anchor.caret->minX()) : -1;
  const int64_t caretY = anchor.caret ? whole(anchor.caret->minY()) : -1;
  return "整句翻译卡片位置：" + *anchor.label + " 第一个字 (" + n(whole(s.minX())) + "," +
         n(whole(s.minY())) + ") 光标 (" + n(caretX) + "," + n(caretY) + ") 行高 " +
         n(whole(s.height())) + " " + std::string(bundle.empty() ? "?" : bundle);
}

}  // namespace torvik::TranslationAnchor
