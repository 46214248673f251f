#include "MacApp/Guide/AddSourceSteps.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Guide/GuideSteps.h"
#include "MacApp/Views/Brand.h"

namespace torvik {
namespace {

constexpr int kSpacing = 10;
constexpr int kCaptionGap = 6;
constexpr int kBadge = 16;
constexpr int kTipGap = 10;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont pixelFont(double pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = brandFont(10, weight);
  font.setPixelSize(std::max(1, static_cast<int>(pixels + 0.5)));
  return font;
}

QColor primary(const QPalette& palette, double opacity) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

std::array<QString, 3> captions() {
  const std::string name = GuideSteps::fcitx5Name();
  return {qs(L("在右边「可用输入法」里找到「%@」（可以在搜索框里输入 zefra）", name)),
          qs(L("选中它，点中间的「◀」把它加到左边")),
          qs(L("左边「当前输入法」里出现「%@」后，点「应用」", name))};
}

QString tipText() {
  return qs(
      L("「可用输入法」里没看到「%@」？取消勾选「仅显示当前语言」；还没有的话，重启 fcitx5 "
        "再打开配置。",
        GuideSteps::fcitx5Name()));
}

QRect captionRect(const QFontMetrics& metrics, int width, const QString& text) {
  return metrics.boundingRect(QRect(0, 0, std::max(1, width), 10000),
                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

// Draws with the look of the tool's widgets, recording the click markers.
class Art {
 public:
  Art(QPainter& painter, const QPalette& palette, QList<QRect>& targets)
      : p_(painter), palette_(palette), targets_(targets) {}

  // A grey line standing for text that does not matter.
  void bar(int x, int y, int width) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(primary(palette_, 0.12));
    p_.drawRoundedRect(QRectF(x, y, width, 5), 2.5, 2.5);
  }

  // A list row, its text shrunk down to 0.55 of 8 px before it is cut.
  void row(const QRect& rect, const QString& title, bool selected) {
    if (selected) {
      p_.setPen(Qt::NoPen);
      p_.setBrush(palette_.color(QPalette::Highlight));
      p_.drawRoundedRect(rect, 3, 3);
    }
    p_.setPen(selected ? QColor(Qt::white) : primary(palette_, 1.0));
    fitText(rect.adjusted(5, 0, -5, 0), title, 8, 0.55, QFont::Normal);
  }

  // A push button at its natural size; returns where it went.
  QRect pill(QPoint topLeft, const QString& title, bool filled) {
    const QFont font = pixelFont(8, QFont::Medium);
    const QFontMetrics metrics(font);
    const QRect rect(topLeft, QSize(metrics.horizontalAdvance(title) + 12, metrics.height() + 5));
    p_.setPen(Qt::NoPen);
    p_.setBrush(filled ? palette_.color(QPalette::Highlight) : primary(palette_, 0.1));
    p_.drawRoundedRect(rect, 4, 4);
    p_.setFont(font);
    p_.setPen(filled ? QColor(Qt::white) : primary(palette_, 1.0));
    p_.drawText(rect, Qt::AlignCenter, title);
    return rect;
  }

  // The click marker: a ring 3 px outside the element and a pointer at its bottom-right corner.
  void target(const QRect& rect) {
    const QRectF ring = QRectF(rect).adjusted(-3, -3, 3, 3).adjusted(1, 1, -1, -1);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(brand(), 2));
    p_.drawRoundedRect(ring, 5, 5);
    const QPointF tip =
        QPointF(rect.right() + 1, rect.bottom() + 1) + QPointF(9, 9) - QPointF(5.5, 5.5);
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(0, 11));
    arrow.lineTo(tip + QPointF(3, 8.5));
    arrow.lineTo(tip + QPointF(5.5, 12.5));
    arrow.lineTo(tip + QPointF(7, 11.5));
    arrow.lineTo(tip + QPointF(4.8, 7.6));
    arrow.lineTo(tip + QPointF(8.2, 7.6));
    arrow.closeSubpath();
    // A halo in the window colour keeps the arrow readable on any background.
    p_.setPen(QPen(palette_.color(QPalette::Window), 2.5));
    p_.drawPath(arrow);
    p_.setPen(Qt::NoPen);
    p_.setBrush(primary(palette_, 1.0));
    p_.drawPath(arrow);
    targets_.push_back(rect);
  }

