// Answer pages live in their previews, offscreen over a real Qt WebEngine: what their scripts may
// and may not do, and the card around them, rendered to PNG files for a person to look at.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "IMECore/L10n/L10n.h"
#include "MacApp/PagePreview/PagePreviewBlock.h"
#include "MacApp/PagePreview/PageWebView.h"
#include "MacApp/PagePreview/PageWindows.h"
#include "MacApp/Views/Tests/EventLoopWait.h"

namespace torvik {
namespace {

using testing::evaluate;
using testing::settle;
using testing::waitUntil;

// Stand-ins for the browser and the dialogs, recording what reached them.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOpener_ = PreviewPage::linkOpener();
    savedPresenter_ = PreviewPage::dialogPresenter();
    PreviewPage::linkOpener() = [this](const QUrl& url) { opened_.push_back(url.toString()); };
    PreviewPage::dialogPresenter() = [this](const PreviewPage::Dialog& dialog, QWidget*) {
      dialogs_.push_back(dialog);
      return answer_;
    };
  }
  void TearDown() override {
    PreviewPage::linkOpener() = savedOpener_;
    PreviewPage::dialogPresenter() = savedPresenter_;
  }

  static bool titled(PageWebView& view, const QString& title) {
    return waitUntil([&] { return view.title() == title; });
  }

  std::vector<QString> opened_;
  std::vector<PreviewPage::Dialog> dialogs_;
  PreviewPage::DialogAnswer answer_{};
  std::function<void(const QUrl&)> savedOpener_;
  PreviewPage::DialogPresenter savedPresenter_;
};

TEST_F(PreviewTest, ScriptsRunAndTheContentHeightIsReported) {
  std::vector<double> heights;
  PageWebView view([&](double height) { heights.push_back(height); });
  view.resize(400, 320);
  view.show(QStringLiteral("<!doctype html><body style='margin:10px'><div id=d></div><script>"
                           "document.getElementById('d').style.height='700px';"
                           "document.title='ran';</script></body>"),
            0);
  ASSERT_TRUE(titled(view, "ran"));
  ASSERT_TRUE(waitUntil([&] { return !heights.empty(); }));
  EXPECT_EQ(heights.front(), 720);
  EXPECT_EQ(view.url(), PreviewPage::baseURL());
}

TEST_F(PreviewTest, TheSamePageAndTokenKeepThePageRunning) {
  PageWebView view;
  view.resize(400, 300);
  const QString page = QStringLiteral("<input id=i><script>document.title='up'</script>");
  view.show(page, 0);
  ASSERT_TRUE(titled(view, "up"));
  evaluate(*view.page(), "document.getElementById('i').value='half typed'");
  view.show(page, 0);
  settle(300);
  EXPECT_EQ(view.loads(), 1);
  EXPECT_EQ(evaluate(*view.page(), "document.getElementById('i').value").toString(), "half typed");
  // A new token runs the page again from its start.
  view.show(page, 1);
  ASSERT_TRUE(waitUntil([&] { return view.loaded(); }));
  EXPECT_EQ(view.loads(), 2);
  EXPECT_EQ(evaluate(*view.page(), "document.getElementById('i').value").toString(), "");
}

TEST_F(PreviewTest, ScriptsCannotNavigateAwayOpenWindowsOrOpenTheBrowser) {
  PageWebView view;
  view.resize(400, 300);
  view.show(QStringLiteral(
                "<a id=a href='https://example.com/link'>x</a><a id=b href='#end'>y</a>"
                "<div style='height:2000px'></div><p id=end>end</p><script>"
                "var w = window.open('https://example.com/popup');"
                "document.getElementById('b').click();"
                "document.getElementById('a').click();"
                "document.title = (w === null ? 'no window' : 'window') + ' ' + location.hash;"
                "setTimeout(function(){ location.href = 'https://elsewhere.invalid/away'; }, 0);"
                "</script>"),
            0);
  ASSERT_TRUE(titled(view, "no window #end"));
  ASSERT_TRUE(waitUntil([&] { return view.previewPage()->refusedNavigations() >= 2; }));
  settle(300);
  EXPECT_EQ(view.url().adjusted(QUrl::RemoveFragment), PreviewPage::baseURL());
  EXPECT_TRUE(opened_.empty()) << opened_.front().toStdString();
}

