#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelPainter.h"
#include "MacIME/Panels/SymbolImages.h"

namespace torvik {
namespace {

constexpr int kMinimumWidth = 300;

QString text(std::string_view source) { return QString::fromStdString(L(source)); }

}  // namespace

namespace {

constexpr double kWordSlop = 3;
constexpr double kClickTravel = 4;

// Touching edges count: a box one point wide still meets a word it runs along.
bool meets(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
         b.top() <= a.bottom();
}

}  // namespace

std::vector<ImageTranslateModel::PickWord> ImageTranslateModel::select(QPointF from,
                                                                       QPointF to) const {
  const auto at = [this](QPointF p) -> const PickWord* {
    for (const PickWord& w : words) {
      if (w.rect.adjusted(-kWordSlop, -kWordSlop, kWordSlop, kWordSlop).contains(p)) return &w;
    }
    return nullptr;
  };
  const QPointF travel = to - from;
  if (std::hypot(travel.x(), travel.y()) < kClickTravel) {
    if (const PickWord* w = at(from)) return {*w};
    return {};
  }
  const QRectF box = QRectF(from, to).normalized();
  const PickWord* start = at(from);
  if (!start) {
    for (const PickWord& w : words) {
      if (meets(w.rect, box)) {
        start = &w;
        break;
      }
    }
  }
  if (!start) return {};
  int64_t end = start->order;
  if (const PickWord* w = at(to)) {
    end = w->order;
  } else {
    for (const PickWord& w : words) {
      if (w.block == start->block && meets(w.rect, box)) end = w.order;
    }
  }
  const int64_t low = std::min(start->order, end);
  const int64_t high = std::max(start->order, end);
  std::vector<PickWord> picked;
  for (const PickWord& w : words) {
    if (w.block == start->block && w.order >= low && w.order <= high) picked.push_back(w);
  }
  return picked;
}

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

namespace {

constexpr double kToolFontSize = 11;
constexpr double kCloseFontSize = 10;

// A symbol as a button's icon, at its own size, sharp on a 2x screen.
QIcon symbolIcon(std::string_view name, double fontSize, FontWeight weight, const QColor& color) {
  const Size size = SymbolImages::size(name, fontSize, weight);
  QPixmap pixmap(static_cast<int>(std::ceil(size.width * 2)),
                 static_cast<int>(std::ceil(size.height * 2)));
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  SymbolImages::draw(painter, name, QRectF(0, 0, size.width, size.height), fontSize, weight, color);
  return QIcon(pixmap);
}

QSize iconSize(std::string_view name, double fontSize, FontWeight weight) {
  const Size size = SymbolImages::size(name, fontSize, weight);
  return {static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height))};
}