  void text(const QRect& rect, const QString& text, double pixels, QFont::Weight weight,
            const QColor& color, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p_.setFont(pixelFont(pixels, weight));
    p_.setPen(color);
    p_.drawText(rect, align | Qt::TextSingleLine, text);
  }

  // One line shrinking from `pixels` down to `minimum` of it before it is cut.
  void fitText(const QRect& rect, const QString& text, double pixels, double minimum,
               QFont::Weight weight) {
    double size = pixels;
    while (size > pixels * minimum &&
           QFontMetrics(pixelFont(size, weight)).horizontalAdvance(text) > rect.width()) {
      size -= 0.25;
    }
    const QFont font = pixelFont(size, weight);
    p_.setFont(font);
    p_.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
  }

  void fill(const QRect& rect, double opacity) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(primary(palette_, opacity));
    p_.drawRect(rect);
  }

  const QPalette& palette() const { return palette_; }

 private:
  QPainter& p_;
  const QPalette& palette_;
  QList<QRect>& targets_;
};

constexpr int kRowHeight = 13;
constexpr int kListWidth = 84;

// The current list on the left of the page, with `rows` and the one selected.
void currentList(Art& art, const QRect& area, const QStringList& rows, int selected) {
  art.fill(area, 0.05);
  art.text(QRect(area.left() + 5, area.top() + 4, area.width() - 10, 10), qs(L("当前输入法")), 7.5,
           QFont::DemiBold, primary(art.palette(), 0.6));
  for (int i = 0; i < rows.size(); ++i) {
    art.row(QRect(area.left() + 4, area.top() + 17 + i * (kRowHeight + 3), area.width() - 8,
                  kRowHeight),
            rows[i], i == selected);
  }
}

// The available list on the right, with its search field.
QRect availableList(Art& art, const QRect& area, bool selected, bool markEntry) {
  art.text(QRect(area.left() + 5, area.top() + 4, area.width() - 10, 10), qs(L("可用输入法")), 7.5,
           QFont::DemiBold, primary(art.palette(), 0.6));
  const QRect search(area.left() + 5, area.top() + 17, area.width() - 10, 12);
  art.fill(search, 0.06);
  art.text(search.adjusted(4, 0, 0, 0), QStringLiteral("zefra"), 7.5, QFont::Normal,
           primary(art.palette(), 0.8));
  art.row(QRect(area.left() + 4, area.top() + 33, area.width() - 8, kRowHeight), qs(L("拼音")),
          false);
  const QRect entry(area.left() + 4, area.top() + 33 + kRowHeight + 3, area.width() - 8,
                    kRowHeight);
  const QString name = qs(GuideSteps::fcitx5Name());
  art.row(entry, name, selected);
  // The ring goes round the name, whose length differs by language.
  const int named = QFontMetrics(pixelFont(8)).horizontalAdvance(name) + 10;
  if (markEntry) art.target(entry.adjusted(0, 0, std::min(0, named - entry.width()), 0));
  return entry;
}

void stepOne(Art& art, const QRect& area) {
  const QRect left(area.left(), area.top(), kListWidth - 14, area.height());
  currentList(art, left, {qs(L("键盘 - 英语(美国)"))}, -1);
  availableList(
      art, QRect(left.right() + 16, area.top(), area.right() - left.right() - 16, area.height()),
      false, true);
}

void stepTwo(Art& art, const QRect& area) {
  const QRect left(area.left(), area.top(), kListWidth - 14, area.height());
  currentList(art, left, {qs(L("键盘 - 英语(美国)"))}, -1);
  // The arrow buttons between the lists: add (◀) above remove (▶).
  const int x = left.right() + 4;
  const QRect add = art.pill(QPoint(x, area.top() + 40), QStringLiteral("◀"), false);
  art.pill(QPoint(x, add.bottom() + 5), QStringLiteral("▶"), false);
  art.target(add);
  availableList(art,
                QRect(add.right() + 6, area.top(), area.right() - add.right() - 6, area.height()),
                true, false);
}

