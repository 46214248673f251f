#include "IMECore/English/EnglishLexicon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::TempFolder;

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string lines(const Strings& items) {
  std::string out;
  for (const auto& item : items) out += item + "\n";
  return out;
}

// The three files; a null member leaves its file out.
struct Files {
  std::optional<Strings> words;
  std::optional<Strings> ranked;
  std::optional<Strings> dict;
};

fs::path writeFiles(const fs::path& folder, const Files& files) {
  if (files.words) writeFile(folder / "english.txt", lines(*files.words));
  if (files.ranked) writeFile(folder / "english_rank.txt", lines(*files.ranked));
  if (files.dict) writeFile(folder / "en_dict.tsv", lines(*files.dict));
  return folder / "english.txt";
}

std::unique_ptr<EnglishLexicon> loadedLexicon(const fs::path& folder, const Files& files) {
  auto lexicon = std::make_unique<EnglishLexicon>(writeFiles(folder, files));
  lexicon->waitUntilLoaded();
  return lexicon;
}

// Sorted by lower-cased form; "apple" precedes "Apple" on purpose.
const Strings kWords = {"a",
                        "able",
                        "about",
                        "apple",
                        "Apple",
                        "apples",
                        "applesauce",
                        "ask",
                        "gone",
                        "good",
                        "goodbye",
                        "hello",
                        "help",
                        "home",
                        "I",
                        "idea",
                        "internationalize",
                        "internationalized",
                        "ml",
                        "morning",
                        "nice",
                        "of",
                        "OK",
                        "ok",
                        "old",
                        "Paris",
                        "see",
                        "thank",
                        "the",
                        "time",
                        "timer",
                        "to",
                        "weekend",
                        "you"};

const Strings kRanked = {"the",  "you",   "ml",  "OK",   "good", "time",
                         "help", "hello", "sea", "seat", "rain"};

const Strings kDict = {
    "apple\t/ˈæp(ə)l/\tn. 苹果；苹果树",
    "hello\t\tint. 你好；喂",
    "good\t\tadj. 好的，优良的；n. 好处",
    "Paris\t\tn. 巴黎",
    "thank\t\tv. 感谢（某人）",
    "morning\tx\tn. 早晨，上午，黎明",
    "nice\t\tpleasant enough",
    "weekend\t\t周末",
    "weekend\t\t周末休息",
    "train\t\tn. 火车",
    "sets\t\tn. 集合",
    "trainsets",
    "long\t\tadj. 长的",
};

Files fullFiles() { return {kWords, kRanked, kDict}; }

TEST(EnglishLexicon, LoadsTheThreeFilesInTheBackground) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());

  EXPECT_TRUE(lexicon->contains("apple"));
  EXPECT_TRUE(lexicon->isCommon("hello"));
  EXPECT_EQ(lexicon->meaning("apple"), "苹果");
  EXPECT_EQ(lexicon->t9Matches("843", 5), Strings{"the"});
  EXPECT_EQ(lexicon->phraseSplit("goodmorning"), (Strings{"good", "morning"}));
  size_t count = 0;
  lexicon->withWords([&](const Strings& words) { count = words.size(); });
  EXPECT_EQ(count, kWords.size());
}

TEST(EnglishLexicon, AnswersEmptyUntilTheLoadHasRun) {
  TempFolder folder;
  const fs::path url = writeFiles(folder.path(), fullFiles());
  EnglishLexicon::Job pending;
  EnglishLexicon lexicon(url, [&](EnglishLexicon::Job job) { pending = std::move(job); });
  ASSERT_TRUE(pending);

  EXPECT_FALSE(lexicon.contains("apple"));
  EXPECT_FALSE(lexicon.isCommon("the"));
  EXPECT_TRUE(lexicon.completions("app", 5).empty());
  EXPECT_TRUE(lexicon.rankedCompletions("hel", 5).empty());
  EXPECT_TRUE(lexicon.t9Matches("843", 5).empty());
  EXPECT_EQ(lexicon.meaning("apple"), std::nullopt);
  EXPECT_EQ(lexicon.phraseSplit("goodmorning"), std::nullopt);
  lexicon.withWords([](const Strings& words) { EXPECT_TRUE(words.empty()); });

  pending();
  lexicon.waitUntilLoaded();
  EXPECT_TRUE(lexicon.contains("apple"));
  EXPECT_EQ(lexicon.completions("app", 1), Strings{"Apple"});
}

