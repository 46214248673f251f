// Replacing committed text in a client: the read-back of the client's answer, the learning of
// applications that append, and each fallback (whole-box rewrite by Delete or by paste, Backspace
// presses) with its bounds, against a scripted field that honours, appends or swallows.

#include <gtest/gtest.h>

#include "Foundation/Utf8.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/InputController/Tests/ScriptedField.h"

namespace torvik::test {
namespace {

namespace utf8 = platform::utf8;
using Key = ClientKeys::Key;

// Keys posted to the field's application and the clipboard it pastes from.
class FieldKeys final : public ClientKeys {
 public:
  FieldKeys(std::shared_ptr<ScriptedField> field, std::shared_ptr<platform::ManualClock> clock)
      : field_(std::move(field)), clock_(std::move(clock)) {}

  bool canPost = true;
  bool running = true;
  bool selectAllWorks = true;
  bool backspaceDeletes = true;
  int swallowBackspaces = 0;  // the application loses this many Backspaces
  bool windowChangesHands = false;
  struct Posted {
    Key key;
    double at;
  };
  std::vector<Posted> posted;
  SavedClipboard clipboard{{{"UTF8_STRING", "user's copy"}, {"image/png", std::string("\x89PNG\0\1", 6)}}};
  int64_t count = 7;
  bool ownerAnswers = true;

  bool canPostKeys() const override { return canPost; }
  std::optional<int32_t> pid(std::string_view) override {
    return running ? std::optional<int32_t>(4242) : std::nullopt;
  }
  bool postKey(Key key, int32_t pid) override {
    if (windowChangesHands || pid != 4242) return false;
    posted.push_back({key, clock_->monotonic()});
    switch (key) {
      case Key::selectAll:
        if (selectAllWorks) field_->selectAll();
        break;
      case Key::backspace:
        if (swallowBackspaces > 0) {
          --swallowBackspaces;
        } else if (backspaceDeletes) {
          field_->deleteBackward();
        }
        break;
      case Key::paste:
        field_->insertAtSelection(clipboard.targets.empty() ? "" : clipboard.targets[0].data);
        break;
      case Key::copy:
      case Key::shiftLeft:
      case Key::right:
        break;
    }
    return true;
  }
  int64_t changeCount() override { return count; }
  std::optional<SavedClipboard> savePasteboard() override {
    if (!ownerAnswers) return std::nullopt;
    return clipboard;
  }
  bool writeText(std::string_view text) override {
    clipboard = {{{"UTF8_STRING", std::string(text)}}};
    ++count;
    return true;
  }
  void restorePasteboard(const SavedClipboard& saved, std::optional<int64_t> ifStill) override {
    if (ifStill && *ifStill != count) return;
    clipboard = saved;
    ++count;
  }
  [[nodiscard]] size_t countOf(Key key) const {
    return size_t(std::ranges::count_if(posted, [key](const Posted& p) { return p.key == key; }));
  }

 private:
  std::shared_ptr<ScriptedField> field_;
  std::shared_ptr<platform::ManualClock> clock_;
};

class ReplaceTest : public ControllerTest {
 protected:
  ReplaceTest() {
    L10n::setLanguage("zh-Hans");
    touchedSettings_.push_back("appendOnlyApps");
    static_cast<void>(settings().remove("appendOnlyApps"));
    TorvikInputController::resetClassState();
    id_ = *server_->openSession(field_);
    ClientKeys::setShared(keys_);
    activate();
  }
  ~ReplaceTest() override { ClientKeys::setShared(nullptr); }

  // Replaces the last `old` before the caret by `text`, then lets every step run.
  void replaceTail(std::string_view old, std::string_view text) {
    const int64_t caret = field_->selectedRange().location;
    const auto n = int64_t(utf8::utf16Length(old));
    controller().replaceBeforeCursor(old, {caret - n, n}, text, *field_);
    loop_.advanceBy(5);
  }
  // A new process as far as the replacement knows: nothing learned, no keys posted.
  void startOver() {
    static_cast<void>(settings().remove("appendOnlyApps"));
    TorvikInputController::resetClassState();
    activate();
    keys_->posted.clear();
  }
  [[nodiscard]] static std::vector<std::string> learned() {
    return settings().stringArray("appendOnlyApps").value_or(std::vector<std::string>{});
  }

