#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QAbstractButton;

namespace torvik {

// The few filled symbols the app's pages and sheets draw beside a text, painted at any size in
// one colour.
enum class Symbol { warning, downloadCircle, checkCircle };

class SymbolView final : public QWidget {
 public:
  SymbolView(Symbol symbol, int points, QColor color, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {points_, points_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  int points_;
  QColor color_;
};

// A row of the symbol and a wrapping text in `color` (the red failure line of the pages and the
// update sheet).
[[nodiscard]] QWidget* makeSymbolLabel(Symbol symbol, const QString& text, QColor color, int points,
                                       QWidget* parent);

// The prominent style of a page's main button: filled with the accent colour `brand()`, white
// text; grey with grey text while disabled.
void makeProminent(QAbstractButton* button);

}  // namespace torvik