QString colorName(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

ImageTranslateView::ImageTranslateView(Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      actions_(std::move(actions)) {
  setFocusPolicy(Qt::StrongFocus);
  const QColor accent = resolveColor({ColorRole::brand, 1}, palette());
  const QColor secondary = resolveColor({ColorRole::secondary, 1}, palette());
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(10, 0, 10, 0);
  bar->setSpacing(10);
  title_ = new QLabel;
  title_->setStyleSheet(
      QString("color: %1; font-size: 12px; font-weight: bold;").arg(colorName(accent)));
  status_ = new QLabel;
  // The bar never widens the window: a long status is cut rather than pushing the buttons out.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_->setMinimumWidth(4);
  const auto button = [this](const std::function<void()>& action) {
    auto* b = new QPushButton;
    b->setFlat(true);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [action] {
      if (action) action();
    });
    return b;
  };
  const QString tool = QString(
                           "QPushButton { color: %1; font-size: 11px; font-weight: 600;"
                           " padding: 2px 0px; border: none; }")
                           .arg(colorName(accent));
  toggle_ = button(actions_.toggle);
  copy_ = button(actions_.copy);
  save_ = button(actions_.save);
  for (auto* b : {toggle_, copy_, save_}) b->setStyleSheet(tool);
  copy_->setIcon(symbolIcon("doc.on.doc", kToolFontSize, FontWeight::semibold, accent));
  copy_->setIconSize(iconSize("doc.on.doc", kToolFontSize, FontWeight::semibold));
  save_->setIcon(symbolIcon("square.and.arrow.down", kToolFontSize, FontWeight::semibold, accent));
  save_->setIconSize(iconSize("square.and.arrow.down", kToolFontSize, FontWeight::semibold));
  close_ = button(actions_.close);
  close_->setStyleSheet("QPushButton { padding: 6px; border: none; }");
  close_->setIcon(symbolIcon("xmark", kCloseFontSize, FontWeight::bold, secondary));
  close_->setIconSize(iconSize("xmark", kCloseFontSize, FontWeight::bold));
  toggleIcons_ = {symbolIcon("photo", kToolFontSize, FontWeight::semibold, accent),
                  symbolIcon("character.bubble", kToolFontSize, FontWeight::semibold, accent)};
  toggleIconSizes_ = {iconSize("photo", kToolFontSize, FontWeight::semibold),
                      iconSize("character.bubble", kToolFontSize, FontWeight::semibold)};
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
  retranslate();
  // The bar's texts are drawn anew in a new interface language, like the panels' texts.
  languageObserver_ = L10n::addObserver([this](const std::string&) {
    retranslate();
    refresh();
  });
}

ImageTranslateView::~ImageTranslateView() { L10n::removeObserver(languageObserver_); }

void ImageTranslateView::retranslate() {
  setWindowTitle(text("整图翻译"));
  title_->setText(text("整图翻译"));
  toggle_->setToolTip(text("切换原图 / 译文（空格）"));
  copy_->setToolTip(text("复制翻译后的图片"));
  save_->setToolTip(text("保存到「下载」文件夹"));
  close_->setToolTip(text("关闭（Esc）"));
}

void ImageTranslateView::present(ImageTranslateModel& model,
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
  const QColor secondary = resolveColor({ColorRole::secondary, 1}, palette());
  status_->setText(QString::fromStdString(model_->status));
  status_->setStyleSheet(QString("font-size: 11px; color: %1;")
                             .arg(model_->failed ? "#c0392b" : colorName(secondary)));
  const bool hasTranslation = !model_->translated.isNull();
  // The picture's tools only once there is a translated picture to act on.
  for (auto* b : {toggle_, copy_, save_}) b->setVisible(hasTranslation);
  const size_t pinned = model_->pinnedOriginal ? 1 : 0;
  toggle_->setIcon(toggleIcons_[pinned]);
  toggle_->setIconSize(toggleIconSizes_[pinned]);
  toggle_->setText(text(model_->pinnedOriginal ? "看译文" : "看原图"));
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
  if (model_->highlight.empty()) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(brand.red, brand.green, brand.blue, 0.28));
  p.setClipRect(area);
  for (const QRectF& r : model_->highlight) {
    p.drawRoundedRect(r.translated(area.topLeft()).adjusted(-2, -2, 2, 2), 3, 3);
  }
}

void ImageTranslateView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (actions_.escape) actions_.escape();
    return;
  }
  if (event->key() == Qt::Key_Space) {
    // Held down, it toggles once.
    if (!event->isAutoRepeat() && actions_.toggle) actions_.toggle();
    return;
  }
  QWidget::keyPressEvent(event);
}

QPointF ImageTranslateView::inImageArea(QPointF position) const {
  return position - QPointF(0, kImageBarHeight);
}

void ImageTranslateView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (event->position().y() < kImageBarHeight) {
    moveFrom_ = event->globalPosition().toPoint();
    moving_ = false;
    originAtMove_ = pos();
    return;
  }
  // Words are picked on the original only: the translation's text is not where the words were.
  if (model_ && model_->viewingOriginal()) {
    pickFrom_ = inImageArea(event->position());
    model_->highlight.clear();
    for (const auto& w : model_->select(*pickFrom_, *pickFrom_))
      model_->highlight.push_back(w.rect);
    update();
  }
}

void ImageTranslateView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (pickFrom_ && model_) {
    model_->highlight.clear();
    for (const auto& w : model_->select(*pickFrom_, inImageArea(event->position()))) {
      model_->highlight.push_back(w.rect);
    }
    update();
    return;
  }
  if (!moveFrom_) return;
  const QPoint delta = event->globalPosition().toPoint() - *moveFrom_;
  if (!moving_) {
    if (delta.manhattanLength() < 2) return;
    moving_ = true;
    if (actions_.moveStart) actions_.moveStart();
  }
  move(originAtMove_ + delta);
}

void ImageTranslateView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  moveFrom_.reset();
  moving_ = false;
  const auto from = std::exchange(pickFrom_, std::nullopt);
  if (!from || !model_ || !model_->viewingOriginal()) return;
  const auto picked = model_->select(*from, inImageArea(event->position()));
  model_->highlight.clear();
  QRectF united;
  for (const auto& w : picked) {
    model_->highlight.push_back(w.rect);
    united = united.isNull() ? w.rect : united.united(w.rect);
  }
  update();
  if (!picked.empty() && actions_.pick) actions_.pick(picked, united);
}

}  // namespace torvik
