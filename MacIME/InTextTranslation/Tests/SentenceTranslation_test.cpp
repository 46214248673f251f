#include "MacIME/InTextTranslation/SentenceTranslation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InTextTranslation/Tests/FlowFakes.h"
#include "Foundation/Http.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {
namespace {

using Phase = TranslationModel::Phase;

class SentenceTranslationTest : public ControllerTest {
 protected:
  SentenceTranslationTest() {
    L10n::setLanguage("zh-Hans");
    setSetting("sentenceTranslation", true);
    setSetting("nativeLanguage", std::string("zh"));
    setSetting("learningLanguage", std::string("en"));
    setSetting("translationOffHints", int64_t{0});
    MacTranslator::Environment translator;
    translator.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
      if (ai_) {
        ai_->chat(std::move(request), std::move(completion));
        return;
      }
      sent_.push_back({std::move(request), std::move(completion)});
    };
    translator.settings = MacSettings::shared().store();
    translator.promptFile = std::make_shared<TranslatePromptFile>(folder_.path(), loop_.clock());
    translator.phraseGloss = [](std::string_view) { return std::optional<std::string>(); };
    translator_ = std::make_unique<MacTranslator>(std::move(translator));
    SpeechAndTranslation::setShared(access_);
    SentenceTranslation::Environment environment;
    environment.card = card_;
    environment.translator = translator_.get();
    environment.screens = [] {
      return std::vector<platform::ScreenInfo>{{{{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}, 1}};
    };
    environment.clock = loop_.clock();
    flow_ = std::make_shared<SentenceTranslation>(std::move(environment));
    InTextFeatures::setShared(flow_);
    activate();
  }
  ~SentenceTranslationTest() override {
    InTextFeatures::setShared(nullptr);
    SpeechAndTranslation::setShared(nullptr);
  }

  // Types `letters` and commits the first candidate with Space.
  void commit(std::string_view letters) {
    type(letters);
    settle();
    press(Keysym::space);
  }
  [[nodiscard]] std::vector<std::string> sentTexts() const {
    std::vector<std::string> texts;
    for (const auto& s : sent_) texts.push_back(s.request.user);
    return texts;
  }
  void answer(size_t index, std::optional<std::string> partial, AIResult result) {
    ASSERT_LT(index, sent_.size());
    if (partial && sent_[index].request.onPartial) sent_[index].request.onPartial(*partial);
    auto completion = std::move(sent_[index].completion);
    completion(std::move(result));
    loop_.runUntilIdle();
  }
  [[nodiscard]] TranslationModel& model() { return flow_->model(); }

