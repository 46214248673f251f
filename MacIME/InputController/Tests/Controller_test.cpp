#include <gtest/gtest.h>

#include <map>

#include "Foundation/Logger.h"
#include "IMECore/Languages/LearningPair.h"
#include "IMECore/Text/Text.h"
#include "MacIME/AppBridge/AppBridge.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/Panels/CandidateModel.h"

namespace torvik::test {
namespace {

using Call = imk::FakeTextClient::Call;
constexpr imk::TextRange kAtCaret{imk::kNotFound, 0};

std::vector<std::string> markedTexts(const imk::FakeTextClient& client) {
  std::vector<std::string> texts;
  for (const auto& call : client.calls()) {
    if (call.kind == Call::Kind::setMarkedText) texts.push_back(call.text);
  }
  return texts;
}

// ---- The letter road ----------------------------------------------------------------------------

TEST_F(ControllerTest, LettersShowAtOnceAndJoinOnePacedComputation) {
  activate();
  type("ni");
  // Each letter reaches the field as it is typed; nothing is converted yet.
  EXPECT_EQ(markedTexts(*client_), (std::vector<std::string>{"n", "ni"}));
  EXPECT_TRUE(controller().pendingCompute());
  EXPECT_TRUE(session().candidates().empty());

  loop_.runUntilIdle();  // nothing computed for a while: the first computation runs at once
  EXPECT_FALSE(controller().pendingCompute());
  ASSERT_FALSE(session().candidates().empty());
  EXPECT_TRUE(controller().candidatesShown());

  // The next letter right after waits for the frame: 16 ms after the computation finished.
  type("hao");
  EXPECT_TRUE(controller().pendingCompute());
  loop_.advanceBy(0.015);
  EXPECT_TRUE(controller().pendingCompute());
  loop_.advanceBy(0.001);
  EXPECT_FALSE(controller().pendingCompute());
  EXPECT_EQ(session().candidates().front().text, "你好");
  EXPECT_EQ(client_->markedText(), controller().shownDisplay());

  // A letter typed a second later is computed at once.
  loop_.advanceBy(1.0);
  controller().typeLetter("z");
  loop_.runUntilIdle();
  EXPECT_FALSE(controller().pendingCompute());
}

TEST_F(ControllerTest, RefusedLettersChangeNothing) {
  activate();
  controller().typeLetter("n");
  const auto calls = client_->calls().size();
  controller().typeLetter("'");  // an apostrophe never takes the deferred road
  EXPECT_EQ(client_->calls().size(), calls);
  EXPECT_EQ(session().raw(), "n");

  for (int i = 1; i < 64; ++i) controller().typeLetter("a");
  ASSERT_EQ(session().raw().size(), 64u);
  settle();
  const auto marked = client_->markedText();
  const auto before = client_->calls().size();
  controller().typeLetter("b");  // the 65th letter
  EXPECT_EQ(session().raw().size(), 64u);
  EXPECT_FALSE(controller().pendingCompute());
  EXPECT_EQ(client_->calls().size(), before);
  EXPECT_EQ(client_->markedText(), marked);
}

TEST_F(ControllerTest, LongCompositionsShowNewLettersOnlyWithTheComputation) {
  activate();
  type("abcdefghijklmnopqrst");  // 20 letters, all while the first computation is pending
  const auto shownWhilePending = client_->markedText();
  EXPECT_EQ(shownWhilePending, "abcdefghijklmno");  // the 15th letter was the last shown alone
  settle();
  EXPECT_NE(client_->markedText(), shownWhilePending);
}

TEST_F(ControllerTest, IdenticalMarkedTextIsSentOnce) {
  activate();
  controller().setMarkedDisplay("ni");
  controller().setMarkedDisplay("ni");
  EXPECT_EQ(client_->markedTextCallCount(), 1u);
}

TEST_F(ControllerTest, SynchronousTypingConvertsWithinTheKey) {
  setSetting("syncTyping", true);
  activate();
  type("nihao");
  EXPECT_FALSE(controller().pendingCompute());
  EXPECT_EQ(session().candidates().front().text, "你好");
  EXPECT_TRUE(controller().shownDisplay().empty() || controller().shownDisplay() != "nihao");
}

TEST_F(ControllerTest, CancelledComputationDoesNothingWhenItsTurnComes) {
  activate();
  type("ni");
  controller().cancelPending();
  loop_.runUntilIdle();
  EXPECT_TRUE(session().candidates().empty());
}

TEST_F(ControllerTest, FlushComputesNowAndRefreshesTheBarOnlyWhenAsked) {
  activate();
  type("ni");
  controller().flushPending(false);
  EXPECT_FALSE(session().candidates().empty());
  EXPECT_FALSE(controller().candidatesShown());
  controller().flushPending(true);  // nothing pending: nothing happens
  EXPECT_FALSE(controller().candidatesShown());
}

// ---- Commit ------------------------------------------------------------------------------------

TEST_F(ControllerTest, SpacePicksTheFirstCandidateAtTheCaret) {
  activate();
  type("nihao");
  settle();
  press(Keysym::space);
  ASSERT_EQ(client_->insertedTexts(), (std::vector<std::string>{"你好"}));
  EXPECT_EQ(client_->calls().back().replacementRange, kAtCaret);
  EXPECT_EQ(client_->text(), "你好");
  EXPECT_FALSE(session().isComposing());
  EXPECT_FALSE(controller().candidatesShown());
  EXPECT_EQ(TorvikInputController::lastHideReason(), "候选上屏");
}

TEST_F(ControllerTest, PartialPickKeepsTheRestComposingUntilTheLastPick) {
  activate();
  type("nihao");
  settle();
  const int64_t ni = indexOf("你");
  ASSERT_GE(ni, 0);
  controller().pick(ni);
  EXPECT_TRUE(client_->insertedTexts().empty());
  EXPECT_TRUE(session().isComposing());
  EXPECT_EQ(controller().pageStart(), 0);
  EXPECT_EQ(controller().highlight(), 0);
  const int64_t hao = indexOf("好");
  ASSERT_GE(hao, 0);
  controller().pick(hao);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"你好"}));
}

