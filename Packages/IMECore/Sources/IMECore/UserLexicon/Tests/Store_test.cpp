#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "Foundation/Tests/NotAFile.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/UserLexicon/Tests/UserLexiconTestPeer.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Item = UserLexicon::Item;
using Choice = UserLexicon::Choice;
using Store = UserLexicon::Store;
using Peer = UserLexiconTestPeer;
using Words = std::vector<std::string>;

constexpr double kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC, the manual clock's start

std::optional<std::string> contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

template <class Table>
Words keysOf(const Table& table) {
  Words keys;
  for (const auto& [key, value] : table) keys.push_back(key);
  return keys;
}

Words wordsOf(const OrderedSet& set) { return Words(set.begin(), set.end()); }

// Lexicons over one file in a fresh folder, with their queues on a manual run loop: background
// work runs only when the test runs the loop.
struct StoreFixture {
  test::TempFolder folder;
  platform::ManualRunLoop loop;
  std::shared_ptr<platform::DispatchQueue> saveQueue = loop.makeQueue("save");
  std::shared_ptr<platform::DispatchQueue> pendingQueue = loop.makeQueue("pending");
  std::filesystem::path url = folder / "Torvik" / "user_lexicon.json";

  std::unique_ptr<UserLexicon> open() const { return openAt(url); }
  std::unique_ptr<UserLexicon> openAt(std::optional<std::filesystem::path> location) const {
    return std::make_unique<UserLexicon>(
        std::move(location),
        UserLexicon::Options{
            .clock = loop.clock(), .saveQueue = saveQueue, .pendingQueue = pendingQueue});
  }
  // The record in the lexicon file, if it reads.
  std::optional<Store> stored() const {
    const auto bytes = contents(url);
    return bytes ? Store::decode(*bytes) : std::nullopt;
  }
  std::filesystem::path sibling(std::string_view name) const { return url.parent_path() / name; }
  void writeLexiconFile(std::string_view bytes) const {
    std::filesystem::create_directories(url.parent_path());
    std::ofstream(url, std::ios::binary) << bytes;
  }
};

Words storedWords(const Store& store) {
  Words words;
  for (const auto& item : store.items) words.push_back(item.w);
  return words;
}

TEST(UserLexiconStore, RoundTripKeepsEveryTableInOrder) {
  StoreFixture f;
  auto lexicon = f.open();
  lexicon->learn("你好", Words{"ni", "hao"});
  lexicon->learnHomophone("是", Words{"shi"});
  Peer::insert(*lexicon, Item{"中国", "zhong guo", 7, kNow - 5, std::nullopt});
  lexicon->learn("啊", Words{"a"});
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"我", "们"}, {"你", "好"}, {"我", "的"}, {"他", "们"}, {"我", "们"}}) {
    lexicon->learnBigram(a, b);
  }
  lexicon->recordChoice("zg", "中国");
  lexicon->recordChoice("nh", "你好");
  lexicon->recordChoice("nh", "拟好");
  lexicon->block("坏");
  lexicon->block("啦");
  lexicon->setAppliedPendingRevision("4A5B6C7D-0000-0000-0000-000000000001");
  lexicon->save(false);
  EXPECT_FALSE(lexicon->dirty());

  ASSERT_TRUE(std::filesystem::exists(f.url));
  EXPECT_EQ(modeOf(f.url), 0600u);
  EXPECT_EQ(modeOf(f.url.parent_path()), 0700u);
  // Only the two items with a mark carry "tentative"; the file is one line.
  const std::string text = *contents(f.url);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  size_t marks = 0;
  for (size_t at = text.find("\"tentative\""); at != std::string::npos;
       at = text.find("\"tentative\"", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 3u);  // 你好 false, 是 true, 啊 false; 中国 has none

  auto reopened = f.open();
  EXPECT_FALSE(reopened->dirty());
  EXPECT_EQ(keysOf(reopened->items()), keysOf(lexicon->items()));
  EXPECT_EQ(reopened->items(), lexicon->items());
  EXPECT_EQ(reopened->items().get("中国|zhong guo")->tentative, std::nullopt);
  EXPECT_EQ(reopened->items().get("是|shi")->tentative, std::optional<bool>(true));
  EXPECT_EQ(keysOf(reopened->bigrams()), (Words{"我", "你", "他"}));
  EXPECT_EQ(keysOf(*reopened->bigrams().get("我")), (Words{"们", "的"}));
  EXPECT_EQ(reopened->bigrams(), lexicon->bigrams());
  EXPECT_EQ(keysOf(reopened->choices()), (Words{"zg", "nh"}));
  EXPECT_EQ(reopened->choices(), lexicon->choices());
  EXPECT_EQ(wordsOf(reopened->blocked()), (Words{"坏", "啦"}));
  EXPECT_EQ(reopened->appliedPendingRevision(), lexicon->appliedPendingRevision());
  // Loading goes through the indexes.
  EXPECT_EQ(reopened->lookupAbbr("zg").size(), 1u);
  EXPECT_TRUE(reopened->hasT9Prefix("644"));
}