  struct Sent {
    MacAI::ChatRequest request;
    AICompletion completion;
  };
  TempFolder folder_;
  std::vector<Sent> sent_;
  std::unique_ptr<MacTranslator> translator_;
  std::shared_ptr<FakeCard> card_ = std::make_shared<FakeCard>();
  std::shared_ptr<ServiceAccess> access_ = std::make_shared<ServiceAccess>();
  std::shared_ptr<SentenceTranslation> flow_;
  // When set, requests go to the AI service instead of sent_.
  std::unique_ptr<MacAI> ai_;
};

TEST_F(SentenceTranslationTest, APauseAfterACommitSendsOneRequestAndShowsItsResult) {
  commit("nihao");
  loop_.advanceBy(0.9);
  EXPECT_TRUE(sent_.empty());
  // Another commit within the second starts the wait again.
  commit("jintian");
  loop_.advanceBy(0.9);
  EXPECT_TRUE(sent_.empty());
  loop_.advanceBy(0.2);
  ASSERT_EQ(sentTexts(), (std::vector<std::string>{"你好今天"}));
  EXPECT_TRUE(card_->shown);
  EXPECT_EQ(model().phase(), Phase::loading());
  EXPECT_TRUE(model().offHint());

  answer(0, "Hello", std::string("Hello today"));
  EXPECT_EQ(model().phase(), Phase::result("Hello today"));
  // The same sentence on the card is not asked again.
  flow_->scheduleTranslation(controller(), false);
  loop_.advanceBy(1.1);
  EXPECT_EQ(sent_.size(), 1u);
}

// Sentence-ending punctuation shortens the wait to 0.4 s; "；" and "." are not sentence ends.
TEST_F(SentenceTranslationTest, OnlySentenceEndsShortenTheWait) {
  struct Case {
    uint32_t key;
    std::string inserted;
    bool sentAfterHalfASecond;
  };
  const Case cases[] = {{'.', "。", true}, {'!', "！", true}, {'^', "……", true},
                        {';', "；", false}, {',', "，", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inserted);
    sent_.clear();
    card_->hide();
    model().setSource("");
    client_->setText("");
    controller().clearSentence();
    commit("nihao");
    press(c.key);
    EXPECT_EQ(client_->text(), "你好" + c.inserted);
    loop_.advanceBy(0.5);
    EXPECT_EQ(!sent_.empty(), c.sentAfterHalfASecond);
    loop_.advanceBy(1.0);
    ASSERT_EQ(sent_.size(), 1u);
    // A failure is not kept, so the next case asks again.
    answer(0, std::nullopt, std::unexpected(AIError::http(500)));
  }
}

TEST_F(SentenceTranslationTest, AResultForAnEarlierSentenceIsDropped) {
  commit("nihao");
  loop_.advanceBy(1.1);
  commit("jintian");
  loop_.advanceBy(1.1);
  ASSERT_EQ(sentTexts(), (std::vector<std::string>{"你好", "你好今天"}));
  std::vector<Phase> phases;
  model().addObserver([&] { phases.push_back(model().phase()); });
  answer(0, "Hel", std::string("Hello"));
  EXPECT_EQ(model().phase(), Phase::loading());
  answer(1, std::nullopt, std::string("Hello today"));
  EXPECT_EQ(model().phase(), Phase::result("Hello today"));
  for (const auto& phase : phases) EXPECT_NE(phase.text(), "Hello");
}

// Replies that are empty, not text or failed never reach the card as a translation.
TEST_F(SentenceTranslationTest, BadRepliesNeverShowAsATranslation) {
  struct Case {
    std::string name;
    std::string letters;
    std::optional<std::string> partial;
    AIResult result;
  };
  const Case cases[] = {
      {"empty", "nihao", "", std::unexpected(AIError::empty())},
      {"not UTF-8", "jintian", "\xff\xfe", std::string("\xc3\x28")},
      {"server error", "tianqi", std::nullopt, std::unexpected(AIError::http(500))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    model().setSource("");
    client_->setText("");
    controller().clearSentence();
    commit(c.letters);
    loop_.advanceBy(1.1);
    ASSERT_EQ(sent_.size(), 1u);
    std::vector<Phase> phases;
    const auto observer = model().addObserver([&] { phases.push_back(model().phase()); });
    answer(0, c.partial, c.result);
    model().removeObserver(observer);
    EXPECT_EQ(model().phase(), Phase::failed("翻译失败，请检查网络"));
    for (const auto& phase : phases) EXPECT_NE(phase.kind(), Phase::Kind::result);
  }
}

TEST_F(SentenceTranslationTest, ASensitiveFieldSendsNothing) {
  commit("nihao");
  controller().applySensitive(true, "密码");
  loop_.advanceBy(2);
  EXPECT_TRUE(sent_.empty());
  // Keys in the field pass through untouched, so nothing is committed or scheduled.
  EXPECT_FALSE(press('n'));
  loop_.advanceBy(2);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(card_->shown);
}

TEST_F(SentenceTranslationTest, TheCardHidesTwentySecondsAfterItShowed) {
  commit("nihao");
  loop_.advanceBy(1.1);
  answer(0, std::nullopt, std::string("Hello"));
  loop_.advanceBy(19.8);
  EXPECT_TRUE(card_->shown);
  loop_.advanceBy(0.2);
  EXPECT_FALSE(card_->shown);
}

TEST_F(SentenceTranslationTest, TheLengthLimitStopsLongSentences) {
  auto han = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "字";
    return s;
  };
  struct Case {
    int64_t limit;
    int characters;
    bool sent;
  };
  const Case cases[] = {{30, 30, true}, {30, 31, false}, {0, 150, true}, {5, 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.characters));
    sent_.clear();
    model().setSource("");
    setSetting("sentenceTranslationMaxChars", c.limit);
    client_->setText(han(c.characters));
    flow_->scheduleTranslation(controller(), true);
    loop_.advanceBy(0.5);
    EXPECT_EQ(!sent_.empty(), c.sent);
    // At most the last 100 characters are sent.
    if (!sent_.empty()) {
      EXPECT_EQ(sent_[0].request.user, han(std::min(c.characters, 100)));
    }
  }
}