TEST_F(ControllerTest, OutOfRangePicksDoNothing) {
  activate();
  type("nihao");
  settle();
  controller().pick(-1);
  controller().pick(10'000);
  EXPECT_TRUE(client_->insertedTexts().empty());
  EXPECT_TRUE(session().isComposing());
}

TEST_F(ControllerTest, LearningIsConfirmed20msAfterItMatures) {
  activate();
  type("nihao");
  settle();
  press(Keysym::space);
  const auto learned = [this] { return engine().user().usage("今天", "jin tian"); };
  loop_.advanceBy(2.0);
  type("jintian");
  settle();
  press(Keysym::space);
  EXPECT_EQ(learned(), 0);
  loop_.advanceBy(2.9);
  EXPECT_EQ(learned(), 0);  // the first commit's 3 s passed, but the second keeps both pending
  EXPECT_TRUE(controller().hasMemoryConfirmation());
  loop_.advanceBy(0.13);  // 3.03 s after the second commit
  EXPECT_GT(learned(), 0);
  EXPECT_GT(engine().user().usage("你好", "ni hao"), 0);
  EXPECT_FALSE(controller().hasMemoryConfirmation());
}

TEST_F(ControllerTest, TraditionalOutputIsConverted) {
  setSetting("traditional", true);
  activate();
  type("tianqi");
  settle();
  press(Keysym::space);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"天氣"}));
}

TEST_F(ControllerTest, TextBeforeTheCaretComesFromTheClientOrTheTypedTail) {
  activate();
  client_->setText("今天天气很好", 5);
  EXPECT_EQ(controller().textBeforeCursor(120), "今天天气很");
  EXPECT_EQ(controller().textBeforeCursor(2), "气很");
  EXPECT_EQ(controller().contextBeforeCursor(), "今天天气很");
  client_->setText("今天", 0);
  EXPECT_EQ(controller().textBeforeCursor(120), "");
  client_->setAnswersQueries(false);
  controller().insert("你好");
  EXPECT_EQ(controller().textBeforeCursor(120), "你好");
  EXPECT_EQ(controller().contextBeforeCursor(), "你好");
}