TEST(UserLexiconStore, DecodingTable) {
  struct Case {
    const char* name;
    std::string json;
    bool decodes;
  };
  const std::string item = R"({"w":"你","p":"ni","c":2,"t":1.5})";
  const Case cases[] = {
      {"only items", R"({"items":[]})", true},
      {"every member",
       R"({"items":[)" + item + R"(],"bigrams":{"你":{"好":3}},"blocked":["坏"],)" +
           R"("choices":{"ni":[{"text":"你","c":1,"t":2}]},)" + R"("appliedPendingRevision":"R"})",
       true},
      {"null optional members",
       R"({"items":[],"bigrams":null,"blocked":null,"choices":null,)" +
           std::string(R"("appliedPendingRevision":null})"),
       true},
      {"unknown members", R"({"items":[],"extra":{"x":[1]}})", true},
      {"integral float count", R"({"items":[{"w":"你","p":"ni","c":3.0,"t":1}]})", true},
      {"integer time", R"({"items":[{"w":"你","p":"ni","c":3,"t":1}]})", true},
      {"null tentative", R"({"items":[{"w":"你","p":"ni","c":3,"t":1,"tentative":null}]})", true},
      {"no items", R"({"bigrams":{}})", false},
      {"items not an array", R"({"items":{}})", false},
      {"item without t", R"({"items":[{"w":"你","p":"ni","c":1}]})", false},
      {"one bad item rejects the file", R"({"items":[)" + item + R"(,{"w":"你","p":"ni"}]})",
       false},
      {"fractional count", R"({"items":[{"w":"你","p":"ni","c":1.5,"t":1}]})", false},
      {"count beyond int64", R"({"items":[{"w":"你","p":"ni","c":9223372036854775808,"t":1}]})",
       false},
      {"count as text", R"({"items":[{"w":"你","p":"ni","c":"1","t":1}]})", false},
      {"time as text", R"({"items":[{"w":"你","p":"ni","c":1,"t":"1"}]})", false},
      {"tentative as text", R"({"items":[{"w":"你","p":"ni","c":1,"t":1,"tentative":"yes"}]})",
       false},
      {"bigram count as text", R"({"items":[],"bigrams":{"你":{"好":"3"}}})", false},
      {"bigram table not an object", R"({"items":[],"bigrams":{"你":[]}})", false},
      {"blocked not strings", R"({"items":[],"blocked":[1]})", false},
      {"choice without time", R"({"items":[],"choices":{"ni":[{"text":"你","c":1}]}})", false},
      {"choices not a list", R"({"items":[],"choices":{"ni":{}}})", false},
      {"revision as number", R"({"items":[],"appliedPendingRevision":5})", false},
      {"root an array", R"([{"items":[]}])", false},
      {"truncated", R"({"items":[)", false},
      {"empty", "", false},
      {"invalid UTF-8", "{\"items\":[{\"w\":\"\xe4\xbd\",\"p\":\"ni\",\"c\":1,\"t\":1}]}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Store::decode(c.json).has_value(), c.decodes);
  }

  const auto onlyItems = Store::decode(R"({"items":[)" + item + "]}");
  ASSERT_TRUE(onlyItems.has_value());
  EXPECT_EQ(onlyItems->items, (std::vector<Item>{{"你", "ni", 2, 1.5, std::nullopt}}));
  EXPECT_TRUE(onlyItems->bigrams.empty());
  EXPECT_TRUE(onlyItems->blocked.empty());
  EXPECT_TRUE(onlyItems->choices.empty());
  EXPECT_FALSE(onlyItems->appliedPendingRevision.has_value());
}

TEST(UserLexiconStore, KeysMetTwiceKeepTheirFirstPlaceAndLastValue) {
  const auto store = Store::decode(
      R"({"items":[],"choices":{"b":[],"a":[{"text":"x","c":1,"t":1}],"b":[{"text":"y","c":2,"t":2}]},)"
      R"("bigrams":{"z":{"q":1,"p":2,"q":3},"y":{}}})");
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(keysOf(store->choices), (Words{"b", "a"}));
  EXPECT_EQ(*store->choices.get("b"), (std::vector<Choice>{{"y", 2, 2}}));
  EXPECT_EQ(keysOf(store->bigrams), (Words{"z", "y"}));
  EXPECT_EQ(keysOf(*store->bigrams.get("z")), (Words{"q", "p"}));
  EXPECT_EQ(*store->bigrams.get("z")->get("q"), 3);
}

TEST(UserLexiconStore, DamagedEntriesAreLeftOutWhileTheRestLoads) {
  struct Case {
    const char* name;
    std::string json;
    Words items;
    int64_t skipped;
  };
  const std::string good = R"({"w":"你","p":"ni","c":2,"t":1.5})";
  const std::string other = R"({"w":"好","p":"hao","c":1,"t":1})";
  const Case cases[] = {
      {"sound", R"({"items":[)" + good + "," + other + "]}", {"你", "好"}, 0},
      {"fractional count", R"({"items":[)" + good + R"(,{"w":"坏","p":"huai","c":3.5,"t":1},)" +
                               other + "]}",
       {"你", "好"}, 1},
      {"byte that is not UTF-8", "{\"items\":[" + good + ",{\"w\":\"\xe4\xbd\",\"p\":\"ni\",\"c\":1,"
                                 "\"t\":1}," + other + "]}",
       {"你", "好"}, 1},
      {"item not an object", R"({"items":[)" + good + R"(,7,)" + other + "]}", {"你", "好"}, 1},
      {"damage in every table",
       R"({"items":[)" + good + R"(],"bigrams":{"你":{"好":"3","们":2},"他":[]},)" +
           R"("blocked":["坏",1],"choices":{"ni":[{"text":"你","c":1},{"text":"拟","c":1,"t":1}],)" +
           R"("x":{}},"appliedPendingRevision":5})",
       {"你"}, 6},
      {"tables of the wrong type", R"({"items":[)" + good + R"(],"bigrams":[],"choices":1})",
       {"你"}, 2},
      // Numbers and escapes that JSON's grammar refuses outright spoil only their own entry.
      {"count beyond a double",
       R"({"items":[)" + good + R"(,{"w":"坏","p":"huai","c":1e400,"t":1},)" + other + "]}",
       {"你", "好"}, 1},
      {"time beyond a double",
       R"({"items":[)" + good + R"(,{"w":"坏","p":"huai","c":1,"t":-1e400},)" + other + "]}",
       {"你", "好"}, 1},
      {"half a surrogate pair",
       R"({"items":[)" + good + R"(,{"w":"坏\ud800","p":"huai","c":1,"t":1},)" + other +
           R"(,{"w":"\udc00","p":"a","c":1,"t":1}]})",
       {"你", "好"}, 2},
      {"whole pair beside a bad number",
       std::string(R"({"items":[{"w":"\ud83d\ude00","p":"xiao","c":1,"t":1},)") +
           R"({"w":"坏","p":"huai","c":1,"t":1e999}],"bigrams":{"你":{"好":1E400,"们":2}}})",
       {"\U0001F600"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = Store::decodeSkippingDamage(c.json);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(storedWords(decoded->store), c.items);
    EXPECT_EQ(decoded->skipped, c.skipped);
    EXPECT_EQ(Store::decode(c.json).has_value(), c.skipped == 0);
  }
  const auto mixed = Store::decodeSkippingDamage(cases[4].json);
  EXPECT_EQ(keysOf(*mixed->store.bigrams.get("你")), (Words{"们"}));
  EXPECT_EQ(mixed->store.bigrams.get("他"), nullptr);
  EXPECT_EQ(mixed->store.blocked, (Words{"坏"}));
  EXPECT_EQ(*mixed->store.choices.get("ni"), (std::vector<Choice>{{"拟", 1, 1}}));
  EXPECT_FALSE(mixed->store.appliedPendingRevision.has_value());

  for (const std::string broken : {"", "{\"items\":[", "[]", "{\"items\":{}}", "{\"bigrams\":{}}"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(Store::decodeSkippingDamage(broken).has_value());
  }
}

TEST(UserLexiconStore, ADamagedEntryCostsOnlyItselfAndTheFileIsKeptOnce) {
  StoreFixture f;
  const std::string damaged =
      R"({"items":[{"w":"你","p":"ni","c":1,"t":1},{"w":"坏","p":"huai","c":3.5,"t":1},)"
      R"({"w":"好","p":"hao","c":1,"t":1}]})";
  const auto aside = f.sibling("user_lexicon.corrupt-20231114-221320.json");
  f.writeLexiconFile(damaged);
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    auto lexicon = f.open();
    EXPECT_EQ(lexicon->count(), 2);
    EXPECT_EQ(contents(f.url), damaged);
    EXPECT_EQ(contents(aside), damaged);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(f.url.parent_path())) {
      ++files;
    }
    EXPECT_EQ(files, 2u) << "one copy kept, however often the file is loaded";
  }
  auto lexicon = f.open();
  lexicon->learn("们", Words{"men"});
  lexicon->save(false);
  EXPECT_EQ(storedWords(*f.stored()), (Words{"你", "好", "们"}));
  EXPECT_EQ(contents(aside), damaged);
}

TEST(UserLexiconStore, AFileThatCannotBeReadKeepsItsNameAndIsNotSavedOver) {
  StoreFixture f;
  // A link that leads to itself cannot be opened (ELOOP), whoever runs the test; a file without
  // read permission would serve as well but not for root.
  std::filesystem::create_directories(f.url.parent_path());
  std::filesystem::create_symlink(f.url.filename(), f.url);
  auto lexicon = f.open();
  EXPECT_EQ(lexicon->count(), 0);
  lexicon->learn("你", Words{"ni"});
  lexicon->save(false);
  EXPECT_TRUE(std::filesystem::is_symlink(f.url));
  EXPECT_EQ(std::filesystem::read_symlink(f.url), f.url.filename());
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(f.url.parent_path())) {
    ++files;
  }
  EXPECT_EQ(files, 1u) << "nothing set aside or written";
}

TEST(UserLexiconStore, SomethingNoLexiconFileCouldBeIsKeptAsideWithOneLogLine) {
  for (const auto& c : platform::test::notAFileCases()) {
    SCOPED_TRACE(c.name);
    StoreFixture f;
    std::filesystem::create_directories(f.url.parent_path());
    c.make(f.url);
    platform::LogCapture capture;
    auto lexicon = f.open();
    EXPECT_EQ(lexicon->count(), 0);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.url)));
    lexicon->learn("你", Words{"ni"});
    lexicon->save(false);
    EXPECT_EQ(storedWords(*f.stored()), (Words{"你"}));
  }
}