TEST_F(PreviewTest, AClickedWebLinkOpensInTheBrowserAndThePageStays) {
  PageWebView view;
  view.resize(400, 300);
  view.show(QStringLiteral("<body style='margin:0'><a href='https://example.com/x' "
                           "style='display:block;height:300px'>link</a>"
                           "<script>document.title='ready'</script></body>"),
            0);
  view.QWidget::show();
  ASSERT_TRUE(titled(view, "ready"));
  ASSERT_TRUE(waitUntil([&] { return view.focusProxy() != nullptr; }));
  settle(300);
  QWidget* content = view.focusProxy();
  const QPointF at(50, 50);
  QMouseEvent press(QEvent::MouseButtonPress, at, content->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, content->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(content, &press);
  QApplication::sendEvent(content, &release);
  ASSERT_TRUE(waitUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<QString>{"https://example.com/x"});
  EXPECT_EQ(view.url(), PreviewPage::baseURL());
  view.hide();
}

// A server on the loopback that counts what it is asked.
class CountingServer {
 public:
  CountingServer() {
    server_.Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content("hello", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    EXPECT_TRUE(waitUntil([this] { return server_.is_running(); }));
  }
  ~CountingServer() {
    server_.stop();
    serving_.join();
  }
  [[nodiscard]] int port() const { return port_; }
  std::atomic<int>& requests() { return requests_; }

 private:
  httplib::Server server_;
  std::atomic<int> requests_{0};
  int port_ = 0;
  std::thread serving_;
};

TEST_F(PreviewTest, NothingOnThisMachineOrItsFilesIsFetched) {
  CountingServer server;
  const int port = server.port();
  std::atomic<int>& requests = server.requests();
  ASSERT_GT(port, 0);
  // The server answers whoever may ask.
  ASSERT_TRUE(httplib::Client("127.0.0.1", port).Get("/check"));
  ASSERT_EQ(requests.exchange(0), 1);

  const QString local = QStringLiteral("http://127.0.0.1:%1").arg(port);
  const QString localhost = QStringLiteral("http://localhost:%1").arg(port);
  PageWebView view;
  view.resize(400, 300);
  view.show(
      QStringLiteral("<img src='%1/img'><iframe src='%2/frame'></iframe>"
                     "<link rel=stylesheet href='%1/css'><script src='%2/js'></script><script>"
                     "var n = 0, done = function(){ if (++n == 3) document.title = 'tried'; };"
                     "fetch('%1/fetch').then(done, done);"
                     "fetch('file:///etc/hostname').then(done, done);"
                     "var x = new XMLHttpRequest(); x.open('GET', '%2/xhr');"
                     "x.onloadend = done; x.send();"
                     "</script>")
          .arg(local, localhost),
      0);
  ASSERT_TRUE(titled(view, "tried"));
  ASSERT_TRUE(waitUntil([&] { return view.loaded(); }));
  settle(500);
  EXPECT_EQ(requests.load(), 0);
  EXPECT_GE(view.refusedRequests(), 5);
}

// A name the request filter cannot tell from the public web, resolved by the web engine to this
// machine (main() maps it): the page's https origin keeps its plain-http requests from going out
// and upgrades its images to https, which a plain loopback server cannot answer.
constexpr char kRebindHost[] = "rebind.test";

TEST_F(PreviewTest, ANameThatLeadsToThisMachineIsNotReachedEither) {
  CountingServer server;
  const int port = server.port();
  std::atomic<int>& requests = server.requests();
  ASSERT_GT(port, 0);
  const QString host = QStringLiteral("%1:%2").arg(QString::fromLatin1(kRebindHost)).arg(port);

  PageWebView view;
  view.resize(400, 300);
  view.show(
      QStringLiteral("<img src='http://%1/img'><img src='https://%1/secure'><script>"
                     "var n = 0, done = function(){ if (++n == 2) document.title = 'tried'; };"
                     "fetch('http://%1/fetch', {mode: 'no-cors'}).then(done, done);"
                     "fetch('https://%1/secure-fetch', {mode: 'no-cors'}).then(done, done);"
                     "</script>")
          .arg(host),
      0);
  ASSERT_TRUE(titled(view, "tried"));
  settle(500);
  EXPECT_EQ(requests.load(), 0);

  // The name does lead here: a plain web view going there is answered.
  QWebEngineView plain;
  plain.resize(300, 200);
  plain.load(QUrl(QStringLiteral("http://%1/top").arg(host)));
  plain.show();
  EXPECT_TRUE(waitUntil([&] { return requests.load() > 0; }));
}

TEST_F(PreviewTest, DialogsAreTheAppsOwnAndAThousandEndQuickly) {
  answer_ = {true, QStringLiteral("typed")};
  PageWebView view;
  view.resize(400, 300);
  view.show(QStringLiteral("<script>"
                           "var c = confirm('sure?'), p = prompt('name?', 'dflt');"
                           "alert('x'.repeat(2000));"
                           "for (var i = 0; i < 1000; ++i) alert('again ' + i);"
                           "var late = confirm('late');"
                           "document.title = c + '|' + p + '|' + late;"
                           "</script>"),
            0);
  ASSERT_TRUE(titled(view, "true|typed|false"));
  ASSERT_EQ(dialogs_.size(), size_t{PreviewPage::kDialogLimit});
  EXPECT_EQ(dialogs_[0].kind, PreviewPage::Dialog::Kind::confirm);
  EXPECT_EQ(dialogs_[1].kind, PreviewPage::Dialog::Kind::prompt);
  EXPECT_EQ(dialogs_[1].defaultValue, "dflt");
  EXPECT_EQ(dialogs_[2].kind, PreviewPage::Dialog::Kind::alert);
  EXPECT_EQ(dialogs_[2].text.size(), PreviewPage::kDialogTextLimit);
  EXPECT_EQ(view.previewPage()->dialogsSwallowed(), 1001);

  // A fresh run of the page may ask again; a dismissed prompt gives null.
  answer_ = {false, QStringLiteral("ignored")};
  view.show(QStringLiteral("<script>document.title = String(prompt('again?'))</script>"), 0);
  ASSERT_TRUE(titled(view, "null"));
  EXPECT_EQ(dialogs_.size(), size_t{PreviewPage::kDialogLimit} + 1);
}

// The app's own dialogs show a page's message as it stands: as markup, "<b></b>" would vanish
// and a page could set whatever look it liked inside the app's dialog.
TEST(PreviewDialogs, ShowThePagesTextAsItStands) {
  const PreviewPage::DialogPresenter present = PreviewPage::dialogPresenter();
  using Kind = PreviewPage::Dialog::Kind;
  for (const Kind kind : {Kind::alert, Kind::confirm, Kind::prompt}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const QString text = QStringLiteral("<b></b>确定<img src='x'>吗？");
    std::optional<Qt::TextFormat> format;
    // Read once the dialog runs, then dismissed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      for (const auto* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == text) format = label->textFormat();
      }
      static_cast<QDialog*>(dialog)->reject();
    });
    poll.start(20);
    (void)present({kind, text, {}}, nullptr);
    poll.stop();
    EXPECT_EQ(format, Qt::PlainText);
  }
}