TEST_F(ControllerTest, InsertKeepsBoundedTextRecords) {
  activate();
  for (int i = 0; i < 201; ++i) controller().insert("字");
  EXPECT_EQ(text::characterCount(controller().sentence()), 120u);  // cut once it passed 200
  for (int i = 201; i < 401; ++i) controller().insert("字");
  EXPECT_EQ(text::characterCount(controller().typedTail()), 300u);  // cut once it passed 400
  controller().clearSentence();
  controller().insert(" ");
  EXPECT_TRUE(controller().sentence().empty());
  controller().insert("");
  EXPECT_EQ(client_->insertedTexts().size(), 402u);
  EXPECT_EQ(text::characterCount(controller().draft()), 402u);
}

// Speaks into a list; translations come from a table, as if asked for earlier.
class RecordingSpeech final : public SpeechAndTranslation {
 public:
  explicit RecordingSpeech(std::map<std::string, std::string> translations)
      : translations_(std::move(translations)) {}
  [[nodiscard]] bool canSpeak() const override { return true; }
  void speak(std::string_view text, std::string_view language, bool, int) override {
    spoken.push_back(std::string(text) + "/" + std::string(language));
  }
  [[nodiscard]] bool canTranslate() const override { return true; }
  void translate(std::string_view, std::function<void(std::optional<std::string>)>) override {}
  [[nodiscard]] std::optional<std::string> cachedTranslation(
      std::string_view text, std::optional<std::string_view>) override {
    const auto found = translations_.find(std::string(text));
    if (found == translations_.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> spoken;

 private:
  std::map<std::string, std::string> translations_;
};

TEST_F(ControllerTest, SpeakingOnCommitSaysTheGlossTheBarShows) {
  struct Case {
    const char* name;
    bool learningMode;
    const char* keys;
    std::map<std::string, std::string> translations;
    std::optional<std::string> shown;  // the first cell's gloss
    std::vector<std::string> spoken;
  };
  const Case cases[] = {
      // A long first word has no gloss of its own: the bar shows its translation.
      {"translated on the bar", true, "nihaotian", {{"你好天", "hi sky"}}, "hi sky", {"hi sky/en"}},
      {"translation still coming", true, "nihaotian", {}, "…", {}},
      {"the engine's gloss on the bar", true, "li", {}, "powered", {"powered/en"}},
      {"no gloss on the bar", false, "li", {{"力", "force"}}, std::nullopt, {"powered/en"}},
  };
  setSetting("speakWordOnCommit", true);
  setSetting(std::string(LearningPair::nativeKey), std::string("zh"));
  setSetting(std::string(LearningPair::learningKey), std::string("en"));
  engine().user().learn("你好天", std::vector<std::string>{"ni", "hao", "tian"});
  activate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto speech = std::make_shared<RecordingSpeech>(c.translations);
    SpeechAndTranslation::setShared(speech);
    setSetting("learningMode", c.learningMode);
    client_->clearCalls();
    type(c.keys);
    settle();
    ASSERT_FALSE(session().candidates().empty());
    ASSERT_EQ(session().candidates().front().kind, Candidate::Kind::word);
    const auto& cells = TorvikInputController::candidateModel().items();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front().gloss, c.shown);
    press(Keysym::space);
    ASSERT_EQ(client_->insertedTexts().size(), 1u);
    EXPECT_EQ(speech->spoken, c.spoken);
    SpeechAndTranslation::setShared(nullptr);
  }
}

// ---- Lifecycle ---------------------------------------------------------------------------------