TEST(UserLexiconStore, SavesWriteThroughASymbolicLinkToItsFile) {
  StoreFixture f;
  const auto dotfiles = f.folder / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(f.url.parent_path());
  const auto real = dotfiles / "user_lexicon.json";
  std::ofstream(real, std::ios::binary) << R"({"items":[{"w":"你","p":"ni","c":1,"t":1}]})";
  std::filesystem::create_symlink(std::filesystem::path("..") / "dotfiles" / "user_lexicon.json",
                                  f.url);
  auto lexicon = f.open();
  EXPECT_EQ(lexicon->count(), 1);
  lexicon->learn("好", Words{"hao"});
  lexicon->save(false);
  EXPECT_TRUE(std::filesystem::is_symlink(f.url));
  const auto stored = contents(real);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(storedWords(*Store::decode(*stored)), (Words{"你", "好"}));
  EXPECT_EQ(modeOf(real), 0600u);
}

TEST(UserLexiconStore, EncodingAlwaysReadsBack) {
  Store store;
  store.items = {{"你", "ni", 1, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                 {"好", "hao", 2, std::numeric_limits<double>::infinity(), false},
                 {"\xe5\xa5", "hao", 3, kNow, std::nullopt}};
  store.choices.insertOrAssign("hao", {{"好", 1, -std::numeric_limits<double>::infinity()}});
  const auto text = store.encoded();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("appliedPendingRevision"), std::string::npos);
  const auto decoded = Store::decode(*text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->items[0].t, 0);
  EXPECT_EQ(decoded->items[1].t, 0);
  EXPECT_EQ(decoded->items[2].w, "\xef\xbf\xbd");  // U+FFFD
  EXPECT_EQ(decoded->choices.get("hao")->front().t, 0);
}