TEST(EnglishLexicon, LoadJobOutlivingTheLexiconDoesNothing) {
  TempFolder folder;
  const fs::path url = writeFiles(folder.path(), fullFiles());
  EnglishLexicon::Job pending;
  {
    EnglishLexicon lexicon(url, [&](EnglishLexicon::Job job) { pending = std::move(job); });
  }
  ASSERT_TRUE(pending);
  pending();  // must touch nothing that died with the lexicon
}

TEST(EnglishLexicon, DestroyedWhileItsOwnThreadLoads) {
  TempFolder folder;
  const fs::path url = writeFiles(folder.path(), fullFiles());
  for (int i = 0; i < 8; ++i) {
    EnglishLexicon lexicon(url);
  }
}

TEST(EnglishLexicon, MissingOrUnreadableFilesLeaveTheirShareEmpty) {
  struct Case {
    const char* name;
    Files files;
    const char* damaged;  // the file put in place of the written one (and the logged one), if any
    std::string content;  // see test::put
    const char* reason;   // the refusal logged; empty: no line
    bool hasWords;
    bool hasRanks;
    bool hasMeanings;
  };
  const Case cases[] = {
      {"no word list", {std::nullopt, kRanked, kDict}, nullptr, "", "", false, false, false},
      {"word list not UTF-8", fullFiles(), "english.txt", "apple\n\xff\xfe\n", "not UTF-8 text",
       false, false, false},
      {"word list a folder", {std::nullopt, kRanked, kDict}, "english.txt", test::kFolder,
       "not a regular file", false, false, false},
      {"word list zeroed", fullFiles(), "english.txt", std::string(16, '\0'), "no usable lines",
       false, false, false},
      {"no rank file", {kWords, std::nullopt, kDict}, nullptr, "", "", true, false, true},
      {"rank file zeroed", fullFiles(), "english_rank.txt", std::string(16, '\0'),
       "no usable lines", true, false, true},
      {"rank file a folder", {kWords, std::nullopt, kDict}, "english_rank.txt", test::kFolder,
       "not a regular file", true, false, true},
      {"no dictionary", {kWords, kRanked, std::nullopt}, nullptr, "", "", true, true, false},
      {"dictionary zeroed", fullFiles(), "en_dict.tsv", std::string(16, '\0'), "no usable lines",
       true, true, false},
      {"dictionary not UTF-8", fullFiles(), "en_dict.tsv", "apple\t\t\xB9\xFB\n",
       "not UTF-8 text", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path url = writeFiles(folder.path(), c.files);
    if (c.damaged) test::put(folder / c.damaged, c.content);
    platform::LogCapture capture;
    EnglishLexicon lexicon(url);
    lexicon.waitUntilLoaded();
    test::expectRefusal(capture.messages(), folder / (c.damaged ? c.damaged : "english.txt"),
                        c.reason);
    EXPECT_EQ(lexicon.contains("apple"), c.hasWords);
    EXPECT_EQ(!lexicon.completions("app", 3).empty(), c.hasWords);
    EXPECT_EQ(!lexicon.t9Matches("27753", 3).empty(), c.hasWords);  // apple
    EXPECT_EQ(lexicon.isCommon("the"), c.hasRanks);
    EXPECT_EQ(!lexicon.rankedCompletions("hel", 3).empty(), c.hasRanks);
    EXPECT_EQ(lexicon.meaning("apple").has_value(), c.hasMeanings);
    if (!c.hasWords) {
      EXPECT_EQ(lexicon.phraseSplit("goodmorning"), std::nullopt);
    }
  }
}

TEST(EnglishLexicon, NoAddressMeansNothingToLoad) {
  EnglishLexicon lexicon(std::nullopt);
  lexicon.waitUntilLoaded();
  EXPECT_FALSE(lexicon.contains("apple"));
  EXPECT_EQ(lexicon.phraseSplit("goodmorning"), std::nullopt);
}

TEST(EnglishLexicon, LinesAreSplitAtLFOnlyAndEmptyLinesSkipped) {
  TempFolder folder;
  writeFile(folder.path() / "english.txt", "\nable\n\nbook\r\ncat\n\n");
  EnglishLexicon lexicon(folder.path() / "english.txt");
  lexicon.waitUntilLoaded();
  EXPECT_TRUE(lexicon.contains("able"));
  // A CR LF pair does not end a line, so "book" and "cat" are one line.
  EXPECT_FALSE(lexicon.contains("book"));
  EXPECT_TRUE(lexicon.contains("book\r\ncat"));
  lexicon.withWords([](const Strings& words) { EXPECT_EQ(words.size(), 2u); });
}

TEST(EnglishLexicon, ContainsIgnoresCase) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  struct Case {
    const char* word;
    bool expected;
  };
  const Case cases[] = {{"paris", true},  {"PARIS", true}, {"Paris", true}, {"pAriS", true},
                        {"ok", true},     {"Ok", true},    {"appl", false}, {"", false},
                        {"zebra", false}, {"you", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(lexicon->contains(c.word), c.expected);
  }
}

TEST(EnglishLexicon, IsCommonScansTheRankedListIgnoringCase) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  EXPECT_TRUE(lexicon->isCommon("THE"));
  EXPECT_TRUE(lexicon->isCommon("ok"));
  EXPECT_FALSE(lexicon->isCommon("apple"));
  EXPECT_FALSE(lexicon->isCommon(""));
}

