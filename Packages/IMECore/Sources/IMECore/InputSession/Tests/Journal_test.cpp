#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"
#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik {
namespace {

using Texts = std::vector<std::string>;

// An engine whose user lexicon lives in a file, and sessions over it; restart() drops both and
// loads the engine again from the same files, as a new run of the program would.
struct JournalFixture {
  JournalFixture() {
    loop.installAsMainQueue();
    auto written = tools::LexiconWriter::writeFile(folder / "lexicon.bin", test::basicEntries());
    EXPECT_TRUE(written) << written.error();
    start();
  }

  void start() {
    auto user = std::make_unique<UserLexicon>(
        folder / "user_lexicon.json",
        UserLexicon::Options{.clock = clock, .saveQueue = saveQueue, .pendingQueue = pendingQueue});
    engine = std::make_unique<PinyinEngine>(
        Lexicon::open(folder / "lexicon.bin"), std::move(user),
        std::make_shared<const EmojiLexicon>(EmojiLexicon::fromText("")),
        std::make_shared<EnglishLexicon>(std::nullopt));
    session = std::make_unique<InputSession>(*engine, InputSession::Options{.clock = clock});
  }

  // Quits without ending the chain (the file work already queued has run), then starts again
  // `later` seconds on.
  void restart(double later = 60) {
    loop.runUntilIdle();
    session.reset();
    engine.reset();
    clock->advance(later);
    start();
  }

  void commit(std::string_view keys, std::string_view text) {
    for (const auto& character : text::characters(keys)) session->input(character);
    const auto& candidates = session->candidates();
    const auto it = std::ranges::find(candidates, text, &Candidate::text);
    ASSERT_NE(it, candidates.end()) << text;
    session->select(it - candidates.begin());
  }

  [[nodiscard]] std::filesystem::path journalPath() const {
    return folder / "user_lexicon.pending.json";
  }
  [[nodiscard]] std::optional<std::string> journal() const {
    return ResourceFile::string(journalPath());
  }
  void writeJournal(const std::string& bytes) const {
    std::ofstream(journalPath(), std::ios::binary) << bytes;
  }
  [[nodiscard]] UserLexicon& user() const { return engine->user(); }

  test::TempFolder folder;
  platform::ManualRunLoop loop;
  std::shared_ptr<platform::ManualClock> clock = loop.clock();
  std::shared_ptr<platform::DispatchQueue> saveQueue = loop.makeQueue("save");
  std::shared_ptr<platform::DispatchQueue> pendingQueue = loop.makeQueue("pending");
  std::unique_ptr<PinyinEngine> engine;
  std::unique_ptr<InputSession> session;
};

std::optional<std::string> revisionIn(const std::optional<std::string>& journal) {
  if (!journal) return std::nullopt;
  const auto parsed = nlohmann::json::parse(*journal, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("revision")) return std::nullopt;
  return parsed["revision"].get<std::string>();
}

TEST(PendingJournal, AQuitRightAfterACommitIsReplayedOnceOnRestart) {
  JournalFixture f;
  f.commit("nihao", "你好");
  f.loop.runUntilIdle();
  const auto revision = revisionIn(f.journal());
  ASSERT_TRUE(revision.has_value());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 0);

  f.restart();
  EXPECT_TRUE(f.session->recoveredPending());
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  EXPECT_EQ(f.user().appliedPendingRevision(), revision);
  EXPECT_EQ(f.session->lastCommitted(), "你好");
  f.loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(f.journalPath()));

  // The next run finds the learning in the lexicon file and nothing to replay.
  f.restart();
  EXPECT_FALSE(f.session->recoveredPending());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  EXPECT_EQ(f.user().appliedPendingRevision(), revision);
}

TEST(PendingJournal, AJournalAlreadyAbsorbedIsDeletedNotApplied) {
  JournalFixture f;
  f.commit("nihao", "你好");
  f.loop.runUntilIdle();
  const auto bytes = f.journal();
  ASSERT_TRUE(bytes.has_value());
  f.restart();
  f.loop.runUntilIdle();
  ASSERT_EQ(f.user().usage("你好", "ni hao"), 1);

  // The lexicon was saved but the process died before the journal went.
  f.writeJournal(*bytes);
  f.restart();
  f.loop.runUntilIdle();
  EXPECT_FALSE(f.session->recoveredPending());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  EXPECT_FALSE(std::filesystem::exists(f.journalPath()));
}

TEST(PendingJournal, OnlyTheFirstSessionOfALexiconReplays) {
  JournalFixture f;
  f.commit("nihao", "你好");
  f.restart();
  ASSERT_TRUE(f.session->recoveredPending());
  InputSession second(*f.engine, InputSession::Options{.clock = f.clock});
  EXPECT_FALSE(second.recoveredPending());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
}