void stepThree(Art& art, const QRect& area) {
  const QRect left(area.left(), area.top(), area.width(), area.height() - 24);
  currentList(art, left, {qs(L("键盘 - 英语(美国)")), qs(GuideSteps::fcitx5Name())}, 1);
  // The list's own buttons, then the window's.
  QPoint at(area.left() + 5, left.bottom() - 16);
  for (const auto* symbol : {"+", "−", "↑", "↓"}) {
    at.setX(art.pill(at, QString::fromUtf8(symbol), false).right() + 4);
  }
  const QFontMetrics metrics(pixelFont(8, QFont::Medium));
  const QString apply = qs(L("应用"));
  const QString cancel = qs(L("取消"));
  const int applyWidth = metrics.horizontalAdvance(apply) + 12;
  const int cancelWidth = metrics.horizontalAdvance(cancel) + 12;
  const int y = area.bottom() - 18;
  art.pill(QPoint(area.right() - 8 - applyWidth - 6 - cancelWidth, y), cancel, false);
  art.target(art.pill(QPoint(area.right() - 8 - applyWidth, y), apply, true));
}

}  // namespace

AddSourceSteps::AddSourceSteps(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int AddSourceSteps::heightForWidth(int width) const {
  const int cardWidth = (width - 2 * kSpacing) / 3;
  const QFontMetrics captionMetrics(pixelFont(12));
  int caption = kBadge;
  for (const auto& text : captions()) {
    caption = std::max(caption, captionRect(captionMetrics, cardWidth - kBadge - 5, text).height());
  }
  const QFontMetrics tipMetrics(pixelFont(12));
  const int tip = captionRect(tipMetrics, width - 17, tipText()).height();
  return kArtHeight + kCaptionGap + caption + kTipGap + tip + 2;
}

QSize AddSourceSteps::sizeHint() const { return {560, heightForWidth(560)}; }

void AddSourceSteps::paintEvent(QPaintEvent*) {
  targets_.clear();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  Art art(painter, pal, targets_);
  const int cardWidth = (width() - 2 * kSpacing) / 3;
  const auto texts = captions();
  const QFont captionFont = pixelFont(12);
  int captionsBottom = 0;
  for (int i = 0; i < 3; ++i) {
    const int x = i * (cardWidth + kSpacing);
    const QRect artArea(x, 0, cardWidth, kArtHeight);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(artArea), 8, 8);
    painter.save();
    painter.setClipPath(clip);
    painter.fillPath(clip, pal.color(QPalette::Window));
    const QRect inner = artArea.adjusted(8, 8, -8, -8);
    if (i == 0) stepOne(art, inner);
    if (i == 1) stepTwo(art, inner);
    if (i == 2) stepThree(art, inner);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(primary(pal, 0.12), 1));
    painter.drawRoundedRect(QRectF(artArea).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // The caption: a numbered badge, then the wrapped text.
    const int top = kArtHeight + kCaptionGap;
    painter.setPen(Qt::NoPen);
    painter.setBrush(brand());
    painter.drawEllipse(QRect(x, top, kBadge, kBadge));
    painter.setPen(Qt::white);
    painter.setFont(pixelFont(10, QFont::Bold));
    painter.drawText(QRect(x, top, kBadge, kBadge), Qt::AlignCenter, QString::number(i + 1));
    painter.setFont(captionFont);
    painter.setPen(pal.color(QPalette::WindowText));
    const QRect text(x + kBadge + 5, top, cardWidth - kBadge - 5, 1000);
    const QRect used =
        painter.boundingRect(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, texts[i]);
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, texts[i]);
    captionsBottom = std::max(captionsBottom, std::max(used.bottom(), top + kBadge));
  }

  // The tip: a bulb, then the text wrapping under nothing else.
  const int top = captionsBottom + kTipGap;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 149, 0));
  painter.drawEllipse(QRectF(1, top + 2, 9, 9));
  painter.drawRect(QRectF(3.5, top + 10, 4, 2.5));
  painter.setFont(pixelFont(12));
  painter.setPen(primary(pal, 0.6));
  painter.drawText(QRect(17, top, width() - 17, 1000),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, tipText());
}

}  // namespace torvik
