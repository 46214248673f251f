// What a lone Command tap does to the text in the field: the English commit while composing, the
// sentence swap and its switching back, the selection's translation in place, and the guards
// (one request at a time, a field that moved on, an application of another name).

#include "MacIME/InTextTranslation/CommandTapSwaps.h"

#include <gtest/gtest.h>

#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/InTextTranslation/SentenceTranslation.h"
#include "MacIME/InTextTranslation/Tests/FlowFakes.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/InputController/Tests/ScriptedField.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {
namespace {

class CommandTapTest : public ControllerTest {
 protected:
  CommandTapTest() {
    L10n::setLanguage("zh-Hans");
    setSetting("nativeLanguage", std::string("zh"));
    setSetting("learningLanguage", std::string("en"));
    setSetting("speakWordOnCommit", false);
    setSetting("sentenceTranslation", false);
    touchedSettings_.push_back("commandEnglishUses");
    touchedSettings_.push_back("appendOnlyApps");
    MacTranslator::Environment translator;
    translator.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
      sent_.push_back({std::move(request), std::move(completion)});
    };
    translator.settings = MacSettings::shared().store();
    translator.promptFile = std::make_shared<TranslatePromptFile>(folder_.path(), loop_.clock());
    translator.phraseGloss = [](std::string_view) { return std::optional<std::string>(); };
    translator_ = std::make_shared<MacTranslator>(std::move(translator));
    MacTranslator::setShared(translator_);
    SpeechAndTranslation::setShared(access_);
    SentenceTranslation::Environment environment;
    environment.card = card_;
    environment.translator = translator_.get();
    environment.clock = loop_.clock();
    flow_ = std::make_shared<SentenceTranslation>(std::move(environment));
    InTextFeatures::setShared(flow_);
    CommandTapSwaps::resetLastSwap();
    id_ = *server_->openSession(field_);
    activate();
  }
  ~CommandTapTest() override {
    InTextFeatures::setShared(nullptr);
    SpeechAndTranslation::setShared(nullptr);
    MacTranslator::setShared(nullptr);
    CommandTapSwaps::resetLastSwap();
  }

  bool tap() { return flow_->replaceLastSentenceWithEnglish(controller()); }
  // Types `letters` and commits the first candidate with Space.
  void commitTyped(std::string_view letters) {
    type(letters);
    settle();
    press(Keysym::space);
  }
  void answer(size_t index, AIResult result) {
    ASSERT_LT(index, sent_.size());
    auto completion = std::move(sent_[index].completion);
    completion(std::move(result));
    loop_.runUntilIdle();
  }

  struct Sent {
    MacAI::ChatRequest request;
    AICompletion completion;
  };
  TempFolder folder_;
  std::vector<Sent> sent_;
  std::shared_ptr<MacTranslator> translator_;
  std::shared_ptr<ServiceAccess> access_ = std::make_shared<ServiceAccess>();
  std::shared_ptr<FakeCard> card_ = std::make_shared<FakeCard>();
  std::shared_ptr<SentenceTranslation> flow_;
  std::shared_ptr<ScriptedField> field_ = std::make_shared<ScriptedField>("editor");
};

