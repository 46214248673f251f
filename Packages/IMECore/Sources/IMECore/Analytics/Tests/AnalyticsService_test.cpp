#include "IMECore/Analytics/AnalyticsService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/NotAFile.h"
#include "Foundation/Tests/ReadDenied.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using Counters = AnalyticsService::Counters;
using Store = AnalyticsService::Store;

constexpr double kOffset = 8 * 3600;  // the tests' time zone: UTC+8, no daylight saving

// The calendar of a fixed UTC+8 zone.
AnalyticsService::CalendarDay utcPlus8(double moment) {
  const double local = moment + kOffset;
  const auto seconds = static_cast<std::time_t>(std::floor(local));
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  return {.start = std::floor(local / 86400) * 86400 - kOffset,
          .year = parts.tm_year + 1900,
          .month = parts.tm_mon + 1,
          .day = parts.tm_mday};
}

// Seconds since 1970 of a local (UTC+8) time.
double at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<double>(::timegm(&parts)) - kOffset;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A service on virtual time, started with a store file in a temporary folder and a switch the
// test turns.
class AnalyticsFixture : public testing::Test {
 protected:
  explicit AnalyticsFixture(double startAt = at(2025, 3, 4, 9)) { loop_.clock()->setNow(startAt); }

  void start() {
    service_ = std::make_unique<AnalyticsService>(AnalyticsService::Options{
        .clock = loop_.clock(), .queue = loop_.makeQueue("analytics"), .calendar = &utcPlus8});
    service_->start({.storeURL = storePath(), .isEnabled = [this] { return enabled_; }});
  }

  [[nodiscard]] fs::path storePath() const { return folder_ / "analytics.json"; }

  // The counters of the day of `moment`, after the queued work has run.
  Counters day(double moment) {
    loop_.runUntilIdle();
    const Store store = service_->snapshot();
    const auto it = store.days.find(AnalyticsService::dayString(moment, &utcPlus8));
    return it == store.days.end() ? Counters{} : it->second;
  }
  Counters today() { return day(loop_.clock()->now()); }

  void advanceTo(double moment) { loop_.advanceBy(moment - loop_.clock()->now()); }

  test::TempFolder folder_;
  platform::ManualRunLoop loop_;
  bool enabled_ = true;
  std::unique_ptr<AnalyticsService> service_;
};

using AnalyticsCounting = AnalyticsFixture;

TEST_F(AnalyticsCounting, AddsPositiveAmountsOnlyAndNothingBeforeStart) {
  AnalyticsService early(
      AnalyticsService::Options{.clock = loop_.clock(), .queue = loop_.makeQueue("early")});
  early.count("ime.launch", 1);
  EXPECT_EQ(loop_.pendingTaskCount(), 0u) << "nothing is queued before start";

  start();
  service_->count("ime.launch", 1);  // counted before start is not replayed
  service_->count("zero", 0);
  service_->count("negative", -3);
  service_->count(Counters{});
  service_->count(Counters{{"a", 2}, {"b", 0}});
  service_->count("a", 1);
  service_->count(std::string_view("\xff\xfe"), 1);  // not UTF-8
  service_->count("", 4);
  EXPECT_EQ(today(), (Counters{{"a", 3}, {"ime.launch", 1}}));
}