TEST(PendingJournal, EachWriteHasANewRevisionAndAnOlderDeletionLeavesTheNewerFile) {
  JournalFixture f;
  f.commit("nihao", "你好");
  f.loop.runUntilIdle();
  const auto first = revisionIn(f.journal());
  f.commit("shijie", "世界");
  f.loop.runUntilIdle();
  const auto second = revisionIn(f.journal());
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(f.session->pendingRevision(), second);
  for (const auto& revision : {*first, *second}) {
    SCOPED_TRACE(revision);
    ASSERT_EQ(revision.size(), 36u);
    for (size_t i = 0; i < revision.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ(revision[i], '-');
      } else {
        EXPECT_NE(std::string_view("0123456789ABCDEF").find(revision[i]), std::string::npos);
      }
    }
  }

  f.user().clearPending(*first);
  f.loop.runUntilIdle();
  EXPECT_EQ(revisionIn(f.journal()), second);
}

TEST(PendingJournal, NothingLeftPendingDeletesTheJournal) {
  JournalFixture f;
  f.commit("nihao", "你好");
  f.loop.runUntilIdle();
  ASSERT_TRUE(std::filesystem::exists(f.journalPath()));
  f.session->endChain(false);
  f.loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(f.journalPath()));
  EXPECT_EQ(f.session->pendingRevision(), std::nullopt);
}

TEST(PendingJournal, ASaveThatFailsLeavesTheJournalForTheNextRun) {
  JournalFixture f;
  // Something stands where the lexicon file goes: its write fails.
  const auto file = f.folder / "user_lexicon.json";
  std::filesystem::create_directories(file / "in-the-way");
  f.commit("nihao", "你好");
  f.loop.advanceBy(5);
  ASSERT_TRUE(f.session->pendingCommits().empty());
  EXPECT_TRUE(f.user().lastSaveFailed());
  EXPECT_TRUE(std::filesystem::exists(f.journalPath()));

  std::filesystem::remove_all(file);
  f.restart();
  EXPECT_TRUE(f.session->recoveredPending());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  f.loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(f.journalPath()));
  EXPECT_EQ(UserLexicon(file).usage("你好", "ni hao"), 1);
}

// A lexicon file that exists but cannot be read is never saved over, so nothing this run learns
// reaches a file: the journal of the earlier run stays as it was.
TEST(PendingJournal, ALexiconThatCannotBeReadLeavesTheJournalForALaterRun) {
  JournalFixture f;
  f.commit("nihao", "你好");
  f.loop.runUntilIdle();
  const auto bytes = f.journal();
  ASSERT_TRUE(bytes.has_value());

  // A link that leads to itself cannot be opened (ELOOP), whoever runs the test.
  const auto file = f.folder / "user_lexicon.json";
  std::filesystem::create_symlink(file.filename(), file);
  f.restart();
  EXPECT_TRUE(f.session->recoveredPending());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  f.commit("shijie", "世界");
  f.loop.advanceBy(5);
  EXPECT_EQ(f.user().usage("世界", "shi jie"), 1);
  EXPECT_EQ(f.journal(), bytes);

  std::filesystem::remove(file);
  f.restart();
  EXPECT_TRUE(f.session->recoveredPending());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  f.loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(f.journalPath()));
}

TEST(PendingJournal, AFrozenLexiconLeavesTheJournalAlone) {
  JournalFixture f;
  f.user().setFrozen(true);
  f.commit("nihao", "你好");
  f.loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(f.journalPath()));
  EXPECT_EQ(f.session->pendingRevision(), std::nullopt);
}

TEST(PendingJournal, TheClientTextIsKeptOnlyAsAFingerprint) {
  struct Case {
    const char* name;
    std::optional<std::string> noted;  // client text reported after the commit
    std::string contextBefore;         // client text at the Backspace after the restart
    bool withdraws;
  };
  const Case cases[] = {
      {"same client text", "今天天气不错你好", "今天天气不错你好", true},
      {"different client text", "今天天气不错你好", "明天天气不错你好", false},
      {"no client text recorded", std::nullopt, "今天天气不错你好", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalFixture f;
    f.commit("nihao", "你好");
    f.session->noteCommittedContext(c.noted);
    f.loop.runUntilIdle();
    const auto bytes = f.journal();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->find("天气"), std::string::npos);
    // Restarted at once: the commit has not matured and can still be taken back.
    f.restart(0.5);
    ASSERT_TRUE(f.session->recoveredPending());
    ASSERT_EQ(f.session->pendingCommits().size(), 1u);
    EXPECT_EQ(f.session->backspaceCommitted(c.contextBefore, std::nullopt), c.withdraws);
    f.loop.advanceBy(5);
    EXPECT_EQ(f.user().usage("你好", "ni hao"), c.withdraws ? 0 : 1);
  }
}