// A stand-in for the answer view's Markdown web view.
PagePreviewBlock::SourceView plainSource() {
  return {
      .make = [](QWidget* parent) -> QWidget* {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly(true);
        edit->setFixedHeight(120);
        edit->setFont(QFont(QStringLiteral("monospace"), 9));
        return edit;
      },
      .show =
          [](QWidget* view, std::string_view text) {
            static_cast<QPlainTextEdit*>(view)->setPlainText(
                QString::fromUtf8(text.data(), text.size()));
          },
      .settled = {},
  };
}

const std::string kGame =
    "<!doctype html><html><head><style>body{font:14px sans-serif;margin:16px;"
    "background:linear-gradient(#e8f7ef,#fff)}h1{color:#21a86e;font-size:20px}"
    ".cell{display:inline-block;width:48px;height:48px;margin:3px;border-radius:8px;"
    "background:#21a86e}</style></head><body><h1>Colour grid</h1><div id=g></div><script>"
    "for(var i=0;i<12;i++){var d=document.createElement('div');d.className='cell';"
    "d.style.opacity=(i+1)/12;document.getElementById('g').appendChild(d);}"
    "document.title='drawn';</script></body></html>";

void render(QWidget& widget, const char* name) {
  QDir().mkpath(TORVIK_PAGE_RENDER_FOLDER);
  widget.grab().toImage().save(
      QStringLiteral(TORVIK_PAGE_RENDER_FOLDER "/%1.png").arg(QString::fromUtf8(name)));
}

TEST(PagePreviewBlock, HeightFollowsThePageWithinItsBounds) {
  struct Case {
    int current;
    double measured;
    std::optional<int> next;
  };
  const Case cases[] = {
      {320, 100, 160},
      {320, 900, 520},
      {320, 320.8, std::nullopt},
      {320, 322, 322},
      {320, 319, std::nullopt},
      {160, 40, std::nullopt},
      {520, 2000, std::nullopt},
      {320, 600, 520},
      {320, std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PagePreviewBlock::nextHeight(c.current, c.measured), c.next)
        << c.current << " " << c.measured;
  }
}