TEST_F(AnalyticsCounting, NoteTextMeasuresCharactersHanScalarsHourAndMinutes) {
  start();
  struct Case {
    std::string text;
    double when;
    Counters added;
  };
  const double midnight = at(2025, 3, 5, 0, 0);
  const Case cases[] = {
      {"中文ab",
       midnight + 30 * 60,
       {{"type.chars", 4}, {"type.zh", 2}, {"hour.00", 4}, {"type.minutes", 1}}},
      // Same minute: no second typing minute. Latin only: no "type.zh".
      {"hello", midnight + 30 * 60 + 20, {{"type.chars", 5}, {"hour.00", 5}}},
      // One character each: e + combining acute, a family emoji, CR LF.
      {"e\u0301👨‍👩‍👧\r\n",
       midnight + 7 * 3600,
       {{"type.chars", 3}, {"hour.07", 3}, {"type.minutes", 1}}},
      // The Han range is U+3400…U+9FFF inclusive: 㐀 and 鿿 count, ㏿ and ꀀ do not.
      {"\u3400\u9fff\u33ff\ua000",
       midnight + 23 * 3600 + 59 * 60,
       {{"type.chars", 4}, {"type.zh", 2}, {"hour.23", 4}, {"type.minutes", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    advanceTo(c.when);
    const Counters before = today();
    service_->noteText(c.text);
    service_->noteText("");
    Counters added = today();
    for (const auto& [name, amount] : before) {
      added[name] -= amount;
      if (added[name] == 0) added.erase(name);
    }
    EXPECT_EQ(added, c.added);
  }
}

TEST_F(AnalyticsCounting, TimingAndAIRequestsClampTheirMilliseconds) {
  start();
  service_->timing("x", 700000);
  service_->timing("y", -5);
  service_->timing("z", 42);
  service_->noteAI("chat", true, -2.0);  // a start time in the future
  service_->noteAI("chat", true, 1e9);
  service_->noteAI("translate", false, 3);
  EXPECT_EQ(today(), (Counters{{"x.n", 1},
                               {"x.ms", 600000},
                               {"y.n", 1},
                               {"z.n", 1},
                               {"z.ms", 42},
                               {"ai.chat.ok", 2},
                               {"ai.chat.ms", 600000},
                               {"ai.translate.fail", 1}}));
}

TEST_F(AnalyticsCounting, TheSwitchIsReadAgainOnlyAfterTenSeconds) {
  start();
  const double t0 = loop_.clock()->now();
  struct Step {
    double after;
    bool switchOn;
    bool counted;
  };
  const Step steps[] = {
      {5, false, true},      // still the reading made at start
      {10, false, true},     // not strictly more than 10 s
      {10.5, false, false},  // read again: off, dropped
      {15, true, false},     // the reading at 10.5 s holds
      {21, true, true},      // on again; what was dropped stays dropped
  };
  int64_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.after);
    advanceTo(t0 + step.after);
    enabled_ = step.switchOn;
    service_->count("k", 1);
    expected += step.counted ? 1 : 0;
    const Counters counters = today();
    EXPECT_EQ(counters.contains("k") ? counters.at("k") : 0, expected);
  }
}

using AnalyticsSamples = AnalyticsFixture;

TEST_F(AnalyticsSamples, KeepsOnlyBoundedSamples) {
  start();
  const std::string code64(64, 'a');
  const std::string top24 = "一二三四五六七八九十一二三四五六七八九十一二三四";
  struct Case {
    const char* name;
    Analytics::MissSample sample;
    bool kept;
  };
  const Case cases[] = {
      {"64-character code, 24-character texts",
       {.code = code64, .top = top24, .want = "你好", .layout = "pinyin26"},
       true},
      {"65-character code", {.code = code64 + "a", .top = "你", .want = "好"}, false},
      {"empty code", {.code = "", .top = "你", .want = "好"}, false},
      {"empty want", {.code = "ni", .top = "你", .want = ""}, false},
      {"want equals top", {.code = "ni", .top = "你", .want = "你"}, false},
      {"25-character top", {.code = "ni", .top = top24 + "五", .want = "你"}, false},
      {"25-character want", {.code = "ni", .top = "你", .want = top24 + "五"}, false},
      {"one character of 500 combining marks",
       {.code = "ni",
        .top = "你",
        .want = "e" +
                [] {
                  std::string marks;
                  for (int i = 0; i < 500; ++i) marks += "\u0301";
                  return marks;
                }()},
       false},
      {"not UTF-8", {.code = "ni", .top = "你", .want = "\xc3"}, false},
  };
  size_t kept = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->noteMiss(c.sample);
    loop_.runUntilIdle();
    kept += c.kept ? 1 : 0;
    const auto samples = service_->snapshot().samples;
    EXPECT_EQ(samples ? samples->size() : 0u, kept);
  }
}

