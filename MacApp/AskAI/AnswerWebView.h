#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWebEngineProfile;

namespace torvik {

// One Markdown part of an answer as HTML in a web view that never scrolls by itself and is as
// tall as its content: a fixed shell page (no page scripts, a content policy that lets in nothing
// but inline styles and https or data images) whose content element the app replaces from Qt's
// application script world on every change, so nothing reloads while an answer streams in.
// Links to http(s) and mailto addresses open in the desktop's default application; every other
// navigation is refused. Nothing is stored on disk.
//
// Threads: main thread.
class AnswerWebView final : public QWebEngineView {
  Q_OBJECT

 public:
  // Markdown to sanitised HTML.
  using Renderer = std::function<std::string(std::string_view markdown)>;

  // The shell page, its content element "c" empty.
  static const QString& shellDocument();
  static constexpr int kMinimumHeight = 16;

  explicit AnswerWebView(Renderer renderer, QWidget* parent = nullptr);
  ~AnswerWebView() override;

  // Renders `markdown` and puts it into the page; the same HTML twice does nothing. Before the
  // shell has loaded only the latest HTML waits.
  void show(std::string_view markdown);
  // The content height last measured, in pixels (at least kMinimumHeight).
  [[nodiscard]] int contentHeight() const { return height_; }
  // The HTML last put into the page, for tests.
  [[nodiscard]] const std::optional<std::string>& shownHTML() const { return shownHTML_; }
  [[nodiscard]] bool loaded() const { return loaded_; }
  // Script evaluations so far (content replacements and measurements), for tests.
  [[nodiscard]] int evaluations() const { return evaluations_; }

 signals:
  // The content height changed by more than half a pixel.
  void contentHeightChanged(int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void apply();
  void measure();
  void setMeasured(const QVariant& result);

  Renderer renderer_;
  bool loaded_ = false;
  std::optional<std::string> shownHTML_;
  std::optional<std::string> pendingHTML_;
  int height_ = 18;
  int evaluations_ = 0;
};

// The page of an answer view: refuses every navigation but the shell's own load and opens
// activated web and mail links outside.
class AnswerPage : public QWebEnginePage {
  Q_OBJECT

 public:
  // Where activated links go; default: QDesktopServices::openUrl.
  static std::function<void(const QUrl&)>& linkOpener();

  AnswerPage(QWebEngineProfile* profile, QObject* parent);
  // The next navigation is the shell's own load.
  void expectShell() { expectingShell_ = true; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  bool expectingShell_ = false;
};

}  // namespace torvik