TEST(EnglishLexicon, LowerBoundFindsTheFirstWordNotBelowTheKey) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  lexicon->withWords([](const Strings& words) {
    EXPECT_EQ(EnglishLexicon::lowerBound(words, ""), 0);
    EXPECT_EQ(EnglishLexicon::lowerBound(words, "apple"), 3);
    EXPECT_EQ(EnglishLexicon::lowerBound(words, "appm"), 7);
    EXPECT_EQ(EnglishLexicon::lowerBound(words, "paris"), 25);
    EXPECT_EQ(EnglishLexicon::lowerBound(words, "zzz"), static_cast<int64_t>(words.size()));
  });
}

TEST(EnglishLexicon, CompletionsAreShortestFirstAsStored) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  struct Case {
    const char* prefix;
    int64_t limit;
    Strings expected;
  };
  const Case cases[] = {
      {"app", 10, {"Apple", "apple", "apples", "applesauce"}},
      {"APP", 2, {"Apple", "apple"}},
      {"par", 5, {"Paris"}},
      {"a", 3, {"a", "ask", "able"}},
      {"tim", 5, {"time", "timer"}},
      {"time", 5, {"time", "timer"}},
      {"", 5, {}},
      {"app", 0, {}},
      {"app", -1, {}},
      {"zz", 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(lexicon->completions(c.prefix, c.limit), c.expected);
  }
}

TEST(EnglishLexicon, RankedCompletionsMatchTheLowercasedWordInRankOrder) {
  TempFolder folder;
  // Upper case and letters outside ASCII at the start and further on.
  const Strings ranked = {"Hello", "help", "hélas", "Élan", "élan", "İstanbul", "istanbul", "he"};
  auto lexicon = loadedLexicon(folder.path(), Files{kWords, ranked, kDict});
  struct Case {
    const char* prefix;
    Strings expected;
  };
  const Case cases[] = {
      {"he", {"Hello", "help"}},  // "he" itself is no completion of "he"
      {"HEL", {"Hello", "help"}}, {"hé", {"hélas"}},
      {"él", {"Élan", "élan"}},   {"É", {"Élan", "élan"}},
      {"is", {"istanbul"}},  // İ lowercases to i and a combining dot
      {"i̇s", {"İstanbul"}},       {"x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(lexicon->rankedCompletions(c.prefix, 5), c.expected);
  }
}

TEST(EnglishLexicon, CompletionsConsiderOnlyTheFirst400Matches) {
  Strings words;
  for (char x = 'a'; x <= 'z'; ++x) {
    for (char y = 'a'; y <= 'z'; ++y) {
      if (words.size() < 400) words.push_back(std::string("pa") + x + y + "e");
    }
  }
  words.push_back("pb");
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), {words, std::nullopt, std::nullopt});
  EXPECT_EQ(lexicon->completions("p", 2), (Strings{"paaae", "paabe"}));
  EXPECT_EQ(lexicon->completions("p", 400).size(), 400u);
  for (const auto& w : lexicon->completions("p", 1000)) EXPECT_NE(w, "pb");
  EXPECT_EQ(lexicon->completions("pb", 5), Strings{"pb"});
}

TEST(EnglishLexicon, RankedCompletionsAreLongerThanThePrefix) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  struct Case {
    const char* prefix;
    int64_t limit;
    Strings expected;
  };
  const Case cases[] = {
      {"hel", 5, {"help", "hello"}},
      {"HEL", 1, {"help"}},
      {"help", 5, {}},
      {"o", 5, {"OK"}},
      {"ok", 5, {}},
      {"se", 5, {"sea", "seat"}},
      {"hel", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(lexicon->rankedCompletions(c.prefix, c.limit), c.expected);
  }
}

