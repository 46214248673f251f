#include "Foundation/SettingsStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Logger.h"

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "config" / "torvik";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] SettingsStore makeStore() const { return SettingsStore(folder_, "suite"); }
  [[nodiscard]] fs::path file() const { return folder_ / "suite.json"; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void put(const std::string& bytes) const {
    fs::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(SettingsStoreTest, TypedReadsCoerceWhatWasStored) {
  struct Case {
    const char* name;
    SettingValue stored;
    bool boolean;
    int64_t integer;
    double doubleValue;
    std::optional<std::string> string;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {"true", true, true, 1, 1.0, std::nullopt},
      {"false", false, false, 0, 0.0, std::nullopt},
      {"integer", int64_t{3}, true, 3, 3.0, "3"},
      {"zero", int64_t{0}, false, 0, 0.0, "0"},
      {"double cut toward zero", 2.7, true, 2, 2.7, "2.7"},
      {"negative double cut toward zero", -2.7, true, -2, -2.7, "-2.7"},
      {"double beyond the integer range", 1e300, true, kMax, 1e300, "1e+300"},
      {"string yes", std::string("YES"), true, 0, 0.0, "YES"},
      {"string number", std::string(" 12 "), true, 12, 12.0, " 12 "},
      {"string decimal", std::string("0.1"), true, 0, 0.1, "0.1"},
      {"string text", std::string("abc"), false, 0, 0.0, "abc"},
      {"list", std::vector<std::string>{"a"}, false, 0, 0.0, std::nullopt},
  };
  SettingsStore store = makeStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store.set("key", c.stored).has_value());
    // A second store reads the value back from the file, not from a cache.
    SettingsStore reader = makeStore();
    EXPECT_EQ(reader.object("key"), c.stored);
    EXPECT_EQ(reader.boolean("key"), c.boolean);
    EXPECT_EQ(reader.integer("key"), c.integer);
    EXPECT_DOUBLE_EQ(reader.doubleValue("key"), c.doubleValue);
    EXPECT_EQ(reader.string("key"), c.string);
  }
}

TEST_F(SettingsStoreTest, AbsentKeysReadAsNothing) {
  SettingsStore store = makeStore();
  EXPECT_FALSE(store.object("missing").has_value());
  EXPECT_FALSE(store.boolean("missing"));
  EXPECT_EQ(store.integer("missing"), 0);
  EXPECT_EQ(store.doubleValue("missing"), 0.0);
  EXPECT_FALSE(store.string("missing").has_value());
  EXPECT_FALSE(store.stringArray("missing").has_value());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsStoreTest, PersistedValuesHideRegisteredDefaultsWhichStayInTheirProcess) {
  SettingsStore store = makeStore();
  store.registerDefaults({{"pageSize", int64_t{7}}, {"learningMode", true}});
  store.registerDefaults({{"pageSize", int64_t{5}}});
  EXPECT_EQ(store.integer("pageSize"), 5);
  EXPECT_FALSE(store.hasPersistedValue("pageSize"));

  ASSERT_TRUE(store.setInteger("pageSize", 9).has_value());
  EXPECT_EQ(store.integer("pageSize"), 9);
  EXPECT_TRUE(store.hasPersistedValue("pageSize"));

  SettingsStore other = makeStore();
  EXPECT_EQ(other.integer("pageSize"), 9);
  EXPECT_FALSE(other.object("learningMode").has_value());

  ASSERT_TRUE(store.remove("pageSize").has_value());
  EXPECT_EQ(store.integer("pageSize"), 5);
  EXPECT_FALSE(other.object("pageSize").has_value());
}

TEST_F(SettingsStoreTest, SeesWhatAnotherStoreWroteAfterItsOwnRead) {
  SettingsStore mine = makeStore();
  SettingsStore theirs = makeStore();
  ASSERT_TRUE(mine.setString("uiLanguage", "en").has_value());
  EXPECT_EQ(theirs.string("uiLanguage"), "en");  // cached now
  ASSERT_TRUE(mine.setString("uiLanguage", "fr").has_value());
  EXPECT_EQ(theirs.string("uiLanguage"), "fr");
  ASSERT_TRUE(theirs.setString("uiLanguage", "ja").has_value());
  EXPECT_EQ(mine.string("uiLanguage"), "ja");
}

TEST_F(SettingsStoreTest, TwoStoresWritingDifferentKeysAtOnceLoseNothing) {
  constexpr int kWrites = 40;
  SettingsStore first = makeStore();
  SettingsStore second = makeStore();
  auto writer = [](SettingsStore& store, const std::string& prefix) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_TRUE(store.setInteger(prefix + std::to_string(i), i).has_value());
    }
  };
  std::thread a(writer, std::ref(first), "a");
  std::thread b(writer, std::ref(second), "b");
  a.join();
  b.join();
  SettingsStore reader = makeStore();
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(reader.object("a" + std::to_string(i)), SettingValue(int64_t{i})) << i;
    EXPECT_EQ(reader.object("b" + std::to_string(i)), SettingValue(int64_t{i})) << i;
  }
}

