#include "MacIME/Panels/CandidateBarView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/Panels/BoxLayout.h"

namespace torvik {

using box::Align;
using box::Box;
using box::TextStyle;

namespace {

constexpr double kLabelSize = 14;
constexpr double kChineseSize = 16;
constexpr double kNoteSize = 10;
constexpr double kMeaningSize = 13;
constexpr double kBelowTextSize = 13;
constexpr double kBelowNoteSize = 9;
constexpr double kSideCap = 128;
constexpr double kBelowGlossCap = 230;
constexpr double kCellPadding = 8;  // left and right
constexpr double kCellSpacing = 4;
constexpr double kOuterPadding = 3;
constexpr std::string_view kSpace = " ";
constexpr std::string_view kEllipsis = "…";

PanelColor color(ColorRole role, double opacity = 1) { return {role, opacity}; }

// The colour of a text in a cell: white at `selectedOpacity` on the highlighted cell, else
// the given role.
PanelColor onCell(bool selected, double selectedOpacity, ColorRole role) {
  return selected ? color(ColorRole::white, selectedOpacity) : color(role);
}

// What one layout pass needs besides the model.
struct Context {
  const CandidateBarView& view;
  const TextMeasurer& measurer;
  CandidateLayoutOptions options;
  int64_t selected = 0;
  std::optional<RegionKey> hovered;

