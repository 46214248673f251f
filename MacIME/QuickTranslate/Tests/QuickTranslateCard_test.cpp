#include "MacIME/QuickTranslate/QuickTranslateCard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/Tests/AIServiceFixture.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"

namespace torvik {
namespace {

using json = nlohmann::json;
using Phase = TranslateCardModel::Phase;
using ReplaceState = TranslateCardModel::ReplaceState;
using test::runUntil;

std::string delta(const std::string& piece) {
  return "data: " + json{{"type", "response.output_text.delta"}, {"delta", piece}}.dump();
}
std::string workflowAnswer(const std::string& text) {
  return json{{"data", {{"status", "succeeded"}, {"outputs", {{"output", text}}}}}}.dump();
}

class FakeWindow final : public CardWindow {
 public:
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] std::optional<platform::Rect> frame() const override {
    return platform::Rect{{anchor.minX(), anchor.minY() - 112}, {380, 100}};
  }
  void showBelow(const platform::Rect& at) override {
    shown = true;
    anchor = at;
    ++placements;
  }
  void hide() override { shown = false; }
  bool shown = false;
  platform::Rect anchor{};
  int placements = 0;
};

class RecordingPronouncer final : public Pronouncer {
 public:
  void speak(std::string_view text, LangCode lang, bool automatic, int times) override {
    spoken.push_back(std::string(text) + "|" + std::string(lang.rawValue()) + "|" +
                     (automatic ? "auto" : "pressed") + "|" + std::to_string(times));
  }
  std::vector<std::string> spoken;
};

class QuickTranslateCardTest : public test::AIServiceTest {
 protected:
  QuickTranslateCardTest() {
    TranslatePrompt::resetForTesting();
    (void)settings_->setString("nativeLanguage", "zh");
    (void)settings_->setString("learningLanguage", "en");
    std::ofstream(folder_.path() / "en_dict.tsv") << "apple\t/ˈæpəl/\t苹果\n";
    Pronouncer::setShared(pronouncer_);
  }
  ~QuickTranslateCardTest() override {
    card_.reset();
    Pronouncer::setShared(nullptr);
    QuickTranslator::setShared(nullptr);
    TranslatePrompt::resetForTesting();
  }

  QuickTranslateCard& card() {
    if (!card_) {
      QuickTranslatorService::Environment translation;
      const auto chat = [this](MacAI::ChatRequest r, AICompletion c) {
        service().chat(std::move(r), std::move(c));
      };
      translation.chat = chat;
      translation.settings = settings_;
      translation.supportFolder = folder_.path();
      translation.promptFile = std::make_shared<TranslatePromptFile>(folder_.path(), loop_.clock());
      translator_ = std::make_shared<QuickTranslatorService>(std::move(translation));
      QuickTranslator::setShared(translator_);
      WordLookup::Environment words;
      words.resourceFolder = folder_.path();
      words.chat = chat;
      words.queue = loop_.makeQueue("test.words");
      lookup_ = std::make_unique<WordLookup>(std::move(words));
      QuickTranslateCard::Environment environment;
      environment.translator = translator_.get();
      environment.lookup = lookup_.get();
      environment.ai = &service();
      environment.settings = settings_;
      environment.writeClipboard = [this](std::string_view text) {
        clipboard_.emplace_back(text);
        return true;
      };
      environment.replace = [this](const TranslateCardRequest&, std::string_view) {
        ++replaces_;
        return replaceAnswer_;
      };
      environment.clock = loop_.clock();
      auto window = std::make_unique<FakeWindow>();
      window_ = window.get();
      card_ = std::make_unique<QuickTranslateCard>(
          std::move(environment), std::make_unique<TranslateCardModel>(), std::move(window));
    }
    return *card_;
  }

  TranslateCardRequest request(std::string source, TranslateCardMode mode,
                               bool replaceable = false) {
    return {.source = std::move(source),
            .title = "选中翻译",
            .anchor = {{100, 500}, {120, 30}},
            .mode = mode,
            .imageJPEG = std::nullopt,
            .replaceable = replaceable,
            .bundle = std::nullopt,
            .pid = std::nullopt};
  }

  // A relay that streams "Hel", "lo" and then waits for `release` before its end.
  void streamingRelay(test::Gate& release) {
    relay = [&release](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& s) {
        const std::string first = delta("Hel") + "\n\n" + delta("lo") + "\n\n";
        s.write(first.data(), first.size());
        if (!release.wait()) return false;
        const std::string rest =
            delta(" world ") + "\n\ndata: {\"type\":\"response.completed\"}\n\n";
        s.write(rest.data(), rest.size());
        s.done();
        return true;
      });
    };
  }

  std::shared_ptr<RecordingPronouncer> pronouncer_ = std::make_shared<RecordingPronouncer>();
  std::shared_ptr<QuickTranslatorService> translator_;
  std::unique_ptr<WordLookup> lookup_;
  std::unique_ptr<QuickTranslateCard> card_;
  FakeWindow* window_ = nullptr;
  std::vector<std::string> clipboard_;
  int replaces_ = 0;
  ReplaceState replaceAnswer_ = ReplaceState::done;
};

