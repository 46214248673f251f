#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

constexpr int kMinimumWidth = 300;

QString text(std::string_view source) { return QString::fromStdString(L(source)); }

}  // namespace

ImageWindowPlacement placeImageWindow(QSizeF natural, std::optional<QRect> region,
                                      const QRect& visibleFrame) {
  if (region) natural = region->size();
  const double w = std::max(natural.width(), 1.0);
  const double h = std::max(natural.height(), 1.0);
  const double fit = std::min(
      {0.9 * visibleFrame.width() / w, 1.0, (0.9 * visibleFrame.height() - kImageBarHeight) / h});
  const QSize size(static_cast<int>(std::lround(w * fit)), static_cast<int>(std::lround(h * fit)));
  const int width = std::max(kMinimumWidth, size.width());
  const int height = size.height() + kImageBarHeight;
  QPoint origin;
  // Over the shot: the bar just above it, when there is room for the bar.
  if (region && fit == 1 && region->top() - kImageBarHeight >= visibleFrame.top()) {
    origin = {region->left(), region->top() - kImageBarHeight};
  } else {
    const QPointF centre = QRectF(visibleFrame).center();
    origin = {static_cast<int>(std::lround(centre.x() - width / 2.0)),
              static_cast<int>(std::lround(centre.y() - height / 2.0))};
  }
  return {size, QRect(origin, QSize(width, height))};
}

ImageTranslateView::ImageTranslateView(Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      actions_(std::move(actions)) {
  setWindowTitle(text("整图翻译"));
  setFocusPolicy(Qt::StrongFocus);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(10, 0, 6, 0);
  bar->setSpacing(6);
  title_ = new QLabel(text("整图翻译"));
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  status_ = new QLabel;
  status_->setStyleSheet("color: #666;");
  // The bar never widens the window: a long status is cut rather than pushing the buttons out.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_->setMinimumWidth(0);
  const auto button = [this](std::string_view label, const std::function<void()>& action) {
    auto* b = new QPushButton(text(label));
    b->setFlat(true);
    b->setStyleSheet(
        "QPushButton { padding: 2px 6px; border: none; }"
        "QPushButton:disabled { color: #aaa; }");
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [action] {
      if (action) action();
    });
    return b;
  };
  toggle_ = button("原图", actions_.toggle);
  copy_ = button("复制", actions_.copy);
  save_ = button("保存", actions_.save);
  close_ = button("关闭", actions_.close);
  bar->addWidget(title_);
  bar->addWidget(status_, 1);
  for (auto* b : {toggle_, copy_, save_, close_}) bar->addWidget(b);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* barWidget = new QWidget;
  barWidget->setFixedHeight(kImageBarHeight);
  barWidget->setLayout(bar);
  barWidget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  column->addWidget(barWidget);
  column->addStretch(1);
}

void ImageTranslateView::present(const ImageTranslateModel& model,
                                 const ImageWindowPlacement& placement) {
  model_ = &model;
  setGeometry(placement.frame);
  refresh();
  show();
  raise();
  activateWindow();
  setFocus();
}

void ImageTranslateView::refresh() {
  if (!model_) return;
  status_->setText(QString::fromStdString(model_->status));
  status_->setStyleSheet(model_->failed ? "color: #c0392b;" : "color: #666;");
  const bool hasTranslation = !model_->translated.isNull();
  toggle_->setEnabled(hasTranslation);
  toggle_->setText(text(model_->pinnedOriginal || !hasTranslation ? "译文" : "原图"));
  copy_->setEnabled(hasTranslation);
  save_->setEnabled(hasTranslation);
  copy_->setText(text(model_->copied ? "已复制" : "复制"));
  save_->setText(text(model_->saved ? "已保存" : "保存"));
  update();
}

void ImageTranslateView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(246, 246, 246));
  p.setPen(QColor(210, 210, 210));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!model_) return;
  const QImage& image = model_->shown();
  if (image.isNull()) return;
  const QRect area(0, kImageBarHeight, model_->size.width(), model_->size.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(area), image, QRectF(image.rect()));
}

void ImageTranslateView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (actions_.close) actions_.close();
    return;
  }
  if (event->key() == Qt::Key_Space) {
    // Held down, it toggles once.
    if (!event->isAutoRepeat() && actions_.toggle) actions_.toggle();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ImageTranslateView::mousePressEvent(QMouseEvent* event) {
  if (event->position().y() < kImageBarHeight && event->button() == Qt::LeftButton) {
    moveFrom_ = event->globalPosition().toPoint();
    originAtMove_ = pos();
  }
}

void ImageTranslateView::mouseMoveEvent(QMouseEvent* event) {
  if (!moveFrom_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint delta = event->globalPosition().toPoint() - *moveFrom_;
  if (delta.manhattanLength() < 2) return;
  move(originAtMove_ + delta);
}

}  // namespace torvik
