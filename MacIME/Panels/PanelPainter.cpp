#include "MacIME/Panels/PanelPainter.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <variant>

#include "MacIME/Panels/PanelImageQt.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/SymbolImages.h"

namespace torvik {

namespace {

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
  return color;
}

QRectF toQRect(const Rect& rect) {
  return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

}  // namespace

QColor resolveColor(const PanelColor& color, const QPalette& palette) {
  QColor base;
  switch (color.role) {
    case ColorRole::primary:
      base = withOpacity(palette.color(QPalette::Text), 0.85);
      break;
    case ColorRole::secondary:
      base = withOpacity(palette.color(QPalette::Text), 0.5);
      break;
    case ColorRole::tertiary:
      base = withOpacity(palette.color(QPalette::Text), 0.26);
      break;
    case ColorRole::black:
      base = Qt::black;
      break;
    case ColorRole::textBackground:
      base = palette.color(QPalette::Base);
      break;
    case ColorRole::windowBackground:
      base = palette.color(QPalette::Window);
      break;
    case ColorRole::white:
      base = Qt::white;
      break;
    case ColorRole::clear:
      base = Qt::transparent;
      break;
    case ColorRole::brand:
      base = QColor::fromRgbF(static_cast<float>(brand.red), static_cast<float>(brand.green),
                              static_cast<float>(brand.blue), static_cast<float>(brand.alpha));
      break;
  }
  return withOpacity(base, color.opacity);
}

void paintDrawing(QPainter& painter, const PanelDrawing& drawing, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
  int openClips = 0;
  for (const DrawItem& item : drawing.items) {
    if (const auto* shape = std::get_if<ShapeItem>(&item)) {
      const QColor color = resolveColor(shape->color, palette);
      const bool rotated = shape->rotation != 0;
      if (rotated) {
        const QPointF centre = toQRect(shape->rect).center();
        painter.save();
        painter.translate(centre);
        painter.rotate(shape->rotation);
        painter.translate(-centre);
      }
      if (shape->lineWidth > 0) {
        const double inset = shape->lineWidth / 2;
        QPainterPath path;
        path.addRoundedRect(toQRect(shape->rect).adjusted(inset, inset, -inset, -inset),
                            std::max(0.0, shape->radius - inset),
                            std::max(0.0, shape->radius - inset));
        painter.strokePath(path, QPen(color, shape->lineWidth));
      } else {
        QPainterPath path;
        path.addRoundedRect(toQRect(shape->rect), shape->radius, shape->radius);
        painter.fillPath(path, color);
      }
      if (rotated) painter.restore();
    } else if (const auto* text = std::get_if<TextItem>(&item)) {
      QFont font = panelFont(text->fontSize, text->weight, dpi);
      font.setUnderline(text->underline);
      painter.setFont(font);
      painter.setPen(resolveColor(text->color, palette));
      QString string =
          QString::fromUtf8(text->text.data(), static_cast<qsizetype>(text->text.size()));
      const QFontMetricsF metrics(font, painter.device());
      // The layout rounds widths up to whole points, so a text that fits has up to a point spare.
      if (metrics.horizontalAdvance(string) > text->box.size.width + 0.5) {
        string = metrics.elidedText(string, Qt::ElideRight, text->box.size.width);
      }
      painter.drawText(QPointF(text->baselineOrigin.x, text->baselineOrigin.y), string);
    } else if (const auto* symbol = std::get_if<SymbolItem>(&item)) {
      SymbolImages::draw(painter, symbol->name, toQRect(symbol->rect), symbol->fontSize,
                         symbol->weight, resolveColor(symbol->color, palette));
    } else if (const auto* picture = std::get_if<ImageItem>(&item)) {
      if (!picture->image || !picture->image->isValid()) continue;
      painter.save();
      QPainterPath clip;
      clip.addRoundedRect(toQRect(picture->rect), picture->radius, picture->radius);
      painter.setClipPath(clip, Qt::IntersectClip);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(toQRect(picture->rect), wrapImage(*picture->image));
      painter.restore();
    } else if (const auto* clip = std::get_if<ClipItem>(&item)) {
      painter.save();
      QPainterPath path;
      path.addRoundedRect(toQRect(clip->rect), clip->radius, clip->radius);
      painter.setClipPath(path, Qt::IntersectClip);
      ++openClips;
    } else if (std::holds_alternative<ClipEndItem>(item)) {
      if (openClips > 0) {
        painter.restore();
        --openClips;
      }
    }
  }
  // A drawing that left a clip open does not leak it into the rest of the painting.
  for (; openClips > 0; --openClips) painter.restore();
  painter.restore();
}

}  // namespace torvik
