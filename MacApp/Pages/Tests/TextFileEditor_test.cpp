#include "MacApp/Pages/TextFileEditor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Kind = TextFileEditor::Kind;

std::optional<std::string> contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kReplyDefault(ReplyPrompt::kDefaultStyle);
const std::string kTranslateDefault(TranslatePrompt::kDefaultPrompt);
const std::string kReplyNote(TextFileEditor::defaultHeader(Kind::replyPrompt));
const std::string kStyleNote(TextFileEditor::defaultHeader(Kind::styleNotes));

TEST(TextFileEditor, LoadsEachFileByItsRule) {
  struct Case {
    const char* name;
    Kind kind;
    std::optional<std::string> file;  // none: no file
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"reply: no file shows the built-in persona", Kind::replyPrompt, std::nullopt, kReplyDefault},
      {"reply: notes only show the built-in persona", Kind::replyPrompt, "# a\n  # b\n",
       kReplyDefault},
      {"reply: notes anywhere are left out, inner blank lines kept", Kind::replyPrompt,
       "# n\n\nhello\n\n\t# m\nworld\n\n", "hello\n\nworld"},
      {"style: no file is empty", Kind::styleNotes, std::nullopt, ""},
      {"style: the text without notes", Kind::styleNotes, "# 我的说话风格\n\n爱用语气词\n",
       "爱用语气词"},
      {"phrases: the whole file as it is", Kind::customPhrases, "# x\ndz 北京  \n\n\n",
       "# x\ndz 北京  \n\n\n"},
      {"translate: blank file shows the built-in text", Kind::translatePrompt, " \n\n",
       kTranslateDefault},
      {"translate: built-in text padded with blanks counts as none", Kind::translatePrompt,
       "\n  " + kTranslateDefault + "  \n\n", kTranslateDefault},
      {"translate: own text trimmed", Kind::translatePrompt, "  译得口语一点\n\n", "译得口语一点"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    if (c.file) folder.write(TextFileEditor::fileName(c.kind), *c.file);
    TextFileEditor editor(c.kind, folder.path());
    editor.load();
    EXPECT_EQ(editor.text(), c.shown);
    EXPECT_FALSE(editor.dirty());
    EXPECT_FALSE(editor.unreadable());
  }
}

