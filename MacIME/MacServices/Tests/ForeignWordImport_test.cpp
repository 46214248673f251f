#include "MacIME/MacServices/ForeignWordImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/UserLexicon/ImportedWord.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/Tests/HostFixture.h"

namespace torvik {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

const std::vector<ImportedWord> kWords = {
    {.word = "测试", .syllables = {"ce", "shi"}, .count = 3, .time = 1'700'000'000},
    {.word = "输入", .syllables = {"shu", "ru"}, .count = 2, .time = 1'700'000'100},
};

// The names of the files in `folder`.
std::set<std::string> fileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void writeHandOff(const std::filesystem::path& path, const std::vector<ImportedWord>& words) {
  const auto written = ImportedWord::writeHandOffFile(path, words);
  ASSERT_TRUE(written) << written.error().message;
}

// The lexicon's words as its file holds them after the queued saves.
std::set<std::string> savedWords(PinyinEngine& engine) {
  engine.user().save(false);
  UserLexicon reread(engine.user().url());
  std::set<std::string> words;
  for (const auto& item : reread.allItems()) words.insert(item.w);
  return words;
}

TEST(ForeignWordImport, AppliesAHandOffOnceBacksUpTheLexiconAndAnswers) {
  test::ScopedHost host;
  // A lexicon with one word already on disk, so the day's backup has something to copy.
  {
    UserLexicon earlier(host.support() / "user_lexicon.json");
    (void)earlier.importWords(std::vector<ImportedWord>{
        {.word = "你好", .syllables = {"ni", "hao"}, .count = 2, .time = 1'700'000'000}});
    earlier.save(false);
  }
  writeHandOff(host.support() / "import_words.json", kWords);

  ForeignWordImport::applyPending();

  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", "2|0"}}));
  auto* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(savedWords(*engine), (std::set<std::string>{"你好", "测试", "输入"}));
  // Neither the hand-off nor its claimed copy is left.
  EXPECT_EQ(
      fileNames(host.support()),
      (std::set<std::string>{"user_lexicon.json", "user_lexicon.backup-import-20260616.json"}));
  // The backup is the lexicon as it was before the import.
  UserLexicon backup(host.support() / "user_lexicon.backup-import-20260616.json");
  EXPECT_EQ(backup.count(), 1);

  // Applied once: a second call finds nothing and says nothing.
  ForeignWordImport::applyPending();
  EXPECT_EQ(host.sink().events().size(), 1u);
}

TEST(ForeignWordImport, AFailedSaveOfTheImportedWordsIsTriedAgain) {
  test::ScopedHost host;
  platform::ManualRunLoop loop(host.sharedClock());
  loop.installAsMainQueue();
  auto* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  // Something stands where the lexicon file goes: every write fails until it is gone.
  const auto file = host.support() / "user_lexicon.json";
  std::filesystem::create_directories(file / "in-the-way");
  writeHandOff(host.support() / "import_words.json", kWords);

  ForeignWordImport::applyPending();
  UserLexicon::defaultSaveQueue()->sync([] {});
  EXPECT_TRUE(engine->user().lastSaveFailed());
  // Not reported as done, and the words stay claimed until a file holds them.
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", ""}}));
  EXPECT_TRUE(std::filesystem::exists(host.support() / ForeignWordImport::kClaimedFileName));

  std::filesystem::remove_all(file);
  loop.advanceBy(5.0);
  UserLexicon::defaultSaveQueue()->sync([] {});
  EXPECT_FALSE(engine->user().lastSaveFailed());
  std::set<std::string> words;
  for (const auto& item : UserLexicon(file).allItems()) words.insert(item.w);
  EXPECT_EQ(words, (std::set<std::string>{"测试", "输入"}));

  // The next import finds the claim again; its words are in the file by now.
  ForeignWordImport::applyPending();
  EXPECT_EQ(host.sink().events().back(),
            (std::pair<std::string, std::string>{"wordsImported", "0|0"}));
  EXPECT_FALSE(std::filesystem::exists(host.support() / ForeignWordImport::kClaimedFileName));
}

// A lexicon file that exists but cannot be read is never saved over: the words imported into it
// would last only until the input method quits.
TEST(ForeignWordImport, AnImportIntoALexiconThatNeverSavesWaitsForALaterStart) {
  test::ScopedHost host;
  std::filesystem::create_directories(host.support());
  // A link that leads to itself cannot be opened (ELOOP), whoever runs the test.
  const auto file = host.support() / "user_lexicon.json";
  std::filesystem::create_symlink(file.filename(), file);
  writeHandOff(host.support() / "import_words.json", kWords);
  ForeignWordImport::applyPending();
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", ""}}));
  EXPECT_TRUE(std::filesystem::exists(host.support() / ForeignWordImport::kClaimedFileName));

  // A new hand-off waits behind the claim that has to be applied first.
  writeHandOff(host.support() / "import_words.json", {kWords[0]});
  ForeignWordImport::applyPending();
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", ""}, {"wordsImported", ""}}));
  EXPECT_TRUE(std::filesystem::exists(host.support() / "import_words.json"));

  // A later start that can read the lexicon file applies both.
  std::filesystem::remove(file);
  MacEngine::configure({.supportDirectory = host.support(),
                        .resourceDirectory = [&host] { return std::optional(host.resources()); },
                        .fuzzySetting = [] { return int64_t{0}; },
                        .clock = host.sharedClock()});
  ForeignWordImport::applyPending();
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", ""},
                                          {"wordsImported", ""},
                                          {"wordsImported", "2|0"},
                                          {"wordsImported", "0|0"}}));
  auto* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(savedWords(*engine), (std::set<std::string>{"测试", "输入"}));
  EXPECT_FALSE(std::filesystem::exists(host.support() / ForeignWordImport::kClaimedFileName));
  EXPECT_FALSE(std::filesystem::exists(host.support() / "import_words.json"));
}

TEST(ForeignWordImport, BacksUpOncePerLocalDay) {
  test::ScopedHost host;
  {
    UserLexicon earlier(host.support() / "user_lexicon.json");
    (void)earlier.importWords(kWords);
    earlier.save(false);
  }
  struct Step {
    double advance;
    std::string expectedBackup;
  };
  // 12:00 UTC; then 11:59:59 later (still the same day); then a minute later (the next day).
  const Step steps[] = {{0, "user_lexicon.backup-import-20260616.json"},
                        {43199, "user_lexicon.backup-import-20260616.json"},
                        {60, "user_lexicon.backup-import-20260617.json"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.expectedBackup);
    host.clock().advance(step.advance);
    writeHandOff(host.support() / "import_words.json", {});
    ForeignWordImport::applyPending();
    EXPECT_TRUE(std::filesystem::exists(host.support() / step.expectedBackup));
  }
  std::set<std::string> backups;
  for (const auto& name : fileNames(host.support())) {
    if (name.find(".backup-") != std::string::npos) backups.insert(name);
  }
  EXPECT_EQ(backups.size(), 2u);
  // An empty list still answers, with both counts 0.
  EXPECT_EQ(host.sink().events(),
            (Events{{"wordsImported", "0|0"}, {"wordsImported", "0|0"}, {"wordsImported", "0|0"}}));
}

TEST(ForeignWordImport, KeepsAnUndecodableHandOffUnderAFailedNameWithoutAnswering) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not json", "[{\"word\":"},
      {"missing key", R"([{"word":"测试","syllables":["ce","shi"],"count":3}])"},
      {"not an array", R"({"word":"测试"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedHost host;
    std::filesystem::create_directories(host.support());
    test::TempFolder scratch;
    std::filesystem::copy_file(scratch.write("x", c.bytes), host.support() / "import_words.json");

    ForeignWordImport::applyPending();

    EXPECT_TRUE(host.sink().events().empty());
    const auto failed = host.support() / "import_words.failed-20260616-120000.json";
    ASSERT_TRUE(std::filesystem::exists(failed));
    EXPECT_EQ(fileNames(host.support()),
              (std::set<std::string>{"import_words.failed-20260616-120000.json"}));

    // A second bad file in the same second gets a name of its own.
    std::filesystem::copy_file(scratch / "x", host.support() / "import_words.json");
    ForeignWordImport::applyPending();
    EXPECT_TRUE(
        std::filesystem::exists(host.support() / "import_words.failed-20260616-120000-2.json"));
  }
}

TEST(ForeignWordImport, WithoutAnEngineTheHandOffWaitsForTheNextStart) {
  {
    test::ScopedHost host({.withResources = false});
    writeHandOff(host.support() / "import_words.json", kWords);
    ForeignWordImport::applyPending();
    EXPECT_TRUE(std::filesystem::exists(host.support() / "import_words.json"));
    EXPECT_TRUE(host.sink().events().empty());
  }
  // The next start has an engine: the same kind of call applies it.
  test::ScopedHost host;
  writeHandOff(host.support() / "import_words.json", kWords);
  ForeignWordImport::applyPending();
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", "2|0"}}));
}

TEST(ForeignWordImport, AppliesALeftoverClaimBeforeANewHandOff) {
  test::ScopedHost host;
  writeHandOff(host.support() / ForeignWordImport::kClaimedFileName, {kWords[0]});
  writeHandOff(host.support() / "import_words.json", kWords);

  ForeignWordImport::applyPending();

  // The second list strengthens nothing: its first word is already there with the same count.
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", "1|0"}, {"wordsImported", "1|0"}}));
  EXPECT_FALSE(std::filesystem::exists(host.support() / ForeignWordImport::kClaimedFileName));
  EXPECT_FALSE(std::filesystem::exists(host.support() / "import_words.json"));
}

TEST(ForeignWordImport, WithoutAHandOffNothingHappens) {
  test::ScopedHost host;
  ForeignWordImport::applyPending();
  EXPECT_TRUE(host.sink().events().empty());
  EXPECT_FALSE(std::filesystem::exists(host.support() / "user_lexicon.json"));
}

}  // namespace
}  // namespace torvik