TEST_F(QuickTranslateCardTest, TranslationStreamsIntoTheCardAndEndsTrimmed) {
  test::Gate& release = server_.makeGate();
  streamingRelay(release);
  start();
  card().showCard(request("你好世界", TranslateCardMode::translate));
  TranslateCardModel& model = card().model();
  EXPECT_EQ(model.phase(), Phase::loading("正在翻译…"));
  EXPECT_EQ(model.title(), "选中翻译");
  EXPECT_TRUE(window_->shown);
  EXPECT_EQ(window_->anchor, (platform::Rect{{100, 500}, {120, 30}}));
  // The growing text shows as it comes (the request service passes at most one piece per 0.05 s,
  // and the test's clock stands still).
  runUntil(loop_, [&] { return model.phase() == Phase::result("Hel"); });
  release.open();
  runUntil(loop_, [&] { return model.phase() == Phase::result("Hello world"); });
  const auto sent = seen("/v1/ai/responses");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("你好世界"), std::string::npos);
  EXPECT_TRUE(card().cardFrame().has_value());
}

TEST_F(QuickTranslateCardTest, AnswersOfAClosedOrReplacedCardAreDropped) {
  test::Gate& release = server_.makeGate();
  streamingRelay(release);
  start();
  card().showCard(request("第一张", TranslateCardMode::translate));
  runUntil(loop_, [&] { return card().model().phase().kind == Phase::Kind::result; });
  // A new card while the first translation runs: the first one's remaining text is ignored.
  card().showCard(request("原文", TranslateCardMode::extract));
  release.open();
  loop_.advanceBy(1);
  runUntil(loop_, [&] { return server_.received().size() == 1u; });
  for (int i = 0; i < 50; ++i) loop_.runUntilIdle();
  EXPECT_EQ(card().model().phase(), Phase::result("原文"));
  card().closeCard();
  EXPECT_FALSE(window_->shown);
  EXPECT_FALSE(card().cardFrame().has_value());
}

TEST_F(QuickTranslateCardTest, AMessageCardReplacesARunningOneAndStartsNoWork) {
  test::Gate& release = server_.makeGate();
  streamingRelay(release);
  start();
  card().showCard(request("第一张", TranslateCardMode::translate));
  runUntil(loop_, [&] { return card().model().phase().kind == Phase::Kind::result; });
  const platform::Rect pointer{{400, 300}, {1, 1}};
  card().showCardMessage("截图翻译", pointer, false, "正在识别文字…");
  TranslateCardModel& model = card().model();
  EXPECT_EQ(model.title(), "截图翻译");
  EXPECT_EQ(model.phase(), Phase::loading("正在识别文字…"));
  EXPECT_EQ(model.source(), "");
  EXPECT_FALSE(model.showSource());
  EXPECT_FALSE(model.canReplace());
  EXPECT_EQ(window_->anchor, pointer);
  release.open();
  loop_.advanceBy(1);
  for (int i = 0; i < 50; ++i) loop_.runUntilIdle();
  // The first card's remaining text is dropped, and no request of its own was sent.
  EXPECT_EQ(model.phase(), Phase::loading("正在识别文字…"));
  EXPECT_EQ(server_.received().size(), 1u);
  card().showCardMessage("截图翻译", pointer, true, "截图里没识别出文字");
  EXPECT_EQ(model.phase(), Phase::failed("截图里没识别出文字"));
  EXPECT_TRUE(window_->shown);
}

TEST_F(QuickTranslateCardTest, OpeningSetsTheSourceBlockByLengthLanguageAndMode) {
  start();
  struct Case {
    std::string source;
    TranslateCardMode mode;
    bool replaceable;
    bool showSource;
    bool canReplace;
  };
  const Case cases[] = {
      {std::string(600, 'a'), TranslateCardMode::translate, true, true, true},
      {std::string(601, 'a'), TranslateCardMode::translate, false, false, false},
      {"这是中文", TranslateCardMode::translate, false, false, false},
      {"short", TranslateCardMode::reply, true, false, false},
      {"short", TranslateCardMode::summary, false, false, false},
      {"short", TranslateCardMode::extract, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 10) + " " + std::to_string(static_cast<int>(c.mode)));
    card().showCard(request(c.source, c.mode, c.replaceable));
    EXPECT_EQ(card().model().showSource(), c.showSource);
    EXPECT_EQ(card().model().canReplace(), c.canReplace);
    card().closeCard();
  }
  card().showCard(request("", TranslateCardMode::extract));
  EXPECT_EQ(card().model().phase(), Phase::failed("截图里没认出文字"));
}

