#include "MacIME/ImageTranslate/ImageWordView.h"

#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/ReplyParts.h"
#include "MacIME/QuickTranslate/TranslateCardView.h"

namespace torvik {

namespace ImageWordView {

using box::Align;
using box::Box;

namespace {

constexpr PanelColor kSecondary{ColorRole::secondary};

Box translationBox(const TextMeasurer& measurer, const ImageWordModel::Translation& t) {
  constexpr double kInner = kContentWidth - 18;
  std::vector<Box> column;
  column.push_back(
      box::paragraph(measurer, t.source, {.size = 11, .color = kSecondary}, kInner, 3));
  if (t.result) {
    column.push_back(box::paragraph(measurer, *t.result, {.size = 13}, kInner));
  } else if (t.failed) {
    column.push_back(
        box::text(measurer, L("翻译失败，检查一下网络"), {.size = 12, .color = kSecondary}));
  } else {
    column.push_back(
        box::hstack({ReplyParts::spinner(10),
                     box::text(measurer, L("正在翻译…"), {.size = 12, .color = kSecondary})},
                    5, Align::center));
  }
  Box content = box::padded(box::vstack(std::move(column), 4), 7, 9, 7, 9);
  return box::background(box::fixedWidth(std::move(content), kContentWidth), 8,
                         {ColorRole::brand, 0.09});
}

}  // namespace

PanelDrawing draw(const ImageWordModel& model, const TextMeasurer& measurer) {
  Box content;
  if (const auto* word = std::get_if<ImageWordModel::Word>(&model.content())) {
    content = TranslateCardView::glossBox(measurer, *word, kContentWidth);
  } else {
    content = translationBox(measurer, std::get<ImageWordModel::Translation>(model.content()));
  }
  content = box::padded(box::fixedWidth(std::move(content), kContentWidth), kPadding);
  content = box::background(std::move(content), 10, {ColorRole::windowBackground});
  content = box::overlay(std::move(content), 10, {ColorRole::primary, 0.12}, 1);
  return box::drawing(std::move(content));
}

}  // namespace ImageWordView

}  // namespace torvik