// A journal of the given members around one well-formed commit; times are the fixture's start.
std::string journalWith(const std::string& commits, const std::string& extra = "") {
  return R"({"revision":"0F2D8C1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F","changedAt":1700000000,)"
         R"("commits":)" +
         commits +
         R"(,"follows":[{"first":"今天","second":"下午"},{"first":"下午","second":"开会"}],)"
         R"("followTimes":[1700000000],"chain":[{"first":"你好","second":"ni  hao"},)"
         R"({"first":"呀","second":""}])" +
         extra + "}";
}

const std::string kPick =
    R"({"text":"你好","consumed":5,"syllables":["ni","hao"],"kind":"word","score":-10,)"
    R"("rawConsumed":"nihao"})";
const std::string kCommit = R"([{"text":"你好","picks":[)" + kPick +
                            R"(],"learnPicks":true,"choices":[{"first":"nihao","second":"你好"}],)"
                            R"("weaken":null,"at":1700000000}])";

TEST(PendingJournal, ReplayReadsWhatItCanTrustAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string bytes;
    bool replays;
  };
  std::string manyFollows = R"({"revision":"R","changedAt":1,"commits":[],"follows":[)";
  for (int i = 0; i < 5000; ++i)
    manyFollows += std::string(i ? "," : "") + R"({"first":"a","second":"b"})";
  manyFollows += R"(],"followTimes":[],"chain":[]})";
  std::string longChain = R"({"revision":"R","changedAt":1,"commits":[],"follows":[],)"
                          R"("followTimes":[],"chain":[)";
  for (int i = 0; i < 7; ++i)
    longChain += std::string(i ? "," : "") + R"({"first":"好","second":"hao"})";
  longChain += "]}";
  const std::string noRawConsumed = kCommit.substr(0, kCommit.find(R"(,"rawConsumed")")) +
                                    kCommit.substr(kCommit.find(R"("})") + 1);
  const Case cases[] = {
      {"well formed, unknown members ignored", journalWith(kCommit, R"(,"future":[1,2])"), true},
      {"not JSON", "{\"revision\":", false},
      {"not an object", "[]", false},
      {"pick without rawConsumed", journalWith(noRawConsumed), false},
      {"revision of the wrong type",
       R"({"revision":5,"changedAt":1,"commits":[],"follows":[],)"
       R"("followTimes":[],"chain":[{"first":"a","second":"a"}]})",
       false},
      {"missing followTimes",
       R"({"revision":"R","changedAt":1,"commits":[],"follows":[],)"
       R"("chain":[{"first":"a","second":"a"}]})",
       false},
      {"time out of range", journalWith(kCommit, R"(,"chainChangedAt":1e999)"), false},
      {"time of the wrong type", journalWith(kCommit, R"(,"chainChangedAt":"soon")"), false},
      {"empty revision",
       R"({"revision":"","changedAt":1,"commits":[],"follows":[],)"
       R"("followTimes":[],"chain":[{"first":"a","second":"a"}]})",
       false},
      {"more follow pairs than a session keeps", manyFollows, false},
      {"longer chain than a session keeps", longChain, false},
      {"malformed fingerprint",
       journalWith(kCommit, R"(,"committedContextDigest":"zz",)"
                            R"("committedContextLength":2)"),
       false},
      {"oversized file", journalWith(kCommit, R"(,"pad":")" + std::string(9 << 20, 'x') + "\""),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalFixture f;
    f.session.reset();
    f.engine.reset();
    f.writeJournal(c.bytes);
    f.start();
    EXPECT_EQ(f.session->recoveredPending(), c.replays);
    if (!c.replays) {
      EXPECT_TRUE(f.session->pendingCommits().empty());
      EXPECT_TRUE(f.session->chain().empty());
      // An undecodable journal stays until a later write replaces it.
      EXPECT_TRUE(std::filesystem::exists(f.journalPath()));
      continue;
    }
    // Nothing has matured: the replay is visible as pending state.
    ASSERT_EQ(f.session->pendingCommits().size(), 1u);
    const auto& commit = f.session->pendingCommits().front();
    EXPECT_EQ(commit.text, "你好");
    EXPECT_EQ(commit.picks.at(0).rawConsumed, "nihao");
    EXPECT_EQ(commit.choices, (std::vector<InputSession::MemoryChoice>{{"nihao", "你好"}}));
    EXPECT_EQ(commit.weaken, std::nullopt);
    // followTimes is shorter than follows: only the paired follow is replayed.
    EXPECT_EQ(f.session->pendingFollows(),
              (std::vector<InputSession::PendingFollow>{{"今天", "下午", 1700000000}}));
    EXPECT_EQ(f.session->chain(),
              (std::vector<InputSession::ChainItem>{{"你好", {"ni", "hao"}}, {"呀", {}}}));
    EXPECT_EQ(f.session->lastCommitted(), "呀");
    f.loop.advanceBy(3);
    EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
    EXPECT_EQ(f.user().appliedPendingRevision(), "0F2D8C1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F");
  }
}

}  // namespace
}  // namespace torvik