TEST_F(SentenceTranslationTest, TheTextBeforeTheCaretWinsOverWhatWasCommitted) {
  client_->setText("他说。今天天气很好后面", 9);
  flow_->scheduleTranslation(controller(), false);
  loop_.advanceBy(1.1);
  EXPECT_EQ(sentTexts(), (std::vector<std::string>{"今天天气很好"}));
  const auto sentence = SentenceTranslation::sentenceForTranslation(controller());
  ASSERT_TRUE(sentence && sentence->range);
  EXPECT_EQ(*sentence->range, (imk::TextRange{3, 6}));

  // A client that cannot tell: what this controller committed.
  client_->setAnswersQueries(false);
  commit("nihao");
  EXPECT_EQ(SentenceTranslation::sentenceForTranslation(controller())->text, "你好");
}

TEST_F(SentenceTranslationTest, WithoutTheServiceNothingIsSentAndTheCardAdvisesOnce) {
  access_->configured = false;
  commit("nihao");
  loop_.advanceBy(1.1);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(model().phase(), Phase::failed("设置 cloudBaseURL"));
  EXPECT_EQ(card_->shows, 1);
  commit("jintian");
  loop_.advanceBy(1.1);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(card_->shows, 1);
}

TEST_F(SentenceTranslationTest, TheCardAdvisesAgainWhenTheServiceIsClearedAfterBeingSetUp) {
  struct Step {
    std::string letters;
    bool configured;
    bool advised;  // this sentence's card shows the setup advice
    size_t sent;   // requests so far
    int shows;     // cards shown so far
  };
  const Step steps[] = {
      {"nihao", false, true, 0, 1},    {"jintian", false, false, 0, 1},
      {"mingtian", true, false, 1, 2}, {"houtian", false, true, 1, 3},
      {"zaijian", false, false, 1, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.letters);
    access_->configured = step.configured;
    commit(step.letters);
    loop_.advanceBy(1.1);
    EXPECT_EQ(sent_.size(), step.sent);
    EXPECT_EQ(card_->shows, step.shows);
    if (step.advised) {
      EXPECT_EQ(model().phase(), Phase::failed("设置 cloudBaseURL"));
    }
  }
}