TEST(EnglishLexicon, NineKeyListsPutCommonWordsFirst) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  struct Case {
    const char* digits;
    int64_t limit;
    Strings expected;
  };
  const Case cases[] = {
      // "OK" is ranked after "ml" but moves to the front; "ok" is the same word and is dropped.
      {"65", 5, {"OK", "ml"}},
      // Ranked "good" first, then the rest in word-list order.
      {"4663", 5, {"good", "gone", "home"}},
      {"4663", 2, {"good", "gone"}},
      {"4663", 0, {}},
      {"2", 5, {}},                                   // one letter: never indexed
      {"468376284662549", 5, {}},                     // no word has this code
      {"4683762846625493", 5, {"internationalize"}},  // 16 letters
      {"46837628466254933", 5, {}},                   // 17 letters: never indexed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(lexicon->t9Matches(c.digits, c.limit), c.expected);
  }
}

TEST(EnglishLexicon, NineKeyIndexSpellingsAndTheOKRule) {
  struct Case {
    const char* name;
    Strings ranked;
    Strings words;
    Strings expected65;
  };
  const Case cases[] = {
      {"lower-case ok ranked first", {"ok"}, {"ml", "OK"}, {"ok", "ml"}},
      {"OK behind another word", {}, {"ml", "OK", "ok"}, {"OK", "ml"}},
      {"OK already first", {"OK", "ml"}, {}, {"OK", "ml"}},
      {"Ok is not OK", {"ml", "Ok"}, {}, {"ml", "Ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = EnglishLexicon::buildT9Index(c.ranked, c.words);
    const auto it = index.find(std::string_view("65"));
    ASSERT_NE(it, index.end());
    EXPECT_EQ(it->second, c.expected65);
  }
}

TEST(EnglishLexicon, NineKeyCodes) {
  struct Case {
    const char* word;
    std::optional<std::string> expected;
  };
  const Case cases[] = {{"Hello", "43556"},  {"pqrs", "7777"},        {"wxyz", "9999"},
                        {"", std::nullopt},  {"don't", std::nullopt}, {"café", std::nullopt},
                        {"a1", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(EnglishLexicon::t9Code(c.word), c.expected);
  }
  EXPECT_EQ(EnglishLexicon::t9Keys().size(), 26u);
  EXPECT_EQ(EnglishLexicon::t9Keys().at('s'), 7);
  EXPECT_EQ(EnglishLexicon::t9Keys().at('z'), 9);
}

TEST(EnglishLexicon, MeaningsAreLookedUpByTheLowerCasedWord) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"apple", "苹果"},        {"APPLE", "苹果"},
      {"good", "好的，优良的"}, {"morning", "早晨，上午"},
      {"thank", "感谢"},        {"weekend", "周末休息"},  // a later line replaces an earlier one
      {"nice", std::nullopt},                             // Latin meaning of 7 or more characters
      {"Paris", std::nullopt},                            // stored with a capital: never found
      {"paris", std::nullopt},  {"apple pie", std::nullopt},
      {"apple ", std::nullopt}, {"trainsets", std::nullopt},  // line with a single field
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lexicon->meaning(c.text), c.expected);
  }
}

TEST(EnglishLexicon, ShortMeaning) {
  struct Case {
    const char* raw;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"n. 苹果；苹果树", "苹果"},
      {";；n. 你好;再见", "你好"},
      {";；", std::nullopt},
      {"", std::nullopt},
      {"adj. 好的，优良的", "好的，优良的"},  // 2 + 3 characters are joined
      {"优良的，美好的", "优良的"},           // 3 + 3 are not
      {"你好、喂", "你好，喂"},
      {"n. v. 运行", "运行"},
      {" \t n.运行", "运行"},
      {"N. 运行", "N. 运行"},  // labels are lower-case only
      {"n.", std::nullopt},
      {"感谢（某人）", "感谢"},
      {"感谢(某人)的", "感谢的"},
      {"（注）", std::nullopt},
      {"早(晨", "早(晨"},  // no closing bracket: kept
      {"等等……", "等等"},
      {"  , 早晨 ,\u3000上午", "早晨，上午"},
      {"pleasant enough", std::nullopt},
      {"abcdefg", std::nullopt},
      {"abcdef", "abcdef"},
      {"OK", "OK"},
      {"abcdefg的", "abcdefg的"},
      {"一二三四五六七八", "一二三四五六七八"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(EnglishLexicon::shortMeaning(c.raw), c.expected);
  }
}

