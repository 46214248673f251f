#include "MacApp/FeatureDemos/FeatureDemos.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "IMECore/L10n/L10n.h"
#include "MacApp/FeatureDemos/DemoPieces.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

using namespace DemoPieces;

namespace {

constexpr double kStage = DemoLoop::kStageHeight;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The top-left corner that puts something of `size` in the stage's bottom-trailing corner with
// `inset` to both edges.
QPointF bottomTrailing(double width, QSizeF size, double insetRight, double insetBottom) {
  return {width - insetRight - size.width(), kStage - insetBottom - size.height()};
}

// A key and a caption side by side, centred on one line, 6 apart.
void keyAndCaption(QPainter& painter, const Ink& ink, double width, const KeyCap& key,
                   const Caption& caption) {
  const QSizeF keySize = key.size(), captionSize = caption.size();
  const QSizeF row(keySize.width() + 6 + captionSize.width(),
                   std::max(keySize.height(), captionSize.height()));
  const QPointF at = bottomTrailing(width, row, 12, 12);
  key.paint(painter, ink, {at.x(), at.y() + (row.height() - keySize.height()) / 2});
  caption.paint(painter, ink,
                {at.x() + keySize.width() + 6, at.y() + (row.height() - captionSize.height()) / 2});
}

// Text wrapped to `width` with `extraLeading` between lines.
void paragraph(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
               QPointF at, double width, double extraLeading) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition({0, y});
    y += line.height() + extraLeading;
  }
  layout.endLayout();
  painter.setPen(colour);
  layout.draw(&painter, at);
}

QString reply(const std::vector<QString>& replies, size_t index) {
  return index < replies.size() ? replies[index] : QString();
}

}  // namespace

void CommandEnglishDemo::paint(QPainter& painter, const QPalette& palette, double width,
                               double t) const {
  const Ink ink{palette};
  const bool committed = t > 3.1;
  const FakeField field{committed ? QStringLiteral("to young") : QStringLiteral("to "),
                        committed ? QString() : typed(QStringLiteral("nian'q"), t, 0.3, 1.0), t,
                        250};
  field.paint(painter, ink, {14, 14});
  if (!committed && t > 1.3) {
    FakeCandidates{{{QStringLiteral("young"), QStringLiteral("年轻")},
                    {QStringLiteral("by year end"), QStringLiteral("年前")},
                    {QStringLiteral("annual"), QStringLiteral("年期")}},
                   0}
        .paint(painter, ink, {14, 14 + FakeField::kHeight + 6});
  }
  keyAndCaption(painter, ink, width, KeyCap{q(L("⌘")), t > 2.5 && t < 3.1},
                Caption{committed ? q(L("英文上屏了")) : q(L("单按一下"))});
}

void EnglishSuggestDemo::paint(QPainter& painter, const QPalette& palette, double, double t) const {
  const Ink ink{palette};
  const bool committed = t > 2.8;
  const FakeField field{committed ? QStringLiteral("用 Codex 改一下") : QStringLiteral("用 "),
                        committed ? QString() : typed(QStringLiteral("cod"), t, 0.3, 0.7), t, 250};
  field.paint(painter, ink, {14, 14});
  if (!committed && t > 1.0) {
    FakeCandidates{{{QStringLiteral("make up"), QStringLiteral("凑单")},
                    {QStringLiteral("from"), QStringLiteral("从")},
                    {QString(), QStringLiteral("code")},
                    {QString(), QStringLiteral("Codex")}},
                   t > 1.9 ? 3 : 0}
        .paint(painter, ink, {14, 14 + FakeField::kHeight + 6});
  }
  const Caption caption{committed ? q(L("英文词照样联想，产品名自动大小写"))
                                  : q(L("打 cod，联想出 code、Codex"))};
  caption.paint(painter, ink, {12, kStage - 12 - caption.size().height()});
}