  [[nodiscard]] bool isHovered(const RegionKey& key) const { return hovered && *hovered == key; }
};

Box glossLabel(const Context& context, std::optional<std::string> text, bool highlighted,
               double size, double maxWidth, RegionKey key, int64_t id) {
  const bool hovered = context.isHovered(key);
  const bool present = text.has_value();
  const bool speakable = present && *text != kEllipsis;
  const PanelColor tint = highlighted ? color(ColorRole::white, 0.9)
                          : hovered   ? color(ColorRole::brand)
                                      : color(ColorRole::secondary);
  std::vector<Box> parts;
  const bool showIcon = hovered && present;
  double textMax = maxWidth;
  std::optional<Box> icon;
  if (showIcon) {
    icon = box::symbol(context.measurer, "speaker.wave.2.fill", 9, FontWeight::regular, tint);
    textMax = std::max(0.0, maxWidth - 3 - icon->size.width);
  }
  parts.push_back(box::text(
      context.measurer, present ? *text : std::string(kSpace),
      {.size = size, .color = tint, .maxWidth = textMax, .underline = hovered && present}));
  if (icon) parts.push_back(std::move(*icon));
  Box label = box::hstack(std::move(parts), 3, Align::center);
  return box::region(
      std::move(label),
      {.key = key, .id = id, .enabled = speakable, .hoverable = true, .help = L("点击朗读")});
}

Box cell(const Context& context, const CandidateItem& item, bool grid, int row, int index) {
  const auto& options = context.options;
  const TextMeasurer& measurer = context.measurer;
  const bool selected = item.id == context.selected;
  const double english = CandidateBarView::englishFontSize(options.englishFontLevel);
  const double contentWidth = context.view.contentWidth(item, options);
  const double column = CandidateBarView::columnWidth(options.learning);
  const double frameWidth =
      column * static_cast<double>(CandidateBarView::columnSpan(contentWidth, options.learning)) -
      18;
  const double labelWidth = box::textWidth(measurer, item.label, kLabelSize, FontWeight::regular);

  Box content;
  if (options.learning && options.glossBelow && item.gloss) {
    std::vector<Box> top;
    top.push_back(
        box::text(measurer, item.text,
                  {.size = kBelowTextSize, .color = onCell(selected, 0.85, ColorRole::secondary)}));
    if (item.note) {
      top.push_back(box::text(
          measurer, *item.note,
          {.size = kBelowNoteSize, .color = onCell(selected, 0.7, ColorRole::secondary)}));
    }
    Box topLine =
        box::padded(box::hstack(std::move(top), 3, Align::firstBaseline), 0, labelWidth + 4, 0, 0);
    std::vector<Box> bottom;
    bottom.push_back(
        box::text(measurer, item.label,
                  {.size = kLabelSize, .color = onCell(selected, 0.8, ColorRole::secondary)}));
    bottom.push_back(box::text(measurer, *item.gloss,
                               {.size = english,
                                .color = onCell(selected, 1, ColorRole::primary),
                                .maxWidth = std::max(frameWidth - labelWidth - 4, 40.0)}));
    std::vector<Box> lines;
    lines.push_back(std::move(topLine));
    lines.push_back(box::hstack(std::move(bottom), 4, Align::firstBaseline));
    content = box::vstack(std::move(lines), -1);
  } else {
    std::vector<Box> main;
    main.push_back(
        box::text(measurer, item.label,
                  {.size = kLabelSize, .color = onCell(selected, 0.8, ColorRole::secondary)}));
    main.push_back(box::text(measurer, item.text,
                             {.size = item.isEnglish ? english : kChineseSize,
                              .color = onCell(selected, 1, ColorRole::primary)}));
    if (item.note) {
      main.push_back(
          box::text(measurer, *item.note,
                    {.size = kNoteSize, .color = onCell(selected, 0.8, ColorRole::secondary)}));
    }
    Box mainLine = box::hstack(std::move(main), 4, Align::firstBaseline);
    if (options.learning) {
      Box side;
      if (item.meaning) {
        side = box::text(measurer, *item.meaning,
                         {.size = kMeaningSize,
                          .color = onCell(selected, 0.85, ColorRole::secondary),
                          .maxWidth = frameWidth});
      } else {
        const bool level0 = std::clamp<int64_t>(options.englishFontLevel, 0, 2) == 0;
        const double size = options.glossBelow ? (level0 ? 11 : 13) : english;
        side = glossLabel(
            context,
            options.glossBelow ? std::optional<std::string>(std::string(kSpace)) : item.gloss,
            selected, size, frameWidth,
            {.action = RegionAction::speakGloss, .row = row, .index = index}, item.id);
      }
      std::vector<Box> lines;
      lines.push_back(std::move(side));
      lines.push_back(std::move(mainLine));
      content = box::vstack(std::move(lines), -1);
    } else {
      content = std::move(mainLine);
    }
  }

  if (grid) content = box::fixedWidth(std::move(content), frameWidth);
  Box wrapped = box::padded(std::move(content), 3, kCellPadding, 3, kCellPadding);
  wrapped = box::background(std::move(wrapped), 5,
                            selected ? color(ColorRole::brand) : color(ColorRole::clear));
  if (grid) wrapped = box::padded(std::move(wrapped), 0, 1, 0, 1);
  return box::region(
      std::move(wrapped),
      {.key = {.action = RegionAction::pick, .row = row, .index = index}, .id = item.id});
}

Box cells(const Context& context, const std::vector<CandidateItem>& items, bool grid,
          double spacing, int row) {
  std::vector<Box> children;
  children.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    children.push_back(cell(context, items[i], grid, row, static_cast<int>(i)));
  }
  return box::hstack(std::move(children), spacing, Align::lastBaseline);
}

Box chevron(const Context& context, std::string name, double trailingExtra, std::string help) {
  Box symbol = box::symbol(context.measurer, std::move(name), 10, FontWeight::semibold,
                           color(ColorRole::primary, 0.7));
  symbol = box::padded(std::move(symbol), 4, 4, 4, 4 + trailingExtra);
  return box::region(std::move(symbol),
                     {.key = {.action = RegionAction::toggleExpand}, .help = std::move(help)});
}

Box translateLangButton(const Context& context, LangCode lang) {
  const RegionKey key{.action = RegionAction::languageMenu};
  const bool hovered = context.isHovered(key);
  const PanelColor tint = hovered ? color(ColorRole::primary) : color(ColorRole::secondary);
  const std::string name = lang.displayName();
  std::vector<Box> parts;
  const std::string keyName = context.view.commandKeyName();
  parts.push_back(box::commandKeycap(context.measurer, tint, keyName));
  parts.push_back(box::text(context.measurer, name, {.size = 11, .color = tint}));
  parts.push_back(box::symbol(context.measurer, "chevron.down", 8, FontWeight::semibold, tint));
  Box button = box::padded(box::hstack(std::move(parts), 3, Align::center), 2, 4, 2, 4);
  button = box::background(std::move(button), 4, color(ColorRole::primary, hovered ? 0.07 : 0));
  return box::region(std::move(button),
                     {.key = key,
                      .hoverable = true,
                      .help = L("单按 %@ 把这句换成%@；点这里更换翻译语言", keyName, name)});
}

Box barRow(const Context& context, const CandidateModel& model, double width) {
  Box row = cells(context, model.items(), false, kCellSpacing, -1);
  std::vector<Box> controls;
  if (model.page() > 0 || model.hasMore()) {
    controls.push_back(chevron(context, "chevron.down", 0, L("展开更多候选（↓）")));
  }
  if (model.commandHint()) controls.push_back(translateLangButton(context, model.translateLang()));
  std::optional<Box> trailing;
  if (!controls.empty()) {
    trailing = box::padded(box::hstack(std::move(controls), 6, Align::center), 0, 8, 0, 6);
  }
  return box::spread(std::move(row), std::move(trailing), 2, width);
}

Box grid(const Context& context, const CandidateModel& model, double width) {
  const auto& rows = model.rows();
  // Each row's cells and collapse control, then every row stretched to the widest.
  std::vector<Box> leading;
  std::vector<std::optional<Box>> trailing;
  double gridWidth = width;
  for (size_t k = 0; k < rows.size(); ++k) {
    const bool fits = !(model.minWidth() > 0) ||
                      context.view.rowFitsGrid(rows[k], model.minWidth(), context.options);
    leading.push_back(cells(context, rows[k], fits, fits ? 0 : kCellSpacing, static_cast<int>(k)));
    if (k == 0) {
      trailing.emplace_back(chevron(context, "chevron.up", 6, L("收起")));
    } else {
      trailing.emplace_back(std::nullopt);
    }
    double natural = leading.back().size.width;
    if (trailing.back()) natural += 4 + trailing.back()->size.width;
    gridWidth = std::max(gridWidth, natural);
  }
  std::vector<Box> lines;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) {
      Box divider = box::spacer({gridWidth, 1});
      lines.push_back(box::background(std::move(divider), 0, color(ColorRole::primary, 0.08)));
    }
    Box row = box::spread(std::move(leading[k]), std::move(trailing[k]), 2, gridWidth);
    lines.push_back(box::padded(std::move(row), 1, 0, 1, 0));
  }
  return box::vstack(std::move(lines), 0);
}

}  // namespace

