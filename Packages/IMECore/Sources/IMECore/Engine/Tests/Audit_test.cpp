#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Languages/StringSettings.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "TestSupport/TempFolder.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using Choice = UserLexicon::Choice;
using Choices = std::vector<std::pair<std::string, std::vector<std::string>>>;

constexpr double kNow = 1'700'000'000.0;
constexpr double kDay = 86400;

// An engine whose user lexicon lives in a file of a fresh folder and saves on a manual run loop,
// seeded with remembered choices (code → texts, in order). The system lexicon has 你好 and the
// characters around it; "hao" spells 好 and "nao" 脑 (one swap away from "ano", which types 安哦).
// The audit's clocks read the loop's manual clock, and `ticks` counts the budget-clock readings.
struct AuditFixture {
  TempFolder folder;
  platform::ManualRunLoop loop{std::make_shared<platform::ManualClock>(kNow)};
  std::shared_ptr<platform::DispatchQueue> saveQueue = loop.makeQueue("save");
  std::shared_ptr<platform::DispatchQueue> pendingQueue = loop.makeQueue("pending");
  std::filesystem::path url = folder / "user_lexicon.json";
  std::unique_ptr<PinyinEngine> engine;
  MemoryStringSettings settings;

  // Words for the system lexicon besides the fixture's own.
  struct MoreWords {
    std::vector<LexEntry> entries;
  };

  explicit AuditFixture(const Choices& choices, const MoreWords& moreWords = {}) {
    UserLexicon::Store store;
    for (const auto& [code, texts] : choices) {
      auto& list = store.choices[code];
      for (const auto& text : texts) list.push_back(Choice{text, 1, kNow - kDay});
    }
    const auto encoded = store.encoded();
    EXPECT_TRUE(encoded.has_value());
    std::ofstream(url, std::ios::binary) << encoded.value_or("");

    const auto lexiconPath = folder / "lexicon.bin";
    std::vector<LexEntry> words = {{"你好", {"ni", "hao"}, -3000}, {"你", {"ni"}, -3000},
                                   {"好", {"hao"}, -3000},         {"哈", {"ha"}, -5000},
                                   {"安", {"an"}, -5000},          {"哦", {"o"}, -6000},
                                   {"脑", {"nao"}, -4000}};
    words.insert(words.end(), moreWords.entries.begin(), moreWords.entries.end());
    auto written = tools::LexiconWriter::writeFile(lexiconPath, std::move(words));
    EXPECT_TRUE(written) << written.error();
    auto lexicon = Lexicon::open(lexiconPath);
    EXPECT_NE(lexicon, nullptr);
    if (!lexicon) return;
    auto user = std::make_unique<UserLexicon>(
        url, UserLexicon::Options{
                 .clock = loop.clock(), .saveQueue = saveQueue, .pendingQueue = pendingQueue});
    engine = std::make_unique<PinyinEngine>(std::move(lexicon), std::move(user),
                                            std::make_shared<const EmojiLexicon>(),
                                            std::make_shared<EnglishLexicon>(std::nullopt));
    const auto clock = loop.clock();
    engine->setAuditNow([clock] { return clock->now(); });
    engine->setAuditElapsed([clock] { return clock->monotonic(); });
  }

  // A budget clock that moves one second at every reading: the chunk reads it once at its start
  // and once before each code, so a budget of k + 0.5 seconds audits exactly k codes.
  void tickPerReading() {
    engine->setAuditElapsed([this] { return static_cast<double>(++ticks); });
  }