TEST(UserLexiconStore, MissingFileOrNoLocationStartsEmpty) {
  StoreFixture f;
  auto lexicon = f.open();
  EXPECT_EQ(lexicon->count(), 0);
  EXPECT_FALSE(std::filesystem::exists(f.url.parent_path()));

  auto memoryOnly = f.openAt(std::nullopt);
  memoryOnly->learn("你", Words{"ni"});
  memoryOnly->save(false);
  memoryOnly->save(true);
  memoryOnly->backupOnce("audit");
  memoryOnly->writePending("{}", true);
  memoryOnly->clearPending("R");
  EXPECT_EQ(memoryOnly->readPending(), std::nullopt);
  EXPECT_EQ(memoryOnly->pendingURL(), std::nullopt);
  EXPECT_EQ(f.loop.pendingTaskCount(), 0u);
  EXPECT_TRUE(memoryOnly->dirty());
}

TEST(UserLexiconStore, UndecodableFilesAreSetAsideNeverOverwritten) {
  StoreFixture f;
  const std::string first = R"({"items":{"w":"你","p":"ni","c":1,"t":1}})";  // no list
  const std::string second = "not JSON at all";
  const auto firstAside = f.sibling("user_lexicon.corrupt-20231114-221320.json");
  const auto secondAside = f.sibling("user_lexicon.corrupt-20231114-221320-2.json");

  f.writeLexiconFile(first);
  auto lexicon = f.open();
  EXPECT_EQ(lexicon->count(), 0);
  EXPECT_FALSE(lexicon->dirty());
  EXPECT_FALSE(std::filesystem::exists(f.url));
  EXPECT_EQ(contents(firstAside), first);

  // The same second: the next name gets a counter, and the first stays as it was.
  f.writeLexiconFile(second);
  auto again = f.open();
  EXPECT_EQ(contents(firstAside), first);
  EXPECT_EQ(contents(secondAside), second);

  again->learn("好", Words{"hao"});
  again->save(false);
  ASSERT_TRUE(f.stored().has_value());
  EXPECT_EQ(storedWords(*f.stored()), (Words{"好"}));
  EXPECT_EQ(contents(firstAside), first);
  EXPECT_EQ(contents(secondAside), second);
}

