#include "MacIME/Panels/ReplyParts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"

namespace torvik::ReplyParts {

using box::Align;
using box::Box;

namespace {

constexpr PanelColor kSecondary{ColorRole::secondary, 1};
constexpr PanelColor kBrand{ColorRole::brand, 1};
constexpr double kIconFrame = 22;

}  // namespace

Box capsule(Box content, PanelColor color) {
  const double radius = content.size.height / 2;
  return box::background(std::move(content), radius, color);
}

Box replyRow(const TextMeasurer& measurer, int64_t index, const ReplySuggestion& item, bool filled,
             double width, const std::string& speakHelp, const PanelViewState& state) {
  const RegionKey key{.action = RegionAction::pick, .index = static_cast<int>(index)};
  const bool hovered = state.isHovered(key);

  Box number = box::text(measurer, std::to_string(index + 1),
                         {.size = 11,
                          .weight = FontWeight::semibold,
                          .color = filled ? kBrand : PanelColor{ColorRole::secondary, 0.7}});
  number = box::centered(std::move(number), {12, 0});

  std::optional<Box> tag;
  double tagRoom = 0;
  if (!item.tag.empty()) {
    // The tag keeps its ideal width, short of crowding out the text.
    tag = box::line(measurer, item.tag, {.size = 10, .color = filled ? kBrand : kSecondary},
                    std::max(0.0, width / 3), Elide::tail);
    tagRoom = tag->size.width + 9;
  }
  const double bodyWidth = std::max(40.0, width - 20 - 12 - 9 - tagRoom - 9 - 14);

  std::vector<Box> body;
  body.push_back(box::paragraph(measurer, item.text, {.size = 14}, bodyWidth));
  if (!item.english.empty()) {
    Box speaker = box::symbol(measurer, "speaker.wave.2.fill", 9, FontWeight::regular, kBrand);
    speaker = box::region(std::move(speaker),
                          {.key = {.action = RegionAction::speak, .index = static_cast<int>(index)},
                           .help = speakHelp});
    const double englishWidth = std::max(20.0, bodyWidth - 4 - speaker.size.width);
    std::vector<Box> english;
    english.push_back(box::paragraph(measurer, item.english, {.size = 11, .color = kSecondary},
                                     englishWidth, 0, Elide::tail, true));
    english.push_back(std::move(speaker));
    body.push_back(box::hstack(std::move(english), 4, Align::firstBaseline));
  }

  const double iconOpacity = filled ? 1.0 : hovered ? 0.8 : 0.0;
  Box status = box::symbol(measurer, filled ? "checkmark.circle.fill" : "arrow.turn.down.left", 11,
                           FontWeight::semibold, {ColorRole::brand, iconOpacity});
  status = box::centered(std::move(status), {14, 0});

  std::vector<Box> parts;
  parts.push_back(std::move(number));
  parts.push_back(box::fixedWidth(box::vstack(std::move(body), 3), bodyWidth));
  if (tag) parts.push_back(std::move(*tag));
  parts.push_back(std::move(status));
  Box row = box::padded(box::hstack(std::move(parts), 9, Align::firstBaseline), 8, 10, 8, 10);
  row.size.width = std::max(row.size.width, width);
  const PanelColor fill = filled    ? PanelColor{ColorRole::brand, 0.11}
                          : hovered ? PanelColor{ColorRole::primary, 0.06}
                                    : PanelColor{ColorRole::clear, 1};
  row = box::background(std::move(row), 9, fill);
  return box::region(std::move(row),
                     {.key = key,
                      .hoverable = true,
                      .help = filled ? L("已填入，回车发送") : L("点击填入输入框")});
}

Box replyChip(Box content) {
  return capsule(box::padded(std::move(content), 3, 7, 3, 7), {ColorRole::primary, 0.06});
}

Box replyIconButton(const TextMeasurer& measurer, std::string symbol, std::string help, double size,
                    bool enabled, RegionKey key, const PanelViewState& state) {
  const bool hovered = enabled && state.isHovered(key);
  const PanelColor tint = !enabled  ? PanelColor{ColorRole::secondary, 0.35}
                          : hovered ? PanelColor{ColorRole::primary, 1}
                                    : kSecondary;
  Box button =
      box::centered(box::symbol(measurer, std::move(symbol), size, FontWeight::semibold, tint),
                    {kIconFrame, kIconFrame});
  button = box::background(
      std::move(button), kIconFrame / 2,
      hovered ? PanelColor{ColorRole::primary, 0.08} : PanelColor{ColorRole::clear, 1});
  return box::region(
      std::move(button),
      {.key = key, .enabled = enabled, .hoverable = enabled, .help = std::move(help)});
}

Box contextModeSwitch(const TextMeasurer& measurer, bool sendImage) {
  const auto segment = [&](const std::string& label, bool selected, int index, std::string help) {
    Box text = box::text(measurer, label,
                         {.size = 11,
                          .weight = selected ? FontWeight::semibold : FontWeight::regular,
                          .color = selected ? PanelColor{ColorRole::white, 1} : kSecondary});
    Box segment = capsule(box::padded(std::move(text), 2, 8, 2, 8),
                          selected ? kBrand : PanelColor{ColorRole::clear, 1});
    return box::region(std::move(segment),
                       {.key = {.action = RegionAction::sendImage, .index = index},
                        .enabled = !selected,
                        .help = std::move(help)});
  };
  std::vector<Box> segments;
  segments.push_back(
      segment(L("文字"), !sendImage, 0, L("只发送本地识别出的文字（截图不离开本机）")));
  segments.push_back(
      segment(L("截图"), sendImage, 1, L("把聊天窗口截图发给模型，理解更准（会上传截图）")));
  return capsule(box::hstack(std::move(segments), 0, Align::center), {ColorRole::primary, 0.06});
}

Size thumbnailSize(Size size) {
  if (!(size.width > 0) || !(size.height > 0)) return {};
  const double scale =
      std::min(kThumbnailBounds.width / size.width, kThumbnailBounds.height / size.height);
  return {size.width * scale, size.height * scale};
}

Box contextPreview(const TextMeasurer& measurer, const std::shared_ptr<const PanelImage>& thumbnail,
                   bool sendImage, double width) {
  std::optional<Box> picture;
  if (thumbnail) {
    const Size size = thumbnailSize(thumbnail->pointSize());
    Box image = box::overlay(box::image(thumbnail, size, 4), 4, {ColorRole::primary, 0.1}, 1);
    // The zoom badge in the bottom-trailing corner: the symbol inset 4 on a dark circle, the
    // circle inset 4 from the corner.
    Box badge = box::padded(box::symbol(measurer, "arrow.up.left.and.arrow.down.right", 9,
                                        FontWeight::bold, {ColorRole::white, 1}),
                            4);
    const double side = std::max(badge.size.width, badge.size.height);
    badge = box::background(box::centered(std::move(badge), {side, side}), side / 2,
                            {ColorRole::black, 0.45});
    auto base = std::move(image.emit);
    image.emit = [base = std::move(base), badge = std::move(badge), size](Point at,
                                                                          PanelDrawing& out) {
      if (base) base(at, out);
      badge.emit(
          {at.x + size.width - 4 - badge.size.width, at.y + size.height - 4 - badge.size.height},
          out);
    };
    image = box::region(std::move(image),
                        {.key = {.action = RegionAction::zoomImage}, .help = L("点击放大查看")});
    Box caption = box::text(measurer, sendImage ? L("这张图会发给 AI") : L("截图只在本机"),
                            {.size = 9, .color = {ColorRole::tertiary, 1}});
    std::vector<Box> column;
    column.push_back(std::move(image));
    column.push_back(std::move(caption));
    picture = box::centeredColumn(std::move(column), 3);
  }
  const double textWidth = std::max(40.0, width - 16 - (picture ? picture->size.width + 8 : 0));
  std::vector<Box> parts;
  parts.push_back(box::region(box::spacer({textWidth, 150}),
                              {.key = {.action = RegionAction::textBox}, .enabled = false}));
  if (picture) parts.push_back(std::move(*picture));
  Box preview = box::padded(box::hstack(std::move(parts), 8, Align::top), 8);
  preview.size.width = std::max(preview.size.width, width);
  return box::background(std::move(preview), 8, {ColorRole::primary, 0.04});
}

Box spinner(int size, std::string help) {
  const auto side = static_cast<double>(size);
  return box::region(box::spacer({side, side}),
                     {.key = {.action = RegionAction::spinner, .index = size},
                      .enabled = false,
                      .help = std::move(help)});
}

}  // namespace torvik::ReplyParts
