#include "MacIME/Panels/ReplyView.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/ReplyMiniView.h"
#include "MacIME/Panels/ReplyParts.h"

namespace torvik::ReplyView {

using box::Align;
using box::Box;

namespace {

constexpr double kCardRadius = 14;
constexpr double kRegionSpacing = 10;
constexpr PanelColor kSecondary{ColorRole::secondary, 1};
constexpr PanelColor kTertiary{ColorRole::tertiary, 1};
constexpr PanelColor kBrand{ColorRole::brand, 1};
constexpr int kSmallSpinner = 16;
constexpr int kMiniSpinner = 10;

// What one layout pass needs besides the model.
struct Context {
  const TextMeasurer& measurer;
  const PanelViewState& state;
  const ReplyViewOptions& options;
  double width = 0;  // of the regions, inside the insets
};

Box header(const Context& c, const ReplyModel& model) {
  std::vector<Box> heading;
  heading.push_back(box::symbol(c.measurer, "sparkles", 12, FontWeight::semibold, kBrand));
  heading.push_back(
      box::text(c.measurer, L("帮我回复"), {.size = 13, .weight = FontWeight::semibold}));
  Box leading = box::hstack(std::move(heading), 6, Align::center);

  std::vector<Box> language;
  language.push_back(box::symbol(c.measurer, "globe", 9, FontWeight::semibold, kSecondary));
  language.push_back(
      box::text(c.measurer, title(model.language()), {.size = 11, .color = kSecondary}));
  Box languageChip =
      box::region(ReplyParts::replyChip(box::hstack(std::move(language), 3, Align::center)),
                  {.key = {.action = RegionAction::languageMenu},
                   .help = L("回复语言：自动跟对方的语言一样，也可以指定")});
  Box collapse = ReplyParts::replyIconButton(
      c.measurer, "arrow.down.right.and.arrow.up.left", L("收起成小条"), 10, true,
      {.action = RegionAction::collapse, .index = 1}, c.state);
  Box close = ReplyParts::replyIconButton(c.measurer, "xmark", L("关闭（Esc）"), 10, true,
                                          {.action = RegionAction::close}, c.state);

  // The source's name gets what the rest of the header leaves (the flexible space keeps 8).
  Box sourceSymbol =
      box::symbol(c.measurer, "arrow.triangle.2.circlepath", 9, FontWeight::semibold, kSecondary);
  const double fixed = leading.size.width + 6 + 8 + 6 + sourceSymbol.size.width + 3 + 14 + 6 +
                       languageChip.size.width + 6 + collapse.size.width + 6 + close.size.width;
  std::vector<Box> source;
  source.push_back(std::move(sourceSymbol));
  source.push_back(box::line(c.measurer, LS(model.sourceTitle()), {.size = 11, .color = kSecondary},
                             std::max(24.0, c.width - fixed), Elide::tail));
  Box sourceChip =
      box::region(ReplyParts::replyChip(box::hstack(std::move(source), 3, Align::center)),
                  {.key = {.action = RegionAction::source},
                   .help = L("换一个消息来源：聊天窗口 / 选中的文字 / 剪贴板 / 输入框里的内容")});

  std::vector<Box> controls;
  controls.push_back(std::move(sourceChip));
  controls.push_back(std::move(languageChip));
  controls.push_back(std::move(collapse));
  controls.push_back(std::move(close));
  // The flexible space keeps at least 8 points, with the row's spacing of 6 on each side.
  return box::spread(std::move(leading), box::hstack(std::move(controls), 6, Align::center), 10,
                     c.width);
}

Box messageLine(const Context& c, const ReplyModel& model) {
  const std::string& conversation = model.conversation();
  Box text = box::paragraph(
      c.measurer, conversation.empty() ? L("回复聊天窗口里对方最新的消息") : conversation,
      {.size = 12, .color = kSecondary}, std::max(0.0, c.width - 2.5 - 7), 2, Elide::head);
  Box bar = box::background(box::spacer({2.5, text.size.height}), 1, {ColorRole::brand, 0.5});
  std::vector<Box> parts;
  parts.push_back(std::move(bar));
  parts.push_back(std::move(text));
  return box::hstack(std::move(parts), 7, Align::center);
}

Box infoLine(const Context& c, const ReplyModel& model) {
  std::vector<Box> leading;
  double used = 0;
  if (model.styleNote()) {
    std::vector<Box> chip;
    chip.push_back(
        box::symbol(c.measurer, "person.crop.circle", 10, FontWeight::regular, kSecondary));
    chip.push_back(box::text(c.measurer, L("我的风格"), {.size = 11, .color = kSecondary}));
    leading.push_back(box::region(box::hstack(std::move(chip), 3, Align::center),
                                  {.key = {.action = RegionAction::openStyle},
                                   .help = L("%@（点击查看）", *model.styleNote())}));
    used += leading.back().size.width + 10;
  }
  std::optional<Box> modeSwitch;
  if (model.contextNote() && !model.contextNeedsPermission()) {
    modeSwitch = ReplyParts::contextModeSwitch(c.measurer, model.sendImage());
  }
  if (model.contextNote()) {
    const char* symbolName = model.contextNeedsPermission() ? "exclamationmark.circle"
                             : model.sendImage()            ? "photo"
                                                            : "text.viewfinder";
    Box symbol = box::symbol(c.measurer, symbolName, 10, FontWeight::regular, kSecondary);
    std::optional<Box> tail;
    if (model.contextNeedsPermission()) {
      tail = box::region(box::text(c.measurer, L("去开启"),
                                   {.size = 11, .weight = FontWeight::semibold, .color = kBrand}),
                         {.key = {.action = RegionAction::openSettings}});
    } else if (!model.contextText().empty() || model.contextThumbnail()) {
      tail = box::symbol(c.measurer, model.contextExpanded() ? "chevron.up" : "chevron.down", 8,
                         FontWeight::bold, kSecondary);
    }
    const double room = c.width - used - symbol.size.width - 3 - (tail ? tail->size.width + 3 : 0) -
                        10 - 4 - (modeSwitch ? 10 + modeSwitch->size.width : 0);
    std::vector<Box> group;
    group.push_back(std::move(symbol));
    group.push_back(box::line(c.measurer, *model.contextNote(), {.size = 11, .color = kSecondary},
                              std::max(24.0, room), Elide::middle));
    if (tail) group.push_back(std::move(*tail));
    leading.push_back(box::region(
        box::hstack(std::move(group), 3, Align::center),
        {.key = {.action = RegionAction::toggleContext}, .help = L("查看从聊天窗口识别出的内容")}));
  }
  // The flexible space keeps at least 4 points, with the row's spacing of 10 on each side.
  return box::spread(box::hstack(std::move(leading), 10, Align::center), std::move(modeSwitch), 12,
                     c.width);
}

Box toneChip(const Context& c, ReplyTone tone, int index, bool selected) {
  Box text = box::text(
      c.measurer, title(tone),
      {.size = 12,
       .weight = selected ? FontWeight::semibold : FontWeight::regular,
       .color = selected ? PanelColor{ColorRole::white, 1} : PanelColor{ColorRole::primary, 0.75}});
  Box chip = ReplyParts::capsule(box::padded(std::move(text), 4, 10, 4, 10),
                                 selected ? kBrand : PanelColor{ColorRole::clear, 1});
  return box::region(std::move(chip), {.key = {.action = RegionAction::tone, .index = index}});
}

// The five chips in a row, without their track.
Box toneChipRow(const Context& c, ReplyTone selected) {
  std::vector<Box> chips;
  for (size_t i = 0; i < allReplyTones.size(); ++i) {
    chips.push_back(
        toneChip(c, allReplyTones[i], static_cast<int>(i), allReplyTones[i] == selected));
  }
  return box::hstack(std::move(chips), 2, Align::center);
}

Box trackOf(Box chips) {
  return ReplyParts::capsule(box::padded(std::move(chips), 2), {ColorRole::primary, 0.06});
}

Box moreButton(const Context& c, bool labelled) {
  std::vector<Box> parts;
  parts.push_back(box::symbol(c.measurer, "arrow.clockwise", 10, FontWeight::semibold, kBrand));
  if (labelled) parts.push_back(box::text(c.measurer, L("换一批"), {.size = 12, .color = kBrand}));
  return box::region(box::hstack(std::move(parts), 3, Align::center),
                     {.key = {.action = RegionAction::more}, .help = L("换一批（=）")});
}

// The ideal width of a tone row: the track, the row's spacing, the flexible space's minimum of
// 4, the spacing again and the more button.
double idealToneRow(const Box& track, const Box& more) {
  return track.size.width + 6 + 4 + 6 + more.size.width;
}

// The chips scrolling sideways inside a track of `width`, clipped to its capsule; their regions
// are cut to the track so that a chip scrolled out of sight cannot be clicked.
Box scrollingTrack(const Context& c, ReplyTone selected, double width) {
  Box chips = toneChipRow(c, selected);
  const double height = chips.size.height + 4;
  const double extent = std::max(0.0, chips.size.width + 4 - width);
  const double offset = std::clamp(c.state.scroll, 0.0, extent);
  Box track{.size = {width, height}};
  track.emit = [chips = std::move(chips), width, height, extent, offset](Point at,
                                                                         PanelDrawing& out) {
    const Rect rect{at, {width, height}};
    out.items.emplace_back(
        ShapeItem{.rect = rect, .radius = height / 2, .color = {ColorRole::primary, 0.06}});
    out.regions.push_back({.rect = rect,
                           .key = {.action = RegionAction::scrollStrip},
                           .enabled = false,
                           .scrollExtent = extent});
    out.items.emplace_back(ClipItem{.rect = rect, .radius = height / 2});
    PanelDrawing inner;
    chips.emit({at.x + 2 - offset, at.y + 2}, inner);
    for (auto& item : inner.items) out.items.push_back(std::move(item));
    for (HitRegion& region : inner.regions) {
      region.rect = region.rect.intersection(rect);
      if (!region.rect.isEmpty()) out.regions.push_back(std::move(region));
    }
    out.items.emplace_back(ClipEndItem{});
  };
  return track;
}

Box toneBar(const Context& c, ReplyTone tone) {
  switch (toneBarFor(c.measurer, tone, c.width)) {
    case ToneBar::labelled:
      return box::spread(trackOf(toneChipRow(c, tone)), moreButton(c, true), 8, c.width);
    case ToneBar::unlabelled:
      return box::spread(trackOf(toneChipRow(c, tone)), moreButton(c, false), 8, c.width);
    case ToneBar::scrolling:
      break;
  }
  Box more = moreButton(c, false);
  const double trackWidth = std::max(40.0, c.width - 16 - more.size.width);
  return box::spread(scrollingTrack(c, tone, trackWidth), std::move(more), 8, c.width);
}

Box mainArea(const Context& c, const ReplyModel& model) {
  switch (model.phase().kind()) {
    case ReplyModel::Phase::Kind::loading: {
      const std::string text =
          model.draft().empty() ? L("正在想%@的回复…", title(model.tone())) : model.draft();
      std::vector<Box> row;
      row.push_back(ReplyParts::spinner(kSmallSpinner));
      row.push_back(box::paragraph(c.measurer, text, {.size = 13, .color = kSecondary},
                                   std::max(40.0, c.width - 8 - kSmallSpinner - 7)));
      return box::fixedWidth(
          box::padded(box::hstack(std::move(row), 7, Align::center), 14, 4, 14, 4), c.width);
    }
    case ReplyModel::Phase::Kind::results: {
      const LangCode gloss = c.options.glossLang ? c.options.glossLang() : LangCode(LangCode::en);
      const std::string speakHelp = L("朗读%@", gloss.displayName());
      const auto filled = model.filledIndex();
      std::vector<Box> rows;
      const auto& items = model.items();
      for (size_t i = 0; i < items.size(); ++i) {
        const auto index = static_cast<int64_t>(i);
        rows.push_back(ReplyParts::replyRow(c.measurer, index, items[i], filled == index, c.width,
                                            speakHelp, c.state));
      }
      if (model.streaming()) {
        const std::string text = model.draft().empty() ? L("正在想下一条…") : model.draft();
        std::vector<Box> row;
        row.push_back(ReplyParts::spinner(kMiniSpinner));
        row.push_back(box::paragraph(c.measurer, text, {.size = 12, .color = kTertiary},
                                     std::max(40.0, c.width - 20 - kMiniSpinner - 6)));
        rows.push_back(box::fixedWidth(
            box::padded(box::hstack(std::move(row), 6, Align::center), 6, 10, 6, 10), c.width));
      }
      return box::vstack(std::move(rows), 4);
    }
    case ReplyModel::Phase::Kind::message:
      break;
  }
  return box::padded(
      box::paragraph(c.measurer, model.phase().text(), {.size = 13, .color = kSecondary}, c.width),
      12, 0, 12, 0);
}

PanelDrawing fullCard(const ReplyModel& model, const TextMeasurer& measurer,
                      const PanelViewState& state, const ReplyViewOptions& options) {
  const double width = std::max(options.width, 2 * kInset + 100);
  const Context c{
      .measurer = measurer, .state = state, .options = options, .width = width - 2 * kInset};
  std::vector<Box> regions;
  regions.push_back(header(c, model));
  if (showsMessageLine(model)) regions.push_back(messageLine(c, model));
  if (model.styleNote() || model.contextNote()) regions.push_back(infoLine(c, model));
  if (model.contextExpanded() && model.contextNote()) {
    regions.push_back(
        ReplyParts::contextPreview(measurer, model.contextThumbnail(), model.sendImage(), c.width));
  }
  regions.push_back(toneBar(c, model.tone()));
  regions.push_back(mainArea(c, model));
  regions.push_back(box::centered(
      box::line(measurer, hintLine(model), {.size = 10, .color = kTertiary}, c.width, Elide::tail),
      {c.width, 0}));

  Box card = box::padded(box::vstack(std::move(regions), kRegionSpacing), kInset);
  card.size.width = width;
  card = box::visualEffect(std::move(card), kCardRadius);
  card = box::overlay(std::move(card), kCardRadius, {ColorRole::primary, 0.08}, 1);
  return box::drawing(
      box::region(std::move(card), {.key = {.action = RegionAction::surface}, .enabled = false}));
}

}  // namespace

ToneBar toneBarFor(const TextMeasurer& measurer, ReplyTone tone, double width) {
  const PanelViewState state;
  const ReplyViewOptions options;
  const Context c{.measurer = measurer, .state = state, .options = options, .width = width};
  const Box track = trackOf(toneChipRow(c, tone));
  if (idealToneRow(track, moreButton(c, true)) <= width) return ToneBar::labelled;
  if (idealToneRow(track, moreButton(c, false)) <= width) return ToneBar::unlabelled;
  return ToneBar::scrolling;
}

std::string hintLine(const ReplyModel& model) {
  const auto count = static_cast<int64_t>(model.items().size());
  const int64_t n = count > 0 ? count : 1;
  if (model.filledIndex()) return L("回车发送 · 点其他条或按 1-%lld 换一条 · Esc 撤回", n);
  return L("点一条或按 1-%lld 填入 · Tab 换语气 · = 换一批", n);
}

std::string contextPreviewText(const std::string& text, bool sendImage) {
  if (!text.empty()) return text;
  return sendImage ? L("截图模式不做本地文字识别，切到「文字」可以查看识别结果")
                   : L("（没有识别出文字）");
}

bool showsMessageLine(const ReplyModel& model) {
  const std::string& source = model.sourceTitle();
  return !model.conversation().empty() || source == "聊天窗口" || source == L("聊天窗口");
}

PanelDrawing draw(const ReplyModel& model, const TextMeasurer& measurer,
                  const PanelViewState& state, const ReplyViewOptions& options) {
  if (model.collapsed()) return ReplyMiniView::draw(model, measurer, state);
  return fullCard(model, measurer, state, options);
}

}  // namespace torvik::ReplyView