TEST_F(CommandTapTest, TheSentenceIsSwappedAndSwitchedBackAndForth) {
  field_->set("你好。");
  EXPECT_TRUE(tap());
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(TorvikInputController::lastHint(), std::string(LangCode(LangCode::en).shortLabel()) + "…");
  // A second tap while the request is under way does nothing more.
  EXPECT_TRUE(tap());
  EXPECT_EQ(sent_.size(), 1u);

  card_->shown = true;
  answer(0, std::string(" Hello.\n"));
  EXPECT_EQ(field_->text(), "Hello.");
  EXPECT_FALSE(card_->shown);
  ASSERT_TRUE(CommandTapSwaps::lastSwap());
  EXPECT_TRUE(CommandTapSwaps::lastSwap()->showingTranslated);
  EXPECT_EQ(CommandTapSwaps::lastSwap()->original, "你好。");

  EXPECT_TRUE(tap());
  EXPECT_EQ(field_->text(), "你好。");
  EXPECT_EQ(TorvikInputController::lastHint(), "原文");
  EXPECT_TRUE(tap());
  EXPECT_EQ(field_->text(), "Hello.");
  EXPECT_EQ(TorvikInputController::lastHint(), "译文");
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(CommandTapTest, CurlyQuotesTheApplicationMadeStillSwitchBack) {
  field_->set("他说好。");
  ASSERT_TRUE(tap());
  answer(0, std::string("He said \"OK\"."));
  field_->set("He said \u201cOK\u201d.");
  EXPECT_TRUE(tap());
  EXPECT_EQ(field_->text(), "他说好。");
}

TEST_F(CommandTapTest, ASwitchNeedsTheSameApplicationWithinHalfAnHour) {
  struct Case {
    const char* name;
    std::string program;
    double later;
    std::string sentence;  // each its own, so that none is answered from the cache
  };
  const Case cases[] = {{"another application", "mail", 1, "你好。"},
                        {"half an hour later", "editor", 1800, "今天。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandTapSwaps::resetLastSwap();
    sent_.clear();
    auto field = std::make_shared<ScriptedField>("editor");
    id_ = *server_->openSession(field);
    activate();
    field->set(c.sentence);
    ASSERT_TRUE(tap());
    answer(0, std::string("Hello."));
    auto other = std::make_shared<ScriptedField>(c.program);
    id_ = *server_->openSession(other);
    activate();
    loop_.advanceBy(c.later);
    other->set("Hello.");
    // Not a switch: the text before the caret has no Chinese to swap either.
    EXPECT_FALSE(tap());
    EXPECT_EQ(other->text(), "Hello.");
  }
}

TEST_F(CommandTapTest, TapsThatDoNothing) {
  struct Case {
    const char* name;
    std::string text;
    bool chineseMode;
  };
  const Case cases[] = {
      {"caret after a line break", "你好。\n", true},
      {"no Chinese before the caret", "hello", true},
      {"English mode", "你好。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field_->set(c.text);
    if (TorvikInputController::chineseModeEverywhere() != c.chineseMode) controller().toggleMode();
    EXPECT_FALSE(tap());
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(field_->text(), c.text);
  }
}

TEST_F(CommandTapTest, AFailedTranslationSaysSoAndTheNextTapAsksAgainAtOnce) {
  field_->set("你好。");
  ASSERT_TRUE(tap());
  answer(0, std::unexpected(AIError::http(500)));
  EXPECT_EQ(TorvikInputController::lastHint(), "翻译失败，再按一次 ⌘ 重试");
  EXPECT_EQ(field_->text(), "你好。");
  EXPECT_TRUE(tap());
  EXPECT_EQ(sent_.size(), 2u);
}

// Another tap cannot help while no AI service is set up: the hint says what is missing, in the
// words the selection's card uses.
TEST_F(CommandTapTest, WithoutTheAIServiceTheFailureNamesWhatIsMissing) {
  struct Case {
    const char* name;
    std::string text;
    int64_t selectedFrom, selectedTo;  // both 0: the caret at the end
  };
  const Case cases[] = {{"the sentence before the caret", "你好。", 0, 0},
                        {"a selection", "a 你好 b", 1, 5}};
  access_->configured = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    field_->set(c.text);
    if (c.selectedTo > 0) field_->select(c.selectedFrom, c.selectedTo);
    ASSERT_TRUE(tap());
    answer(0, std::unexpected(AIError::unconfigured()));
    EXPECT_EQ(TorvikInputController::lastHint(), "翻译失败：AI 服务未设置");
    EXPECT_EQ(field_->text(), c.text);
  }
}

TEST_F(CommandTapTest, AnUnreadableBoxSwapsWhatWasTypedUnlessTheCaretMoved) {
  field_->answers = false;
  // Without a caret the tap cannot place anything: it looks once more after the key, and then
  // gives up.
  EXPECT_TRUE(tap());
  loop_.runUntilIdle();
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(TorvikInputController::lastHint(), "");

  struct Case {
    const char* name;
    std::string letters;
    bool caretMoves;
    std::string expected;
  };
  const Case cases[] = {{"caret kept", "nihao", false, "Hello"},
                        {"caret moved", "jintian", true, "今天"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    CommandTapSwaps::resetLastSwap();
    field_->set("");
    field_->answers = true;
    commitTyped(c.letters);
    // The box answers with its caret only, not its text.
    field_->answersText = false;
    ASSERT_TRUE(tap());
    ASSERT_EQ(sent_.size(), 1u);
    if (c.caretMoves) field_->set(field_->text(), 0);
    answer(0, std::string("Hello"));
    field_->answersText = true;
    EXPECT_EQ(field_->text(), c.expected);
  }
}

// A field read through the accessibility service tells nothing while its application waits for
// the key; right after the key it does, and the sentence is swapped then.
TEST_F(CommandTapTest, AFieldReadableOnlyAfterTheKeyIsSwappedRightAfterIt) {
  field_->set("你好");
  field_->answers = false;
  ASSERT_TRUE(tap());
  EXPECT_TRUE(sent_.empty());
  field_->answers = true;
  loop_.runUntilIdle();
  ASSERT_EQ(sent_.size(), 1u);
  answer(0, std::string("Hello"));
  EXPECT_EQ(field_->text(), "Hello");
}

TEST_F(CommandTapTest, TheSelectionIsTranslatedInPlaceKeepingItsSpaces) {
  field_->set("a 你好 b");
  field_->select(1, 5);
  ASSERT_TRUE(tap());
  ASSERT_EQ(sent_.size(), 1u);
  answer(0, std::string("hello"));
  EXPECT_EQ(field_->text(), "a hello b");
  ASSERT_TRUE(CommandTapSwaps::lastSwap());
  EXPECT_EQ(CommandTapSwaps::lastSwap()->original, " 你好 ");
  // The swap switches back like a sentence swap.
  EXPECT_TRUE(tap());
  EXPECT_EQ(field_->text(), "a 你好 b");
}

TEST_F(CommandTapTest, SelectionsThatAreNotTranslated) {
  struct Case {
    const char* name;
    std::string selected;
    bool handled;
    std::string hint;
  };
  const Case cases[] = {
      {"digits only", "12345", false, ""},
      {"3001 characters", std::string(3001, 'a'), true, "选中的文字太长了，分段再翻"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field_->set(c.selected);
    field_->selectAll();
    EXPECT_EQ(tap(), c.handled);
    EXPECT_TRUE(sent_.empty());
    if (!c.hint.empty()) {
      EXPECT_EQ(TorvikInputController::lastHint(), c.hint);
    }
  }
}

TEST_F(CommandTapTest, ASelectionChangedBeforeTheAnswerIsLeftAlone) {
  field_->set("a 你好 b");
  field_->select(1, 5);
  ASSERT_TRUE(tap());
  field_->select(0, 1);
  answer(0, std::string("hello"));
  EXPECT_EQ(field_->text(), "a 你好 b");
  EXPECT_FALSE(CommandTapSwaps::lastSwap());
}

// The selection bar's side of a tap: a selection it recorded in this program a moment ago, which
// it would take the tap for (and confirm by copying it out of the application).
class RecordedSelection final : public SelectionSwaps {
 public:
  explicit RecordedSelection(std::optional<std::string> text) : text_(std::move(text)) {}
  bool translateRecordedSelectionInPlace(std::optional<std::string_view>) override {
    ++taken;
    return true;
  }
  std::optional<std::string> recordedSelectionText() override { return text_; }
  int taken = 0;

 private:
  std::optional<std::string> text_;
};

// GTK's entries and Chromium's fields report a selection as a caret at one of its ends: there the
// tap is for the recorded selection. A caret anywhere else, as after a sentence typed since a
// message was selected higher up in a chat window, is for the sentence.
TEST_F(CommandTapTest, ARecordedSelectionTakesTheTapOnlyWhereTheCaretCanStandForIt) {
  struct Case {
    const char* name;
    std::optional<std::string> recorded;
    std::string box;
    int64_t caret;
    bool forTheSelection;
  };
  const Case cases[] = {
      {"a message selected elsewhere, then a sentence typed", "明天的会改到下午", "", 0, false},
      {"the caret at the end of the selection", "明天的会", "明天的会改到下午", 4, true},
      {"the caret at its start", "改到下午", "明天的会改到下午", 4, true},
      {"a selection of a whole line, its line break kept", "明天的会", "明天的会\n", 5, true},
      {"a selection whose text is not read yet", std::nullopt, "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    CommandTapSwaps::resetLastSwap();
    auto swaps = std::make_shared<RecordedSelection>(c.recorded);
    SelectionSwaps::setShared(swaps);
    field_->set(c.box, c.caret);
    if (c.box.empty()) commitTyped("nihao");
    EXPECT_TRUE(tap());
    if (c.forTheSelection) {
      EXPECT_EQ(swaps->taken, 1);
      EXPECT_TRUE(sent_.empty());
    } else {
      EXPECT_EQ(swaps->taken, 0);
      ASSERT_EQ(sent_.size(), 1u);
      answer(0, std::string("Hello"));
      EXPECT_EQ(field_->text(), "Hello");
    }
    SelectionSwaps::setShared(nullptr);
  }
}

TEST_F(CommandTapTest, TheEnglishOfAGlossedWordIsCommittedWithoutARequest) {
  type("li");
  settle();
  const std::string first = session().candidates().front().text;
  const auto glossed = std::ranges::find(kGlossed, first, &std::pair<std::string_view, std::string_view>::first);
  ASSERT_NE(glossed, kGlossed.end());
  flow_->commitEnglish(controller());
  EXPECT_EQ(field_->text(), glossed->second);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(session().isComposing());
  EXPECT_EQ(settings().integer("commandEnglishUses"), 1);
}

TEST_F(CommandTapTest, AnEnglishCommitIsDroppedWhenTheUserTypedOn) {
  type("nihao");
  settle();
  flow_->commitEnglish(controller());
  ASSERT_EQ(sent_.size(), 1u);
  type("a");
  settle();
  answer(0, std::string("hello"));
  EXPECT_EQ(field_->text(), "");
  EXPECT_TRUE(session().isComposing());
}

}  // namespace
}  // namespace torvik::test