void SelectionDemo::paint(QPainter& painter, const QPalette& palette, double, double t) const {
  const Ink ink{palette};
  const double s = ease((t - 0.4) / 1.0);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink.accent(0.25));
  if (s > 0) painter.drawRoundedRect(QRectF(14, 14, 270 * s, 30), 2, 2);
  paragraph(painter, text, Ink::font(10.5), ink.primary(0.85), {14, 14}, 270, 2);
  if (t > 1.6) {
    FakeBar{{q(L("翻译")), q(L("回复")), q(L("总结")), q(L("复制"))},
            FakeBar::Icon::none,
            t > 2.6 && t < 3.1 ? std::optional<int>(2) : std::nullopt}
        .paint(painter, ink, {120, 58});
  }
  if (t > 3.1) {
    const double e = ease((t - 3.1) / 0.3);
    FakeCard{q(L("总结")),
             {QStringLiteral("对方认可方向，要改报价和工期"), QStringLiteral("· 报价按模块拆开"),
              QStringLiteral("· 11 月中旬交付")}}
        .paint(painter, ink, {30, 80 + 6 * (1 - e)}, e);
  }
  QPointF pointer;
  if (t < 1.4) {
    pointer = {14 + 250 * s, 26};
  } else {
    const double p = ease((t - 1.6) / 0.9);
    pointer = {t < 2.6 ? 264 - 60 * p : 204, 62 + 2 * p};
  }
  Pointer{}.paint(painter, pointer);
}

void ScreenshotDemo::paint(QPainter& painter, const QPalette& palette, double width,
                           double t) const {
  const Ink ink{palette};
  painter.setRenderHint(QPainter::Antialiasing);
  double y = 14;
  const auto line = [&](const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(ink.primary());
    painter.drawText(QPointF(14, y + metrics.ascent()), text);
    y += metrics.height() + 5;
  };
  line(QStringLiteral("Weekly Report"), Ink::font(12, QFont::Bold));
  line(QStringLiteral("Revenue grew 18% this quarter."), Ink::font(10));
  line(QStringLiteral("Next: launch in Southeast Asia."), Ink::font(10));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink.primary(0.08));
  painter.drawRoundedRect(QRectF(14, y, 150, 6), 2, 2);

  if (t < 1.6) {
    const double g = ease((t - 0.4) / 0.9);
    const QRectF frame(8, 8, 20 + 180 * g, 10 + 58 * g);
    painter.fillRect(frame, ink.accent(0.06));
    QPen dashed(ink.accent(), 1.2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setMiterLimit(10);
    // The pattern is in units of the line's width: 4 on, 3 off in points.
    dashed.setDashPattern({4 / 1.2, 3 / 1.2});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0.6, 0.6, -0.6, -0.6));
  }
  if (t > 1.35 && t < 1.55) {
    painter.fillRect(QRectF(0, 0, width, kStage), QColor::fromRgbF(1, 1, 1, 0.6f));
  }
  if (t > 1.7) {
    FakeBar{{q(L("翻译")), q(L("提取文字")), q(L("总结"))},
            FakeBar::Icon::camera,
            t > 2.8 && t < 3.3 ? std::optional<int>(0) : std::nullopt}
        .paint(painter, ink, {90, 84}, ease((t - 1.7) / 0.2));
  }
  if (t > 3.3) {
    FakeCard{q(L("截图翻译")),
             {QStringLiteral("周报"), QStringLiteral("本季度收入增长 18%。"),
              QStringLiteral("下一步：在东南亚上线。")}}
        .paint(painter, ink, {70, 52}, ease((t - 3.3) / 0.3));
  }
  const Caption note{q(L("微信 / QQ / 系统截图都行")), 9.5};
  note.paint(painter, ink, bottomTrailing(width, note.size(), 10, 10));
}

