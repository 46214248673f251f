#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/TranslationModel.h"

namespace torvik {
namespace {

using ReplyPhase = ReplyModel::Phase;
using TranslationPhase = TranslationModel::Phase;

TEST(TranslationModel, StartsLoadingAndTellsObserversOfEachChange) {
  TranslationModel model;
  EXPECT_EQ(model.phase(), TranslationPhase::loading());
  EXPECT_EQ(model.source(), "");
  EXPECT_FALSE(model.copied());
  EXPECT_FALSE(model.offHint());
  EXPECT_FALSE(model.onSpeak || model.onClose || model.onCopy || model.onDisable || model.onDrag ||
               model.onDragEnd);

  int changes = 0;
  const uint64_t handle = model.addObserver([&] { ++changes; });
  model.setSource("今晚一起吃饭吗");
  model.setPhase(TranslationPhase::result("Dinner tonight?"));
  model.setPhase(TranslationPhase::result("Dinner tonight?"));  // equal: no change
  model.setCopied(true);
  model.setOffHint(false);  // equal: no change
  EXPECT_EQ(changes, 3);
  model.removeObserver(handle);
  model.setCopied(false);
  EXPECT_EQ(changes, 3);
}

TEST(ModelPhases, AreEqualWhenTheSameCaseCarriesTheSameText) {
  struct Case {
    const char* name;
    bool translationEqual;
    TranslationPhase a;
    TranslationPhase b;
  };
  const Case translation[] = {
      {"loading, loading", true, TranslationPhase::loading(), TranslationPhase::loading()},
      {"same result", true, TranslationPhase::result("Hi"), TranslationPhase::result("Hi")},
      {"other result", false, TranslationPhase::result("Hi"), TranslationPhase::result("Hey")},
      {"result, failed", false, TranslationPhase::result("x"), TranslationPhase::failed("x")},
      {"empty result, loading", false, TranslationPhase::result(""), TranslationPhase::loading()},
  };
  for (const Case& c : translation) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.translationEqual);
  }
  struct ReplyCase {
    const char* name;
    bool equal;
    ReplyPhase a;
    ReplyPhase b;
  };
  const ReplyCase reply[] = {
      {"same message", true, ReplyPhase::message("先复制"), ReplyPhase::message("先复制")},
      {"other message", false, ReplyPhase::message("先复制"), ReplyPhase::message("出错了")},
      {"loading, results", false, ReplyPhase::loading(), ReplyPhase::results()},
      {"empty message, loading", false, ReplyPhase::message(""), ReplyPhase::loading()},
      {"results, results", true, ReplyPhase::results(), ReplyPhase::results()},
  };
  for (const ReplyCase& c : reply) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

TEST(ReplyModel, StartsCollapsedAndLoadingWithNothingFilled) {
  const ReplyModel model;
  EXPECT_TRUE(model.collapsed());
  EXPECT_EQ(model.phase(), ReplyPhase::loading());
  EXPECT_TRUE(model.items().empty());
  EXPECT_EQ(model.filledIndex(), std::nullopt);
  EXPECT_EQ(model.shownIndex(), 0);
  EXPECT_EQ(model.sourceTitle(), "剪贴板");
  EXPECT_EQ(model.conversation(), "");
  EXPECT_EQ(model.tone(), ReplyTone::eq);
  EXPECT_EQ(model.language(), ReplyLanguage::automatic);
  EXPECT_EQ(model.contextNote(), std::nullopt);
  EXPECT_FALSE(model.contextBusy() || model.contextNeedsPermission() || model.contextExpanded() ||
               model.sendImage() || model.streaming());
  EXPECT_FALSE(model.contextThumbnail() || model.contextImage());
  EXPECT_EQ(model.styleNote(), std::nullopt);
  EXPECT_FALSE(model.onCollapse || model.onStep || model.onDrag || model.onDragEnd ||
               model.onLanguage || model.onOpenStyle || model.onPick || model.onOpenSettings ||
               model.onToggleExpanded || model.onZoomImage || model.onSetSendImage ||
               model.onTone || model.onMore || model.onSource || model.onSpeak || model.onClose);
}

TEST(ReplyModel, EverySettingOfTheContextNoteClearsBusy) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool notifies;
  };
  const Case cases[] = {
      {"none to none", std::nullopt, std::nullopt, false},
      {"the same text", "正在读取聊天窗口…", "正在读取聊天窗口…", false},
      {"a new text", "正在读取聊天窗口…", "已读取聊天窗口", true},
      {"text to none", "正在读取聊天窗口…", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyModel model;
    model.setContextNote(c.before);
    model.setContextBusy(true);
    int changes = 0;
    std::optional<bool> busySeen;
    model.addObserver([&] {
      ++changes;
      busySeen = model.contextBusy();
    });
    model.setContextNote(c.after);
    EXPECT_FALSE(model.contextBusy());
    EXPECT_EQ(model.contextNote(), c.after);
    EXPECT_EQ(changes, c.notifies ? 1 : 0);
    // An observer already sees the flag cleared.
    if (c.notifies) {
      EXPECT_EQ(busySeen, false);
    }
    // The reading flow sets the flag after the note, and it stays.
    model.setContextBusy(true);
    EXPECT_TRUE(model.contextBusy());
  }
}

TEST(ReplyModel, PlainPropertiesTellNoOneAndFilledNoneDiffersFromFirst) {
  ReplyModel model;
  int changes = 0;
  model.addObserver([&] { ++changes; });
  model.setContextBusy(true);
  model.setContextImage(std::make_shared<PanelImage>());
  EXPECT_EQ(changes, 0);
  model.setFilledIndex(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(model.filledIndex(), 0);
  model.setFilledIndex(std::nullopt);
  EXPECT_EQ(changes, 2);
  model.setItems({{.text = "好的"}});
  model.setItems({{.text = "好的"}});
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace torvik
