#include "Foundation/Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace torvik::platform {
namespace {

// Restores the process-wide logger switches that a test changes.
class LoggerSettingsGuard {
 public:
  LoggerSettingsGuard()
      : showsPrivate_(Logger::showsPrivate()), minimumLevel_(Logger::minimumLevel()) {}
  ~LoggerSettingsGuard() {
    Logger::setShowsPrivate(showsPrivate_);
    Logger::setMinimumLevel(minimumLevel_);
  }

 private:
  bool showsPrivate_;
  LogLevel minimumLevel_;
};

TEST(Logger, MasksPrivateArgumentsUnlessSwitchedOn) {
  struct Case {
    bool showsPrivate;
    std::string expected;
  };
  const Case cases[] = {
      {false, "loaded lexicon.bin from <private> in 12 ms ok=true, user text <private>"},
      {true,
       "loaded lexicon.bin from /home/u/.local/share/Torvik in 12 ms ok=true, user text 你好"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.showsPrivate);
    LoggerSettingsGuard guard;
    Logger::setShowsPrivate(c.showsPrivate);
    LogCapture capture;
    const std::filesystem::path folder = "/home/u/.local/share/Torvik";
    Logger("engine").info("loaded {} from {} in {} ms ok={}, user text {}", Public("lexicon.bin"),
                          Private(folder), Public(12), Public(true), Private(std::string("你好")));
    EXPECT_EQ(capture.records(), (std::vector<LogRecord>{{"engine", LogLevel::info, c.expected}}));
  }
}

TEST(Logger, FormatsValuesBracesAndEscapesControlCharacters) {
  struct Case {
    std::string name;
    std::string message;
    std::string expected;
  };
  LoggerSettingsGuard guard;
  Logger::setShowsPrivate(true);
  LogCapture capture;
  const Logger log("format");
  const char* nothing = nullptr;
  const Case cases[] = {
      {"braces", "", "{literal} a"},
      {"forged line", "", "value line\\n[engine] error: forged\\x1b"},
      {"numbers", "", "-3 1.5 0.1 x"},
      {"null text", "", "(null)"},
  };
  log.info("{{literal}} {}", Public("a"));
  log.info("value {}", Private("line\n[engine] error: forged\x1b"));
  log.info("{} {} {} {}", Public(-3), Public(1.5), Public(0.1), Public('x'));
  log.info("{}", Public(nothing));
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(messages[i], cases[i].expected);
  }
}

TEST(Logger, WritesOneLinePerRecordToStandardErrorAboveTheMinimumLevel) {
  LoggerSettingsGuard guard;
  Logger::setShowsPrivate(false);
  Logger::setMinimumLevel(LogLevel::info);
  const Logger log("userlexicon");
  testing::internal::CaptureStderr();
  log.debug("dropped {}", Public(1));
  log.info("saved {} words to {}", Public(3), Private("/secret/path"));
  log.error("write failed: {}", Public("No space left on device"));
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "[userlexicon] info: saved 3 words to <private>\n"
            "[userlexicon] error: write failed: No space left on device\n");
}

TEST(LogCapture, ReceivesEveryLevelAndNestedCapturesRestoreThePrevious) {
  LoggerSettingsGuard guard;
  Logger::setMinimumLevel(LogLevel::error);
  const Logger log("area");
  LogCapture outer;
  log.debug("one");
  {
    LogCapture inner;
    log.info("two");
    EXPECT_EQ(inner.records(), (std::vector<LogRecord>{{"area", LogLevel::info, "two"}}));
  }
  log.error("three");
  EXPECT_EQ(outer.records(), (std::vector<LogRecord>{{"area", LogLevel::debug, "one"},
                                                     {"area", LogLevel::error, "three"}}));
}

}  // namespace
}  // namespace torvik::platform