void ReplyDemo::paint(QPainter& painter, const QPalette& palette, double width, double t) const {
  const Ink ink{palette};
  painter.setRenderHint(QPainter::Antialiasing);
  const size_t p = t < 5.0 ? 0 : t < 6.5 ? 1 : 2;

  const QFont bubbleFont = Ink::font(9.5);
  const QFontMetricsF bubbleMetrics(bubbleFont);
  double y = 10;
  for (const auto& [text, mine] : {std::pair{QStringLiteral("方案今天能发我吗？"), false},
                                   std::pair{QStringLiteral("可以，我下午整理"), true},
                                   std::pair{QStringLiteral("报价按模块拆开哈"), false}}) {
    const QSizeF size(bubbleMetrics.horizontalAdvance(text) + 14, bubbleMetrics.height() + 6);
    const QRectF bubble(mine ? width - 10 - size.width() : 10, y, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(mine ? QColor::fromRgbF(0.58f, 0.92f, 0.42f) : ink.primary(0.07));
    painter.drawRoundedRect(bubble, 5, 5);
    painter.setFont(bubbleFont);
    painter.setPen(ink.primary());
    painter.drawText(QPointF(bubble.left() + 7, bubble.top() + 3 + bubbleMetrics.ascent()), text);
    y = bubble.bottom() + 5;
  }

  const FakeField field{t > 3.2 ? reply(replies, p) : QString(), QString(), t, 200};
  const double rowTop = kStage - 10 - FakeField::kHeight;
  field.paint(painter, ink, {10, rowTop});
  if (t > 0.6 && t < 1.8) {
    const QFont font = Ink::font(9, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QString title = q(L("帮我回复"));
    const double icon = 10;
    const QRectF button(10 + 200 + 6, 0, 6 + icon + 4 + metrics.horizontalAdvance(title) + 6,
                        metrics.height() + 6);
    const QRectF placed = button.translated(0, rowTop + (FakeField::kHeight - button.height()) / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brand());
    painter.drawRoundedRect(placed, placed.height() / 2, placed.height() / 2);
    paintSymbol(painter, Symbol::chatBubbles,
                QRectF(placed.left() + 6, placed.center().y() - icon / 2, icon, icon), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(placed.left() + 6 + icon + 4,
                             placed.center().y() + (metrics.ascent() - metrics.descent()) / 2),
                     title);
  }

  if (t > 1.8) {
    const QFont textFont = Ink::font(9.5);
    const QFont pageFont = Ink::font(9, QFont::Medium);
    const QString text = t < 3.2 ? q(L("正在想回复…")) : reply(replies, p);
    const QString page = QString::fromStdString(L("‹ %lld/3 ›", static_cast<int64_t>(p + 1)));
    const QFontMetricsF pageMetrics(pageFont);
    const QSizeF size(6 + 15 + 5 + 110 + 5 + pageMetrics.horizontalAdvance(page) + 6,
                      std::max(15.0, QFontMetricsF(textFont).height()) + 8);
    const QRectF panel(bottomTrailing(width, size, 8, 44), size);
    paintShadow(painter, panel, panel.height() / 2, 0.12, 3, 1);
    painter.setPen(QPen(ink.primary(0.12), 1));
    painter.setBrush(ink.windowBackground());
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), panel.height() / 2 - 0.5,
                            panel.height() / 2 - 0.5);
    const double centre = panel.center().y();
    const QRectF badge(panel.left() + 6, centre - 7.5, 15, 15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brand());
    painter.drawEllipse(badge);
    paintSymbol(painter, Symbol::sparkles, badge.adjusted(3.5, 3.5, -3.5, -3.5), Qt::white);
    const QFontMetricsF textMetrics(textFont);
    painter.setFont(textFont);
    painter.setPen(ink.primary());
    painter.drawText(
        QPointF(badge.right() + 5, centre + (textMetrics.ascent() - textMetrics.descent()) / 2),
        textMetrics.elidedText(text, Qt::ElideRight, 110));
    painter.setFont(pageFont);
    painter.setPen(ink.secondary());
    painter.drawText(QPointF(badge.right() + 5 + 110 + 5,
                             centre + (pageMetrics.ascent() - pageMetrics.descent()) / 2),
                     page);
  }
}

