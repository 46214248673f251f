// A stand-in for another program's screenshot tool: a full-screen override-redirect window whose
// WM_CLASS is the application name given (flameshot's own), showing a frozen picture of the
// screen (a page of known text at a given place on a grey desktop). It holds the keyboard grabbed
// as such tools do, draws the rectangle the user drags, and ends on Escape.
//
//   torvik-shottool --name flameshot --page PNG --at X,Y

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

class Overlay final : public QWidget {
 public:
  Overlay(QImage page, QPoint at)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
        page_(std::move(page)),
        at_(at) {
    setWindowTitle("shot tool overlay");
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(90, 90, 90));
    painter.drawImage(at_, page_);
    if (from_ && to_) {
      painter.setPen(QPen(QColor(140, 60, 200), 2));
      painter.drawRect(QRect(*from_, *to_).normalized());
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    from_ = to_ = event->position().toPoint();
    update();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (from_) to_ = event->position().toPoint();
    update();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      std::puts("ESCAPE");
      std::fflush(stdout);
      QApplication::quit();
    }
  }

 private:
  QImage page_;
  QPoint at_;
  std::optional<QPoint> from_, to_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* name = "flameshot";
  const char* page = nullptr;
  QPoint at(100, 120);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--name") == 0)
      name = argv[++i];
    else if (std::strcmp(argv[i], "--page") == 0)
      page = argv[++i];
    else if (std::strcmp(argv[i], "--at") == 0) {
      int x = 0, y = 0;
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) == 2) at = {x, y};
    }
  }
  // Qt names the window's WM_CLASS after the application.
  QCoreApplication::setApplicationName(name);
  QApplication app(argc, argv);
  QImage image(page ? QString::fromLocal8Bit(page) : QString());
  Overlay overlay(image, at);
  overlay.setGeometry(QGuiApplication::primaryScreen()->geometry());
  overlay.show();
  // The grab once the window is viewable; tried again while another client holds it.
  QTimer grab;
  QObject::connect(&grab, &QTimer::timeout, [&] {
    overlay.grabKeyboard();
    std::puts("READY");
    std::fflush(stdout);
    grab.stop();
  });
  grab.start(200);
  return QApplication::exec();
}