  std::shared_ptr<ScriptedField> field_ = std::make_shared<ScriptedField>("chat-app");
  std::shared_ptr<FieldKeys> keys_ = std::make_shared<FieldKeys>(field_, host_.sharedClock());
};

TEST_F(ReplaceTest, AnHonouringClientIsReplacedInPlaceWithoutKeysOrLearning) {
  field_->set("我说你好。");
  replaceTail("你好。", "Hello.");
  EXPECT_EQ(field_->text(), "我说Hello.");
  EXPECT_EQ(field_->inserts, 1);
  EXPECT_TRUE(keys_->posted.empty());
  EXPECT_TRUE(learned().empty());
}

TEST_F(ReplaceTest, AnAppendingClientIsLearnedAndRewrittenOnceAndForAll) {
  field_->appends = true;
  field_->set("我说你好。");
  replaceTail("你好。", "Hello.");
  EXPECT_EQ(field_->text(), "我说Hello.");
  EXPECT_EQ(learned(), (std::vector<std::string>{"chat-app"}));
  EXPECT_EQ(keys_->countOf(Key::selectAll), 1u);
  EXPECT_EQ(keys_->countOf(Key::paste), 0u);

  // Known now: nothing goes through the client's range first.
  keys_->posted.clear();
  const int before = field_->inserts;
  replaceTail("Hello.", "你好。");
  EXPECT_EQ(field_->text(), "我说你好。");
  EXPECT_EQ(field_->inserts, before + 1);  // only the write-back
  EXPECT_EQ(keys_->countOf(Key::selectAll), 1u);
}

TEST_F(ReplaceTest, ABoxThatFallsSilentOnceEmptyIsWrittenBack) {
  field_->appends = true;
  field_->silentWhenEmpty = true;
  field_->set("我说你好");
  replaceTail("你好", "Hi");
  EXPECT_EQ(field_->text(), "我说Hi");
}

TEST_F(ReplaceTest, WithoutKeysAnAppendingClientKeepsBothTextsAndTheUserIsTold) {
  field_->appends = true;
  keys_->canPost = false;
  field_->set("你好");
  replaceTail("你好", "Hi");
  EXPECT_EQ(field_->text(), "你好Hi");
  EXPECT_EQ(learned(), (std::vector<std::string>{"chat-app"}));
  EXPECT_EQ(TorvikInputController::lastHint(), "这个软件要给 Zefra 开辅助功能权限，才能替换掉原文");
  EXPECT_TRUE(keys_->posted.empty());
}

TEST_F(ReplaceTest, TheCaretIsReadAgainOnceWhenTheClientReportsItLate) {
  struct Case {
    const char* name;
    bool appends;
    int staleReads;
    std::string expected;
    bool learnedApp;
  };
  const Case cases[] = {
      {"honoured, seen at the re-check", false, 1, "我说Hello", false},
      {"appended, seen at the re-check", true, 1, "我说Hello", true},
      {"still stale at the re-check: left alone", true, 2, "我说你好Hello", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    field_->appends = c.appends;
    field_->staleCaretReads = c.staleReads;
    field_->set("我说你好");
    replaceTail("你好", "Hello");
    EXPECT_EQ(field_->text(), c.expected);
    EXPECT_EQ(!learned().empty(), c.learnedApp);
  }
}

TEST_F(ReplaceTest, ABoxTheRewriteRefusesIsFixedWithBackspaces) {
  struct Case {
    const char* name;
    std::string text;
    int64_t caret;
    std::string expected;
  };
  const std::string longPrefix(4001, 'a');
  const Case cases[] = {
      {"text after the caret", "说你好，再见", 3, "说Hi，再见"},
      {"an attachment before the caret", "\xEF\xBF\xBC说你好", 4, "\xEF\xBF\xBC说Hi"},
      {"more than 4000 units before the caret", longPrefix + "你好", 4003, longPrefix + "Hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    field_->appends = true;
    field_->set(c.text, c.caret);
    replaceTail("你好", "Hi");
    EXPECT_EQ(field_->text(), c.expected);
    EXPECT_EQ(keys_->countOf(Key::selectAll), 0u);
    // The appended "Hi" and the old "你好": four characters.
    EXPECT_EQ(keys_->countOf(Key::backspace), 4u);
  }
}

TEST_F(ReplaceTest, WithoutTheClientsProcessTheNewTextIsOnlyInsertedAtTheCaret) {
  field_->appends = true;
  keys_->running = false;
  field_->set("你好");
  replaceTail("你好", "Hi");
  EXPECT_EQ(field_->text(), "你好HiHi");
  EXPECT_TRUE(keys_->posted.empty());
}

TEST_F(ReplaceTest, SeveralLinesArePastedAndTheUsersClipboardComesBack) {
  field_->appends = true;
  field_->set("第一行\n你好");
  const SavedClipboard before = keys_->clipboard;
  const int64_t caret = field_->selectedRange().location;
  controller().replaceBeforeCursor("你好", {caret - 2, 2}, "Hi", *field_);
  loop_.advanceBy(0.3);
  EXPECT_EQ(field_->text(), "第一行\nHi");
  EXPECT_EQ(keys_->countOf(Key::paste), 1u);
  EXPECT_NE(keys_->clipboard, before);  // not yet: 0.4 s after the paste was confirmed
  loop_.advanceBy(0.5);
  EXPECT_EQ(keys_->clipboard, before);
}

TEST_F(ReplaceTest, AClipboardWrittenByAnotherProgramMeanwhileIsNotOverwritten) {
  field_->appends = true;
  field_->set("第一行\n你好");
  const int64_t caret = field_->selectedRange().location;
  controller().replaceBeforeCursor("你好", {caret - 2, 2}, "Hi", *field_);
  loop_.advanceBy(0.1);
  keys_->clipboard = {{{"UTF8_STRING", "newer copy"}}};
  ++keys_->count;
  loop_.advanceBy(1);
  EXPECT_EQ(keys_->clipboard, (SavedClipboard{{{"UTF8_STRING", "newer copy"}}}));
}

TEST_F(ReplaceTest, AClipboardOwnerThatDoesNotAnswerLeavesTextAndClipboardAlone) {
  field_->appends = true;
  keys_->ownerAnswers = false;
  field_->set("第一行\n你好");
  const SavedClipboard before = keys_->clipboard;
  replaceTail("你好", "Hi");
  EXPECT_EQ(keys_->clipboard, before);
  EXPECT_EQ(keys_->countOf(Key::paste), 0u);
  EXPECT_EQ(field_->text(), "第一行\n你好Hi");  // as the application left it, nothing deleted
}

TEST_F(ReplaceTest, ManyBackspacesGoInBurstsOfForty) {
  field_->appends = true;
  const std::string old(93, 'x');
  field_->set("a" + old, 94);
  keys_->selectAllWorks = true;
  // Text after the caret: the rewrite refuses and Backspaces do the work.
  field_->set("a" + old + "z", 94);
  const double start = host_.sharedClock()->monotonic();
  replaceTail(old, "yy");
  EXPECT_EQ(field_->text(), "ayyz");
  ASSERT_EQ(keys_->countOf(Key::backspace), 95u);
  EXPECT_DOUBLE_EQ(keys_->posted[39].at, start);
  EXPECT_DOUBLE_EQ(keys_->posted[40].at, start + 0.015);
  EXPECT_DOUBLE_EQ(keys_->posted[80].at, start + 0.03);
  EXPECT_DOUBLE_EQ(keys_->posted[94].at, start + 0.03);
}

TEST_F(ReplaceTest, SwallowedBackspacesAreSentAgainAtMostFourTimes) {
  struct Case {
    const char* name;
    int swallowed;
    std::string expected;
    size_t sent;
  };
  const Case cases[] = {
      // Four lost of four: one re-send of the four still there.
      {"one re-send", 4, "说Hi，", 8},
      // The application loses everything: four re-sends, then the text goes in anyway.
      {"gives up", 1000, "说你好HiHi，", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    keys_->swallowBackspaces = c.swallowed;
    field_->appends = true;
    field_->set("说你好，", 3);
    replaceTail("你好", "Hi");
    EXPECT_EQ(field_->text(), c.expected);
    EXPECT_EQ(keys_->countOf(Key::backspace), c.sent);
  }
}

TEST_F(ReplaceTest, ASelectAllWithoutEffectFallsBackToBackspacesAfterFortyLooks) {
  field_->appends = true;
  keys_->selectAllWorks = false;
  field_->set("我说你好");
  const double start = host_.sharedClock()->monotonic();
  replaceTail("你好", "Hi");
  EXPECT_EQ(field_->text(), "我说Hi");
  ASSERT_EQ(keys_->countOf(Key::backspace), 4u);
  const auto firstBackspace = std::ranges::find_if(
      keys_->posted, [](const FieldKeys::Posted& p) { return p.key == Key::backspace; });
  EXPECT_NEAR(firstBackspace->at - start, 40 * 0.02, 1e-9);
}

TEST_F(ReplaceTest, ADeleteWithoutEffectWritesOverTheSelection) {
  field_->appends = true;
  keys_->backspaceDeletes = false;
  field_->set("我说你好");
  replaceTail("你好", "Hi");
  EXPECT_EQ(field_->text(), "我说Hi");
}

TEST_F(ReplaceTest, AFieldThatGoesAwayOrAWindowThatChangesHandsStopsTheChain) {
  field_->appends = true;
  field_->set("我说你好");
  const int64_t caret = field_->selectedRange().location;
  controller().replaceBeforeCursor("你好", {caret - 2, 2}, "Hi", *field_);
  // The rewrite has selected everything and is about to delete; the user leaves the field.
  server_->deactivate(id_);
  loop_.advanceBy(5);
  EXPECT_EQ(field_->text(), "我说你好Hi");

  activate();
  keys_->posted.clear();
  keys_->windowChangesHands = true;
  field_->set("我说你好");
  replaceTail("你好", "Hi");
  EXPECT_TRUE(keys_->posted.empty());
  // Known as appending by now, so nothing went in first: the user's text is as it was.
  EXPECT_EQ(field_->text(), "我说你好");
}

TEST_F(ReplaceTest, TheSelectionIsReplacedKeepingItsSurroundingSpaces) {
  struct Case {
    const char* name;
    int64_t from, to;
    std::string expecting;
    std::optional<std::string_view> program;
    std::optional<bool> answer;
    std::string after;
  };
  const Case cases[] = {
      {"spaces kept", 1, 8, "hello", std::nullopt, true, "a 你好 b"},
      {"the program meant", 1, 8, "hello", "chat-app", true, "a 你好 b"},
      {"another program meant", 1, 8, "hello", "mail", std::nullopt, "a hello b"},
      {"another text selected", 1, 8, "world", std::nullopt, false, "a hello b"},
      {"no selection", 3, 3, "hello", std::nullopt, std::nullopt, "a hello b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field_->set("a hello b");
    field_->select(c.from, c.to);
    EXPECT_EQ(TorvikInputController::replaceSelection(c.expecting, "你好", c.program), c.answer);
    EXPECT_EQ(field_->text(), c.after);
  }
}

TEST_F(ReplaceTest, TheSelectionIsLeftAloneWhileTheUserComposes) {
  field_->set("a hello b");
  type("ni");
  settle();
  field_->select(1, 8);
  EXPECT_EQ(TorvikInputController::replaceSelection("hello", "你好", std::nullopt), false);
  EXPECT_EQ(field_->text(), "a hello b");
}

TEST_F(ReplaceTest, TheSelectionNearAPointIsToldFromTheCaretsDistance) {
  struct Case {
    const char* name;
    int64_t from, to;
    double y;
    std::optional<bool> answer;
    std::string note;
  };
  // The field's caret line is at y 500, 18 high.
  const Case cases[] = {
      {"a selection", 1, 8, 300, true, "输入框里有选区"},
      {"a caret far away", 3, 3, 300, false, "选的地方离输入框光标很远"},
      {"a caret nearby", 3, 3, 450, std::nullopt, "输入框报不出选区"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field_->set("a hello b");
    field_->select(c.from, c.to);
    const auto found = TorvikInputController::selectionInInput(c.y);
    EXPECT_EQ(found.answer, c.answer);
    EXPECT_EQ(found.note, c.note);
  }
  server_->deactivate(id_);
  EXPECT_EQ(TorvikInputController::selectionInInput(500).note, "焦点不在输入框");
  EXPECT_FALSE(TorvikInputController::activeCaretRect());
}

}  // namespace
}  // namespace torvik::test
