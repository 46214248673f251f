#include "MacApp/AskAI/AnswerWebView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWheelEvent>
#include <cmath>
#include <nlohmann/json.hpp>

namespace torvik {

namespace {

const QString kMeasure =
    QStringLiteral("Math.ceil(document.getElementById('c').getBoundingClientRect().height)");

// One profile for every answer view: off the record, so nothing reaches the disk.
QWebEngineProfile* answerProfile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    profile = new QWebEngineProfile(qApp);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  }
  return profile;
}

// The HTML as a JavaScript string literal; invalid UTF-8 is replaced rather than refused, so a
// broken answer still shows what it can.
std::string jsonLiteral(const std::string& html) {
  return nlohmann::json(html).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const QString& AnswerWebView::shellDocument() {
  static const QString shell = QString::fromUtf8(
      R"(<!doctype html><html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src https: data:; style-src 'unsafe-inline'">
<style>
:root{color-scheme:light dark;--fg:#1d1d1f;--muted:#6e6e73;--line:rgba(0,0,0,.13);--code:rgba(0,0,0,.05);--zebra:rgba(0,0,0,.025);--link:#1a8f5c}
@media (prefers-color-scheme:dark){:root{--fg:#ececf0;--muted:#a1a1a6;--line:rgba(255,255,255,.17);--code:rgba(255,255,255,.08);--zebra:rgba(255,255,255,.035);--link:#4cd39b}}
html,body{margin:0;padding:0;background:transparent}
body{font:13px/1.6 -apple-system,"PingFang SC","Helvetica Neue",sans-serif;color:var(--fg);overflow:hidden;word-wrap:break-word}
#c{padding:1px 0}
#c>:first-child{margin-top:0}#c>:last-child{margin-bottom:0}
p{margin:0 0 .6em}
h1,h2,h3,h4,h5,h6{margin:.9em 0 .4em;line-height:1.35;font-weight:600}
h1{font-size:1.35em}h2{font-size:1.22em}h3{font-size:1.1em}h4,h5,h6{font-size:1em}
ul,ol{margin:0 0 .6em;padding-left:1.5em}li{margin:.15em 0}li>ul,li>ol{margin:.15em 0 0}
.task{color:var(--muted)}
strong{font-weight:600}
code{font:12px/1.5 ui-monospace,Menlo,monospace;background:var(--code);padding:.1em .35em;border-radius:4px}
pre{background:var(--code);padding:8px 10px;border-radius:6px;overflow-x:auto;margin:0 0 .6em}
pre code{background:none;padding:0;white-space:pre}
blockquote{margin:0 0 .6em;padding:.1em .8em;border-left:3px solid var(--line);color:var(--muted)}
hr{border:0;border-top:1px solid var(--line);margin:.8em 0}
.table{overflow-x:auto;margin:0 0 .6em}
table{border-collapse:collapse;font-size:12.5px;line-height:1.45}
th,td{border:1px solid var(--line);padding:4px 9px;text-align:left;vertical-align:top}
th{background:var(--code);font-weight:600;white-space:nowrap}
tbody tr:nth-child(even){background:var(--zebra)}
a{color:var(--link);text-decoration:none}a:hover{text-decoration:underline}
img{max-width:100%;border-radius:6px}
kbd{font:11px ui-monospace,Menlo,monospace;border:1px solid var(--line);border-bottom-width:2px;border-radius:4px;padding:0 .35em}
details{margin:0 0 .6em}summary{cursor:pointer;color:var(--muted)}
mark{background:rgba(255,214,10,.4);color:inherit}
</style></head><body><div id="c"></div></body></html>)");
  return shell;
}

std::function<void(const QUrl&)>& AnswerPage::linkOpener() {
  static std::function<void(const QUrl&)> opener = [](const QUrl& url) {
    QDesktopServices::openUrl(url);
  };
  return opener;
}

AnswerPage::AnswerPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool AnswerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const QString scheme = url.scheme().toLower();
  if (type == NavigationTypeLinkClicked) {
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") linkOpener()(url);
    return false;
  }
  // setHtml() arrives as a data address; only the load the view itself started may pass.
  if (expectingShell_ && isMainFrame) {
    expectingShell_ = false;
    return true;
  }
  return url.isEmpty() || url.toString() == u"about:blank";
}

QWebEnginePage* AnswerPage::createWindow(WebWindowType) { return nullptr; }

AnswerWebView::AnswerWebView(Renderer renderer, QWidget* parent)
    : QWebEngineView(parent), renderer_(std::move(renderer)) {
  auto* page = new AnswerPage(answerProfile(), this);
  auto* settings = page->settings();
  // The page's own scripts are off; the app's run in the application world regardless.
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  page->setBackgroundColor(Qt::transparent);
  setPage(page);
  setFixedHeight(height_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
    loaded_ = true;
    apply();
  });
  page->expectShell();
  page->setHtml(shellDocument());
}

AnswerWebView::~AnswerWebView() = default;

void AnswerWebView::show(std::string_view markdown) {
  std::string html = renderer_ ? renderer_(markdown) : std::string();
  if (html == shownHTML_ || html == pendingHTML_) return;
  pendingHTML_ = std::move(html);
  if (loaded_) apply();
}

void AnswerWebView::apply() {
  if (!pendingHTML_) return;
  shownHTML_ = std::exchange(pendingHTML_, std::nullopt);
  const QString script = QStringLiteral("document.getElementById('c').innerHTML = ") +
                         QString::fromStdString(jsonLiteral(*shownHTML_)) + QStringLiteral("; ") +
                         kMeasure;
  ++evaluations_;
  QPointer<AnswerWebView> self(this);
  page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& v) {
    if (self) self->setMeasured(v);
  });
  if (shownHTML_->find("<img") != std::string::npos) {
    QTimer::singleShot(600, this, &AnswerWebView::measure);
    QTimer::singleShot(2000, this, &AnswerWebView::measure);
  }
}