TEST_F(ControllerTest, DeactivationCommitsTheLettersAsTypedAndConfirmsLearning) {
  activate();
  type("jintian");
  settle();
  press(Keysym::space);
  loop_.advanceBy(1.0);
  type("nihao");
  settle();
  server_->deactivate(id_);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"今天", "nihao"}));
  EXPECT_EQ(TorvikInputController::lastHideReason(), "输入框失活");
  // Confirmed at once, not 3 s after the pick; nothing left pending in the journal.
  EXPECT_GT(engine().user().usage("今天", "jin tian"), 0);
  UserLexicon::defaultSaveQueue()->sync([] {});
  UserLexicon::defaultPendingQueue()->sync([] {});
  EXPECT_FALSE(std::filesystem::exists(host_.support() / "user_lexicon.pending.json"));
  EXPECT_TRUE(std::filesystem::exists(host_.support() / "user_lexicon.json"));
}

TEST_F(ControllerTest, DeactivationAfterPartialPicksCommitsPicksThenLetters) {
  activate();
  type("nihao");
  settle();
  controller().pick(indexOf("你"));
  server_->deactivate(id_);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"你hao"}));
}

TEST_F(ControllerTest, TheCompositionAsTypedIsWhatDeactivationCommits) {
  activate();
  EXPECT_EQ(controller().compositionAsTyped(), "");
  type("nihao");
  settle();
  EXPECT_EQ(controller().compositionAsTyped(), "nihao");
  controller().pick(indexOf("你"));
  EXPECT_EQ(controller().compositionAsTyped(), "你hao");
  server_->deactivate(id_);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"你hao"}));
  EXPECT_EQ(controller().compositionAsTyped(), "");
}

TEST_F(ControllerTest, AVanishedClientLosesNothingConfirmed) {
  activate();
  type("jintian");
  settle();
  press(Keysym::space);
  type("ni");
  server_->closeSession(id_);  // the application went away without a focus-out
  EXPECT_GT(MacEngine::shared()->user().usage("今天", "jin tian"), 0);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"今天"}));
  UserLexicon::defaultSaveQueue()->sync([] {});
  UserLexicon::defaultPendingQueue()->sync([] {});
  EXPECT_FALSE(std::filesystem::exists(host_.support() / "user_lexicon.pending.json"));
}

TEST_F(ControllerTest, EachClientHasItsOwnControllerAndTheNewOneClosesTheBar) {
  activate();
  type("ni");
  settle();
  ASSERT_TRUE(controller().candidatesShown());
  auto otherClient = std::make_shared<imk::FakeTextClient>("com.example.other");
  const auto other = *server_->openSession(otherClient);
  auto& second = static_cast<TorvikInputController&>(*server_->controller(other));
  EXPECT_NE(&second, &controller());
  EXPECT_NE(second.session(), &session());
  server_->activate(other);
  EXPECT_FALSE(controller().candidatesShown());
  EXPECT_EQ(TorvikInputController::lastHideReason(), "新输入框激活");
  EXPECT_EQ(TorvikInputController::active().get(), &second);
  server_->deactivate(id_);  // A's letters go into A, not B
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"ni"}));
  EXPECT_TRUE(otherClient->insertedTexts().empty());
}

TEST_F(ControllerTest, ActivationAppliesChangedWubiAndDropsTheComposition) {
  activate();
  type("ni");
  settle();
  server_->deactivate(id_);
  setSetting("wubi", true);
  server_->activate(id_);
  EXPECT_TRUE(session().wubi());
  EXPECT_FALSE(session().isComposing());
}

// Settings changed while a field keeps the focus, by the companion app (which writes the file
// and then sends "settingsChanged") or by another program that only writes the file.
class ChangedSettingsTest : public ControllerTest {
 protected:
  enum class Road { command, fileOnly };

  ChangedSettingsTest() {
    for (const auto* key : {"wubi", "fuzzy"}) touchedSettings_.emplace_back(key);
    activate();
  }

  // Writes `key` as a program of its own would (its own store over the same file), then tells
  // the input method when the road is the command.
  void change(Road road, const std::string& key, platform::SettingValue value) {
    platform::SettingsStore other(settings().filePath().parent_path(), settings().suiteName());
    ASSERT_TRUE(other.set(key, std::move(value)));
    if (road == Road::command) AppBridge::handleCommand({{"cmd", "settingsChanged"}});
  }