TEST(UserLexiconStore, AFileThatCannotBeSetAsideIsNeverSavedOver) {
  StoreFixture f;
  // A name so long that no longer name fits beside it, so the rename fails.
  const auto url = f.folder / (std::string(240, 'u') + ".json");
  const std::string broken = "{broken";
  f.folder.write(url.filename().string(), broken);
  auto lexicon = f.openAt(url);
  lexicon->learn("你", Words{"ni"});
  lexicon->save(false);
  lexicon->save(true);
  lexicon->backupOnce("audit");
  f.loop.runUntilIdle();
  EXPECT_EQ(contents(url), broken);
  EXPECT_TRUE(lexicon->dirty());
}

TEST(UserLexiconStore, BackgroundSavesCollapseIntoOneWriteOfTheNewest) {
  StoreFixture f;
  auto lexicon = f.open();
  lexicon->learn("你", Words{"ni"});
  lexicon->save(true);
  EXPECT_FALSE(lexicon->dirty());
  lexicon->learn("好", Words{"hao"});
  lexicon->save(true);
  EXPECT_EQ(f.loop.pendingTaskCount(), 1u);
  EXPECT_FALSE(std::filesystem::exists(f.url));  // nothing waits for the disk

  f.loop.runUntilIdle();
  ASSERT_TRUE(f.stored().has_value());
  EXPECT_EQ(storedWords(*f.stored()), (Words{"你", "好"}));
  EXPECT_FALSE(lexicon->dirty());

  // A clean lexicon queues nothing, and a synchronous save only waits.
  lexicon->save(true);
  EXPECT_EQ(f.loop.pendingTaskCount(), 0u);
  std::filesystem::remove(f.url);
  lexicon->save(false);
  EXPECT_FALSE(std::filesystem::exists(f.url));
}

