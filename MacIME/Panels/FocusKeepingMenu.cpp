#include "MacIME/Panels/FocusKeepingMenu.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "AppKit/Windows.h"
#include "Events/InputActivity.h"
#include "Foundation/Dispatch.h"

namespace torvik::FocusKeepingMenu {

namespace {

constexpr int kPadding = 4;          // above the first row and below the last
constexpr int kRowExtra = 8;         // a row is the font's height and this much more
constexpr int kSeparatorHeight = 9;  // a separator's row, its line in the middle
constexpr int kCheckColumn = 24;     // left of the titles, for the check mark
constexpr int kArrowColumn = 24;     // right of the titles, for a submenu's arrow
constexpr int kMinWidth = 120;

// Where an item sits in its window: menus taller than the screen go on in further columns, as
// a menu that cannot scroll must show every item.
struct Row {
  QRect box;
};

class MenuWindow;

struct State {
  QPointer<MenuWindow> root;
  std::vector<imk::MenuItem> items;  // the open menu's
  std::function<void(const imk::MenuItem&)> choose;
  uint64_t listener = 0;
  bool listening = false;
};

State& state() {
  static State s;
  return s;
}

int columnWidth(const std::vector<imk::MenuItem>& items, const QFontMetrics& metrics) {
  int width = kMinWidth;
  for (const auto& item : items) {
    if (item.separator) continue;
    width = std::max(width, kCheckColumn +
                                metrics.horizontalAdvance(QString::fromStdString(item.title)) +
                                kArrowColumn);
  }
  return width;
}

// The rows of `items` in columns at most `maxHeight` tall (a column holds one row at least).
std::vector<Row> layOut(const std::vector<imk::MenuItem>& items, const QFontMetrics& metrics,
                        int maxHeight) {
  const int width = columnWidth(items, metrics);
  std::vector<Row> rows;
  int x = 0;
  int y = kPadding;
  for (const auto& item : items) {
    const int height = item.separator ? kSeparatorHeight : metrics.height() + kRowExtra;
    if (y > kPadding && y + height + kPadding > maxHeight) {
      x += width;
      y = kPadding;
    }
    rows.push_back({QRect(x, y, width, height)});
    y += height;
  }
  return rows;
}

QSize sizeFor(const std::vector<imk::MenuItem>& items, const QFontMetrics& metrics, int maxHeight) {
  int right = columnWidth(items, metrics);
  int bottom = kPadding;
  for (const Row& row : layOut(items, metrics, maxHeight)) {
    right = std::max(right, row.box.right() + 1);
    bottom = std::max(bottom, row.box.bottom() + 1);
  }
  return {right, bottom + kPadding};
}

// The visible area of the screen at `point`, else of the primary screen; none without screens.
std::optional<QRect> areaAt(QPoint point) {
  const QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

// The height a menu at `point` may take (no screen known: no limit).
int screenHeightAt(QPoint point) {
  const auto area = areaAt(point);
  return area ? area->height() : std::numeric_limits<int>::max();
}

// The point moved so that a window of `size` there lies on the screen that holds it.
QPoint ontoScreen(QPoint topLeft, QSize size) {
  const auto area = areaAt(topLeft);
  if (!area) return topLeft;
  return {std::max(area->left(), std::min(topLeft.x(), area->right() + 1 - size.width())),
          std::max(area->top(), std::min(topLeft.y(), area->bottom() + 1 - size.height()))};
}

void finish(imk::MenuItem item);

class MenuWindow final : public QWidget {
 public:
  // `maxHeight`: the height of the screen it will show on.
  MenuWindow(std::vector<imk::MenuItem> items, int maxHeight) : items_(std::move(items)) {
    platform::makePopupPanelWindow(*this, false);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    rows_ = layOut(items_, fontMetrics(), maxHeight);
    resize(sizeFor(items_, fontMetrics(), maxHeight));
  }

  // Whether the X window `window` is this menu's or one of its open submenus'.
  [[nodiscard]] bool owns(uint64_t window) const {
    if (window != 0 && window == static_cast<uint64_t>(winId())) return true;
    return submenu_ && submenu_->owns(window);
  }

  void closeAll() {
    closeSubmenu();
    close();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (size_t i = 0; i < items_.size(); ++i) {
      const auto& item = items_[i];
      const Row& row = rows_[i];
      if (item.separator) {
        painter.setPen(colours.color(QPalette::Mid));
        const int y = row.box.center().y();
        painter.drawLine(row.box.left() + 6, y, row.box.right() - 6, y);
        continue;
      }
      const QRect box = row.box.adjusted(1, 0, -1, 0);
      const bool lit = item.showsEnabled() &&
                       (static_cast<int>(i) == hovered_ || static_cast<int>(i) == submenuRow_);
      if (lit) painter.fillRect(box, colours.color(QPalette::Highlight));
      painter.setPen(lit                   ? colours.color(QPalette::HighlightedText)
                     : item.showsEnabled() ? colours.color(QPalette::Text)
                                           : colours.color(QPalette::Disabled, QPalette::Text));
      if (item.checked) {
        painter.drawText(QRect(row.box.left(), row.box.top(), kCheckColumn, row.box.height()),
                         Qt::AlignCenter, QStringLiteral("✓"));
      }
      painter.drawText(row.box.adjusted(kCheckColumn, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(item.title));
      if (!item.submenu.empty()) {
        painter.drawText(QRect(row.box.right() + 1 - kArrowColumn, row.box.top(), kArrowColumn,
                               row.box.height()),
                         Qt::AlignCenter, QStringLiteral("›"));
      }
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override { hoverAt(rowAt(event->position().toPoint())); }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const int index = rowAt(event->position().toPoint());
    if (index < 0) return;
    const auto& item = items_[static_cast<size_t>(index)];
    if (item.isChoosable()) {
      finish(item);
    } else if (!item.submenu.empty() && item.showsEnabled()) {
      openSubmenu(index);
    }
  }

  void leaveEvent(QEvent*) override {
    hovered_ = -1;
    update();
  }

 private:
  [[nodiscard]] int rowAt(QPoint point) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].box.contains(point)) return static_cast<int>(i);
    }
    return -1;
  }