TEST_F(AnalyticsSamples, RecordsTheSampleLowerCasedWithTimeAndDay) {
  start();
  advanceTo(at(2025, 3, 4, 23, 59, 30) + 0.75);
  service_->noteMiss({.code = "NiHao",
                      .top = "你好",
                      .topFull = true,
                      .want = "拟好",
                      .layout = "pinyin26",
                      .pick = 3,
                      .segmented = true,
                      .hadContext = true});
  const auto samples = service_->snapshot().samples;
  ASSERT_TRUE(samples && samples->size() == 1);
  const auto& s = samples->front();
  EXPECT_EQ(s.id.size(), 36u);
  EXPECT_EQ(s, (AnalyticsService::Sample{.id = s.id,
                                         .t = static_cast<int64_t>(at(2025, 3, 4, 23, 59, 30)),
                                         .day = "2025-03-04",
                                         .code = "nihao",
                                         .top = "你好",
                                         .full = true,
                                         .want = "拟好",
                                         .layout = "pinyin26",
                                         .pick = 3,
                                         .seg = true,
                                         .ctx = true}));
}

TEST_F(AnalyticsSamples, KeepsTheFirst300AndNoneOnceTheServiceSwitchedThemOff) {
  start();
  for (int i = 0; i < 301; ++i) {
    service_->noteMiss({.code = "k" + std::to_string(i), .top = "甲", .want = "乙"});
  }
  auto samples = service_->snapshot().samples;
  ASSERT_TRUE(samples);
  ASSERT_EQ(samples->size(), 300u);
  EXPECT_EQ(samples->front().code, "k0");
  EXPECT_EQ(samples->back().code, "k299");

  // A store whose service switched samples off keeps none.
  folder_.write("analytics.json", R"({"days":{},"batches":[],"samplesOff":true})");
  start();
  service_->noteMiss({.code = "ni", .top = "你", .want = "拟"});
  EXPECT_FALSE(service_->snapshot().samples);
}

using AnalyticsStore = AnalyticsFixture;

TEST_F(AnalyticsStore, StartPrunesEntriesOlderThanSixtyDays) {
  // Start on 2025-03-04: 60 days back is 2025-01-03, which stays.
  const Store kept{
      .days = {{"2025-01-02", {{"a", 1}}}, {"2025-01-03", {{"b", 2}}}, {"2025-03-04", {{"c", 3}}}},
      .batches = {{"id1", "2025-01-02", {{"a", 1}}}, {"id2", "2025-01-03", {{"b", 1}}}},
      .interval = 300,
      .lastUpload = 1740000000.5,
      .samples =
          std::vector<AnalyticsService::Sample>{
              {.id = "s1", .t = 1, .day = "2025-01-02", .code = "a", .top = "甲", .want = "乙"},
              {.id = "s2", .t = 2, .day = "2025-01-03", .code = "b", .top = "甲", .want = "乙"}},
      .samplesOff = false};
  folder_.write("analytics.json", *kept.encoded());
  start();
  const Store store = service_->snapshot();
  EXPECT_EQ(store.days,
            (decltype(store.days){{"2025-01-03", {{"b", 2}}}, {"2025-03-04", {{"c", 3}}}}));
  ASSERT_EQ(store.batches.size(), 1u);
  EXPECT_EQ(store.batches[0].id, "id2");
  ASSERT_TRUE(store.samples && store.samples->size() == 1);
  EXPECT_EQ(store.samples->front().id, "s2");
  EXPECT_EQ(store.interval, 300);
  EXPECT_EQ(store.lastUpload, 1740000000.5);
}