TEST(UserLexiconStore, SynchronousSaveWritesTheNewestSnapshotOverAWaitingOne) {
  StoreFixture f;
  auto lexicon = f.open();
  lexicon->learn("你", Words{"ni"});
  lexicon->save(true);
  lexicon->learn("好", Words{"hao"});
  lexicon->save(false);
  ASSERT_TRUE(f.stored().has_value());
  EXPECT_EQ(storedWords(*f.stored()), (Words{"你", "好"}));
  f.loop.runUntilIdle();
  EXPECT_EQ(storedWords(*f.stored()), (Words{"你", "好"}));
  EXPECT_EQ(f.loop.pendingTaskCount(), 0u);
}

TEST(UserLexiconStore, FailedWriteStaysDirtyAndTheNextSaveRetries) {
  StoreFixture f;
  // A file where the lexicon's folder should be makes every write fail.
  const auto blocker = f.folder.write("Torvik", "in the way");
  auto lexicon = f.open();
  lexicon->learn("你", Words{"ni"});
  lexicon->save(false);
  EXPECT_TRUE(lexicon->dirty());
  lexicon->save(true);
  f.loop.runUntilIdle();
  EXPECT_TRUE(lexicon->dirty());

  std::filesystem::remove(blocker);
  lexicon->save(true);  // nothing changed since the snapshot, yet the failure makes it write
  EXPECT_EQ(f.loop.pendingTaskCount(), 1u);
  f.loop.runUntilIdle();
  EXPECT_FALSE(lexicon->dirty());
  ASSERT_TRUE(f.stored().has_value());
  EXPECT_EQ(storedWords(*f.stored()), (Words{"你"}));
}

TEST(UserLexiconStore, LoadingWaitsForQueuedSaves) {
  StoreFixture f;
  auto writer = f.open();
  writer->learn("你", Words{"ni"});
  writer->save(true);
  writer.reset();  // the queued job outlives its lexicon
  auto reader = f.open();
  EXPECT_EQ(reader->usage("你", "ni"), 1);
}

TEST(UserLexiconStore, JournalWriteReadAndDelete) {
  StoreFixture f;
  auto lexicon = f.open();
  const auto journal = f.sibling("user_lexicon.pending.json");
  EXPECT_EQ(lexicon->pendingURL(), journal);
  EXPECT_EQ(lexicon->readPending(), std::nullopt);

  lexicon->writePending(R"({"revision":"A"})", /*synchronously=*/true);
  EXPECT_EQ(contents(journal), R"({"revision":"A"})");
  EXPECT_EQ(modeOf(journal), 0600u);
  lexicon->writePending(R"({"revision":"B"})", /*synchronously=*/false);
  EXPECT_EQ(contents(journal), R"({"revision":"A"})");
  EXPECT_EQ(lexicon->readPending(), R"({"revision":"B"})");  // runs the queued write first
  lexicon->writePending(std::nullopt, /*synchronously=*/true);
  EXPECT_FALSE(std::filesystem::exists(journal));
  lexicon->writePending(std::nullopt, /*synchronously=*/true);  // already gone: ignored
  EXPECT_EQ(lexicon->readPending(), std::nullopt);
}

