#include "MacIME/UpdatePrompt/UpdateToast.h"

#include <algorithm>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {
namespace UpdateToast {
namespace {

constexpr double kPadding = 12;
constexpr double kIconSize = 34;
constexpr double kIconGap = 11;
constexpr double kLineGap = 3;
constexpr double kRowTopPadding = 4;
constexpr double kButtonGap = 8;
constexpr double kRadius = 12;
constexpr double kRightInset = 16;
constexpr double kTopInset = 12;

// The newline characters a line ends at, UTF-8 encoded.
constexpr std::string_view kBreaks[] = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};

TextItem textAt(std::string text, double x, double top, double width, double size,
                FontWeight weight, PanelColor color, const TextMeasurer& measurer) {
  const LineMetrics metrics = measurer.lineMetrics(size, weight);
  return TextItem{.text = std::move(text),
                  .baselineOrigin = {x, top + metrics.ascent},
                  .box = {{x, top}, {width, metrics.height()}},
                  .fontSize = size,
                  .weight = weight,
                  .color = color};
}

}  // namespace

std::string summary(std::string_view notes) {
  while (!notes.empty()) {
    size_t end = notes.size();
    size_t breakLength = 0;
    for (const auto mark : kBreaks) {
      const size_t at = notes.find(mark);
      if (at < end) {
        end = at;
        breakLength = mark.size();
      }
    }
    std::string_view line = notes.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) return std::string(line);
    if (end == notes.size()) break;
    notes.remove_prefix(end + breakLength);
  }
  return {};
}

PanelDrawing draw(const UpdateCheck::Release& release, const TextMeasurer& measurer) {
  PanelDrawing drawing;
  const double columnX = kPadding + kIconSize + kIconGap;
  const double columnWidth = kWidth - kPadding - columnX;
  std::vector<DrawItem> content;

  // The program's mark: a rounded square in the accent colour with a white "Z".
  content.push_back(ShapeItem{.rect = {{kPadding, kPadding}, {kIconSize, kIconSize}},
                              .radius = 8,
                              .color = {ColorRole::brand}});
  const double markSize = 20;
  const double markWidth = measurer.width("Z", markSize, FontWeight::bold);
  const LineMetrics markMetrics = measurer.lineMetrics(markSize, FontWeight::bold);
  content.push_back(textAt("Z", kPadding + (kIconSize - markWidth) / 2,
                           kPadding + (kIconSize - markMetrics.height()) / 2, markWidth + 1,
                           markSize, FontWeight::bold, {ColorRole::white}, measurer));

  double y = kPadding;
  const std::string title = release.mandatory ? L("Zefra 需要更新到 %@", release.version)
                                              : L("Zefra 有新版本 %@", release.version);
  const std::string shownTitle =
      measurer.elided(title, 13, FontWeight::semibold, columnWidth, Elide::tail);
  content.push_back(textAt(shownTitle, columnX, y, columnWidth, 13, FontWeight::semibold,
                           {ColorRole::primary}, measurer));
  y += measurer.lineMetrics(13, FontWeight::semibold).height();

  if (const std::string line = summary(release.notes); !line.empty()) {
    const LineMetrics metrics = measurer.lineMetrics(12, FontWeight::regular);
    for (auto& wrapped :
         measurer.wrapped(line, 12, FontWeight::regular, columnWidth, 2, Elide::tail)) {
      y += kLineGap;
      content.push_back(textAt(std::move(wrapped), columnX, y, columnWidth, 12, FontWeight::regular,
                               {ColorRole::secondary}, measurer));
      y += metrics.height() - kLineGap;
    }
    y += kLineGap;
  }

  // The buttons, right-aligned: "稍后" plain, "立即更新" white on an accent capsule.
  y += kLineGap + kRowTopPadding;
  const std::string later = L("稍后");
  const std::string update = L("立即更新");
  const LineMetrics buttonMetrics = measurer.lineMetrics(12, FontWeight::semibold);
  const double buttonHeight = buttonMetrics.height() + 8;
  const double updateWidth = measurer.width(update, 12, FontWeight::semibold) + 24;
  const double laterWidth = measurer.width(later, 12, FontWeight::regular) + 20;
  const Rect updateRect{{kWidth - kPadding - updateWidth, y}, {updateWidth, buttonHeight}};
  const Rect laterRect{{updateRect.origin.x - kButtonGap - laterWidth, y},
                       {laterWidth, buttonHeight}};
  content.push_back(textAt(later, laterRect.origin.x + 10, y + 4, laterWidth - 20, 12,
                           FontWeight::regular, {ColorRole::secondary}, measurer));
  content.push_back(
      ShapeItem{.rect = updateRect, .radius = buttonHeight / 2, .color = {ColorRole::brand}});
  content.push_back(textAt(update, updateRect.origin.x + 12, y + 4, updateWidth - 24, 12,
                           FontWeight::semibold, {ColorRole::white}, measurer));
  y += buttonHeight;

  const double height = std::max(y, kPadding + kIconSize) + kPadding;
  drawing.size = {kWidth, height};
  const Rect whole{{0, 0}, drawing.size};
  drawing.items.push_back(
      ShapeItem{.rect = whole, .radius = kRadius, .color = {ColorRole::windowBackground}});
  drawing.items.push_back(ShapeItem{.rect = {{0.5, 0.5}, {kWidth - 1, height - 1}},
                                    .radius = kRadius - 0.5,
                                    .color = {ColorRole::primary, 0.1},
                                    .lineWidth = 1});
  drawing.items.insert(drawing.items.end(), content.begin(), content.end());
  drawing.regions.push_back({.rect = whole, .key = {RegionAction::surface}, .enabled = false});
  drawing.regions.push_back({.rect = laterRect, .key = {RegionAction::close}});
  drawing.regions.push_back({.rect = updateRect, .key = {RegionAction::tap}});
  return drawing;
}

Rect frame(Size size, Point pointer, std::span<const ScreenInfo> screens) {
  Rect area{{0, 0}, {1440, 900}};
  if (!screens.empty()) {
    area = screens.front().visibleFrame;
    for (const auto& screen : screens) {
      if (screen.frame.contains(pointer)) {
        area = screen.visibleFrame;
        break;
      }
    }
  }
  const double right = area.origin.x + area.size.width;
  const double top = area.origin.y + area.size.height;
  return {{right - size.width - kRightInset, top - size.height - kTopInset}, size};
}

}  // namespace UpdateToast

UpdateToastView::UpdateToastView(UpdateCheck::Release release, std::function<void()> update,
                                 std::function<void()> later, QWidget* parent)
    : PanelDrawingView(parent),
      release_(std::move(release)),
      update_(std::move(update)),
      later_(std::move(later)) {}

PanelDrawing UpdateToastView::makeDrawing(const std::optional<RegionKey>&) const {
  return UpdateToast::draw(release_, *QtTextMeasurer::shared());
}

void UpdateToastView::activate(const HitRegion& region) {
  if (region.key.action == RegionAction::tap && update_) update_();
  if (region.key.action == RegionAction::close && later_) later_();
}

}  // namespace torvik
