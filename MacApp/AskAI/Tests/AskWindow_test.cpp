// The Ask window offscreen: its answer web views over a real Qt WebEngine, and renders of the
// window at each state of a turn, written as PNG files for a person to look at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTextDocument>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <algorithm>
#include <chrono>
#include <thread>

#include "AppKit/QtMainExecutor.h"
#include "Events/ReturnFocus.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/AskAI/AnswerWebView.h"
#include "MacApp/AskAI/AskWindowController.h"
#include "MacApp/PagePreview/PagePreviewBlock.h"
#include "MacApp/PagePreview/PageWebView.h"
#include "MacApp/Views/Tests/EventLoopWait.h"

namespace torvik {
namespace {

using testing::settle;
using testing::waitUntil;

QVariant evaluate(AnswerWebView& view, const QString& expression) {
  return testing::evaluate(*view.page(), expression);
}

std::string identity(std::string_view html) { return std::string(html); }

TEST(AnswerWebView, ShowsOnlyTheLatestContentAndMeasuresIt) {
  AnswerWebView view(&identity);
  view.resize(400, 18);
  view.show("<p>first</p>");
  view.show("<p>second</p>");
  ASSERT_TRUE(waitUntil([&] { return view.loaded(); }));
  ASSERT_TRUE(waitUntil([&] { return view.shownHTML().has_value(); }));
  EXPECT_EQ(view.shownHTML(), "<p>second</p>");
  EXPECT_EQ(evaluate(view, "document.getElementById('c').textContent").toString(), "second");
  const int evaluations = view.evaluations();
  view.show("<p>second</p>");
  EXPECT_EQ(view.evaluations(), evaluations);

  // Empty content still reports the smallest height; forty paragraphs grow the view.
  view.show("");
  ASSERT_TRUE(waitUntil([&] { return view.shownHTML() == ""; }));
  settle(200);
  EXPECT_EQ(view.contentHeight(), AnswerWebView::kMinimumHeight);
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += "<p>line</p>";
  view.show(tall);
  ASSERT_TRUE(waitUntil([&] { return view.contentHeight() > 400; }));
  EXPECT_EQ(view.height(), view.contentHeight());
}

TEST(AnswerWebView, PageScriptsNeverRun) {
  AnswerWebView view(&identity);
  // The page's policy alone would stop these; the switch keeps them off should it ever change.
  EXPECT_FALSE(view.page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
  view.show(R"(<img src="data:," onerror="document.getElementById('c').dataset.x='ran'">)"
            R"(<script>document.getElementById('c').dataset.y='ran'</script>)");
  ASSERT_TRUE(waitUntil([&] { return view.loaded() && view.shownHTML().has_value(); }));
  settle(300);
  EXPECT_EQ(evaluate(view, "String(document.getElementById('c').dataset.x)").toString(),
            "undefined");
  EXPECT_EQ(evaluate(view, "String(document.getElementById('c').dataset.y)").toString(),
            "undefined");
}

// Exposes the page's navigation decision.
class NavigationProbe : public AnswerPage {
 public:
  using AnswerPage::AnswerPage;
  using AnswerPage::acceptNavigationRequest;
};

TEST(AnswerPage, OpensWebAndMailLinksOutsideAndRefusesEverythingElse) {
  std::vector<QUrl> opened;
  auto saved = AnswerPage::linkOpener();
  AnswerPage::linkOpener() = [&](const QUrl& url) { opened.push_back(url); };
  NavigationProbe page(nullptr, nullptr);
  using Type = QWebEnginePage::NavigationType;
  struct Case {
    const char* url;
    Type type;
    bool allowed;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a", Type::NavigationTypeLinkClicked, false, true},
      {"HTTP://example.com", Type::NavigationTypeLinkClicked, false, true},
      {"mailto:a@example.com", Type::NavigationTypeLinkClicked, false, true},
      {"javascript:alert(1)", Type::NavigationTypeLinkClicked, false, false},
      {"file:///etc/passwd", Type::NavigationTypeLinkClicked, false, false},
      {"#", Type::NavigationTypeLinkClicked, false, false},
      {"https://example.com", Type::NavigationTypeTyped, false, false},
      {"data:text/html,x", Type::NavigationTypeRedirect, false, false},
      {"about:blank", Type::NavigationTypeOther, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    EXPECT_EQ(page.acceptNavigationRequest(QUrl(QString::fromUtf8(c.url)), c.type, true),
              c.allowed);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
  }
  AnswerPage::linkOpener() = saved;
}

TEST(ReturnFocus, OnlyALiveProcessOfThisUserIsEverActivated) {
  EXPECT_TRUE(platform::ReturnFocus::sameUser(::getpid()));
  for (const pid_t pid : {0, -1, 99999999}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(platform::ReturnFocus::sameUser(pid));
    EXPECT_FALSE(platform::ReturnFocus::activate(pid));
  }
}

// A clock on which every reading comes `step` seconds after the one before: each drawing of the
// view seems to take that long.
class SteppingClock final : public platform::Clock {
 public:
  double step = 0;
  [[nodiscard]] double now() const override { return monotonic(); }
  [[nodiscard]] double monotonic() const override { return reading_ += step; }

 private:
  mutable double reading_ = 0;
};

// The window over a model whose questions wait for the test to answer them.
class AskWindowTest : public ::testing::Test {
 protected:
  AskWindowTest() {
    L10n::setLanguage("zh-Hans");
    AskWindowController::Environment environment;
    environment.model.ask = [this](std::string, std::vector<AskMessage>, std::string,
                                   AskClient::Partial partial, AskClient::Completion completion) {
      partial_ = std::move(partial);
      completion_ = std::move(completion);
    };
    environment.model.systemPrompt = [] { return std::string(); };
    environment.activate = [this](int32_t pid) { activated_.push_back(pid); };
    environment.view.clock = clock_;
    controller_ = std::make_unique<AskWindowController>(std::move(environment));
  }

  // Writes the window as a PNG once every answer view shows its content.
  QImage render(const char* name) {
    AskWindow* window = controller_->window();
    EXPECT_TRUE(waitUntil([&] { return window->view()->settled(); }));
    settle(700);
    QImage image = window->grab().toImage();
    QDir().mkpath(TORVIK_ASK_RENDER_FOLDER);
    image.save(QStringLiteral(TORVIK_ASK_RENDER_FOLDER "/%1.png").arg(QString::fromUtf8(name)));
    return image;
  }

  std::shared_ptr<SteppingClock> clock_ = std::make_shared<SteppingClock>();
  std::unique_ptr<AskWindowController> controller_;
  AskClient::Partial partial_;
  AskClient::Completion completion_;
  std::vector<int32_t> activated_;
};

// Secondary texts are drawn in the secondary colour: the empty window's hint came out black.
TEST_F(AskWindowTest, TheEmptyWindowsHintIsDrawnInTheSecondaryColour) {
  controller_->handle("zefra-ime://ask");
  ASSERT_NE(controller_->window(), nullptr);
  QLabel* hint = nullptr;
  for (auto* label : controller_->window()->findChildren<QLabel*>()) {
    if (label->text().startsWith(QStringLiteral("在下面打字提问"))) hint = label;
  }
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(hint->isVisible());
  const QImage drawn = hint->grab().toImage();
  int darkest = 255;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) darkest = std::min(darkest, qGray(drawn.pixel(x, y)));
  }
  EXPECT_GT(darkest, 40);
  EXPECT_LT(darkest, 200);
  controller_->window()->close();
}

TEST_F(AskWindowTest, RendersEachStateOfATurn) {
  controller_->handle("zefra-ime://ask?q=%E4%BB%80%E4%B9%88%E6%98%AF%20RAG%EF%BC%9F&pid=4242");
  ASSERT_NE(controller_->window(), nullptr);
  EXPECT_TRUE(controller_->window()->isVisible());
  EXPECT_EQ(controller_->window()->size(), QSize(460, 400));
  // Frameless, it is resized from the grip in its bottom-right corner, down to 380 × 260.
  EXPECT_EQ(controller_->window()->minimumSize(), QSize(380, 260));
  const auto* grip = controller_->window()->findChild<QSizeGrip*>();
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(grip->geometry().bottomRight(), QPoint(459, 399));
  EXPECT_EQ(controller_->model().turns().size(), 1u);
  const QImage waiting = render("ask-waiting");
  EXPECT_EQ(waiting.size(), QSize(460, 400) * waiting.devicePixelRatio());

  partial_("**RAG** 是检索增强生成：先从资料库里找出相关段落，");
  render("ask-streaming");

  std::exchange(completion_, nullptr)(AskClient::Answer{
      "**RAG** 是检索增强生成：先从资料库里找出相关段落，再把它们和问题一起交给模型回答。\n\n"
      "- 好处：答案有出处\n- 代价：多一次检索",
      "联网搜索",
      {{"RAG 介绍", "https://example.com/rag"}, {"", "https://docs.example.org/x"}},
      {}});
  render("ask-answered");

  controller_->model().ask("再举个例子");
  std::exchange(completion_, nullptr)(std::unexpected(
      platform::HttpError{platform::HttpError::Code::timedOut, ""}));
  render("ask-failed");
  EXPECT_EQ(controller_->model().turns().back().failed, "回答失败：请求超时。");

  controller_->window()->close();
  EXPECT_TRUE(controller_->model().turns().empty());
  EXPECT_EQ(activated_, std::vector<int32_t>{4242});
}

TEST_F(AskWindowTest, ActionRowsFollowTheirItemsAndPassTheUsersDecisionOn) {
  controller_->handle("zefra-ime://ask?q=%E5%91%8A%E8%AF%89%E5%BC%A0%E4%B8%89");
  std::exchange(completion_, nullptr)(AskClient::Answer{
      "好的，先打开微信，再把消息给你过目。",
      std::nullopt,
      {},
      {{"open_app", "微信", "", ""}, {"send_message", "张三", "明天上午十点见。", "wechat"}}});
  AskModel& model = controller_->model();
  const std::string turn = model.turns()[0].id;
  const auto items = model.turns()[0].actions;
  ASSERT_EQ(items.size(), 2u);
  model.update(turn, items[0].id, {AskActionState::Kind::done, "已打开 WeChat"});
  model.update(turn, items[1].id, {AskActionState::Kind::confirm});
  render("ask-actions");
  auto* cancel = controller_->window()->findChild<QPushButton*>(QStringLiteral("cancel"));
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  EXPECT_EQ(model.turns()[0].actions[1].state,
            (AskActionState{AskActionState::Kind::failed, "已取消，没发"}));
  // The view redraws from the model on its own schedule.
  EXPECT_TRUE(waitUntil([&] {
    return controller_->window()->findChild<QPushButton*>(QStringLiteral("cancel")) == nullptr;
  }));
  render("ask-actions-cancelled");
}

// The label that shows `text`, or null.
const QLabel* labelShowing(const QWidget& root, const QString& text) {
  for (const auto* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root) && label->text().contains(text)) return label;
  }
  return nullptr;
}

