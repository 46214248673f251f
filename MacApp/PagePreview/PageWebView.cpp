#include "MacApp/PagePreview/PageWebView.h"

#include <QChildEvent>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <cmath>

#include "IMECore/L10n/L10n.h"
#include "MacApp/PagePreview/PageRequests.h"

namespace torvik {

namespace {

const QString kMeasure = QStringLiteral(
    "(function(){var b=document.body;if(!b)return 0;var s=getComputedStyle(b);\n"
    "return Math.ceil(Math.max(b.scrollHeight,b.getBoundingClientRect().height)+"
    "parseFloat(s.marginTop||0)+parseFloat(s.marginBottom||0));})()");

QString qs(const std::string& text) { return QString::fromStdString(text); }

bool webScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https";
}

// The default dialogs: a message box over the preview's window (an input dialog for prompts),
// modal to that window only. The page's text is shown as plain text, never as markup.
PreviewPage::DialogAnswer showDialog(const PreviewPage::Dialog& dialog, QWidget* parent) {
  using Kind = PreviewPage::Dialog::Kind;
  QWidget* window = parent ? parent->window() : nullptr;
  if (dialog.kind == Kind::prompt) {
    QInputDialog input(window);
    input.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    input.setLabelText(dialog.text);
    // The dialog's one label, made by setLabelText; it has no text-format setting of its own.
    if (auto* label = input.findChild<QLabel*>()) label->setTextFormat(Qt::PlainText);
    input.setTextValue(dialog.defaultValue);
    input.setOkButtonText(qs(L("好")));
    input.setCancelButtonText(qs(L("取消")));
    const bool accepted = input.exec() == QDialog::Accepted;
    return {accepted, accepted ? input.textValue() : QString()};
  }
  QMessageBox box(window);
  box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  box.setText(dialog.text);
  QPushButton* ok = box.addButton(qs(L("好")), QMessageBox::AcceptRole);
  if (dialog.kind == Kind::confirm) box.addButton(qs(L("取消")), QMessageBox::RejectRole);
  box.exec();
  return {box.clickedButton() == static_cast<QAbstractButton*>(ok), {}};
}

// A page asked for a window: this stand-in takes the address of its first navigation, sends a
// web address to the browser, loads nothing and goes away.
class WindowCatcher final : public QWebEnginePage {
 public:
  WindowCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QTimer::singleShot(5000, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (!handled_) {
      handled_ = true;
      if (webScheme(url)) PreviewPage::linkOpener()(url);
      deleteLater();
    }
    return false;
  }

 private:
  bool handled_ = false;
};

}  // namespace

// Refuses the requests a preview's page may not make (PageRequests), counting them.
class PageRequestGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (!PageRequests::allowed(url.scheme().toStdString(), url.host().toStdString())) {
      info.block(true);
      refused.fetch_add(1, std::memory_order_relaxed);
    }
  }

  std::atomic<int> refused{0};
};

PreviewPage::DialogPresenter& PreviewPage::dialogPresenter() {
  static DialogPresenter presenter = &showDialog;
  return presenter;
}

std::function<void(const QUrl&)>& PreviewPage::linkOpener() {
  static std::function<void(const QUrl&)> opener = [](const QUrl& url) {
    QDesktopServices::openUrl(url);
  };
  return opener;
}

const QUrl& PreviewPage::baseURL() {
  // An https origin, never http: the request filter sees names, not the addresses they resolve
  // to, and only the web engine's mixed-content rules keep a page's plain-http requests to a
  // name that leads to this machine or its network from going out.
  static const QUrl url(QStringLiteral("https://answer-page.invalid/"));
  return url;
}

PreviewPage::PreviewPage(QWebEngineProfile* profile, QWidget* view)
    : QWebEnginePage(profile, view), view_(view) {
  auto* settings = this->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
  settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
  // Camera, microphone, location, notifications: a preview has no business asking.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
}