CandidateBarView::CandidateBarView(std::shared_ptr<const TextMeasurer> measurer,
                                   std::function<LangCode()> translateTarget,
                                   std::function<std::string()> commandKeyName)
    : measurer_(std::move(measurer)),
      translateTarget_(std::move(translateTarget)),
      commandKeyName_(std::move(commandKeyName)) {}

std::string CandidateBarView::commandKeyName() const {
  return commandKeyName_ ? commandKeyName_()
                         : std::string(KeyNames::name(KeyNames::Key::command, false));
}

double CandidateBarView::englishFontSize(int64_t level) {
  static constexpr double kSizes[] = {11.5, 16, 20};
  return kSizes[std::clamp<int64_t>(level, 0, 2)];
}

double CandidateBarView::columnWidth(bool learning) { return learning ? 66 : 64; }

int64_t CandidateBarView::columnSpan(double contentWidth, bool learning) {
  const double span = std::ceil((contentWidth + 18 + 1) / columnWidth(learning));
  // A non-finite or absurd width counts as one column rather than overflowing the conversion.
  if (!(span >= 1)) return 1;
  return span < 1e6 ? static_cast<int64_t>(span) : int64_t{1'000'000};
}

double CandidateBarView::width(std::string_view text, double size, FontWeight weight) const {
  return box::textWidth(*measurer_, text, size, weight);
}