TEST_F(SettingsStoreTest, WritesAPrivateFileInAPrivateFolder) {
  SettingsStore store = makeStore();
  ASSERT_TRUE(store.setBool("wubi", true).has_value());
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(SettingsStoreTest, KeepsValuesItCannotReadWhenWritingAnotherKey) {
  put(R"({"nested": {"a": [1, null]}, "mixed": ["x", 2], "nothing": null, "big": 18446744073709551615})");
  SettingsStore store = makeStore();
  EXPECT_FALSE(store.object("nested").has_value());
  EXPECT_FALSE(store.object("mixed").has_value());
  EXPECT_EQ(store.doubleValue("big"), 18446744073709551615.0);
  ASSERT_TRUE(store.setString("fresh", "yes").has_value());
  const std::string text = read(file());
  EXPECT_NE(text.find(R"("nested")"), std::string::npos);
  EXPECT_NE(text.find(R"("mixed")"), std::string::npos);
  EXPECT_NE(text.find(R"("nothing")"), std::string::npos);
  EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
}

TEST_F(SettingsStoreTest, ADamagedFileReadsAsEmptyAndIsMovedAsideByTheNextWrite) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not JSON", "{\"pageSize\": 7,"},
      {"not an object", "[1, 2]"},
      {"bad UTF-8", "{\"a\": \"\xff\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    put(c.bytes);
    SettingsStore store = makeStore();
    store.registerDefaults({{"pageSize", int64_t{5}}});
    LogCapture capture;
    EXPECT_EQ(store.integer("pageSize"), 5);
    EXPECT_EQ(store.integer("pageSize"), 5);
    EXPECT_EQ(capture.records().size(), 1u);  // reported once per damaged version

    ASSERT_TRUE(store.setInteger("pageSize", 8).has_value());
    EXPECT_EQ(read(fs::path(file()).concat(".damaged")), c.bytes);
    EXPECT_EQ(makeStore().integer("pageSize"), 8);

    // A second damaged file does not replace the first one kept aside.
    put("garbage");
    ASSERT_TRUE(store.setInteger("pageSize", 9).has_value());
    EXPECT_EQ(read(fs::path(file()).concat(".damaged")), c.bytes);
    EXPECT_EQ(read(fs::path(file()).concat(".damaged-2")), "garbage");
  }
}

TEST_F(SettingsStoreTest, AFifoAtTheFilesPlaceReadsAsDefaultsWithoutWaitingAndIsMovedAside) {
  fs::create_directories(folder_);
  // Opening a FIFO without a writer for reading waits for one: every read would hang.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  SettingsStore store = makeStore();
  store.registerDefaults({{"pageSize", int64_t{5}}});
  LogCapture capture;
  EXPECT_EQ(store.integer("pageSize"), 5);
  EXPECT_EQ(store.integer("pageSize"), 5);
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("FIFO"), std::string::npos) << messages[0];
  ASSERT_TRUE(store.setInteger("pageSize", 8).has_value());
  EXPECT_TRUE(fs::is_fifo(fs::path(file()).concat(".damaged")));
  EXPECT_EQ(makeStore().integer("pageSize"), 8);
}

TEST_F(SettingsStoreTest, RefusesValuesTheFileCannotHoldAndChangesNothing) {
  SettingsStore store = makeStore();
  ASSERT_TRUE(store.setString("kept", "yes").has_value());
  const std::string before = read(file());
  LogCapture capture;
  struct Case {
    const char* name;
    std::string key;
    SettingValue value;
    int error;
  };
  const Case cases[] = {
      {"bad UTF-8 value", "text", std::string("\xc3"), EILSEQ},
      {"bad UTF-8 in a list", "list", std::vector<std::string>{"ok", "\xe4\xb8"}, EILSEQ},
      {"bad UTF-8 key", "\xff", std::string("x"), EILSEQ},
      {"infinity", "number", std::numeric_limits<double>::infinity(), EDOM},
      {"NaN", "number", std::numeric_limits<double>::quiet_NaN(), EDOM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = store.set(c.key, c.value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.error);
    EXPECT_EQ(read(file()), before);
    EXPECT_FALSE(store.object(c.key).has_value());
  }
}

TEST(SettingsStoreFolder, FollowsTheConfigurationFolderOfTheUser) {
  struct Case {
    const char* name;
    const char* config;
    const char* home;
    fs::path expected;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/x/config", "/home/u", "/x/config/torvik"},
      {"relative XDG_CONFIG_HOME is ignored", "config", "/home/u", "/home/u/.config/torvik"},
      {"HOME", nullptr, "/home/u", "/home/u/.config/torvik"},
  };
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::optional<std::string> config =
      savedConfig ? std::optional<std::string>(savedConfig) : std::nullopt;
  const std::optional<std::string> home =
      savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.config) {
      ::setenv("XDG_CONFIG_HOME", c.config, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(SettingsStore::defaultFolder(), c.expected);
  }
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  restore("XDG_CONFIG_HOME", config);
  restore("HOME", home);
}

}  // namespace
}  // namespace torvik::platform
