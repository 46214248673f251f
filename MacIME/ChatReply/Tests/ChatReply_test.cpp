#include "MacIME/ChatReply/ChatReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "InputMethodKit/X11Keys.h"
#include "MacIME/ChatReply/Tests/ReplyFixture.h"

namespace torvik::test {
namespace {

using Phase = ReplyModel::Phase;
using Source = ChatReply::Source;

const std::vector<std::string> kFour = {"好的，明天见", "几点呀？", "收到", "我也想去"};

bool counted(const CountingAnalytics& analytics, const std::string& entry) {
  return std::ranges::count(analytics.counted, entry) > 0;
}

// ---- Sources -----------------------------------------------------------------------------------

TEST_F(ReplyTest, TheMessageComesFromTheSelectionThenTheClipboardThenTheTextBeforeTheCaret) {
  answerWith({repliesAnswer({"嗯"})});
  start();
  struct Case {
    const char* name;
    std::string field;
    std::optional<std::pair<int64_t, int64_t>> selection;
    std::string clipboard;
    Source source;
    std::string conversation;
  };
  const Case cases[] = {
      {"all three", "你在哪里呢", std::pair<int64_t, int64_t>{2, 3}, "明天见", Source::selection,
       "哪里呢"},
      {"no selection", "我到了", std::nullopt, " 明天见\n", Source::clipboard, "明天见"},
      {"only the field", "  我到了 ", std::nullopt, "", Source::context, "我到了"},
      {"nothing", "", std::nullopt, "", Source::clipboard, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->setText(c.field);
    if (c.selection) client_->setSelection(c.selection->first, c.selection->second);
    clipboard_ = c.clipboard;
    EXPECT_TRUE(controlShiftR());
    EXPECT_TRUE(flow_->replyPanelVisible());
    EXPECT_EQ(flow_->replySource(), c.source);
    EXPECT_EQ(flow_->replyConversation(), c.conversation);
    EXPECT_EQ(model().sourceTitle(), ChatReply::titleKey(c.source));
    flow_->closeReply();
  }
  // Nothing to answer: a message, and nothing sent.
  EXPECT_EQ(model().phase(), Phase::message("先选中或复制（⌘C）一段对方发来的消息，再按 ⌃⇧R"));
  EXPECT_EQ(std::ranges::count(analytics_->counted, "reply.request=1"), 3);
}

TEST_F(ReplyTest, TheTextBeforeTheCaretIsAtMostTheLast1500Units) {
  start();
  struct Case {
    int64_t caret;
    imk::TextRange range;
  };
  for (const auto& c : {Case{2000, {500, 1500}}, Case{10, {0, 10}}}) {
    client_->setText(std::string(2100, 'a'), c.caret);
    EXPECT_EQ(flow_->replyText(&controller(), Source::context).range, c.range);
  }
  client_->setText("abc", 0);
  EXPECT_EQ(flow_->replyText(&controller(), Source::context).text, "");
}

// ---- The stream --------------------------------------------------------------------------------

TEST_F(ReplyTest, StreamedRepliesFillTheFirstInPlaceOfTheTypedMessageAndEscapeTakesItBack) {
  // The answer arrives in pieces that cut replies in the middle.
  const std::string answer = repliesAnswer(kFour);
  answerWith({answer.substr(0, 25), answer.substr(25, 30), answer.substr(55)});
  start();
  client_->setText("  明天几点到？\n");
  EXPECT_TRUE(controlShiftR());
  EXPECT_EQ(model().phase(), Phase::loading());
  EXPECT_TRUE(model().streaming());
  awaitEnd();
  EXPECT_EQ(itemTexts(), kFour);
  EXPECT_EQ(model().phase(), Phase::results());
  EXPECT_EQ(model().filledIndex(), 0);
  // The typed message made way for the first reply.
  EXPECT_EQ(client_->text(), kFour[0]);
  EXPECT_TRUE(counted(*analytics_, "reply.fill=1"));

  EXPECT_TRUE(press(Keysym::escape));
  EXPECT_FALSE(flow_->replyPanelVisible());
  EXPECT_EQ(client_->text(), "  明天几点到？\n");
  EXPECT_TRUE(counted(*analytics_, "reply.cancel=1"));
}

TEST_F(ReplyTest, AFailedOrEmptyStreamSaysSoAndACutStreamKeepsWhatItShowed) {
  const std::string answer = repliesAnswer(kFour);
  // Two replies complete, the third half written, and then the connection ends.
  const std::string cut = answer.substr(0, answer.find(kFour[2]) + 3);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool finish;
    int status;
    std::vector<std::string> items;
    Phase phase;
  };
  const Case cases[] = {
      {"server error", {answer}, true, 500, {}, Phase::message("出错了：请求失败(500)")},
      {"blank answer", {""}, true, 200, {}, Phase::message("没想出合适的回复，换个语气试试")},
      {"cut mid-way", {cut}, false, 200, {kFour[0], kFour[1]}, Phase::results()},
  };
  answerWith({});
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.pieces, c.finish, c.status);
    clipboard_ = "周末去爬山吗";
    client_->setText("");
    controlShiftR();
    awaitEnd();
    EXPECT_EQ(itemTexts(), c.items);
    EXPECT_EQ(model().phase(), c.phase);
    flow_->closeReply();
  }
}