void AnswerWebView::measure() {
  ++evaluations_;
  QPointer<AnswerWebView> self(this);
  page()->runJavaScript(kMeasure, QWebEngineScript::ApplicationWorld, [self](const QVariant& v) {
    if (self) self->setMeasured(v);
  });
}

void AnswerWebView::setMeasured(const QVariant& result) {
  bool ok = false;
  const double value = result.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return;
  const int measured = std::max(kMinimumHeight, static_cast<int>(std::ceil(value)));
  if (std::abs(measured - height_) <= 0.5) return;
  height_ = measured;
  // Never within the update that caused the measurement.
  QMetaObject::invokeMethod(
      this,
      [this, measured] {
        setFixedHeight(measured);
        emit contentHeightChanged(measured);
      },
      Qt::QueuedConnection);
}

void AnswerWebView::resizeEvent(QResizeEvent* event) {
  const int change = std::abs(event->size().width() - event->oldSize().width());
  QWebEngineView::resizeEvent(event);
  if (change > 0 && loaded_) QTimer::singleShot(0, this, &AnswerWebView::measure);
}

void AnswerWebView::childEvent(QChildEvent* event) {
  QWebEngineView::childEvent(event);
  // The web content draws into a child widget; its wheel and clicks pass through here.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
}

bool AnswerWebView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint delta = wheel->angleDelta();
    if (std::abs(delta.y()) >= std::abs(delta.x())) {
      // Up and down belong to the conversation; only sideways stays with wide code and tables.
      for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
          QApplication::sendEvent(area->verticalScrollBar(), wheel);
          return true;
        }
      }
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease) {
    // A click may open a details element.
    QTimer::singleShot(50, this, &AnswerWebView::measure);
    QTimer::singleShot(300, this, &AnswerWebView::measure);
  }
  return QWebEngineView::eventFilter(watched, event);
}

void AnswerWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  for (const auto action :
       {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
        QWebEnginePage::ReloadAndBypassCache, QWebEnginePage::InspectElement,
        QWebEnginePage::OpenLinkInThisWindow, QWebEnginePage::OpenLinkInNewWindow,
        QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab,
        QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
        QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::SavePage,
        QWebEnginePage::ViewSource}) {
    menu->removeAction(pageAction(action));
  }
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  menu->popup(event->globalPos());
}

}  // namespace torvik
