#include "MacIME/SelectionBar/SelectionBarView.h"

#include <algorithm>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"

namespace torvik::SelectionBarView {
namespace {

constexpr double kTitleSize = 12;
constexpr double kSymbolSize = 11;
constexpr double kDividerHeight = 14;
constexpr double kRowInset = 4;
constexpr const char* kSpeaker = "speaker.wave.2.fill";

struct Item {
  Button button;
  std::string title;  // empty: the speaker symbol
  std::string help;
  FontWeight weight = FontWeight::semibold;
};

}  // namespace

PanelDrawing draw(bool canSpeak, const TextMeasurer& measurer,
                  const std::optional<RegionKey>& hovered) {
  std::vector<Item> items = {
      {Button::translate, L("翻译"), L("翻译选中的文字"), FontWeight::bold},
      {Button::reply, L("回复"), L("帮我回复这段消息 / 邮件（按你的说话风格）")},
      {Button::summary, L("总结"), L("用大白话总结这段内容")},
      {Button::ask, L("问 AI"), L("把选中的内容交给 AI，在窗口里回答，可以接着追问")},
  };
  if (canSpeak) items.push_back({Button::speak, "", L("朗读选中的英文")});
  items.push_back({Button::copy, L("复制"), L("复制选中的文字")});

  struct Placed {
    const Item* item;
    Size size;
    Size content;
  };
  std::vector<Placed> placed;
  double height = 0;
  for (const auto& item : items) {
    Size content;
    Size size;
    if (item.title.empty()) {
      content = measurer.symbolSize(kSpeaker, kSymbolSize, FontWeight::regular);
      size = {content.width + 16, content.height + 10};
    } else {
      content = {measurer.width(item.title, kTitleSize, item.weight),
                 measurer.lineMetrics(kTitleSize, item.weight).height()};
      size = {content.width + 18, content.height + 10};
    }
    height = std::max(height, std::max(size.height, kDividerHeight));
    placed.push_back({&item, size, content});
  }

  PanelDrawing drawing;
  double x = kRowInset;
  std::vector<DrawItem> buttons;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (i > 0) {
      buttons.push_back(ShapeItem{.rect = {{x, (height - kDividerHeight) / 2}, {1, kDividerHeight}},
                                  .color = {ColorRole::white, 0.35}});
      x += 1;
    }
    const auto& [item, size, content] = placed[i];
    const Rect cell{{x, (height - size.height) / 2}, size};
    const RegionKey key{RegionAction::tap, -1, static_cast<int>(item->button)};
    if (hovered == key) {
      buttons.push_back(ShapeItem{.rect = cell, .radius = 4, .color = {ColorRole::white, 0.18}});
    }
    if (item->title.empty()) {
      buttons.push_back(SymbolItem{.name = kSpeaker,
                                   .rect = {{cell.minX() + 8, cell.minY() + 5}, content},
                                   .fontSize = kSymbolSize,
                                   .color = {ColorRole::white, 1}});
    } else {
      const LineMetrics metrics = measurer.lineMetrics(kTitleSize, item->weight);
      const Rect box{{cell.minX() + 9, cell.minY() + 5}, content};
      buttons.push_back(TextItem{.text = item->title,
                                 .baselineOrigin = {box.minX(), box.minY() + metrics.ascent},
                                 .box = box,
                                 .fontSize = kTitleSize,
                                 .weight = item->weight,
                                 .color = {ColorRole::white, 1}});
    }
    drawing.regions.push_back(
        HitRegion{.rect = cell, .key = key, .hoverable = true, .help = item->help});
    x += size.width;
  }
  drawing.size = {x + kRowInset, height};
  drawing.items.push_back(ShapeItem{
      .rect = {{0, 0}, drawing.size}, .radius = height / 2, .color = {ColorRole::brand, 1}});
  drawing.items.insert(drawing.items.end(), buttons.begin(), buttons.end());
  return drawing;
}

}  // namespace torvik::SelectionBarView