TEST_F(AnalyticsStore, ABurstOfChangesIsWrittenOnceFiveSecondsAfterItsFirst) {
  start();
  const double t0 = loop_.clock()->now();
  for (int i = 0; i < 10; ++i) {
    advanceTo(t0 + i * 0.1);
    service_->count("k", 1);
  }
  advanceTo(t0 + 4.99);
  EXPECT_FALSE(fs::exists(storePath()));
  advanceTo(t0 + 5.0);
  ASSERT_TRUE(fs::exists(storePath()));
  struct stat first {};
  ASSERT_EQ(::stat(storePath().c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0600u);
  const auto decoded = Store::decode(readFile(storePath()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->days.at("2025-03-04"), (Counters{{"k", 10}}));

  // Nothing changed since: no second write (each write is a new file) until the first upload
  // attempt, which saves whatever it finds.
  advanceTo(t0 + 19);
  struct stat later {};
  ASSERT_EQ(::stat(storePath().c_str(), &later), 0);
  EXPECT_EQ(later.st_ino, first.st_ino);

  // save() writes at once, and the encoding reads back whole.
  service_->noteMiss({.code = "ni", .top = "你", .want = "拟", .hadContext = false});
  service_->save();
  service_->waitForQueuedWork();
  EXPECT_EQ(Store::decode(readFile(storePath())), service_->snapshot());
}

TEST_F(AnalyticsStore, ADamagedFileIsMovedAsideNotOverwritten) {
  const std::string damaged = R"({"days":{"2025-03-04":{"k":7}}})";  // no "batches"
  folder_.write("analytics.json.damaged", "an earlier damaged file");
  folder_.write("analytics.json", damaged);
  start();
  EXPECT_EQ(service_->snapshot(), Store{});
  EXPECT_FALSE(fs::exists(storePath()));
  EXPECT_EQ(readFile(folder_ / "analytics.json.damaged"), "an earlier damaged file");
  EXPECT_EQ(readFile(folder_ / "analytics.json.damaged-2"), damaged);

  service_->count("k", 1);
  loop_.advanceBy(5);
  const auto fresh = Store::decode(readFile(storePath()));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->days.at("2025-03-04"), (Counters{{"k", 1}}));
}

TEST_F(AnalyticsStore, SomethingNoStoreFileCouldBeIsRefusedWithOneLineAndMovedAside) {
  // Opening a FIFO without a writer for reading waits for one: start would never return.
  auto cases = platform::test::notAFileCases();
  cases.push_back({"too large",
                   [](const fs::path& p) {
                     std::ofstream(p).close();
                     fs::resize_file(p, (16 << 20) + 1);
                   },
                   "larger"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(storePath());
    platform::LogCapture capture;
    start();
    EXPECT_EQ(service_->snapshot(), Store{});
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("moved to"), std::string::npos) << messages[0];
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / "analytics.json.damaged")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(storePath())));
    service_->count("k", 1);
    loop_.advanceBy(5);
    const auto fresh = Store::decode(readFile(storePath()));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->days.at("2025-03-04"), (Counters{{"k", 1}}));
    service_.reset();
    fs::remove_all(storePath());
    fs::remove_all(folder_ / "analytics.json.damaged");
  }
}

