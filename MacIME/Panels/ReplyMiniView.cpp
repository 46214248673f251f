#include "MacIME/Panels/ReplyMiniView.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/ReplyParts.h"

namespace torvik::ReplyMiniView {

using box::Align;
using box::Box;
using box::TextStyle;

namespace {

constexpr double kTextCap = 300;
constexpr int kMiniSpinner = 10;
constexpr PanelColor kSecondary{ColorRole::secondary, 1};

Box badge(const TextMeasurer& measurer) {
  Box sparkles = box::symbol(measurer, "sparkles", 11, FontWeight::semibold, {ColorRole::white, 1});
  return box::background(box::centered(std::move(sparkles), {22, 22}), 11, {ColorRole::brand, 1});
}

// The status part of the strip: one or more children of its row.
void appendStatus(std::vector<Box>& row, const ReplyModel& model, const TextMeasurer& measurer,
                  const PanelViewState& state) {
  const TextStyle secondary{.size = 13, .color = kSecondary};
  switch (model.phase().kind()) {
    case ReplyModel::Phase::Kind::loading: {
      row.push_back(box::padded(ReplyParts::spinner(kMiniSpinner), 0, 2, 0, 0));
      Box text;
      if (!model.draft().empty()) {
        text = box::line(measurer, model.draft(), secondary, kTextCap, Elide::head);
      } else {
        const bool busy = model.contextBusy() && model.contextNote();
        text = box::text(measurer, busy ? *model.contextNote() : L("正在想回复…"), secondary);
      }
      row.push_back(box::padded(std::move(text), 0, 0, 0, 4));
      return;
    }
    case ReplyModel::Phase::Kind::message:
      row.push_back(box::line(measurer, model.phase().text(), secondary, kTextCap, Elide::tail));
      return;
    case ReplyModel::Phase::Kind::results:
      break;
  }
  const auto& items = model.items();
  const auto count = static_cast<int64_t>(items.size());
  const int64_t index = currentIndex(model);
  const bool filled = model.filledIndex().has_value();
  if (index >= 0 && index < count) {
    Box text =
        box::line(measurer, items[static_cast<size_t>(index)].text,
                  {.size = 13, .color = filled ? PanelColor{} : kSecondary}, kTextCap, Elide::tail);
    // Filled: a click expands the panel; offered: a click fills it in.
    const RegionKey key =
        filled ? RegionKey{.action = RegionAction::collapse, .row = 1, .index = 0}
               : RegionKey{.action = RegionAction::pick, .index = static_cast<int>(index)};
    text = box::region(
        std::move(text),
        {.key = key, .help = filled ? L("已填入，回车发送 · 点一下展开看全部") : L("填进输入框")});
    row.push_back(box::padded(std::move(text), 0, 2, 0, 0));
  }
  if (count > 1 || model.streaming()) {
    const bool enabled = count > 1;
    std::vector<Box> stepper;
    stepper.push_back(
        ReplyParts::replyIconButton(measurer, "chevron.left", L("上一条（输入框跟着换）"), 10,
                                    enabled, {.action = RegionAction::step, .index = -1}, state));
    stepper.push_back(box::text(measurer, counter(model),
                                {.size = 11, .weight = FontWeight::medium, .color = kSecondary}));
    stepper.push_back(
        ReplyParts::replyIconButton(measurer, "chevron.right", L("下一条（输入框跟着换）"), 10,
                                    enabled, {.action = RegionAction::step, .index = 1}, state));
    row.push_back(box::hstack(std::move(stepper), 0, Align::center));
  }
}

}  // namespace

int64_t currentIndex(const ReplyModel& model) {
  return model.filledIndex().value_or(model.shownIndex());
}

std::string counter(const ReplyModel& model) {
  const auto count = static_cast<int64_t>(model.items().size());
  const int64_t index = currentIndex(model);
  // A negative index would read as a negative position; it counts as none shown.
  const int64_t n = std::clamp<int64_t>(index < count ? index + 1 : count, 0, count);
  return L("%lld/%lld", n, count);
}

PanelDrawing draw(const ReplyModel& model, const TextMeasurer& measurer,
                  const PanelViewState& state) {
  std::vector<Box> row;
  row.push_back(badge(measurer));
  appendStatus(row, model, measurer, state);
  row.push_back(box::background(box::spacer({1, 14}), 0, {ColorRole::primary, 0.1}));
  row.push_back(ReplyParts::replyIconButton(measurer, "arrow.up.left.and.arrow.down.right",
                                            L("展开：看全部回复、换语气、换一批"), 10, true,
                                            {.action = RegionAction::collapse, .index = 0}, state));
  row.push_back(ReplyParts::replyIconButton(measurer, "xmark", L("关闭（Esc 撤回填进去的回复）"),
                                            10, true, {.action = RegionAction::close}, state));
  Box strip = box::padded(box::hstack(std::move(row), 6, Align::center), 4, 5, 4, 4);
  const RegionKey surface{.action = RegionAction::surface};
  const double radius = strip.size.height / 2;
  strip = box::visualEffect(std::move(strip), radius);
  strip = box::overlay(std::move(strip), radius,
                       {ColorRole::primary, state.isHovered(surface) ? 0.14 : 0.08}, 1);
  return box::drawing(
      box::region(std::move(strip), {.key = surface, .enabled = false, .hoverable = true}));
}

}  // namespace torvik::ReplyMiniView