TEST(UserLexiconStore, ClearingDeletesOnlyTheJournalOfThatRevision) {
  struct Case {
    const char* name;
    std::string journal;
    bool deleted;
  };
  const Case cases[] = {
      {"same revision", R"({"revision":"R1","commits":[]})", true},
      {"other revision", R"({"revision":"R2"})", false},
      {"no revision", R"({"commits":[]})", false},
      {"revision not a string", R"({"revision":1})", false},
      {"not an object", R"(["R1"])", false},
      {"not JSON", "R1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture f;
    auto lexicon = f.open();
    lexicon->writePending(c.journal, /*synchronously=*/true);
    lexicon->clearPending("R1");
    EXPECT_TRUE(std::filesystem::exists(*lexicon->pendingURL()));  // later, not now
    f.loop.runUntilIdle();
    EXPECT_EQ(!std::filesystem::exists(*lexicon->pendingURL()), c.deleted);
  }
}

TEST(UserLexiconStore, ClearingRunsAfterTheSavesQueuedBeforeIt) {
  StoreFixture f;
  auto lexicon = f.open();
  lexicon->writePending(R"({"revision":"R1"})", /*synchronously=*/true);
  lexicon->learn("你", Words{"ni"});
  lexicon->setAppliedPendingRevision("R1");
  lexicon->save(true);
  lexicon->clearPending("R1");
  // A journal rewritten before the clearing runs carries a new revision and survives it.
  lexicon->writePending(R"({"revision":"R2"})", /*synchronously=*/false);
  f.loop.runUntilIdle();
  ASSERT_TRUE(f.stored().has_value());
  EXPECT_EQ(f.stored()->appliedPendingRevision, "R1");
  EXPECT_EQ(lexicon->readPending(), R"({"revision":"R2"})");

  lexicon->clearPending("R2");
  f.loop.runUntilIdle();
  EXPECT_EQ(lexicon->readPending(), std::nullopt);
}

TEST(UserLexiconStore, BackupsAreMadeOncePerTag) {
  StoreFixture f;
  auto lexicon = f.open();
  const auto audit = f.sibling("user_lexicon.backup-audit.json");

  // Nothing was ever written: no copy, so a later call tries again.
  lexicon->backupOnce("audit");
  EXPECT_FALSE(std::filesystem::exists(audit));

  lexicon->learn("你", Words{"ni"});
  lexicon->backupOnce("audit");
  EXPECT_FALSE(lexicon->dirty());  // saved first
  ASSERT_TRUE(std::filesystem::exists(audit));
  EXPECT_EQ(contents(audit), contents(f.url));
  EXPECT_EQ(modeOf(audit), 0600u);
  const auto firstCopy = contents(audit);

  lexicon->learn("好", Words{"hao"});
  lexicon->backupOnce("audit");
  EXPECT_TRUE(lexicon->dirty());  // the second call does not even save
  EXPECT_EQ(contents(audit), firstCopy);

  lexicon->backupOnce("import-20240501");
  const auto import = f.sibling("user_lexicon.backup-import-20240501.json");
  ASSERT_TRUE(std::filesystem::exists(import));
  EXPECT_EQ(storedWords(*Store::decode(*contents(import))), (Words{"你", "好"}));

  for (const char* tag : {"", "../escape", "a/b"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(lexicon->backupURL(tag), std::nullopt);
    lexicon->learn("啊", Words{"a"});
    lexicon->backupOnce(tag);
    EXPECT_TRUE(lexicon->dirty());
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.url.parent_path()),
                          std::filesystem::directory_iterator()),
            3);
}

TEST(UserLexiconStore, ProcessQueuesWorkOnTheirOwnThreads) {
  EXPECT_EQ(UserLexicon::defaultSaveQueue()->label(), "torvik.userlexicon.save");
  EXPECT_EQ(UserLexicon::defaultPendingQueue()->label(), "torvik.userlexicon.pending");
  EXPECT_EQ(UserLexicon::defaultSaveQueue(), UserLexicon::defaultSaveQueue());

  test::TempFolder folder;
  const auto url = folder / "user_lexicon.json";
  {
    UserLexicon lexicon(url);
    lexicon.learn("你", Words{"ni"});
    lexicon.save(true);
    lexicon.writePending(R"({"revision":"R"})", /*synchronously=*/false);
    lexicon.clearPending("R");
    lexicon.learn("好", Words{"hao"});
    lexicon.save(true);
  }
  UserLexicon reader(url);  // waits for the queued saves
  EXPECT_EQ(reader.count(), 2);
  EXPECT_EQ(reader.readPending(), std::nullopt);
}

}  // namespace
}  // namespace torvik
