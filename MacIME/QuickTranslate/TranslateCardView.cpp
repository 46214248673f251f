#include "MacIME/QuickTranslate/TranslateCardView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/PanelSettings.h"
#include "MacIME/Panels/ReplyParts.h"
#include "MacIME/QuickTranslate/QuickTranslatorService.h"

namespace torvik::TranslateCardView {

using box::Align;
using box::Box;
using Kind = TranslateCardModel::Phase::Kind;
using Mode = TranslateCardModel::Mode;
using Paragraphs = std::vector<std::vector<WordTapText::Token>>;

namespace {

constexpr double kContentWidth = kWidth - 2 * kInset;
constexpr PanelColor kBrand{ColorRole::brand};
constexpr PanelColor kSecondary{ColorRole::secondary};
constexpr PanelColor kTertiary{ColorRole::tertiary};

Box textButton(const TextMeasurer& measurer, std::string label, RegionAction action,
               std::string help = {}, bool enabled = true) {
  Box label_ = box::text(measurer, std::move(label),
                         {.size = 11, .weight = FontWeight::semibold, .color = kBrand});
  return box::region(std::move(label_),
                     {.key = {.action = action}, .enabled = enabled, .help = std::move(help)});
}

std::string replaceLabel(TranslateCardModel::ReplaceState state) {
  switch (state) {
    case TranslateCardModel::ReplaceState::done:
      return L("已替换");
    case TranslateCardModel::ReplaceState::pasted:
      return L("已粘贴译文");
    case TranslateCardModel::ReplaceState::failed:
      return L("没换成，重新选中再试");
    case TranslateCardModel::ReplaceState::idle:
      break;
  }
  return L("替换");
}

std::string copyLabel(const TranslateCardModel& model) {
  if (model.copied()) return L("已复制");
  if (model.mode() == Mode::summary) return L("复制总结");
  if (model.mode() == Mode::extract) return L("复制文字");
  return L("复制译文");
}

Box header(const TranslateCardModel& model, const TextMeasurer& measurer) {
  Box title =
      box::text(measurer, model.title(), {.size = 12, .weight = FontWeight::bold, .color = kBrand});
  std::vector<Box> buttons;
  const bool result = model.phase().kind == Kind::result;
  if (model.canSpeak()) {
    const std::string learning = panelLearningPair().learning.displayName();
    buttons.push_back(
        box::region(box::symbol(measurer, "speaker.wave.2.fill", 11, FontWeight::regular, kBrand),
                    {.key = {.action = RegionAction::speak}, .help = L("朗读%@", learning)}));
  }
  if (result && model.mode() == Mode::translate && model.canReplace()) {
    const auto state = model.replaceState();
    const bool enabled = state != TranslateCardModel::ReplaceState::done &&
                         state != TranslateCardModel::ReplaceState::pasted;
    buttons.push_back(textButton(measurer, replaceLabel(state), RegionAction::replace,
                                 L("把输入框里选中的文字换成译文"), enabled));
  }
  if (result && model.mode() != Mode::reply) {
    buttons.push_back(textButton(measurer, copyLabel(model), RegionAction::copy));
  }
  buttons.push_back(
      box::region(box::symbol(measurer, "xmark", 10, FontWeight::semibold, kSecondary),
                  {.key = {.action = RegionAction::close}, .help = L("关闭（Esc）")}));
  return box::spread(std::move(title), box::hstack(std::move(buttons), 6, Align::center), 6,
                     kContentWidth);
}

Box loadingRow(const TextMeasurer& measurer, const std::string& message, double size = 13,
               int spinner = 12, double spacing = 6) {
  return box::hstack({ReplyParts::spinner(spinner),
                      box::text(measurer, message, {.size = size, .color = kSecondary})},
                     spacing, Align::center);
}

Box hint(const TextMeasurer& measurer, const std::string& text) {
  return box::paragraph(measurer, text, {.size = 10, .color = kTertiary}, kContentWidth);
}

Box replyRow(const TextMeasurer& measurer, const ReplySuggestion& reply, size_t index, bool copied,
             bool hovered) {
  Box tag;
  const bool hasTag = !reply.tag.empty();
  if (hasTag) {
    tag = box::text(measurer, reply.tag, {.size = 10, .color = copied ? kBrand : kSecondary});
  }
  Box mark = box::symbol(measurer, copied ? "checkmark.circle.fill" : "doc.on.doc", 10.5,
                         FontWeight::semibold, {ColorRole::brand, copied || hovered ? 1.0 : 0.35});
  double textWidth = kContentWidth - 18 - mark.size.width - 8;
  if (hasTag) textWidth -= tag.size.width + 8;
  std::vector<Box> row;
  row.push_back(box::paragraph(measurer, reply.text, {.size = 13.5}, std::max(40.0, textWidth)));
  if (hasTag) row.push_back(std::move(tag));
  row.push_back(std::move(mark));
  Box content = box::padded(box::hstack(std::move(row), 8, Align::firstBaseline), 7, 9, 7, 9);
  const PanelColor fill = copied    ? PanelColor{ColorRole::brand, 0.11}
                          : hovered ? PanelColor{ColorRole::primary, 0.06}
                                    : PanelColor{ColorRole::primary, 0.03};
  content = box::background(box::fixedWidth(std::move(content), kContentWidth), 8, fill);
  return box::region(std::move(content),
                     {.key = {.action = RegionAction::pick, .index = static_cast<int>(index)},
                      .hoverable = true,
                      .help = copied ? L("已复制") : L("点击复制")});
}

// The tappable text: each paragraph's tokens in a flow of rows 2 apart, paragraphs 5 apart.
Box tappableText(const TextMeasurer& measurer, const Paragraphs& paragraphs,
                 const std::set<int>& highlighted, const TapView& tap, double size, bool primary,
                 int which) {
  const LineMetrics metrics = measurer.lineMetrics(size, FontWeight::semibold);
  const double gap = size * 3.2 / 12.5;
  const PanelColor base = primary ? PanelColor{} : kSecondary;
  struct Piece {
    WordTapText::Token token;
    double lead, word, trail;
    Size size;
  };
  std::vector<std::vector<Piece>> laid;
  std::vector<std::vector<Point>> origins;
  double height = 0;
  for (const auto& paragraph : paragraphs) {
    std::vector<Piece> pieces;
    std::vector<Size> sizes;
    for (const auto& token : paragraph) {
      const bool on = highlighted.contains(token.id);
      const auto measure = [&](const std::string& s, FontWeight weight) {
        return s.empty() ? 0.0 : std::ceil(measurer.width(s, size, weight));
      };
      Piece piece{token,
                  measure(token.lead, FontWeight::regular),
                  measure(token.word, on ? FontWeight::semibold : FontWeight::regular),
                  measure(token.trail, FontWeight::regular),
                  {}};
      piece.size = {piece.lead + piece.word + piece.trail + (token.space ? gap : 0),
                    metrics.height()};
      sizes.push_back(piece.size);
      pieces.push_back(piece);
    }
    if (!laid.empty()) height += 5;
    const Size block = FlowLayout::size(kContentWidth, sizes, 2);
    std::vector<Point> points = FlowLayout::place(kContentWidth, sizes, 2);
    for (Point& point : points) point.y += height;
    height += block.height;
    laid.push_back(std::move(pieces));
    origins.push_back(std::move(points));
  }
  Box out{.size = {kContentWidth, height},
          .firstBaseline = metrics.ascent,
          .lastBaseline = height - metrics.descent};
  out.emit = [laid = std::move(laid), origins = std::move(origins), highlighted, tap, size, base,
              primary, metrics, which](Point at, PanelDrawing& drawing) {
    for (size_t p = 0; p < laid.size(); ++p) {
      for (size_t i = 0; i < laid[p].size(); ++i) {
        const Piece& piece = laid[p][i];
        const WordTapText::Token& token = piece.token;
        const Point origin{at.x + origins[p][i].x, at.y + origins[p][i].y};
        const double baseline = origin.y + metrics.ascent;
        double x = origin.x;
        const auto put = [&](const std::string& s, double width, FontWeight weight,
                             PanelColor color) {
          if (s.empty()) return;
          drawing.items.emplace_back(TextItem{.text = s,
                                              .baselineOrigin = {x, baseline},
                                              .box = {{x, origin.y}, {width + 1, metrics.height()}},
                                              .fontSize = size,
                                              .weight = weight,
                                              .color = color});
          x += width;
        };
        put(token.lead, piece.lead, FontWeight::regular, base);
        if (!token.word.empty()) {
          const bool on = highlighted.contains(token.id);
          const bool hovered = tap.hover == token.id;
          const Rect frame{{x, origin.y}, {piece.word, metrics.height()}};
          const Rect fill{{x - 1.5, origin.y}, {piece.word + 3, metrics.height()}};
          if (on) {
            drawing.items.emplace_back(
                ShapeItem{.rect = fill, .radius = 3, .color = {ColorRole::brand, 0.14}});
          } else if (hovered) {
            drawing.items.emplace_back(
                ShapeItem{.rect = fill, .radius = 3, .color = {ColorRole::primary, 0.08}});
          }
          const PanelColor color = on ? kBrand : primary || hovered ? PanelColor{} : kSecondary;
          put(token.word, piece.word, on ? FontWeight::semibold : FontWeight::regular, color);
          drawing.regions.push_back(HitRegion{.rect = frame,
                                              .key = {.action = RegionAction::tap, .index = which},
                                              .id = token.id,
                                              .hoverable = true});
        }
        put(token.trail, piece.trail, FontWeight::regular, base);
      }
    }
  };
  return out;
}

}  // namespace

Box glossBox(const TextMeasurer& measurer, const TranslateCardModel::PickedWord& picked,
             double width) {
  std::vector<Box> top;
  top.push_back(box::text(measurer, picked.word, {.size = 14, .weight = FontWeight::bold}));
  if (picked.entry && !picked.entry->phonetic.empty()) {
    top.push_back(box::text(measurer, picked.entry->phonetic, {.size = 12, .color = kSecondary}));
  }
  top.push_back(
      box::region(box::symbol(measurer, "speaker.wave.2.fill", 11, FontWeight::regular, kBrand),
                  {.key = {.action = RegionAction::speakGloss}, .help = L("再读一遍")}));
  const double inner = width - 18;
  std::vector<Box> column;
  column.push_back(box::hstack(std::move(top), 6, Align::center));
  if (picked.entry) {
    column.push_back(box::paragraph(measurer, picked.entry->meaning, {.size = 13}, inner));
    if (!picked.entry->other.empty()) {
      column.push_back(box::paragraph(measurer, L("也作：%@", picked.entry->other),
                                      {.size = 11, .color = kSecondary}, inner));
    }
  } else if (picked.failed) {
    column.push_back(
        box::text(measurer, L("没查到，检查一下网络"), {.size = 12, .color = kSecondary}));
  } else {
    column.push_back(loadingRow(measurer, L("查询中…"), 12, 10, 5));
  }
  Box content = box::padded(box::vstack(std::move(column), 3), 7, 9, 7, 9);
  return box::background(box::fixedWidth(std::move(content), width), 8, {ColorRole::brand, 0.09});
}

namespace {

void tappableWithGloss(std::vector<Box>& card, const TranslateCardModel& model,
                       const TextMeasurer& measurer, const std::string& text, double size,
                       bool primary, int which, const TapView& tap, const std::string& hintText) {
  const Paragraphs paragraphs = WordTapText::tokenize(text);
  const std::optional<std::string> picked =
      model.picked() ? std::optional<std::string>(model.picked()->word) : std::nullopt;
  card.push_back(tappableText(measurer, paragraphs,
                              WordTapText::highlighted(paragraphs, picked, tap.dragRange), tap,
                              size, primary, which));
  if (model.picked()) {
    card.push_back(glossBox(measurer, *model.picked(), kContentWidth));
  } else {
    card.push_back(hint(measurer, hintText));
  }
}

}  // namespace

Paragraphs tappableTokens(const TranslateCardModel& model) {
  if (model.resultTappable()) return WordTapText::tokenize(model.phase().text);
  if (model.wordsTappable() && model.showSource() && model.mode() != Mode::extract) {
    return WordTapText::tokenize(model.source());
  }
  return {};
}

PanelDrawing draw(const TranslateCardModel& model, const TextMeasurer& measurer,
                  const PanelViewState& state, const TapView& tap) {
  std::vector<Box> card;
  card.push_back(header(model, measurer));
  const auto& phase = model.phase();
  switch (phase.kind) {
    case Kind::loading:
      card.push_back(loadingRow(measurer, phase.text));
      break;
    case Kind::failed:
      card.push_back(
          box::paragraph(measurer, phase.text, {.size = 13, .color = kSecondary}, kContentWidth));
      break;
    case Kind::result:
      if (model.mode() == Mode::reply) {
        std::vector<Box> rows;
        for (size_t i = 0; i < model.replies().size(); ++i) {
          const bool hovered =
              state.isHovered({.action = RegionAction::pick, .index = static_cast<int>(i)});
          rows.push_back(
              replyRow(measurer, model.replies()[i], i, model.copiedIndex() == i, hovered));
        }
        if (rows.empty()) rows.push_back(ReplyParts::spinner(12));
        card.push_back(box::vstack(std::move(rows), 4));
        card.push_back(hint(measurer, L("点一条复制，回到输入框粘贴")));
      } else if (model.resultTappable()) {
        tappableWithGloss(card, model, measurer, phase.text, 14, true, kResultText, tap,
                          L("点译文里的单词查意思并朗读，拖过几个词（或按住 ⇧ 再点）可以查词组"));
      } else {
        const int lines = model.mode() == Mode::translate ? 14 : 24;
        card.push_back(box::paragraph(measurer, phase.text, {.size = 14}, kContentWidth, lines));
      }
      break;
  }
  if (!model.source().empty() && model.mode() != Mode::extract) {
    const bool shown = model.showSource();
    Box toggle = box::hstack({box::text(measurer, shown ? L("收起原文") : L("查看原文"),
                                        {.size = 11, .color = kSecondary}),
                              box::symbol(measurer, shown ? "chevron.up" : "chevron.down", 8,
                                          FontWeight::bold, kSecondary)},
                             3, Align::center);
    card.push_back(box::region(std::move(toggle), {.key = {.action = RegionAction::toggleExpand}}));
    if (shown) {
      if (model.wordsTappable()) {
        tappableWithGloss(card, model, measurer, model.source(), 12.5, false, kSourceText, tap,
                          L("点原文里的单词查意思并朗读，拖过几个词（或按住 ⇧ 再点）可以查词组"));
      } else {
        card.push_back(box::paragraph(measurer, model.source(), {.size = 12, .color = kSecondary},
                                      kContentWidth, 8));
      }
    }
  }
  Box content =
      box::padded(box::fixedWidth(box::vstack(std::move(card), 8), kContentWidth), kInset);
  content = box::visualEffect(std::move(content), 12);
  content = box::overlay(std::move(content), 12, {ColorRole::primary, 0.08}, 1);
  return box::drawing(box::region(std::move(content),
                                  {.key = {.action = RegionAction::surface}, .enabled = false}));
}

}  // namespace torvik::TranslateCardView