void PreviewPage::load(const QString& html) {
  dialogsShown_ = 0;
  expectingOwnLoad_ = true;
  setHtml(html, baseURL());
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Frames inside the page may load what the request guard lets through.
  if (!isMainFrame) return true;
  if (expectingOwnLoad_) {
    expectingOwnLoad_ = false;
    return true;
  }
  if (url.scheme().compare(u"about", Qt::CaseInsensitive) == 0) return true;
  if (url.adjusted(QUrl::RemoveFragment) == baseURL()) return true;
  ++refusedNavigations_;
  const QString scheme = url.scheme().toLower();
  if (type == NavigationTypeLinkClicked && recentUserInput() &&
      (webScheme(url) || scheme == u"mailto")) {
    linkOpener()(url);
  }
  return false;
}

bool PreviewPage::recentUserInput() const {
  return lastInput_.isValid() && lastInput_.elapsed() < 1000;
}

QWebEnginePage* PreviewPage::createWindow(WebWindowType) {
  if (!recentUserInput()) return nullptr;
  return new WindowCatcher(profile(), this);
}

std::optional<PreviewPage::DialogAnswer> PreviewPage::present(Dialog dialog) {
  if (dialogsShown_ >= kDialogLimit) {
    ++dialogsSwallowed_;
    return std::nullopt;
  }
  ++dialogsShown_;
  dialog.text.truncate(kDialogTextLimit);
  return dialogPresenter()(dialog, view_);
}

void PreviewPage::javaScriptAlert(const QUrl&, const QString& message) {
  (void)present({Dialog::Kind::alert, message, {}});
}

bool PreviewPage::javaScriptConfirm(const QUrl&, const QString& message) {
  const auto answer = present({Dialog::Kind::confirm, message, {}});
  return answer && answer->accepted;
}

bool PreviewPage::javaScriptPrompt(const QUrl&, const QString& message,
                                   const QString& defaultValue, QString* result) {
  const auto answer = present({Dialog::Kind::prompt, message, defaultValue});
  if (!answer || !answer->accepted) return false;
  if (result) *result = answer->value;
  return true;
}

PageWebView::PageWebView(HeightAction onHeight, QWidget* parent)
    : QWebEngineView(parent), onHeight_(std::move(onHeight)) {
  // No storage name: off the record, nothing reaches the disk, and it all goes with the view.
  profile_ = new QWebEngineProfile(this);
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  guard_ = new PageRequestGuard(profile_);
  profile_->setUrlRequestInterceptor(guard_);
  page_ = new PreviewPage(profile_, this);
  setPage(page_);
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
    loaded_ = true;
    if (!onHeight_) return;
    for (const int delay : {0, 400, 1200, 3000}) QTimer::singleShot(delay, this, &PageWebView::measure);
  });
}

PageWebView::~PageWebView() {
  // The page must go before its profile.
  delete page_;
}

int PageWebView::refusedRequests() const { return guard_->refused.load(std::memory_order_relaxed); }

void PageWebView::show(const QString& html, int reloadToken) {
  if (loadedHTML_ == html && loadedToken_ == reloadToken) return;
  loadedHTML_ = html;
  loadedToken_ = reloadToken;
  loaded_ = false;
  ++loads_;
  page_->load(html);
}

void PageWebView::measure() {
  if (!onHeight_) return;
  QPointer<PageWebView> self(this);
  page_->runJavaScript(kMeasure, QWebEngineScript::ApplicationWorld, [self](const QVariant& v) {
    if (!self || !self->onHeight_) return;
    bool ok = false;
    const double height = v.toDouble(&ok);
    if (ok && std::isfinite(height) && height > 0) self->onHeight_(height);
  });
}

void PageWebView::resizeEvent(QResizeEvent* event) {
  const bool widthChanged = event->size().width() != event->oldSize().width();
  QWebEngineView::resizeEvent(event);
  // Height alone never measures: the card setting its height from a report would report again.
  if (widthChanged && loaded_) QTimer::singleShot(0, this, &PageWebView::measure);
}

void PageWebView::childEvent(QChildEvent* event) {
  QWebEngineView::childEvent(event);
  // The web content draws into a child widget; its clicks pass through here.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
}

bool PageWebView::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease) page_->noteUserInput();
  if (type == QEvent::MouseButtonRelease && onHeight_) {
    // A click may expand content.
    QTimer::singleShot(100, this, &PageWebView::measure);
    QTimer::singleShot(500, this, &PageWebView::measure);
  }
  return QWebEngineView::eventFilter(watched, event);
}

}  // namespace torvik