TEST_F(ReplyTest, ALateStreamOfAnEarlierToneChangesNothing) {
  Gate& firstGate = service_.makeGate();
  std::atomic<int> calls = 0;
  workflow = [&](const httplib::Request&, httplib::Response& r) {
    const bool first = ++calls == 1;
    r.set_chunked_content_provider("text/event-stream", [&, first](size_t,
                                                                   httplib::DataSink& sink) {
      if (first && !firstGate.wait()) return false;
      const std::string body =
          workflowChunk(repliesAnswer(first ? std::vector<std::string>{"旧的"} : kFour)) +
          workflowFinished();
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  };
  start();
  clipboard_ = "在吗";
  controlShiftR();
  runUntil(loop_, [&] { return calls.load() == 1; });
  // Tab: the next tone, and a new request while the first still waits.
  EXPECT_TRUE(press(Keysym::tab));
  EXPECT_EQ(model().tone(), ReplyTone::comfort);
  // The first answer now comes too, before or after the second.
  firstGate.open();
  runUntil(loop_, [&] { return model().items().size() == kFour.size() && !model().streaming(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loop_.runUntilIdle();
  EXPECT_EQ(itemTexts(), kFour);
  EXPECT_EQ(client_->text(), kFour[0]);
}

TEST_F(ReplyTest, AChosenReplyLanguageHoldsEvenWhenTheSettingsCannotStoreIt) {
  answerWith({repliesAnswer(kFour)});
  start();
  clipboard_ = "在吗";
  controlShiftR();
  awaitEnd();
  const auto folder = MacSettings::shared().store()->filePath().parent_path();
  const auto aside = folder.string() + ".aside";
  struct Step {
    bool writable;
    std::optional<ReplyLanguage> chosen;  // none: the next batch ("more")
    ReplyLanguage expected;
  };
  const Step steps[] = {
      {true, ReplyLanguage::en, ReplyLanguage::en}, {false, ReplyLanguage::ja, ReplyLanguage::ja},
      {false, std::nullopt, ReplyLanguage::ja},     {true, ReplyLanguage::fr, ReplyLanguage::fr},
      {true, std::nullopt, ReplyLanguage::fr},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& step = steps[i];
    // A file stands where the settings folder goes: every write fails.
    if (!step.writable) {
      std::filesystem::rename(folder, aside);
      std::ofstream(folder).put('x');
    }
    if (step.chosen) {
      model().onLanguage(*step.chosen);
    } else {
      model().onMore();
    }
    awaitEnd();
    EXPECT_EQ(model().language(), step.expected);
    if (!step.writable) {
      std::filesystem::remove(folder);
      std::filesystem::rename(aside, folder);
    }
  }
  EXPECT_EQ(MacSettings::shared().d().string("replyLanguage"), "fr");
}

// ---- Keys --------------------------------------------------------------------------------------

// Four replies shown, the first filled in at the caret (the message came from the clipboard).
TEST_F(ReplyTest, KeysWhileThePanelIsOpen) {
  answerWith({repliesAnswer(kFour)});
  start();
  struct Case {
    const char* name;
    bool expanded;
    uint32_t keysym;
    uint32_t state;
    bool consumed;
    bool panelStays;
    std::string field;
  };
  const uint32_t command = imk::X11::mod4Mask;
  const Case cases[] = {
      {"3 in the strip swaps the fill", false, '3', 0, true, true, kFour[2]},
      {"3 in the full panel fills and closes", true, '3', 0, true, false, kFour[2]},
      {"a digit past the replies does nothing", false, '7', 0, true, true, kFour[0]},
      {"an arrow closes and goes on", false, Keysym::left, 0, false, false, kFour[0]},
      {"Return closes and goes on", false, Keysym::returnKey, 0, false, false, kFour[0]},
      {"Command-Tab closes and goes on", false, Keysym::tab, command, false, false, kFour[0]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->setText("");
    clipboard_ = "一起去吗？";
    controlShiftR();
    awaitEnd();
    ASSERT_EQ(client_->text(), kFour[0]);
    model().setCollapsed(!c.expanded);
    EXPECT_EQ(press(c.keysym, c.state), c.consumed);
    EXPECT_EQ(flow_->replyPanelVisible(), c.panelStays);
    EXPECT_EQ(client_->text(), c.field);
    flow_->closeReply();
  }
}

TEST_F(ReplyTest, StepsWrapAroundAndFindTheFillAfterTypingBesideIt) {
  answerWith({repliesAnswer(kFour)});
  start();
  clipboard_ = "一起去吗？";
  controlShiftR();
  awaitEnd();
  flow_->stepReply(-1);
  EXPECT_EQ(model().filledIndex(), 3);
  EXPECT_EQ(client_->text(), kFour[3]);
  // The user types after the fill: the next fill still replaces it, not the added text.
  client_->insertText("!", {});
  EXPECT_TRUE(flow_->fillReply(1));
  EXPECT_EQ(client_->text(), kFour[1] + "!");
  // Once the fill is gone from the field, the next one is refused and the field left alone.
  client_->setText("别的");
  EXPECT_FALSE(flow_->fillReply(2));
  EXPECT_EQ(client_->text(), "别的");
  EXPECT_FALSE(model().filledIndex());
}

// An empty chat box whose text the desktop has not reported yet: the first reply goes in at the
// caret; once the field reports its text, a step replaces that fill and Escape takes it out.
TEST_F(ReplyTest, AFieldThatHasNotReportedItsTextStillTakesTheReply) {
  answerWith({repliesAnswer(kFour)});
  start();
  clipboard_ = "一起去吗？";
  client_->setAnswersQueries(false);
  controlShiftR();
  awaitEnd();
  EXPECT_EQ(client_->text(), kFour[0]);
  EXPECT_EQ(model().filledIndex(), 0);
  // Before the field says anything, a step cannot find the fill and leaves the field alone.
  EXPECT_FALSE(flow_->fillReply(1));
  EXPECT_EQ(client_->text(), kFour[0]);
  EXPECT_TRUE(flow_->replyPanelVisible());
  flow_->closeReply();

  answerWith({repliesAnswer(kFour)});
  client_->setText("");
  controlShiftR();
  awaitEnd();
  ASSERT_EQ(client_->text(), kFour[0]);
  client_->setAnswersQueries(true);
  EXPECT_TRUE(flow_->fillReply(2));
  EXPECT_EQ(client_->text(), kFour[2]);
  flow_->cancelReply();
  EXPECT_EQ(client_->text(), "");
}

// ---- The chat window ---------------------------------------------------------------------------

TEST_F(ReplyTest, TheChatWindowIsReadWhenTheSettingAsks) {
  answerWith({repliesAnswer({"马上到"})});
  std::function<void(ChatReply::CaptureResult)> pending;
  capture_ = [&](bool ocr, std::function<void(ChatReply::CaptureResult)> done) {
    EXPECT_TRUE(ocr);
    pending = std::move(done);
  };
  start();
  setSetting("replyContextMode", int64_t{1});
  struct Case {
    const char* name;
    ChatReply::CaptureResult result;
    std::string note;
    bool screenSent;
  };
  ReplyCapture read{.text = "对方：你到哪了\n对方：快点", .lines = 2, .recognized = true};
  const Case cases[] = {
      {"recognised", read, "已参考聊天窗口（本地识别 2 行，只发文字）", true},
      {"no window", std::unexpected(std::string("没找到聊天窗口")),
       "没读到聊天窗口（没找到聊天窗口）", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = requests().size();
    clipboard_ = "你到哪了";
    controlShiftR();
    EXPECT_EQ(model().contextNote(), "正在读取聊天窗口…");
    EXPECT_TRUE(model().contextBusy());
    ASSERT_TRUE(pending);
    auto done = std::move(pending);
    done(c.result);
    EXPECT_EQ(model().contextNote(), c.note);
    awaitEnd();
    ASSERT_EQ(requests().size(), before + 1);
    // The reply's own request: the connection warmed as the panel opens may reach the service
    // after it.
    const std::string body = requests().back().dump();
    EXPECT_EQ(body.find("快点") != std::string::npos, c.screenSent);
    EXPECT_EQ(itemTexts(), (std::vector<std::string>{"马上到"}));
    flow_->closeReply();
  }
  // A capture that ends after the panel closed changes nothing.
  controlShiftR();
  auto late = std::move(pending);
  flow_->closeReply();
  late(read);
  EXPECT_EQ(model().contextText(), "");
}

TEST_F(ReplyTest, TheEnlargedScreenshotClosesWithThePanel) {
  answerWith({repliesAnswer({"马上到"})});
  capture_ = [](bool, std::function<void(ChatReply::CaptureResult)> done) {
    auto image = std::make_shared<PanelImage>();
    image->width = image->height = 2;
    image->pixels.assign(4, 0xFF00FF00);
    done(ReplyCapture{
        .text = "对方：你到哪了", .lines = 1, .recognized = true, .layout = {}, .image = image});
  };
  start();
  setSetting("replyContextMode", int64_t{1});
  clipboard_ = "你到哪了";
  controlShiftR();
  awaitEnd();
  model().onZoomImage();
  ASSERT_TRUE(zoomShown_);
  EXPECT_TRUE(press(Keysym::escape));
  EXPECT_FALSE(flow_->replyPanelVisible());
  EXPECT_FALSE(zoomShown_);
}

TEST_F(ReplyTest, ACaptureThatHangsIsGivenUpAndTheTextSourceStillAnswers) {
  answerWith({repliesAnswer({"马上到"})});
  std::function<void(ChatReply::CaptureResult)> pending;
  capture_ = [&](bool, std::function<void(ChatReply::CaptureResult)> done) {
    pending = std::move(done);
  };
  start();
  setSetting("replyContextMode", int64_t{1});
  clipboard_ = "你到哪了";
  controlShiftR();
  loop_.advanceBy(9.0);
  EXPECT_EQ(model().contextNote(), "正在读取聊天窗口…");
  EXPECT_TRUE(requests().empty());
  loop_.advanceBy(1.0);
  EXPECT_EQ(model().contextNote(), "没读到聊天窗口（读取太久了）");
  EXPECT_FALSE(model().contextBusy());
  awaitEnd();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(itemTexts(), (std::vector<std::string>{"马上到"}));
  // Its result, when it comes at last, is dropped.
  ASSERT_TRUE(pending);
  pending(ReplyCapture{.text = "对方：快点", .lines = 1, .recognized = true});
  EXPECT_EQ(model().contextText(), "");
  EXPECT_EQ(model().contextNote(), "没读到聊天窗口（读取太久了）");
}

// The limit only gives up a capture still under way: one that ended in time starts no second
// request when the limit passes, and its note stays.
TEST_F(ReplyTest, ACaptureThatEndedInTimeIsNotGivenUpWhenTheLimitPasses) {
  answerWith({repliesAnswer({"马上到"})});
  capture_ = [&](bool, std::function<void(ChatReply::CaptureResult)> done) {
    done(ReplyCapture{.text = "对方：快点", .lines = 1, .recognized = true});
  };
  start();
  setSetting("replyContextMode", int64_t{1});
  clipboard_ = "你到哪了";
  controlShiftR();
  awaitEnd();
  ASSERT_EQ(requests().size(), 1u);
  const auto note = model().contextNote();
  loop_.advanceBy(11.0);
  awaitEnd();
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(model().contextNote(), note);
  EXPECT_EQ(model().contextText(), "对方：快点");
  EXPECT_EQ(itemTexts(), (std::vector<std::string>{"马上到"}));
}

}  // namespace
}  // namespace torvik::test

namespace torvik::test {
namespace {

TEST_F(ReplyTest, TurningToAnotherApplicationClosesThePanel) {
  answerWith({repliesAnswer({"嗯"})});
  start();
  struct Case {
    std::string program;
    bool stays;
  };
  for (const auto& c : {Case{"com.example.editor", true}, Case{"wechat", false}}) {
    SCOPED_TRACE(c.program);
    clipboard_ = "在吗";
    controlShiftR();
    ASSERT_TRUE(flow_->replyPanelVisible());
    auto other = std::make_shared<imk::FakeTextClient>(c.program);
    const auto id = *server_->openSession(other);
    server_->activate(id);
    EXPECT_EQ(flow_->replyPanelVisible(), c.stays);
    server_->closeSession(id);
    server_->activate(id_);
    flow_->closeReply();
  }
}

}  // namespace
}  // namespace torvik::test

namespace torvik::test {
namespace {

// Letters being composed go into the field as typed first, and become the message.
// A sentence translation still waiting from the last commit would bring its card back over the
// panel once the reply is in: opening the panel stops it.
TEST_F(ReplyTest, OpeningThePanelStopsAWaitingSentenceTranslation) {
  struct Features final : InTextFeatures {
    void cancelPendingTranslation(TorvikInputController&) override { ++cancelled; }
    int cancelled = 0;
  };
  const auto features = std::make_shared<Features>();
  InTextFeatures::setShared(features);
  answerWith({repliesAnswer({"嗯"})});
  start();
  EXPECT_TRUE(controlShiftR());
  EXPECT_EQ(features->cancelled, 1);
  awaitEnd();
  InTextFeatures::setShared(nullptr);
}

TEST_F(ReplyTest, AnOpenCompositionIsCommittedAsTypedBeforeTheReply) {
  answerWith({repliesAnswer({"嗯"})});
  setSetting("replyAutoFill", false);
  start();
  type("nihao");
  settle();
  ASSERT_FALSE(client_->markedText().empty());
  EXPECT_TRUE(controlShiftR());
  EXPECT_EQ(client_->text(), "nihao");
  EXPECT_EQ(client_->markedText(), "");
  EXPECT_FALSE(session().isComposing());
  EXPECT_EQ(flow_->replySource(), Source::context);
  EXPECT_EQ(flow_->replyConversation(), "nihao");
  awaitEnd();
  EXPECT_EQ(client_->text(), "nihao");
}

}  // namespace
}  // namespace torvik::test

namespace torvik::test {
namespace {

// A reply flow whose panel window is a FakePanel, for a message on the clipboard and a caret at
// (100, 400): the panel's computed place is (100, 424).
class DraggedPanelTest : public ReplyTest {
 protected:
  void SetUp() override {
    panel_ = panel;
    answerWith({repliesAnswer({"嗯"})});
    start();
    client_->setCaretRect(platform::Rect{{100, 400}, {1, 18}});
    clipboard_ = "在吗";
  }
  std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
};

// The user's drag is remembered as an offset from the computed place, used while the moved panel
// fits on a screen.
TEST_F(DraggedPanelTest, KeepsItsOffsetWhileItFitsOnAScreen) {
  struct Case {
    platform::Point draggedTo;
    platform::Point nextOpening;
  };
  const Case cases[] = {
      {{150, 454}, {150, 454}},
      // Partly off the screen's right edge: saved, but the next opening ignores it.
      {{1300, 454}, {100, 424}},
  };
  for (const auto& c : cases) {
    controlShiftR();
    awaitEnd();
    panel->frame.origin = c.draggedTo;
    model().onDragEnd();
    flow_->closeReply();
    controlShiftR();
    awaitEnd();
    loop_.runUntilIdle();
    EXPECT_EQ(panel->frame.origin.x, c.nextOpening.x);
    EXPECT_EQ(panel->frame.origin.y, c.nextOpening.y);
    flow_->closeReply();
  }
  EXPECT_EQ(settings().stringArray("replyPanelOffset"),
            (std::vector<std::string>{"1200", "30"}));
}

// Replies that arrive mid-drag re-lay the panel out, but must not pull it from under the pointer.
TEST_F(DraggedPanelTest, IsNotPlacedWhileTheUserDragsIt) {
  controlShiftR();
  model().onDrag();
  panel->frame.origin = {500, 500};
  awaitEnd();
  loop_.runUntilIdle();
  EXPECT_EQ(panel->frame.origin, (platform::Point{500, 500}));
  model().onDragEnd();
  EXPECT_EQ(settings().stringArray("replyPanelOffset"), (std::vector<std::string>{"400", "76"}));
}

}  // namespace
}  // namespace torvik::test