TEST_F(PreviewTest, TheCardStreamsSourceThenRunsThePage) {
  std::vector<std::string> enlarged, browsed;
  PagePreviewBlock card(plainSource(),
                        {.enlarge = [&](const std::string& c) { enlarged.push_back(c); },
                         .openInBrowser = [&](const std::string& c) { browsed.push_back(c); }});
  card.resize(560, 200);
  card.QWidget::show();
  const std::string half = kGame.substr(0, 180);
  card.show(half, false);
  settle(100);
  const auto visible = [&](const char* name) { return card.button(name)->isVisible(); };
  EXPECT_FALSE(visible("reload") || visible("enlarge") || visible("browser") ||
               visible("preview") || visible("code"));
  EXPECT_TRUE(visible("copy"));
  EXPECT_TRUE(card.findChild<QProgressBar*>()->isVisible());
  EXPECT_EQ(card.pageView(), nullptr);
  auto* source = card.sourceView()->findChild<QPlainTextEdit*>();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->toPlainText().toStdString(), "```html\n" + half + "\n```");
  render(card, "page_generating");

  card.show(kGame, true);
  ASSERT_NE(card.pageView(), nullptr);
  EXPECT_EQ(card.sourceView(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return card.pageView()->title() == "drawn"; }));
  ASSERT_TRUE(waitUntil([&] { return card.pageHeight() != PagePreviewBlock::kInitialHeight; }));
  EXPECT_GE(card.pageHeight(), PagePreviewBlock::kMinimumHeight);
  EXPECT_EQ(card.pageView()->height(), card.pageHeight());
  EXPECT_TRUE(visible("reload") && visible("enlarge") && visible("browser"));
  settle(300);
  card.resize(560, card.sizeHint().height());
  settle(300);
  render(card, "page_preview");

  // Source, then run again: back to a fresh run of the page.
  card.button("code")->click();
  EXPECT_TRUE(card.showsCode());
  EXPECT_EQ(card.pageView(), nullptr);
  ASSERT_NE(card.sourceView(), nullptr);
  settle(100);
  render(card, "page_source");
  card.button("reload")->click();
  EXPECT_FALSE(card.showsCode());
  ASSERT_NE(card.pageView(), nullptr);
  EXPECT_EQ(card.reloadToken(), 1);
  ASSERT_TRUE(waitUntil([&] { return card.pageView()->title() == "drawn"; }));

  card.button("copy")->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kGame);
  EXPECT_EQ(card.button("copy")->toolTip().toStdString(), L("已复制"));
  card.button("enlarge")->click();
  card.button("browser")->click();
  EXPECT_EQ(enlarged, std::vector<std::string>{kGame});
  EXPECT_EQ(browsed, std::vector<std::string>{kGame});
  card.hide();
}

TEST_F(PreviewTest, APageThatNeverStopsLeavesTheAppResponsiveAndTheCardClosable) {
  auto* card = new PagePreviewBlock(plainSource());
  card->resize(500, 300);
  card->QWidget::show();
  card->show("<script>document.title='looping'; while (true) {}</script>", true);
  ASSERT_TRUE(waitUntil([&] { return card->pageView()->title() == "looping"; }));
  bool ticked = false;
  QTimer::singleShot(50, [&] { ticked = true; });
  EXPECT_TRUE(waitUntil([&] { return ticked; }, 5));
  card->button("reload")->click();
  settle(200);
  delete card;
  settle(100);
}

TEST_F(PreviewTest, EnlargedWindowsAndBrowserCopies) {
  auto& windows = PageWindows::windows();
  for (const auto& window : windows) delete window.data();
  windows.clear();
  QWidget* first = PageWindows::open(kGame);
  QWidget* second = PageWindows::open(kGame);
  EXPECT_NE(first, second);
  EXPECT_EQ(windows.size(), 2u);
  EXPECT_EQ(first->size(), QSize(960, 720));
  EXPECT_EQ(first->windowTitle().toStdString(), L("网页预览"));
  auto* view = first->findChild<PageWebView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(waitUntil([&] { return view->title() == "drawn"; }));
  settle(300);
  render(*first, "page_window");
  first->close();
  second->close();
  PageWindows::open(kGame)->close();
  EXPECT_EQ(windows.size(), 1u);

  std::vector<std::filesystem::path> files;
  auto saved = PageWindows::fileOpener();
  PageWindows::fileOpener() = [&](const std::filesystem::path& file) {
    files.push_back(file);
    return true;
  };
  EXPECT_TRUE(PageWindows::openInBrowser(kGame));
  EXPECT_TRUE(PageWindows::openInBrowser(kGame));
  PageWindows::fileOpener() = saved;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], files[1]);
  std::ifstream in(files[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), kGame);
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Before the web engine starts: the test's name that the web engine resolves to this machine.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                            " \"--host-resolver-rules=MAP " + torvik::kRebindHost +
                                            " 127.0.0.1\"");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