  void hoverAt(int index) {
    if (index == hovered_) return;
    hovered_ = index;
    update();
    if (index < 0) return;
    const auto& item = items_[static_cast<size_t>(index)];
    if (!item.submenu.empty() && item.showsEnabled()) {
      openSubmenu(index);
    } else {
      closeSubmenu();
    }
  }

  void openSubmenu(int index) {
    if (submenu_ && submenuRow_ == index) return;
    closeSubmenu();
    const QRect row = rows_[static_cast<size_t>(index)].box;
    const QPoint rowLeft = mapToGlobal(row.topLeft());
    auto* child =
        new MenuWindow(items_[static_cast<size_t>(index)].submenu, screenHeightAt(rowLeft));
    QPoint at(rowLeft.x() + row.width() - 2, rowLeft.y() - kPadding);
    // To the left when the screen has no room on the right.
    if (const auto area = areaAt(rowLeft); area && at.x() + child->width() > area->right() + 1) {
      at.setX(rowLeft.x() - child->width() + 2);
    }
    child->move(ontoScreen(at, child->size()));
    submenu_ = child;
    submenuRow_ = index;
    child->show();
    child->raise();
    update();
  }

  void closeSubmenu() {
    if (submenu_) submenu_->closeAll();
    submenu_ = nullptr;
    submenuRow_ = -1;
    update();
  }

  std::vector<imk::MenuItem> items_;
  std::vector<Row> rows_;
  int hovered_ = -1;
  int submenuRow_ = -1;
  QPointer<MenuWindow> submenu_;
};

void stopListening() {
  auto& s = state();
  if (!s.listening) return;
  platform::InputActivity::shared().removeEventListener(s.listener);
  s.listening = false;
}

// Takes its own copy of the item: closing the menu frees the menu's.
void finish(imk::MenuItem item) {
  auto choose = std::move(state().choose);
  close();
  // The choice runs once the menu is gone, so what it shows next is not hidden under it.
  QTimer::singleShot(0, [choose = std::move(choose), item = std::move(item)] {
    if (choose) choose(item);
  });
}

}  // namespace

QSize sizeOf(const std::vector<imk::MenuItem>& items, int maxHeight) {
  // The font a menu window gets, the application's.
  return sizeFor(items, QFontMetrics(QApplication::font()), maxHeight);
}

void popUp(const std::vector<imk::MenuItem>& items, QPoint topLeft,
           std::function<void(const imk::MenuItem&)> choose) {
  close();
  auto& s = state();
  auto* menu = new MenuWindow(items, screenHeightAt(topLeft));
  menu->move(ontoScreen(topLeft, menu->size()));
  s.root = menu;
  s.items = items;
  s.choose = std::move(choose);
  // Without a grab, a press elsewhere is seen only through the desktop's own events. The window
  // under the pointer tells whether the press was on the menu.
  s.listener =
      platform::InputActivity::shared().addEventListener([](const platform::DesktopEvent& event) {
        using Kind = platform::DesktopEvent::Kind;
        if (event.kind != Kind::leftMouseDown && event.kind != Kind::otherMouseDown) return;
        platform::mainQueue().async([window = event.window] {
          if (auto* root = state().root.data(); root && !root->owns(window)) close();
        });
      });
  s.listening = true;
  menu->show();
  menu->raise();
}

void close() {
  auto& s = state();
  stopListening();
  s.choose = nullptr;
  s.items.clear();
  if (auto* root = s.root.data()) root->closeAll();
  s.root = nullptr;
}

bool isOpen() { return state().root != nullptr; }

QWidget* window() { return state().root.data(); }

bool choose(std::string_view id) {
  if (!state().root) return false;
  const imk::MenuItem* item = imk::findMenuItem(state().items, id);
  if (!item || !item->isChoosable()) return false;
  finish(*item);
  return true;
}

}  // namespace torvik::FocusKeepingMenu
