#include "MacIME/Panels/TranslationView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/ReplyParts.h"

namespace torvik::TranslationView {

using box::Align;
using box::Box;

namespace {

constexpr double kCardRadius = 8;
constexpr double kSpinnerFrame = 12;
// The small spinner drawn at 0.7 of its 16-point size.
constexpr int kSpinnerSize = 11;

Box frostedCard(Box content) {
  content = box::visualEffect(std::move(content), kCardRadius);
  return box::overlay(std::move(content), kCardRadius, {ColorRole::primary, 0.08}, 1);
}

Box loadingMark() {
  const std::string help = L("正在翻译这句");
  Box spinner =
      box::centered(ReplyParts::spinner(kSpinnerSize, help), {kSpinnerFrame, kSpinnerFrame});
  Box mark = frostedCard(box::padded(std::move(spinner), 5, 7, 5, 7));
  return box::region(std::move(mark),
                     {.key = {.action = RegionAction::surface}, .enabled = false, .help = help});
}

// The disable button's symbol: the speech bubble with a slash laid over its centre.
Box bubbleWithSlash(const TextMeasurer& measurer) {
  const PanelColor tint{ColorRole::secondary, 1};
  Box bubble = box::symbol(measurer, "character.bubble", 10, FontWeight::regular, tint);
  const Size size = bubble.size;
  auto inner = std::move(bubble.emit);
  bubble.emit = [inner = std::move(inner), size, tint](Point at, PanelDrawing& out) {
    if (inner) inner(at, out);
    const Point centre{at.x + size.width / 2, at.y + size.height / 2};
    out.items.emplace_back(ShapeItem{
        .rect = {{centre.x - 6.5, centre.y - 0.5}, {13, 1}}, .color = tint, .rotation = -35});
  };
  return bubble;
}

}  // namespace

double textWidth(const TextMeasurer& measurer, std::string_view text) {
  const double measured = measurer.width(text, kTextSize, FontWeight::regular);
  const double width = std::isfinite(measured) && measured > 0 ? std::ceil(measured) : 0;
  return std::min(width + 2, kMaxTextWidth);
}

PanelDrawing draw(const TranslationModel& model, const TextMeasurer& measurer,
                  const PanelViewState&) {
  const TranslationModel::Phase& phase = model.phase();
  if (phase.kind() == TranslationModel::Phase::Kind::loading) return box::drawing(loadingMark());

  const bool result = phase.kind() == TranslationModel::Phase::Kind::result;
  const double resultWidth = result ? textWidth(measurer, phase.text()) : 0;
  std::vector<Box> column;
  if (result) {
    const bool copied = model.copied();
    Box text = box::paragraph(
        measurer, copied ? L("已复制译文") : phase.text(),
        {.size = kTextSize, .color = copied ? PanelColor{ColorRole::brand} : PanelColor{}},
        resultWidth, kMaxLines);
    column.push_back(box::region(
        std::move(text), {.key = {.action = RegionAction::copy}, .help = L("点击复制译文")}));
  } else {
    // A failure can be several lines of advice: each keeps its own line, none is wrapped, and
    // the card is as wide as the longest.
    column.push_back(box::paragraph(measurer, phase.text(),
                                    {.size = kTextSize, .color = {ColorRole::secondary}},
                                    box::kUnlimited, 0, Elide::tail, true));
  }
  if (model.offHint()) {
    Box hint = box::paragraph(measurer, L("不需要整句翻译？按 ⌃⇧T 关闭，设置里也能关"),
                              {.size = 10, .color = {ColorRole::tertiary}},
                              std::max(220.0, resultWidth), 2);
    column.push_back(box::padded(std::move(hint), 1, 0, 0, 0));
  }

  std::vector<Box> row;
  row.push_back(box::vstack(std::move(column), 2));
  if (result) {
    row.push_back(box::region(
        box::symbol(measurer, "speaker.wave.2.fill", 11, FontWeight::regular, {ColorRole::brand}),
        {.key = {.action = RegionAction::speak}, .help = L("朗读")}));
  }
  row.push_back(box::region(
      bubbleWithSlash(measurer),
      {.key = {.action = RegionAction::disable}, .help = L("关闭整句翻译（⌃⇧T 可重新打开）")}));
  row.push_back(
      box::region(box::symbol(measurer, "xmark", 9, FontWeight::semibold, {ColorRole::secondary}),
                  {.key = {.action = RegionAction::close}, .help = L("关闭本条")}));
  Box card = frostedCard(box::padded(box::hstack(std::move(row), 8, Align::center), 5, 9, 5, 9));
  return box::drawing(box::region(std::move(card), {.key = {.action = RegionAction::surface},
                                                    .enabled = false,
                                                    .help = L("按住空白处可以拖动")}));
}

}  // namespace torvik::TranslationView
