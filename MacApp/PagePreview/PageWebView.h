#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <functional>
#include <optional>

class QWebEngineProfile;

namespace torvik {

class PageRequestGuard;

// The page of a preview: an answer's HTML page with its scripts running, held in a sandbox. It
// cannot navigate away from itself (activated web and mail links open in the default browser
// instead, when the user activated them), gets no second window, fetches nothing from this machine, the local network, the
// user's files or non-web schemes (see PageRequests), and its alert, confirm and prompt dialogs
// are the app's own, at most kDialogLimit per load; later ones are answered as dismissed without
// being shown, so a page that opens dialogs in a loop neither hangs the app nor floods the user.
class PreviewPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  static constexpr int kDialogLimit = 3;
  static constexpr int kDialogTextLimit = 500;

  struct Dialog {
    enum class Kind { alert, confirm, prompt };
    Kind kind = Kind::alert;
    QString text;  // at most kDialogTextLimit characters
    QString defaultValue;
  };
  struct DialogAnswer {
    bool accepted = false;
    QString value;
  };
  // Shows one dialog over `parent` and returns how it ended; default: a message box.
  using DialogPresenter = std::function<DialogAnswer(const Dialog&, QWidget* parent)>;
  static DialogPresenter& dialogPresenter();
  // Where activated links and new-window addresses go; default: QDesktopServices::openUrl.
  static std::function<void(const QUrl&)>& linkOpener();

  // The address every page has as its own: under ".invalid", which never resolves, so relative
  // references lead nowhere and all previews share one origin.
  static const QUrl& baseURL();

  PreviewPage(QWebEngineProfile* profile, QWidget* view);

  // Loads `html` afresh with baseURL() as its address; its scripts start again.
  void load(const QString& html);
  // The user clicked or typed in the page. Only a link or window asked for within a second of
  // that goes to the browser: a page's scripts alone cannot open anything outside.
  void noteUserInput() { lastInput_.start(); }

  [[nodiscard]] int dialogsShown() const { return dialogsShown_; }
  [[nodiscard]] int dialogsSwallowed() const { return dialogsSwallowed_; }
  [[nodiscard]] int refusedNavigations() const { return refusedNavigations_; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                        QString* result) override;

 private:
  std::optional<DialogAnswer> present(Dialog dialog);
  [[nodiscard]] bool recentUserInput() const;

  QPointer<QWidget> view_;
  bool expectingOwnLoad_ = false;
  QElapsedTimer lastInput_;
  int dialogsShown_ = 0;
  int dialogsSwallowed_ = 0;
  int refusedNavigations_ = 0;
};

// One answer page, live, in a web view with a throw-away profile of its own (cookies, storage
// and caches go with the view). With a height action the view measures the page's content after
// it loads (again at 0.4, 1.2 and 3 s, for late fonts, images and scripts), after its width
// changes and after clicks, and reports positive heights. A page that never stops computing
// stalls only its own renderer process: the app stays responsive and the view can be closed.
//
// Threads: main thread.
class PageWebView final : public QWebEngineView {
  Q_OBJECT

 public:
  using HeightAction = std::function<void(double height)>;

  explicit PageWebView(HeightAction onHeight = {}, QWidget* parent = nullptr);
  ~PageWebView() override;

  // Loads the page unless the same `html` with the same `reloadToken` is already loaded, so a
  // half-filled form in the page keeps its input.
  void show(const QString& html, int reloadToken);

  [[nodiscard]] PreviewPage* previewPage() const { return page_; }
  [[nodiscard]] bool loaded() const { return loaded_; }
  [[nodiscard]] int loads() const { return loads_; }
  // Requests the guard has refused so far.
  [[nodiscard]] int refusedRequests() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void measure();

  HeightAction onHeight_;
  QWebEngineProfile* profile_;
  PageRequestGuard* guard_;
  PreviewPage* page_;
  std::optional<QString> loadedHTML_;
  int loadedToken_ = -1;
  bool loaded_ = false;
  int loads_ = 0;
};

}  // namespace torvik