  // The remembered choices as code → texts, in table order.
  [[nodiscard]] Choices choicesNow() const { return choicesOf(engine->user().choices()); }
  static Choices choicesOf(const UserLexicon::ChoiceTable& table) {
    Choices out;
    for (const auto& [code, list] : table) {
      std::vector<std::string> texts;
      for (const auto& choice : list) texts.push_back(choice.text);
      out.emplace_back(code, std::move(texts));
    }
    return out;
  }
  // The choices stored in a lexicon file, if it reads.
  [[nodiscard]] static std::optional<Choices> storedChoices(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto store = UserLexicon::Store::decode(bytes);
    if (!store) return std::nullopt;
    return choicesOf(store->choices);
  }
  [[nodiscard]] std::optional<double> auditedAt() const {
    const auto text = settings.string(PinyinEngine::kMemoryAuditAtKey);
    if (!text) return std::nullopt;
    return std::stod(*text);
  }

  int64_t ticks = 0;
};

// Remembered choices before a whole pass, and what the pass removes and leaves.
struct AuditCase {
  const char* name;
  Choices choices;
  int64_t removed;
  Choices left;
};

TEST(AuditUserMemory, RemovesOnlyChoicesTheirCodeCannotSpell) {
  const AuditCase cases[] = {
      {"code spells another system word", {{"hao", {"安哦"}}}, 1, {}},
      {"initials spell the word", {{"nh", {"你好"}}}, 0, {{"nh", {"你好"}}}},
      {"full reading", {{"nihao", {"你好"}}}, 0, {{"nihao", {"你好"}}}},
      {"code holding a digit", {{"hao1", {"安哦"}}}, 0, {{"hao1", {"安哦"}}}},
      {"nine-key digits", {{"426", {"安哦"}}}, 0, {{"426", {"安哦"}}}},
      {"transposed letters", {{"nao", {"安哦"}}}, 0, {{"nao", {"安哦"}}}},
      {"code spelling nothing known", {{"zz", {"安哦"}}}, 0, {{"zz", {"安哦"}}}},
      {"word the test cannot judge", {{"hao", {"ab"}}}, 0, {{"hao", {"ab"}}}},
      {"the same word chosen twice", {{"hao", {"安哦", "安哦"}}}, 2, {}},
      {"a good choice beside a bad one",
       {{"hao", {"好", "安哦"}}, {"nh", {"你好"}}},
       1,
       {{"hao", {"好"}}, {"nh", {"你好"}}}},
  };
  for (const AuditCase& c : cases) {
    SCOPED_TRACE(c.name);
    AuditFixture f(c.choices);
    ASSERT_NE(f.engine, nullptr);
    EXPECT_EQ(f.engine->auditUserMemory(), c.removed);
    EXPECT_EQ(f.choicesNow(), c.left);
    EXPECT_EQ(f.settings.writeCount(), 0u);
  }
}

TEST(AuditUserMemory, KeepsDoublePinyinChoicesWhoseKeysTypeTheirWord) {
  // Remembered choices are keyed by the keys as typed. In Xiaohe double pinyin 需要 (xu yao) is
  // typed "xuyc", and in Ziranma "xuyk"; read as full pinyin, "xuyc" spells the initials of
  // 许愿池 and "xuyk" those of 许愿卡, neither of which is 需要.
  const AuditFixture::MoreWords words = {{
      {"需要", {"xu", "yao"}, -3000},
      {"需", {"xu"}, -3500},
      {"要", {"yao"}, -3500},
      {"许", {"xu"}, -4000},
      {"愿", {"yuan"}, -4000},
      {"池", {"chi"}, -4500},
      {"卡", {"ka"}, -4500},
      {"许愿池", {"xu", "yuan", "chi"}, -6000},
      {"许愿卡", {"xu", "yuan", "ka"}, -6000},
  }};
  const AuditCase cases[] = {
      {"a Xiaohe key", {{"xuyc", {"需要"}}}, 0, {{"xuyc", {"需要"}}}},
      {"a Ziranma key, from a scheme used before", {{"xuyk", {"需要"}}}, 0, {{"xuyk", {"需要"}}}},
      // The double-pinyin reading vouches only for the word it types.
      {"another word under the same key", {{"xuyc", {"需要", "安哦"}}}, 1, {{"xuyc", {"需要"}}}},
      {"a word no scheme's reading types", {{"xuyc", {"许"}}}, 1, {}},
  };
  for (const AuditCase& c : cases) {
    SCOPED_TRACE(c.name);
    AuditFixture f(c.choices, words);
    ASSERT_NE(f.engine, nullptr);
    // The full-pinyin test alone would judge these choices wrong.
    for (const auto& [code, texts] : c.choices) {
      for (const auto& text : texts) EXPECT_TRUE(f.engine->memoryConflicts(text, code)) << text;
    }
    EXPECT_EQ(f.engine->auditUserMemory(), c.removed);
    EXPECT_EQ(f.choicesNow(), c.left);
  }
}