TEST_F(AnalyticsStore, AStoreFileOutOfReachKeepsItsNameAndIsNeverWrittenOver) {
  struct Case {
    const char* name;
    bool denyRead;  // else the file is a link that leads to itself
  };
  const std::string kept = R"({"days":{"2025-03-04":{"k":7}},"batches":[]})";
  for (const Case c : {Case{"mode 000", true}, Case{"link loop", false}}) {
    SCOPED_TRACE(c.name);
    if (c.denyRead) {
      folder_.write("analytics.json", kept);
    } else {
      fs::create_symlink("analytics.json", storePath());
    }
    platform::LogCapture capture;
    {
      std::optional<platform::test::ReadDenied> denied;
      if (c.denyRead) denied.emplace(storePath());
      start();
    }
    EXPECT_EQ(capture.messages().size(), 1u);
    service_->count("k", 1);
    loop_.advanceBy(5);
    service_->save();
    service_->waitForQueuedWork();
    EXPECT_EQ(service_->snapshot().days.at("2025-03-04"), (Counters{{"k", 1}}));
    EXPECT_FALSE(fs::exists(folder_ / "analytics.json.damaged"));
    if (c.denyRead) {
      fs::permissions(storePath(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(readFile(storePath()), kept);
    } else {
      EXPECT_EQ(fs::read_symlink(storePath()), "analytics.json");
    }
    service_.reset();
    fs::remove(storePath());
  }
}

TEST_F(AnalyticsStore, ALinkedStoreFileStaysLinkedAndItsTargetIsWritten) {
  fs::create_directories(folder_ / "dotfiles");
  const fs::path real = folder_ / "dotfiles" / "analytics.json";
  std::ofstream(real) << R"({"days":{"2025-03-04":{"k":7}},"batches":[]})";
  fs::create_symlink(fs::path("dotfiles") / "analytics.json", storePath());
  start();
  service_->count("k", 1);
  service_->save();
  service_->waitForQueuedWork();
  EXPECT_TRUE(fs::is_symlink(storePath()));
  const auto stored = Store::decode(readFile(real));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->days.at("2025-03-04"), (Counters{{"k", 8}}));
}

TEST(AnalyticsStoreFormat, DecodingRequiresTheMandatoryMembers) {
  struct Case {
    const char* json;
    bool decodes;
  };
  const Case cases[] = {
      {R"({"days":{},"batches":[]})", true},
      {R"({"days":{"2025-03-04":{"a":1}},"batches":[],"extra":[1]})", true},
      {R"({"days":{},"batches":[],"samples":[{"id":"x","t":1,"day":"d","code":"c","top":"t",
           "full":false,"want":"w","layout":"l","pick":1,"seg":false}]})",
       true},
      {R"({"days":{}})", false},
      {R"({"batches":[]})", false},
      {R"([])", false},
      {R"(not json)", false},
      {R"({"days":{"2025-03-04":{"a":1.5}},"batches":[]})", false},
      {R"({"days":{},"batches":[{"id":"x","day":"d"}]})", false},
      {R"({"days":{},"batches":[],"samples":[{"id":"x","t":1,"day":"d","code":"c","top":"t",
           "full":false,"want":"w","layout":"l","pick":1}]})",
       false},
      {R"({"days":{},"batches":[],"interval":"300"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Store::decode(c.json).has_value(), c.decodes);
  }
}

TEST(AnalyticsCalendar, DayStringsAndMidnightFollowTheUserTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  const double moment = at(2025, 1, 3, 0, 30);
  const auto day = AnalyticsService::localCalendarDay(moment);
  EXPECT_EQ(AnalyticsService::dayString(moment, &AnalyticsService::localCalendarDay), "2025-01-03");
  EXPECT_EQ(day.start, at(2025, 1, 3, 0, 0));
  if (saved) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(AnalyticsDeviceID, IsMadeOnceAndKeptInTheSettings) {
  test::TempFolder folder;
  platform::SettingsStore defaults(folder.path(), "suite");
  const std::string made = AnalyticsService::deviceID(defaults);
  ASSERT_EQ(made.size(), 36u);
  EXPECT_EQ(made[14], '4') << made;  // version 4: random
  EXPECT_TRUE(std::ranges::none_of(made, [](char c) { return c >= 'A' && c <= 'Z'; })) << made;
  EXPECT_EQ(AnalyticsService::deviceID(defaults), made);
  EXPECT_EQ(defaults.string("analyticsDeviceID"), made);
}

}  // namespace
}  // namespace torvik
