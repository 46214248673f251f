#include "MacApp/AskAI/AskWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>

#include "AppKit/Screens.h"
#include "MacApp/AskAI/AskLink.h"
#include "Events/ReturnFocus.h"

namespace torvik {

namespace {

// After closing, how long until the focus return is asked for once more.
constexpr int kReturnFocusAgainMs = 250;

AskWindowController* sharedController = nullptr;

constexpr std::string_view kDemoAnswer = R"(## 主流模型 API 价格（每百万 tokens）

下面是**官方标价**，*按量计费*，详见[价格页](https://openai.com/api/pricing)。

| 模型 | 输入 | 输出 |
|:---|---:|---:|
| GPT-4o | $2.50 | $10.00 |
| GPT-4o mini | $0.15 | $0.60 |

价格里的 \* 号表示批量接口另有五折。

### 怎么选

1. 先用小模型试
   - 便宜、够快
   - [x] 已经对比过输出质量
2. 再看~~旧的~~新的批量价格

> 价格随时会变，下单前以官网为准。

```python
cost = tokens / 1_000_000 * price
```

---

<details><summary>快捷键</summary>按 <kbd>Esc</kbd> 关闭，<mark>回车</mark>发送；H<sub>2</sub>O，x<sup>2</sup></details>

```html
<!doctype html>
<html><head><meta name="viewport" content="width=device-width, initial-scale=1"></head>
<body style="padding:14px;font-family:sans-serif">
<p>点了 <b id="n">0</b> 次</p>
<button onclick="n.textContent=+n.textContent+1">点我</button>
</body></html>
```)";

}  // namespace

AskWindow::AskWindow(AskWindowController& controller, AskModel& model, AskView::Actions actions)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      controller_(controller) {
  setObjectName(QStringLiteral("AskWindow"));
  setWindowTitle(QStringLiteral("Zefra"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  actions.close = [this] { close(); };
  view_ = new AskView(model, std::move(actions), this);
  layout->addWidget(view_);
  view_->header()->installEventFilter(this);
  // No frame to pull: a grip in the bottom-right corner resizes the window, down to the view's
  // smallest size, so wide tables, code and page previews can be given room.
  setMinimumSize(380, 260);
  grip_ = new QSizeGrip(this);
  grip_->resize(grip_->sizeHint());
  resize(static_cast<int>(AskPlacement::kWindowSize.width),
         static_cast<int>(AskPlacement::kWindowSize.height));
}

void AskWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  grip_->move(width() - grip_->width(), height() - grip_->height());
  grip_->raise();
}

void AskWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AskWindow::closeEvent(QCloseEvent* event) {
  controller_.windowWillClose();
  QWidget::closeEvent(event);
}

bool AskWindow::eventFilter(QObject* watched, QEvent* event) {
  // The header stands where a title bar would be: a drag there moves the window.
  if (watched == view_->header() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

AskWindowController::AskWindowController(Environment environment)
    : environment_(std::move(environment)) {
  auto modelEnvironment = environment_.model;
  auto stay = std::move(modelEnvironment.stay);
  modelEnvironment.stay = [this, stay] {
    returnPID_.reset();
    if (stay) stay();
  };
  model_ = std::make_unique<AskModel>(std::move(modelEnvironment));
  if (!environment_.activate) {
    environment_.activate = [](int32_t pid) {
      if (!platform::ReturnFocus::activate(pid)) return;
      // The request travels on a connection of its own and can reach the window manager before
      // the Ask window's unmap, whose focus fallback then picks another window: asking again
      // once the window is gone keeps the asking program's window the active one.
      QTimer::singleShot(kReturnFocusAgainMs, [pid] { platform::ReturnFocus::activate(pid); });
    };
  }
}

AskWindowController::~AskWindowController() {
  if (sharedController == this) sharedController = nullptr;
}

AskWindowController* AskWindowController::shared() { return sharedController; }
void AskWindowController::setShared(AskWindowController* controller) {
  sharedController = controller;
}

void AskWindowController::handle(std::string_view url) {
  const auto request = AskLink::parse(url);
  if (!request) return;
  returnPID_ = request->pid;
  if (request->source) model_->setNextSource(*request->source);
  show(request->caret);
  model_->ask(request->question);
}

void AskWindowController::showDemo() {
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  model_->setTurns({demoTurn(now)});
  show(std::nullopt);
}

AskTurn AskWindowController::demoTurn(double now) {
  return AskTurn{.id = AskModel::makeID(),
                 .question = "主流 AI 模型的 API 现在怎么收费？",
                 .answer = std::string(kDemoAnswer),
                 .done = true,
                 .toolLabel = "联网搜索",
                 .sources = {{"API Pricing", "https://openai.com/api/pricing"}},
                 .startedAt = now};
}

void AskWindowController::show(const std::optional<platform::Rect>& caret) {
  if (!window_) window_ = std::make_unique<AskWindow>(*this, *model_, environment_.view);
  if (!window_->isVisible()) {
    const auto screens = platform::screens();
    std::optional<platform::Rect> mainVisible;
    if (!screens.empty()) mainVisible = screens.front().visibleFrame;
    const auto frame = AskPlacement::frame(caret, screens, mainVisible);
    window_->setGeometry(platform::toQt(frame).toRect());
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void AskWindowController::windowWillClose() {
  model_->clear();
  if (returnPID_) environment_.activate(*returnPID_);
  returnPID_.reset();
}

}  // namespace torvik