TEST_F(SentenceTranslationTest, ControlShiftTSwitchesTheFeature) {
  commit("nihao");
  loop_.advanceBy(1.1);
  ASSERT_TRUE(card_->shown);
  EXPECT_TRUE(press('T', imk::X11::controlMask | imk::X11::shiftMask, "T"));
  EXPECT_FALSE(settings().boolean("sentenceTranslation"));
  EXPECT_FALSE(card_->shown);
  EXPECT_EQ(TorvikInputController::lastHint(), "不译");
  commit("jintian");
  loop_.advanceBy(1.1);
  EXPECT_EQ(sent_.size(), 1u);

  EXPECT_TRUE(press('T', imk::X11::controlMask | imk::X11::shiftMask, "T"));
  EXPECT_TRUE(settings().boolean("sentenceTranslation"));
  EXPECT_EQ(TorvikInputController::lastHint(), "译");
  commit("nihao");
  loop_.advanceBy(1.1);
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(SentenceTranslationTest, TheSwitchOffHintShowsOnTheFirstTenCards) {
  setSetting("translationOffHints", int64_t{9});
  commit("nihao");
  loop_.advanceBy(1.1);
  EXPECT_TRUE(model().offHint());
  commit("jintian");
  loop_.advanceBy(1.1);
  EXPECT_FALSE(model().offHint());
  EXPECT_EQ(settings().integer("translationOffHints"), 10);
}

TEST_F(SentenceTranslationTest, ChatApplicationsAndTheCurrentInputMethod) {
  struct Case {
    std::string program;
    bool chat;
  };
  const Case cases[] = {{"telegram-desktop", true}, {"wechat", true}, {"WeChat", false},
                        {"gedit", false},           {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(ChatApps::isChatApp(c.program, settings()), c.chat);
  }
  setSetting("chatApps", std::vector<std::string>{"gedit"});
  EXPECT_TRUE(ChatApps::isChatApp("gedit", settings()));
  EXPECT_FALSE(ChatApps::isChatApp("wechat", settings()));

  EXPECT_TRUE(ChatApps::isZefraCurrentInputSource());
  server_->deactivate(id_);
  EXPECT_FALSE(ChatApps::isZefraCurrentInputSource());
}

// The same road over the AI service's client and a loopback relay that streams what each case
// asks for.
class SentenceTranslationRelayTest : public SentenceTranslationTest {
 protected:
  SentenceTranslationRelayTest() {
    server_.server().Post("/v1/ai/responses", [this](const httplib::Request&,
                                                     httplib::Response& response) {
      const std::string stream = [&] {
        std::lock_guard lock(mutex_);
        return nextStream_;
      }();
      response.set_chunked_content_provider(
          "text/event-stream", [this, stream](size_t, httplib::DataSink& sink) {
            auto write = [&](const std::string& line) {
              const std::string event = line + "\n\n";
              return sink.write(event.data(), event.size());
            };
            if (stream == "late") hold_.wait();
            if (stream == "empty") {
              write(kCompleted);
            } else if (stream == "not UTF-8") {
              write(delta("\xff\xfe\xfd"));
              write(kCompleted);
            } else if (stream == "endless") {
              write(delta("Part"));
              hold_.wait();  // until the server stops
            } else {
              write(delta(stream));
              write(kCompleted);
            }
            sink.done();
            return true;
          });
    });
    server_.start();
    ai_ = std::make_unique<MacAI>(MacAI::Environment{.http = client_.get(),
                                                     .settings = MacSettings::shared().store(),
                                                     .serviceBaseURL = server_.url(),
                                                     .clock = loop_.clock()});
  }
  // Every request of a test has ended; the client goes before the service.
  ~SentenceTranslationRelayTest() override {
    client_.reset();
    loop_.runUntilIdle();
    ai_.reset();
  }

  [[nodiscard]] int64_t completions() const {
    return std::ranges::count_if(capture_.messages(), [](const std::string& line) {
      return line.find("完整译文回调") != std::string::npos;
    });
  }

  static std::string delta(const std::string& piece) {
    return R"(data: {"type":"response.output_text.delta","delta":")" + piece + R"("})";
  }
  static constexpr const char* kCompleted = R"(data: {"type":"response.completed"})";

  void nextStream(std::string stream) {
    std::lock_guard lock(mutex_);
    nextStream_ = std::move(stream);
  }
  void commitAndWait(std::string_view letters) {
    commit(letters);
    loop_.advanceBy(1.1);
  }

  platform::LogCapture capture_;
  std::mutex mutex_;
  std::string nextStream_;
  LoopbackServer server_;
  Gate& hold_ = server_.makeGate();
  std::unique_ptr<platform::CurlHttpClient> client_ =
      std::make_unique<platform::CurlHttpClient>(platform::CurlHttpClient::Options{
          .clock = loop_.clock()});
};

TEST_F(SentenceTranslationRelayTest, EmptyAndMalformedStreamsNeverShowAsATranslation) {
  struct Case {
    std::string stream;
    std::string letters;
  };
  const Case cases[] = {{"empty", "nihao"}, {"not UTF-8", "jintian"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    nextStream(c.stream);
    std::vector<Phase> phases;
    const auto observer = model().addObserver([&] { phases.push_back(model().phase()); });
    commitAndWait(c.letters);
    runUntil(loop_, [&] { return model().phase().kind() == Phase::Kind::failed; });
    model().removeObserver(observer);
    for (const auto& phase : phases) EXPECT_NE(phase.kind(), Phase::Kind::result);
  }
}

TEST_F(SentenceTranslationRelayTest, ALateAnswerForAnEarlierSentenceIsDropped) {
  nextStream("late");
  commitAndWait("nihao");
  // The first request has taken its stream before the second is set up.
  runUntil(loop_, [&] { return server_.received().size() == 1; });
  nextStream("Hello today");
  commitAndWait("jintian");
  runUntil(loop_, [&] { return model().phase() == Phase::result("Hello today"); });
  hold_.open();
  // The late answer arrives (its completion is logged) and changes nothing.
  runUntil(loop_, [&] { return completions() == 2; });
  EXPECT_EQ(model().phase(), Phase::result("Hello today"));
  EXPECT_EQ(model().source(), "你好今天");
}

TEST_F(SentenceTranslationRelayTest, AnEndlessStreamShowsWhatCameAndTheCardStillHides) {
  nextStream("endless");
  commitAndWait("nihao");
  runUntil(loop_, [&] { return model().phase() == Phase::result("Part"); });
  EXPECT_TRUE(card_->shown);
  loop_.advanceBy(20);
  EXPECT_FALSE(card_->shown);
  // The next sentence is served while the endless one still holds its connection.
  nextStream("Hello");
  commitAndWait("jintian");
  runUntil(loop_, [&] { return model().phase() == Phase::result("Hello"); });
  EXPECT_TRUE(card_->shown);
  // Cut off at last, the endless request ends in a failure that the card no longer shows.
  hold_.close();
  runUntil(loop_, [&] { return completions() == 2; });
  EXPECT_EQ(model().phase(), Phase::result("Hello"));
}

}  // namespace
}  // namespace torvik::test