// Markup in a question, a tool label, a recipient's name or a file's name is text the user reads
// as it stands: drawn as rich text, "<b></b><!--老板-->张三" would read "张三" in the panel that
// asks whether to send, while the whole name is what goes out.
TEST_F(AskWindowTest, OutsideTextIsShownAsItStandsNeverAsMarkup) {
  controller_->handle("zefra-ime://ask?q=%3Cdiv%3E%20x");
  std::exchange(completion_, nullptr)(
      AskClient::Answer{"好的。",
                        "<b>联网</b>搜索",
                        {{"R&D <i>标题</i>", "https://example.com/<b>a</b><!--x-->"}},
                        {{"open_app", "<b>微信</b>", "", ""},
                         {"send_message", "<b></b><!--老板-->张三", "<i>明天见</i>", "wechat"},
                         {"find_files", "<b>报告</b>", "", ""},
                         {"open_url", "https://example.com", "", ""}}});
  AskModel& model = controller_->model();
  const std::string turn = model.turns()[0].id;
  const auto items = model.turns()[0].actions;
  ASSERT_EQ(items.size(), 4u);
  model.update(turn, items[0].id, {AskActionState::Kind::done, "已打开 <i>WeChat</i>"});
  model.update(turn, items[1].id, {AskActionState::Kind::confirm});
  model.update(turn, items[2].id,
               {.kind = AskActionState::Kind::files, .files = {"/tmp/<hr>/<br>报告.txt"}});
  model.update(turn, items[3].id, {AskActionState::Kind::failed, "打不开 <s>网址</s>"});
  QWidget& window = *controller_->window();
  ASSERT_TRUE(waitUntil([&] { return labelShowing(window, "打不开") != nullptr; }));

  for (const char* shown :
       {"<div> x", "<b>联网</b>搜索", "发给「<b></b><!--老板-->张三」（微信）", "<i>明天见</i>",
        "已打开 <i>WeChat</i>", "<br>报告.txt", "/tmp/<hr>", "打不开 <s>网址</s>"}) {
    SCOPED_TRACE(shown);
    const QLabel* label = labelShowing(window, QString::fromUtf8(shown));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  // A source's title on its link, with no "&" taken for a shortcut key, and its address in the
  // tooltip, every character of it.
  const QToolButton* link = nullptr;
  for (const auto* button : window.findChildren<QToolButton*>()) {
    if (button->text().contains("标题")) link = button;
  }
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(QString(link->text()).replace("&&", "&"), "R&D <i>标题</i>");
  EXPECT_TRUE(link->shortcut().isEmpty());
  QTextDocument document;
  document.setHtml(link->toolTip());
  EXPECT_EQ(document.toPlainText(), "https://example.com/<b>a</b><!--x-->");
}

TEST_F(AskWindowTest, AVisibleWindowStaysWhereItIsAndQuestionsQueue) {
  controller_->handle("zefra-ime://ask?q=one&x=300&y=600&h=18");
  const QPoint placed = controller_->window()->pos();
  controller_->handle("zefra-ime://ask?q=two&x=10&y=10&src=shot");
  EXPECT_EQ(controller_->window()->pos(), placed);
  EXPECT_EQ(controller_->model().turns().size(), 1u);
  ASSERT_EQ(controller_->model().queued().size(), 1u);
  EXPECT_EQ(controller_->model().queued().front().source, "shot");
  controller_->handle("zefra-ime://other?q=three");
  EXPECT_EQ(controller_->model().queued().size(), 1u);
  // Esc closes the window, clears everything, and with no pid returns nowhere.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(controller_->window(), &escape);
  EXPECT_FALSE(controller_->window()->isVisible());
  EXPECT_TRUE(controller_->model().turns().empty());
  EXPECT_TRUE(controller_->model().queued().empty());
  EXPECT_TRUE(activated_.empty());
}

TEST_F(AskWindowTest, HostileStreamsAreDrawnAtTheViewsPaceAndTheWindowStillCloses) {
  controller_->handle("zefra-ime://ask?q=x");
  AskView* view = controller_->window()->view();
  settle(100);
  const int before = view->drawings();
  // Two megabytes in a thousand pieces, arriving faster than the view draws: a list nested
  // five hundred deep, an unterminated fence, and bytes that are not UTF-8.
  std::string answer;
  for (int i = 0; i < 500; ++i) answer += std::string(static_cast<size_t>(i) * 2, ' ') + "- 层\n";
  answer += "```python\nnever closed \xff\xfe\n";
  for (int i = 0; i < 1000; ++i) {
    answer += std::string(2000, 'a');
    partial_(answer);
  }
  settle(300);
  EXPECT_LE(view->drawings() - before, 3);
  EXPECT_EQ(controller_->model().turns().back().answer, answer);
  EXPECT_TRUE(waitUntil([&] { return view->settled(); }));
  // Closing mid-stream: the late end of the answer finds no turn and changes nothing.
  controller_->window()->close();
  partial_("late");
  std::exchange(completion_, nullptr)(AskClient::Answer{.text = "late"});
  EXPECT_TRUE(controller_->model().turns().empty());
}

TEST_F(AskWindowTest, ADrawingThatTakesLongDelaysTheNextAsLongAsItTook) {
  controller_->handle("zefra-ime://ask?q=x");
  AskView* view = controller_->window()->view();
  struct Case {
    double drawingSeconds;
    int interval;
  };
  const Case cases[] = {{0, 50}, {0.03, 50}, {0.4, 400}, {30, 2000}, {0, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drawingSeconds);
    clock_->step = c.drawingSeconds;
    view->refresh();
    EXPECT_EQ(view->pacingInterval(), c.interval);
  }
}

TEST_F(AskWindowTest, AFinishedPageIsScrolledToItsPreviewAndPlainTextFollowsTheEnd) {
  controller_->handle("zefra-ime://ask?q=page");
  AskView* view = controller_->window()->view();
  QScrollBar* bar = view->conversation()->verticalScrollBar();
  settle(200);  // the waiting turn is drawn before its answer comes
  std::string lead;
  for (int i = 0; i < 40; ++i) lead += "说明第 " + std::to_string(i) + " 行\n\n";
  std::exchange(completion_, nullptr)(
      AskClient::Answer{.text = lead + "```html\n<!doctype html><p>页</p>\n```\n" + lead});
  ASSERT_TRUE(waitUntil([&] { return view->settled() && bar->maximum() > 400; }));
  settle(600);
  // The preview card, not the text before it, at the top edge.
  const auto* card = view->findChild<PagePreviewBlock*>();
  ASSERT_NE(card, nullptr);
  const int cardTop = card->mapTo(view->conversation()->widget(), QPoint(0, 0)).y();
  EXPECT_GT(cardTop, 400);
  EXPECT_LT(bar->value(), bar->maximum());
  EXPECT_EQ(bar->value(), cardTop);

  controller_->model().ask("plain");
  settle(200);
  std::exchange(completion_, nullptr)(AskClient::Answer{.text = lead});
  ASSERT_TRUE(waitUntil([&] { return view->settled(); }));
  settle(600);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AskWindowTest, APagePartIsAPreviewCardInItsPlaceInTheAnswer) {
  controller_->handle("zefra-ime://ask?q=page");
  AskView* view = controller_->window()->view();
  settle(200);
  const std::string page =
      "<!doctype html><html><body style='margin:12px;font:14px sans-serif'>"
      "<button onclick=\"this.textContent='clicked'\">按钮</button>"
      "<script>document.title='live'</script></body></html>";
  partial_("前面的说明\n\n```html\n" + page.substr(0, 60));
  ASSERT_TRUE(waitUntil([&] { return view->findChild<PagePreviewBlock*>() != nullptr; }));
  auto* card = view->findChild<PagePreviewBlock*>();
  EXPECT_EQ(card->pageView(), nullptr);
  render("ask-page-streaming");

  std::exchange(completion_, nullptr)(
      AskClient::Answer{.text = "前面的说明\n\n```html\n" + page + "\n```\n\n后面的说明"});
  ASSERT_TRUE(waitUntil([&] { return card->pageView() && card->pageView()->title() == "live"; }));
  // Markdown, the card, Markdown, in the answer's order, and the card kept its identity.
  EXPECT_EQ(view->findChild<PagePreviewBlock*>(), card);
  QWidget* block = card->parentWidget();
  auto* layout = block->layout();
  ASSERT_EQ(layout->count(), 3);
  EXPECT_NE(qobject_cast<AnswerWebView*>(layout->itemAt(0)->widget()), nullptr);
  EXPECT_EQ(layout->itemAt(1)->widget(), card);
  EXPECT_NE(qobject_cast<AnswerWebView*>(layout->itemAt(2)->widget()), nullptr);
  controller_->window()->resize(460, 640);
  render("ask-page");
}

TEST_F(AskWindowTest, TheDemoShowsEveryConstructOfAnAnswer) {
  controller_->showDemo();
  ASSERT_EQ(controller_->model().turns().size(), 1u);
  // Tall enough to show the whole sample at once.
  controller_->window()->resize(460, 1500);
  render("ask-demo");
}

TEST_F(AskWindowTest, ReturnSendsTheDraftButNotBlanksOrWhileBusy) {
  controller_->handle("zefra-ime://ask");
  AskView* view = controller_->window()->view();
  view->field()->setPlainText(" \n ");
  view->send();
  EXPECT_TRUE(controller_->model().turns().empty());
  view->field()->setPlainText("第一问");
  view->send();
  EXPECT_EQ(controller_->model().turns().size(), 1u);
  EXPECT_EQ(view->field()->toPlainText(), "");
  view->field()->setPlainText("第二问");
  view->send();
  EXPECT_EQ(controller_->model().turns().size(), 1u);
  EXPECT_EQ(view->field()->toPlainText(), "第二问");
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  // Listing the tests at build time happens without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto executor = torvik::platform::QtMainExecutor::make();
  executor->installAsMainQueue();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