double CandidateBarView::contentWidth(const CandidateItem& item,
                                      const CandidateLayoutOptions& options) const {
  const double english = englishFontSize(options.englishFontLevel);
  const double label = width(item.label, kLabelSize);
  if (options.learning && options.glossBelow && item.gloss) {
    const double top = label + 4 + width(item.text, kBelowTextSize) +
                       (item.note ? width(*item.note, kBelowNoteSize) + 3 : 0);
    const double bottom = label + 4 + std::min(width(*item.gloss, english), kBelowGlossCap);
    return std::max(top, bottom);
  }
  double side = 0;
  if (options.learning) {
    if (item.meaning) {
      side = std::min(width(*item.meaning, kMeaningSize), kSideCap);
    } else if (options.glossBelow) {
      side = std::min(width(kSpace, english), kSideCap);
    } else {
      side =
          std::min(width(item.gloss ? std::string_view(*item.gloss) : kSpace, english), kSideCap);
    }
  }
  const double main = label + 4 + width(item.text, item.isEnglish ? english : kChineseSize) +
                      (item.note ? width(*item.note, kNoteSize) + 4 : 0);
  return std::max(side, main);
}

double CandidateBarView::commandHintReserve() const {
  const LangCode target = translateTarget_ ? translateTarget_() : LangCode(LangCode::en);
  const double keycap = width(commandKeyName(), 11, FontWeight::semibold) + 8 + 4 + 3;
  const double name = width(target.displayName(), 11);
  return name + keycap + 3 + 8 + 4 + 6 + 40;
}

int64_t CandidateBarView::fitCount(std::span<const CandidateItem> items, double width,
                                   const CandidateLayoutOptions& options) const {
  const auto count = static_cast<int64_t>(items.size());
  if (count < 2) return count;
  const double reserve = options.commandHint ? commandHintReserve() : 40;
  const double available = width - 6 - 4 - reserve;
  double total = 0;
  for (int64_t i = 0; i < count; ++i) {
    total += contentWidth(items[static_cast<size_t>(i)], options) + kCellPadding * 2 + 1;
    if (i > 0) total += kCellSpacing;
    // The first cell always stays, however narrow the bar.
    if (i >= 1 && total > available) return i;
  }
  return count;
}

bool CandidateBarView::rowFitsGrid(std::span<const CandidateItem> items, double width,
                                   const CandidateLayoutOptions& options) const {
  const double column = columnWidth(options.learning);
  double total = 0;
  for (const CandidateItem& item : items) {
    total +=
        column * static_cast<double>(columnSpan(contentWidth(item, options), options.learning));
  }
  return total <= width - 6 - 4 - 26;
}

PanelDrawing CandidateBarView::draw(const CandidateModel& model,
                                    const std::optional<RegionKey>& hovered) const {
  const Context context{.view = *this,
                        .measurer = *measurer_,
                        .options = {.learning = model.learningMode(),
                                    .glossBelow = model.glossBelow(),
                                    .englishFontLevel = model.englishFontLevel(),
                                    .commandHint = model.commandHint()},
                        .selected = model.selected(),
                        .hovered = hovered};
  const double minWidth = model.minWidth() > 0 ? model.minWidth() : 0;
  const double innerWidth = std::max(0.0, minWidth - 2 * kOuterPadding);
  Box content =
      model.rows().empty() ? barRow(context, model, innerWidth) : grid(context, model, innerWidth);
  Box root = box::padded(std::move(content), kOuterPadding);
  root.size.width = std::max(root.size.width, minWidth);
  root = box::background(std::move(root), 8, color(ColorRole::textBackground));
  root = box::overlay(std::move(root), 8, color(ColorRole::primary, 0.08), 1);

  PanelDrawing drawing;
  drawing.size = root.size;
  root.emit({0, 0}, drawing);
  return drawing;
}

}  // namespace torvik