  // Types `letters` as a new composition and returns what it offers; Escape drops it again.
  std::vector<std::string> offered(std::string_view letters) {
    type(letters);
    settle();
    auto texts = candidateTexts();
    press(Keysym::escape);
    settle();
    return texts;
  }
  static bool offers(const std::vector<std::string>& texts, std::string_view text) {
    return std::ranges::find(texts, text) != texts.end();
  }
};

TEST_F(ChangedSettingsTest, WubiAndFuzzyApplyToTheFocusedFieldWithoutRefocus) {
  for (const Road road : {Road::command, Road::fileOnly}) {
    SCOPED_TRACE(road == Road::command ? "settingsChanged" : "file only");
    change(road, "wubi", false);
    change(road, "fuzzy", int64_t{0});
    ASSERT_TRUE(offers(offered("nihao"), "你好"));

    change(road, "wubi", true);
    EXPECT_TRUE(offers(offered("wqvb"), "你好"));
    EXPECT_TRUE(session().wubi());
    change(road, "wubi", false);
    EXPECT_FALSE(offers(offered("wqvb"), "你好"));
    EXPECT_TRUE(offers(offered("nihao"), "你好"));

    EXPECT_FALSE(offers(offered("lihao"), "你好"));
    change(road, "fuzzy", FuzzyOptions::n_l);
    EXPECT_TRUE(offers(offered("lihao"), "你好"));
    EXPECT_EQ(engine().fuzzy().rawValue, FuzzyOptions::n_l);
    change(road, "fuzzy", int64_t{0});
    EXPECT_FALSE(offers(offered("lihao"), "你好"));
  }
}

TEST_F(ChangedSettingsTest, AFileChangeLeavesTheWordBeingTypedInItsMode) {
  type("ni");
  settle();
  change(Road::fileOnly, "wubi", true);
  type("hao");
  settle();
  EXPECT_FALSE(session().wubi());
  EXPECT_EQ(candidateTexts().front(), "你好");
  press(Keysym::space);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"你好"}));
  // The next word is typed in Wubi.
  EXPECT_TRUE(offers(offered("wqvb"), "你好"));
  EXPECT_TRUE(session().wubi());
}

TEST(ControllerWithoutEngine, LetsEveryKeyThroughAndNeverFails) {
  ScopedHost host({.withLexicon = false});
  platform::ManualRunLoop loop(host.sharedClock());
  loop.installAsMainQueue();
  imk::InputMethodServer server("c", "b", &TorvikInputController::make);
  auto client = std::make_shared<imk::FakeTextClient>();
  const auto id = *server.openSession(client);
  server.activate(id);
  auto key = imk::translateX11Key({'a', 0, false, "a"});
  EXPECT_FALSE(server.handleEvent(id, *key));
  server.commitComposition(id);
  server.deactivate(id);
  EXPECT_TRUE(client->calls().empty());
}

}  // namespace
}  // namespace torvik::test

namespace torvik::test {
namespace {

TEST_F(ControllerTest, AFailedSaveIsTriedAgainUntilItSucceeds) {
  activate();
  type("jintian");
  settle();
  press(Keysym::space);
  // Something stands where the lexicon file goes: every write fails.
  const auto file = host_.support() / "user_lexicon.json";
  std::filesystem::create_directories(file / "in-the-way");
  server_->deactivate(id_);
  UserLexicon::defaultSaveQueue()->sync([] {});
  EXPECT_TRUE(engine().user().lastSaveFailed());
  loop_.advanceBy(5.0);  // the first retry fails too
  UserLexicon::defaultSaveQueue()->sync([] {});
  EXPECT_TRUE(engine().user().lastSaveFailed());
  std::filesystem::remove_all(file);
  loop_.advanceBy(10.0);  // the next one, 10 s later, succeeds
  UserLexicon::defaultSaveQueue()->sync([] {});
  EXPECT_FALSE(engine().user().lastSaveFailed());
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace torvik::test