TEST(EnglishLexicon, PhraseSplit) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), fullFiles());
  struct Case {
    std::string text;
    std::optional<Strings> expected;
  };
  const Case cases[] = {
      {"goodmorning", Strings{"good", "morning"}},
      {"GoodMorning", Strings{"good", "morning"}},
      {"helphelphelphelphelp", Strings(5, "help")},
      {"helphelphelphelphelphelp", std::nullopt},  // six words: over the limit
      // "sea train" is found first, but "train" costs more than "rain".
      {"seatrain", Strings{"seat", "rain"}},
      // Two words beat three, and the two hold a short one.
      {"seatrainsets", std::nullopt},
      {"good", std::nullopt},  // 4 letters
      {std::string(41, 'a'), std::nullopt},
      {"good1morning", std::nullopt},
      {"good morning", std::nullopt},
      {"weekend", std::nullopt},    // a single word
      {"thankyou", std::nullopt},   // "you" is too short
      {"longhello", std::nullopt},  // "long" reads as pinyin
      {"xqzvkwjf", std::nullopt},   // no split at all
      {"goodmorningé", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lexicon->phraseSplit(c.text), c.expected);
  }
}

TEST(EnglishLexicon, PhraseSplitKeepsTheFirstSplitFoundOnAFullTie) {
  TempFolder folder;
  auto lexicon =
      loadedLexicon(folder.path(), {kWords, Strings{"sea", "seat", "rain", "train"}, std::nullopt});
  // "sea train" and "seat rain" tie on words and cost; the first found holds the short "sea".
  EXPECT_EQ(lexicon->phraseSplit("seatrain"), std::nullopt);
  EXPECT_EQ(lexicon->phraseSplit("seattrain"), (Strings{"seat", "train"}));
}

TEST(EnglishLexicon, PhraseSplitAcceptsFortyLetters) {
  TempFolder folder;
  auto lexicon = loadedLexicon(folder.path(), {kWords, Strings{"abcdefgh"}, std::nullopt});
  EXPECT_EQ(lexicon->phraseSplit("abcdefghabcdefghabcdefghabcdefghabcdefgh"),
            Strings(5, "abcdefgh"));
}

TEST(EnglishLexicon, PhraseCompletion) {
  struct Case {
    const char* input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"thankyou", "thank you"},  // exact before the longer phrases it begins
      {"ThankYou", "thank you"},
      {"goodmo", "good morning"},
      {"goodm", std::nullopt},  // must exceed the first word by 2 letters
      {"thankyouv", "thank you very much"},
      {"seeyoul", "see you later"},
      {"ilo", "i love you"},
      {"il", std::nullopt},
      {"nicejob", "nice job"},
      {"", std::nullopt},
      {"xyzzy", std::nullopt},
      {"thank you", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(EnglishLexicon::phraseCompletion(c.input), c.expected);
  }
}

TEST(EnglishLexicon, PhraseText) {
  struct Case {
    Strings words;
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {{"i", "see"}, "ISEE", "I SEE"},
      {{"i", "see"}, "Isee", "I see"},
      {{"i", "see"}, "isee", "I see"},
      {{"good", "morning"}, "Goodmorning", "Good morning"},
      {{"good", "morning"}, "goodmorning", "good morning"},
      {{"i", "think", "so"}, "ithinkso", "I think so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(EnglishLexicon::phraseText(c.words, c.input), c.expected);
  }
}

TEST(EnglishLexicon, ApplyCase) {
  struct Case {
    const char* typed;
    const char* word;
    std::string expected;
  };
  const Case cases[] = {
      {"", "hello", "hello"},
      {"H", "hello", "Hello"},  // a single capital is no all-capitals
                                // text
      {"HE", "hello", "HELLO"},
      {"He", "hello", "Hello"},
      {"hE", "hello", "hello"},
      {"h", "Hello", "Hello"},
      {"1abc", "word", "word"},
      {"É", "école", "École"},
      {"ÉC", "école", "ÉCOLE"},
      {"ST", "straße", "STRASSE"},
      {"A", "ßtest", "SStest"},
      {"OK", "ok", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.word);
    EXPECT_EQ(EnglishLexicon::applyCase(c.typed, c.word), c.expected);
  }
}

TEST(EnglishLexicon, StaticTables) {
  EXPECT_EQ(EnglishLexicon::commonPhrases().front(), "good morning");
  EXPECT_EQ(EnglishLexicon::commonPhrases().back(), "nice job");
  EXPECT_EQ(EnglishLexicon::twoLetterWords().front(), "am");
  EXPECT_EQ(EnglishLexicon::twoLetterWords().back(), "we");
}

}  // namespace
}  // namespace torvik