TEST_F(QuickTranslateCardTest, SummarySendsItsPromptAndShowsTheResultOrFailure) {
  std::string answer = workflowAnswer("  · 要点  ");
  workflow = [&answer](const httplib::Request&, httplib::Response& response) {
    response.set_content(answer, "application/json");
  };
  start();
  card().showCard(request("A long article about things.", TranslateCardMode::summary));
  EXPECT_EQ(card().model().phase(), Phase::loading("正在总结…"));
  runUntil(loop_, [&] { return card().model().phase().kind != Phase::Kind::loading; });
  EXPECT_EQ(card().model().phase(), Phase::result("· 要点"));
  const auto sent = seen("/v1/ai/workflow");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("你是阅读助手"), std::string::npos);

  struct Case {
    std::string source;
    bool image;
    std::string expected;
  };
  const std::string nineteen = "一二三四五六七八九十一二三四五六七八九";
  const Case cases[] = {
      {nineteen, true, "（内容见附图）" + nineteen},
      {nineteen + "十", true, nineteen + "十"},
      {nineteen, false, nineteen},
      {"", true, "（内容见附图）"},
      {std::string(6100, 'x'), false, std::string(6000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 12));
    EXPECT_EQ(QuickTranslateCard::summaryUser(c.source, c.image), c.expected);
  }
}

TEST_F(QuickTranslateCardTest, FailedTranslationShowsTheServiceError) {
  relay = [](const httplib::Request&, httplib::Response& r) { r.status = 500; };
  workflow = [](const httplib::Request&, httplib::Response& r) { r.status = 502; };
  start();
  card().showCard(request("你好", TranslateCardMode::translate));
  runUntil(loop_, [&] { return card().model().phase().kind == Phase::Kind::failed; });
  EXPECT_EQ(card().model().phase().text, "翻译失败：" + AIError::http(502).message());
}

TEST_F(QuickTranslateCardTest, CopyOnlyWithAResultAndTheCopiedMarkLastsAMoment) {
  start();
  card().showCard(request("原文", TranslateCardMode::extract));
  TranslateCardModel& model = card().model();
  model.setPhase(Phase::loading("x"));
  model.onCopy();
  EXPECT_TRUE(clipboard_.empty());
  EXPECT_FALSE(model.copied());
  model.setPhase(Phase::result("the text"));
  model.onCopy();
  EXPECT_EQ(clipboard_, std::vector<std::string>{"the text"});
  EXPECT_TRUE(model.copied());
  loop_.advanceBy(1.0);
  EXPECT_TRUE(model.copied());
  loop_.advanceBy(0.3);
  EXPECT_FALSE(model.copied());
}

TEST_F(QuickTranslateCardTest, ReplaceRunsFromIdleOrFailedOnly) {
  start();
  card().showCard(request("原文", TranslateCardMode::extract, true));
  TranslateCardModel& model = card().model();
  replaceAnswer_ = ReplaceState::failed;
  model.onReplace();
  EXPECT_EQ(model.replaceState(), ReplaceState::failed);
  loop_.advanceBy(1.0);
  EXPECT_TRUE(card().cardVisible()) << "a failed replacement leaves the card up";
  replaceAnswer_ = ReplaceState::pasted;
  model.onReplace();
  EXPECT_EQ(model.replaceState(), ReplaceState::pasted);
  model.onReplace();
  EXPECT_EQ(replaces_, 2);
  // Done with, the card goes a moment later, off the text it replaced.
  loop_.advanceBy(0.7);
  EXPECT_TRUE(card().cardVisible());
  loop_.advanceBy(0.2);
  EXPECT_FALSE(card().cardVisible());
}

TEST_F(QuickTranslateCardTest, ACardOpenedSinceAReplacementIsNotClosedByIt) {
  start();
  card().showCard(request("原文", TranslateCardMode::extract, true));
  card().model().setPhase(Phase::result("译文"));
  card().model().onReplace();
  ASSERT_EQ(card().model().replaceState(), ReplaceState::done);
  card().showCard(request("另一段", TranslateCardMode::extract, true));
  loop_.advanceBy(1.0);
  EXPECT_TRUE(card().cardVisible());
}

