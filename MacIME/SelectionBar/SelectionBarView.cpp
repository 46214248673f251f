#include "MacIME/SelectionBar/SelectionBarView.h"

#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PillBarView.h"

namespace torvik::SelectionBarView {

PanelDrawing draw(bool canSpeak, const TextMeasurer& measurer,
                  const std::optional<RegionKey>& hovered) {
  using Item = PillBarView::Button;
  const auto button = [](Button b, std::string title, std::string help,
                         FontWeight weight = FontWeight::semibold) {
    return PillBarView::textButton(static_cast<int>(b), std::move(title), std::move(help), weight);
  };
  std::vector<Item> items = {
      button(Button::translate, L("翻译"), L("翻译选中的文字"), FontWeight::bold),
      button(Button::reply, L("回复"), L("帮我回复这段消息 / 邮件（按你的说话风格）")),
      button(Button::summary, L("总结"), L("用大白话总结这段内容")),
      button(Button::ask, L("问 AI"), L("把选中的内容交给 AI，在窗口里回答，可以接着追问")),
  };
  if (canSpeak) {
    items.push_back(Item{.index = static_cast<int>(Button::speak),
                         .help = L("朗读选中的英文"),
                         .weight = FontWeight::regular,
                         .symbol = "speaker.wave.2.fill",
                         .symbolSize = 11,
                         .symbolInsetX = 8,
                         .symbolInsetY = 5});
  }
  items.push_back(button(Button::copy, L("复制"), L("复制选中的文字")));
  return PillBarView::draw(items, 4, std::nullopt, measurer, hovered);
}

}  // namespace torvik::SelectionBarView