TEST(AuditUserMemory, BacksUpBeforeRemovingAndSavesTheResult) {
  AuditFixture f({{"hao", {"好", "安哦"}}});
  ASSERT_NE(f.engine, nullptr);
  const auto backup = f.engine->user().backupURL("audit");
  ASSERT_TRUE(backup.has_value());

  EXPECT_EQ(f.engine->auditUserMemory(), 1);
  // The backup holds the lexicon as it was before the removal.
  EXPECT_EQ(AuditFixture::storedChoices(*backup), (Choices{{"hao", {"好", "安哦"}}}));
  f.loop.runUntilIdle();
  EXPECT_EQ(AuditFixture::storedChoices(f.url), (Choices{{"hao", {"好"}}}));
  EXPECT_FALSE(f.engine->user().dirty());
}

TEST(AuditUserMemory, MakesNoBackupWhenNothingConflicts) {
  AuditFixture f({{"nh", {"你好"}}, {"hao", {"好"}}});
  ASSERT_NE(f.engine, nullptr);
  EXPECT_EQ(f.engine->auditUserMemory(), 0);
  f.loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(*f.engine->user().backupURL("audit")));
  EXPECT_FALSE(f.engine->user().dirty());
}

TEST(AuditUserMemoryChunk, StopsWhenTheBudgetIsSpentAndResumesInSortedOrder) {
  // Codes sorted: "hao" (conflicts), "nao", "nh", "zz".
  const Choices choices = {
      {"zz", {"安哦"}}, {"nh", {"你好"}}, {"nao", {"安哦"}}, {"hao", {"安哦"}}};
  struct Case {
    const char* name;
    int64_t from;
    std::optional<double> budget;
    PinyinEngine::MemoryAuditChunk expected;
  };
  const Case cases[] = {
      {"no budget", 0, std::nullopt, {.removed = 1, .next = 0, .done = true}},
      {"two codes", 0, 2.5, {.removed = 1, .next = 2, .done = false}},
      {"spent before the first code", 0, 0.5, {.removed = 0, .next = 0, .done = false}},
      {"resumed after the conflict", 1, 2.5, {.removed = 0, .next = 3, .done = false}},
      {"resumed to the end", 2, 2.5, {.removed = 0, .next = 0, .done = true}},
      {"negative start", -5, 1.5, {.removed = 1, .next = 1, .done = false}},
      {"start past the end", 9, std::nullopt, {.removed = 0, .next = 0, .done = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditFixture f(choices);
    ASSERT_NE(f.engine, nullptr);
    f.tickPerReading();
    EXPECT_EQ(f.engine->auditUserMemoryChunk(c.from, c.budget), c.expected);
  }
}

TEST(AuditUserMemoryIfDue, RunsOnlyWhenAPassIsDueOrInProgress) {
  struct Case {
    const char* name;
    std::optional<std::string> cursor;
    std::optional<std::string> at;
    std::optional<int64_t> expected;
  };
  const std::string recent = std::to_string(kNow - 100);
  const Case cases[] = {
      {"first call ever", std::nullopt, std::nullopt, 1},
      {"last pass 100 s ago", "0", recent, std::nullopt},
      {"last pass exactly one interval ago", "0", std::to_string(kNow - 21600), 1},
      {"pass in progress", "1", recent, 0},
      {"unreadable cursor counts as none", "x", recent, std::nullopt},
      {"negative cursor counts as none", "-3", recent, std::nullopt},
      {"unreadable finishing time", "0", "soon", 1},
      {"finishing time not finite", "0", "nan", 1},
      {"finishing time in the future", "0", std::to_string(kNow + kDay), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sorted codes "hao" (conflicts) then "nh".
    AuditFixture f({{"nh", {"你好"}}, {"hao", {"安哦"}}});
    ASSERT_NE(f.engine, nullptr);
    if (c.cursor) f.settings.setString(PinyinEngine::kMemoryAuditCursorKey, *c.cursor);
    if (c.at) f.settings.setString(PinyinEngine::kMemoryAuditAtKey, *c.at);
    const size_t writesBefore = f.settings.writeCount();

    EXPECT_EQ(f.engine->auditUserMemoryIfDue(21600, 0.03, f.settings), c.expected);
    if (!c.expected) {
      EXPECT_EQ(f.settings.writeCount(), writesBefore);
      continue;
    }
    EXPECT_EQ(f.settings.string(PinyinEngine::kMemoryAuditCursorKey), "0");
    EXPECT_EQ(f.auditedAt(), kNow);
  }
}

TEST(AuditUserMemoryIfDue, FinishesAtOnceWithoutChoices) {
  AuditFixture f({});
  ASSERT_NE(f.engine, nullptr);
  EXPECT_EQ(f.engine->auditUserMemoryIfDue(21600, 0.03, f.settings), 0);
  EXPECT_EQ(f.settings.string(PinyinEngine::kMemoryAuditCursorKey), "0");
  EXPECT_EQ(f.auditedAt(), kNow);
  // Finished just now: the next call is not due.
  EXPECT_EQ(f.engine->auditUserMemoryIfDue(21600, 0.03, f.settings), std::nullopt);
}

TEST(AuditUserMemoryIfDue, CarriesAPassAcrossChunksThroughTheCursor) {
  // Sorted codes: "ha" (conflicts), "hao" (conflicts), "nao", "nh"; one code per chunk.
  AuditFixture f({{"nh", {"你好"}}, {"hao", {"安哦"}}, {"nao", {"安哦"}}, {"ha", {"安哦"}}});
  ASSERT_NE(f.engine, nullptr);
  f.tickPerReading();
  struct Step {
    std::optional<int64_t> removed;
    std::string cursor;
    std::optional<double> auditedAt;
  };
  // Removing "ha" shifts the list under the cursor, so this pass skips "hao"; the next pass
  // judges it.
  const Step steps[] = {
      {1, "1", std::nullopt},
      {0, "2", std::nullopt},
      {0, "0", kNow + 2},
      {std::nullopt, "0", kNow + 2},
  };
  for (size_t run = 0; run < std::size(steps); ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(f.engine->auditUserMemoryIfDue(21600, 1.5, f.settings), steps[run].removed);
    EXPECT_EQ(f.settings.string(PinyinEngine::kMemoryAuditCursorKey), steps[run].cursor);
    EXPECT_EQ(f.auditedAt(), steps[run].auditedAt);
    f.loop.clock()->advance(1);
  }
  EXPECT_EQ(f.choicesNow(), (Choices{{"nh", {"你好"}}, {"hao", {"安哦"}}, {"nao", {"安哦"}}}));

  f.loop.clock()->advance(21600);
  EXPECT_EQ(f.engine->auditUserMemoryIfDue(21600, std::nullopt, f.settings), 1);
  EXPECT_EQ(f.choicesNow(), (Choices{{"nh", {"你好"}}, {"nao", {"安哦"}}}));
}

}  // namespace
}  // namespace torvik
