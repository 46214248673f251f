#include "MacIME/ScreenshotTranslate/ScreenshotBarView.h"

#include <algorithm>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PillBarView.h"

namespace torvik::ScreenshotBarView {

PanelDrawing draw(bool busy, const TextMeasurer& measurer,
                  const std::optional<RegionKey>& hovered) {
  using Item = PillBarView::Button;
  const auto button = [](Button b, std::string title, std::string help,
                         FontWeight weight = FontWeight::semibold) {
    return PillBarView::textButton(static_cast<int>(b), std::move(title), std::move(help), weight);
  };
  const std::vector<Item> items = {
      button(Button::translate, L("翻译"), L("翻译截图里的文字"), FontWeight::bold),
      button(Button::image, L("整图翻译"), L("把截图里的文字原地换成译文，排版不变")),
      button(Button::extract, L("提取文字"), L("把截图里的文字认出来，方便复制")),
      button(Button::summary, L("总结"), L("用大白话总结截图里的内容")),
      button(Button::ask, L("问 AI"), L("把截图里的文字交给 AI，在窗口里回答，可以接着追问")),
      Item{.index = static_cast<int>(Button::close),
           .help = L("不用了"),
           .weight = FontWeight::bold,
           .symbol = "xmark",
           .symbolSize = 9,
           .symbolInsetX = 8,
           .symbolInsetY = 6},
  };
  // The slot fits either symbol, so the buttons keep their places when busy changes.
  constexpr double kLeadSize = 11;
  const double slot =
      std::max(measurer.symbolSize("hourglass", kLeadSize, FontWeight::semibold).width,
               measurer.symbolSize("camera.viewfinder", kLeadSize, FontWeight::semibold).width);
  const PillBarView::Lead lead{.symbol = busy ? "hourglass" : "camera.viewfinder",
                               .size = kLeadSize,
                               .weight = FontWeight::semibold,
                               .slotWidth = slot,
                               .before = 10,
                               .after = 2};
  return PillBarView::draw(items, 2, lead, measurer, hovered);
}

}  // namespace torvik::ScreenshotBarView