TEST_F(QuickTranslateCardTest, TappedWordIsSpokenTwiceAndLookedUpOnce) {
  relay = [](const httplib::Request&, httplib::Response& response) {
    sse(response, {delta("/ˈzibrə/ | n. 斑马 | 留空"), "data: {\"type\":\"response.completed\"}"});
  };
  start();
  card().showCard(request("An apple and a zebra.", TranslateCardMode::translate));
  TranslateCardModel& model = card().model();
  model.onWord("apple", "An apple and a zebra.");
  ASSERT_TRUE(model.picked());
  EXPECT_EQ(model.picked()->entry, (WordLookup::Entry{"/ˈæpəl/", "苹果", ""}));
  model.onWord("apple", "An apple and a zebra.");
  EXPECT_EQ(pronouncer_->spoken,
            (std::vector<std::string>{"apple|en|pressed|2", "apple|en|pressed|2"}));

  model.onWord("zebra", "An apple and a zebra.");
  EXPECT_EQ(model.picked(), (TranslateCardModel::PickedWord{"zebra", std::nullopt, false}));
  runUntil(loop_, [&] { return model.picked() && model.picked()->entry; });
  EXPECT_EQ(model.picked()->entry->meaning, "n. 斑马");
  model.onWordSpeak("zebra");
  EXPECT_EQ(pronouncer_->spoken.back(), "zebra|en|pressed|1");
}

TEST_F(QuickTranslateCardTest, FinishedTranslationIsSpokenWhenAskedUpToFourHundredCharacters) {
  std::string answer;
  relay = [&answer](const httplib::Request&, httplib::Response& response) {
    sse(response, {delta(answer), "data: {\"type\":\"response.completed\"}"});
  };
  start();
  (void)settings_->setBool("autoSpeak", true);
  struct Case {
    std::string source;
    std::string translation;
    std::optional<std::string> spoken;
  };
  const std::string four = std::string(399, 'a') + ".";
  const std::string fourAndOne = std::string(400, 'a') + ".";
  const Case cases[] = {
      {"中文原文一", four, four + "|en|auto|1"},
      {"中文原文二", fourAndOne, std::nullopt},
      // Into the native language: the English source is the side to speak.
      {"Good morning to you", "早上好", "Good morning to you|en|auto|1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    pronouncer_->spoken.clear();
    answer = c.translation;
    card().showCard(request(c.source, TranslateCardMode::translate));
    runUntil(loop_, [&] { return card().model().phase() == Phase::result(c.translation); });
    EXPECT_EQ(pronouncer_->spoken,
              c.spoken ? std::vector<std::string>{*c.spoken} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace torvik

namespace torvik {
namespace {

std::string workflowChunk(const std::string& text) {
  return "data: " + json{{"event", "text_chunk"}, {"data", {{"text", text}}}}.dump() + "\n\n";
}
std::string workflowFinished() {
  return "data: " +
         json{{"event", "workflow_finished"}, {"data", {{"status", "succeeded"}}}}.dump() + "\n\n";
}

TEST_F(QuickTranslateCardTest, RepliesFillTheRowsOrFailWhenThereAreNone) {
  struct Case {
    const char* name;
    std::string answer;
    size_t rows;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"two replies",
       R"({"replies":[{"tag":"a","text":"好的，明天见"},{"tag":"b","text":"几点？"}]})", 2,
       std::nullopt},
      {"no replies", "", 0, "没想出合适的回复，再试一次"},
  };
  std::string body;
  workflow = [&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "text/event-stream");
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body = (c.answer.empty() ? "" : workflowChunk(c.answer)) + workflowFinished();
    card().showCard(request("Lunch tomorrow?", TranslateCardMode::reply, true));
    EXPECT_EQ(card().model().phase(), Phase::loading("正在想回复…"));
    EXPECT_FALSE(card().model().canReplace());
    runUntil(loop_, [&] { return card().model().phase().kind != Phase::Kind::loading; });
    runUntil(loop_, [&] {
      return c.failure ? card().model().phase().kind == Phase::Kind::failed
                       : card().model().replies().size() == c.rows;
    });
    if (c.failure) {
      EXPECT_EQ(card().model().phase().text, *c.failure);
    } else {
      EXPECT_EQ(card().model().phase(), Phase::result(""));
      card().model().onCopyReply(1);
      EXPECT_EQ(clipboard_.back(), "几点？");
      EXPECT_EQ(card().model().copiedIndex(), 1u);
      card().model().onCopyReply(5);
      EXPECT_EQ(clipboard_.size(), 1u);
    }
  }
  const auto sent = seen("/v1/ai/workflow");
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent[0].body.find("这次要回复的是用户选中的一段文字"), std::string::npos);
}

}  // namespace
}  // namespace torvik