void TypingDemo::paint(QPainter& painter, const QPalette& palette, double width, double t) const {
  const Ink ink{palette};
  painter.setRenderHint(QPainter::Antialiasing);
  const bool committed = t > 2.4;
  const FakeField field{committed ? QStringLiteral("我正在开会") : QString(),
                        committed ? QString() : typed(QStringLiteral("wzzkh"), t, 0.3, 0.8), t,
                        250};
  field.paint(painter, ink, {14, 14});
  const QPointF below(14, 14 + FakeField::kHeight + 6);
  if (!committed && t > 1.1) {
    FakeCandidates{{{QStringLiteral("I'm in a meeting"), QStringLiteral("我正在开会")},
                    {QStringLiteral("I'm"), QStringLiteral("我")}},
                   0}
        .paint(painter, ink, below);
  }
  if (t > 2.8) {
    painter.save();
    painter.setOpacity(ease((t - 2.8) / 0.3));
    const QFont badgeFont = Ink::font(8, QFont::Bold);
    const QFont sourceFont = Ink::font(8.5);
    const QFont englishFont = Ink::font(11, QFont::Medium);
    const QString badge = QStringLiteral("EN");
    const QString source = QStringLiteral("我正在开会");
    const QString english = QStringLiteral("I'm in a meeting");
    const QFontMetricsF badgeMetrics(badgeFont), sourceMetrics(sourceFont),
        englishMetrics(englishFont);
    const QSizeF badgeSize(badgeMetrics.horizontalAdvance(badge) + 6, badgeMetrics.height() + 2);
    const double textWidth = std::max(sourceMetrics.horizontalAdvance(source),
                                      englishMetrics.horizontalAdvance(english));
    const double textHeight = sourceMetrics.height() + englishMetrics.height();
    const double speaker = 11;
    const QSizeF strip(8 + badgeSize.width() + 6 + textWidth + 6 + speaker + 8, textHeight + 8);
    const QRectF box(below, strip);
    painter.setPen(QPen(ink.primary(0.12), 1));
    painter.setBrush(ink.windowBackground());
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);
    const double centre = box.center().y();
    const QRectF badgeBox(box.left() + 8, centre - badgeSize.height() / 2, badgeSize.width(),
                          badgeSize.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(brand());
    painter.drawRoundedRect(badgeBox, 3, 3);
    painter.setFont(badgeFont);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(badgeBox.left() + 3, badgeBox.top() + 1 + badgeMetrics.ascent()),
                     badge);
    const double textLeft = badgeBox.right() + 6;
    const double textTop = centre - textHeight / 2;
    painter.setFont(sourceFont);
    painter.setPen(ink.secondary());
    painter.drawText(QPointF(textLeft, textTop + sourceMetrics.ascent()), source);
    painter.setFont(englishFont);
    painter.setPen(ink.primary());
    painter.drawText(QPointF(textLeft, textTop + sourceMetrics.height() + englishMetrics.ascent()),
                     english);
    paintSymbol(painter, Symbol::speaker,
                QRectF(textLeft + textWidth + 6, centre - speaker / 2, speaker, speaker), brand());
    painter.restore();
  }
  const Caption caption{committed ? q(L("上屏后整句翻译，可朗读、可拖开"))
                                  : q(L("只打首字母，整句一次打对"))};
  caption.paint(painter, ink, bottomTrailing(width, caption.size(), 12, 12));
}

namespace FeatureDemos {

std::vector<QString> sampleReplies() {
  return {QStringLiteral("可以的，下午整理完就发你～"), QStringLiteral("收到！我先按模块拆报价"),
          QStringLiteral("没问题，今天下班前给你")};
}

std::vector<Entry> homeDemos() {
  return {
      {"cmd", scene(CommandEnglishDemo{})},
      {"suggest", scene(EnglishSuggestDemo{})},
      {"select", scene(SelectionDemo{QString::fromUtf8(
                     kSelectionText.data(), static_cast<qsizetype>(kSelectionText.size()))})},
      {"shot", scene(ScreenshotDemo{})},
      {"reply", scene(ReplyDemo{sampleReplies()})},
      {"typing", scene(TypingDemo{})},
  };
}

QImage snapshotStrip(const DemoScene& scene, std::span<const double> times,
                     const QPalette& palette) {
  constexpr int kMargin = 8, kGap = 8, kCaptionGap = 2;
  const QFont captionFont = Ink::font(11);
  const int captionHeight = static_cast<int>(std::ceil(QFontMetricsF(captionFont).height()));
  const auto count = static_cast<int>(times.size());
  const int width = 2 * kMargin + count * kSnapshotWidth + std::max(0, count - 1) * kGap;
  const int height = 2 * kMargin + captionHeight + kCaptionGap + DemoLoop::kStageHeight;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(palette.color(QPalette::Window));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Ink ink{palette};
  for (int i = 0; i < count; ++i) {
    const double left = kMargin + i * (kSnapshotWidth + kGap);
    const QString label = QString::asprintf("%.1fs", times[static_cast<size_t>(i)]);
    painter.setFont(captionFont);
    painter.setPen(ink.secondary());
    painter.drawText(QRectF(left, kMargin, kSnapshotWidth, captionHeight), Qt::AlignHCenter, label);
    painter.save();
    painter.translate(left, kMargin + captionHeight + kCaptionGap);
    paintDemoStage(painter, palette, scene, kSnapshotWidth, times[static_cast<size_t>(i)]);
    painter.restore();
  }
  return image;
}

}  // namespace FeatureDemos
}  // namespace torvik
