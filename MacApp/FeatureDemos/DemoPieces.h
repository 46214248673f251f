#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// The fake interface pieces the feature demos are drawn from. Each piece is a value: size()
// says how much room it takes, paint() draws it with its top-left corner at a point. Sizes and
// offsets are in points, one point a device-independent pixel; texts are drawn as given.
//
// Threads: main thread (they paint with the app's fonts).
namespace torvik::DemoPieces {

// Colours and fonts of one drawing.
struct Ink {
  QPalette palette;

  // The interface font at `pixels` device-independent pixels.
  [[nodiscard]] static QFont font(double pixels, QFont::Weight weight = QFont::Normal);
  // The foreground colour at `opacity`.
  [[nodiscard]] QColor primary(double opacity = 1) const;
  // The foreground of secondary texts.
  [[nodiscard]] QColor secondary() const;
  // The colour behind text, and the window background.
  [[nodiscard]] QColor textBackground() const { return palette.color(QPalette::Base); }
  [[nodiscard]] QColor windowBackground() const { return palette.color(QPalette::Window); }
  // The desktop's selection colour (the system accent).
  [[nodiscard]] QColor accent(double opacity = 1) const;
};

// Clamped to 0…1, the S-shaped ease c²(3 − 2c), and the first ⌊n·clamp((t − start)/length)⌋
// characters of `word` (n its character count).
[[nodiscard]] double clamp01(double x);
[[nodiscard]] double ease(double x);
[[nodiscard]] QString typed(const QString& word, double t, double start, double length);

// A caption: a text at 10 in the secondary colour.
struct Caption {
  QString text;
  double pixels = 10;
  [[nodiscard]] QSizeF size() const;
  void paint(QPainter& painter, const Ink& ink, QPointF at) const;
};

// A one-line text box: committed text, the composing text underlined, a caret that shows for
// the first 0.55 s of each second of `t`.
struct FakeField {
  QString text;
  QString marked;
  double t = 0;
  double width = 250;
  static constexpr double kHeight = 30;
  [[nodiscard]] QSizeF size() const { return {width, kHeight}; }
  [[nodiscard]] bool caretShown() const;
  void paint(QPainter& painter, const Ink& ink, QPointF at) const;
};

// A candidate window: one cell per (English gloss, candidate), the highlighted one filled.
struct FakeCandidates {
  std::vector<std::pair<QString, QString>> items;  // en, zh
  int highlight = 0;
  [[nodiscard]] QSizeF size() const;
  void paint(QPainter& painter, const Ink& ink, QPointF at) const;
};

// The floating action bar: an optional symbol, then buttons with separators between them.
struct FakeBar {
  enum class Icon { none, camera };
  std::vector<QString> items;
  Icon icon = Icon::none;
  std::optional<int> pressed;
  [[nodiscard]] QSizeF size() const;
  void paint(QPainter& painter, const Ink& ink, QPointF at, double opacity = 1) const;
};

// A result card, 190 wide.
struct FakeCard {
  QString title;
  std::vector<QString> lines;
  static constexpr double kWidth = 190;
  [[nodiscard]] QSizeF size() const;
  void paint(QPainter& painter, const Ink& ink, QPointF at, double opacity = 1) const;
};

// The mouse pointer; `at` is its hot spot.
struct Pointer {
  void paint(QPainter& painter, QPointF at) const;
};

// A keyboard key, 34 × 30 (wider when its label needs it); pressed it is filled with the accent
// colour, 2 lower and 8 % larger, without its bottom shadow.
struct KeyCap {
  QString label;
  bool pressed = false;
  [[nodiscard]] QSizeF size() const;
  void paint(QPainter& painter, const Ink& ink, QPointF at) const;
};

// Small symbols drawn in place of the desktop's icon font, each filling a square of `side`.
enum class Symbol { play, chatBubbles, sparkles, speaker, person, camera };
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& square, const QColor& colour);

// A soft shadow under a rounded rectangle.
void paintShadow(QPainter& painter, const QRectF& rect, double radius, double opacity, double blur,
                 double dy);

}  // namespace torvik::DemoPieces
