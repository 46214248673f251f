#include "IMECore/Auxiliary/EmojiLexicon.h"

#include <gtest/gtest.h>

#include "Foundation/Logger.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/tables/TableWriter.h"

namespace torvik {
namespace {

using namespace tools;  // the fixture writers

using Strings = std::vector<std::string>;
using test::TempFolder;

TEST(EmojiLexicon, NoFileMissingFileAndEmptyFileGiveEmptyTables) {
  TempFolder folder;
  ASSERT_TRUE(writeTextFile(folder / "empty.tsv", ""));
  ASSERT_TRUE(writeTextFile(folder / "latin1.tsv", "caf\xE9\t\xF0\x9F\x98\x80\n"));
  const EmojiLexicon tables[] = {
      EmojiLexicon(), EmojiLexicon(folder / "missing.tsv"), EmojiLexicon(folder / "empty.tsv"),
      EmojiLexicon(folder / "latin1.tsv"),  // not UTF-8: the whole file is refused
  };
  for (const EmojiLexicon& table : tables) {
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.emojis("笑"), Strings{});
  }
}

TEST(EmojiLexicon, AFileThereButUnusableLogsOneLineWithTheReason) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // see test::put
    const char* reason;                  // empty: no line
    size_t size;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "", 0},
      {"empty", "", "", 0},
      {"folder", test::kFolder, "not a regular file", 0},
      {"not UTF-8", "caf\xE9\t\xF0\x9F\x98\x80\n", "not UTF-8 text", 0},
      {"zeroed", std::string(6, '\0'), "no usable lines", 0},
      {"sound", "笑\t😀\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto path = folder / "emoji.tsv";
    test::put(path, c.content);
    platform::LogCapture capture;
    EXPECT_EQ(EmojiLexicon(path).size(), c.size);
    test::expectRefusal(capture.messages(), path, c.reason);
  }
}

TEST(EmojiLexicon, ReadsLinesByTheTabAndSpaceRules) {
  TempFolder folder;
  const auto path = folder / "emoji.tsv";
  ASSERT_TRUE(writeTextFile(path,
                            "笑\t😀 😃\n"
                            "哭\t😢  😭 \n"
                            "空\t\n"
                            "\t😶\n"
                            "无表情\n"
                            "\t猫\t🐱\n"
                            "狗\t🐶\t🐕\n"
                            "重复\t1️⃣\n"
                            "\n"
                            "重复\t2️⃣ ❤️ 👨‍👩‍👧\n"
                            "smile\t🙂\n"
                            "回车\t🚗\r\n"
                            "后\t🔙"));
  const EmojiLexicon table(path);
  struct Case {
    std::string word;
    Strings expected;
  };
  const Case cases[] = {
      {"笑", {"😀", "😃"}},
      {"哭", {"😢", "😭"}},
      {"空", {}},
      {"无表情", {}},
      {"猫", {"🐱"}},
      {"狗", {"🐶\t🐕"}},
      {"重复", {"2️⃣", "❤️", "👨‍👩‍👧"}},
      {"smile", {"🙂"}},
      {"Smile", {}},
      {"回车", {"🚗\r\n后\t🔙"}},  // CR LF does not end a line
      {"后", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(table.emojis(c.word), c.expected);
  }
}

}  // namespace
}  // namespace torvik