TEST(TextFileEditor, SavesEachFileByItsRule) {
  struct Case {
    const char* name;
    Kind kind;
    std::optional<std::string> file;
    std::string typed;
    std::optional<std::string> written;  // none: the file is gone
    std::string shownAfter;
  };
  const std::vector<Case> cases = {
      {"reply: default note, text trimmed", Kind::replyPrompt, std::nullopt, "\n  要幽默 \n\n",
       kReplyNote + "\n\n要幽默\n", "\n  要幽默 \n\n"},
      {"reply: scattered notes move to the top in order", Kind::replyPrompt,
       "# a\nold\n  # b\nmore\n# c\n", "new", "# a\n  # b\n# c\n\nnew\n", "new"},
      {"reply: blank prompt writes the notes and three line feeds", Kind::replyPrompt, "# a\n",
       "  ", "# a\n\n\n", "  "},
      {"style: default note", Kind::styleNotes, std::nullopt, "短句", kStyleNote + "\n\n短句\n",
       "短句"},
      {"phrases: byte for byte", Kind::customPhrases, "old\n", "dz 北京市  \n# 说明\nbad\n\n\n",
       "dz 北京市  \n# 说明\nbad\n\n\n", "dz 北京市  \n# 说明\nbad\n\n\n"},
      {"translate: trimmed with one line feed, editor untrimmed", Kind::translatePrompt,
       std::nullopt, "  口语化  \n\n", "口语化\n", "  口语化  \n\n"},
      {"translate: empty deletes the file", Kind::translatePrompt, "mine\n", "", std::nullopt,
       kTranslateDefault},
      {"translate: the built-in text deletes the file", Kind::translatePrompt, "mine\n",
       " " + kTranslateDefault + "\n", std::nullopt, kTranslateDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    if (c.file) folder.write(TextFileEditor::fileName(c.kind), *c.file);
    TextFileEditor editor(c.kind, folder.path());
    editor.load();
    editor.setText(c.typed);
    EXPECT_EQ(editor.dirty(), c.typed != editor.saved());
    editor.save();
    EXPECT_EQ(contents(editor.url()), c.written);
    EXPECT_EQ(editor.text(), c.shownAfter);
    EXPECT_FALSE(editor.dirty());
  }
}

TEST(TextFileEditor, SavingCreatesTheSupportFolderWithUserModes) {
  test::TempFolder root;
  const auto folder = root.path() / "deep" / "Torvik";
  TextFileEditor editor(Kind::customPhrases, folder);
  editor.load();
  EXPECT_EQ(editor.text(), "");
  editor.save("wsd 我收到了\n");
  EXPECT_EQ(contents(folder / "custom_phrases.txt"), "wsd 我收到了\n");
  EXPECT_EQ(std::filesystem::status(folder / "custom_phrases.txt").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(TextFileEditor, RestoreDefault) {
  test::TempFolder folder;
  TextFileEditor reply(Kind::replyPrompt, folder.path());
  reply.load();
  reply.restoreDefault();  // writes even though the editor already showed the default
  EXPECT_EQ(contents(reply.url()), kReplyNote + "\n\n" + kReplyDefault + "\n");

  folder.write("translate_prompt.txt", "mine\n");
  TextFileEditor translate(Kind::translatePrompt, folder.path());
  translate.load();
  EXPECT_EQ(translate.text(), "mine");
  translate.restoreDefault();
  EXPECT_FALSE(std::filesystem::exists(translate.url()));
  EXPECT_EQ(translate.text(), kTranslateDefault);
}

// A file the page cannot read is shown as absent, and the first save keeps it under another name
// before anything is written, for every kind (the translation prompt would otherwise be deleted).
TEST(TextFileEditor, UnreadableFileIsKeptAsideNotOverwritten) {
  const std::string notUtf8 = "# 说明\n\xff\xfe 旧的内容\n";
  const std::string huge(TextFileEditor::maxBytes(Kind::replyPrompt) + 1, 'a');
  struct Case {
    Kind kind;
    std::string bytes;
    std::string typed;
  };
  const std::vector<Case> cases = {
      {Kind::replyPrompt, notUtf8, "新的"}, {Kind::replyPrompt, huge, "新的"},
      {Kind::styleNotes, notUtf8, "新的"},  {Kind::customPhrases, notUtf8, "dz 新的\n"},
      {Kind::translatePrompt, notUtf8, ""}, {Kind::translatePrompt, huge, "新的"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextFileEditor::fileName(c.kind));
    test::TempFolder folder;
    const auto path = folder.write(TextFileEditor::fileName(c.kind), c.bytes);
    auto earlier = path;
    earlier += ".unreadable";
    folder.write(earlier.filename().string(), "an earlier one");
    TextFileEditor editor(c.kind, folder.path());
    editor.load();
    EXPECT_TRUE(editor.unreadable());
    editor.setText(c.typed);
    editor.save();
    auto kept = path;
    kept += ".unreadable-2";
    EXPECT_EQ(editor.keptAside(), kept);
    EXPECT_EQ(contents(kept), c.bytes);
    EXPECT_EQ(contents(earlier), "an earlier one");
    EXPECT_FALSE(editor.unreadable());
    EXPECT_FALSE(editor.dirty());
    editor.load();
    EXPECT_FALSE(editor.unreadable());
  }
}

// The page must not claim a save that did not happen: the edit stays unsaved.
TEST(TextFileEditor, FailedWriteKeepsTheEditUnsaved) {
  test::TempFolder folder;
  for (const Kind kind :
       {Kind::replyPrompt, Kind::styleNotes, Kind::customPhrases, Kind::translatePrompt}) {
    SCOPED_TRACE(TextFileEditor::fileName(kind));
    TextFileEditor editor(kind, folder.path(),
                          [](std::string_view, std::string_view) { return false; });
    editor.load();
    editor.save("typed");
    EXPECT_EQ(editor.text(), "typed");
    EXPECT_TRUE(editor.dirty());
  }
}

}  // namespace
}  // namespace torvik
