#pragma once

// Shared by the host's tests: a tiny resource folder written by the real lexicon writer, a host
// configured over a per-test temporary folder, and a recording event sink.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/MacServices/AppEventSink.h"
#include "MacIME/MacServices/MacEngine.h"
#include "TestSupport/TempFolder.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik::test {

// Writes "lexicon.bin" with a handful of words into `folder` (created when missing).
inline void writeTinyResources(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::vector<LexEntry> entries = {
      {"你好", {"ni", "hao"}, -5000},  {"今天", {"jin", "tian"}, -5200},
      {"你", {"ni"}, -4000},           {"好", {"hao"}, -4100},
      {"今", {"jin"}, -4500},          {"天", {"tian"}, -4300},
      {"我", {"wo"}, -3900},           {"正在", {"zheng", "zai"}, -5600},
      {"开会", {"kai", "hui"}, -5800}, {"怎么", {"zen", "me"}, -5100},
      {"样", {"yang"}, -4700},         {"天气", {"tian", "qi"}, -5500},
  };
  const auto written = tools::LexiconWriter::writeFile(folder / "lexicon.bin", std::move(entries));
  ASSERT_TRUE(written) << written.error();
}

// Records every posted event.
class RecordingSink final : public AppEventSink {
 public:
  void post(std::string_view name, std::string_view message) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), std::string(message));
  }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A host over "<temp>/support" and, when asked, "<temp>/resources" with the tiny lexicon; a
// recording sink; local time in UTC so dates in file names are fixed. Restores an inert host
// (no support folder, no resources) and the dropping sink at the end.
class ScopedHost {
 public:
  struct Setup {
    bool withResources = true;
    bool withLexicon = true;
    int64_t fuzzy = 0;
    double now = 1'781'611'200;  // 2026-06-16 12:00:00 UTC
  };

  ScopedHost() : ScopedHost(Setup{}) {}
  explicit ScopedHost(Setup setup)
      : clock_(std::make_shared<platform::ManualClock>(setup.now)),
        sink_(std::make_shared<RecordingSink>()) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    if (setup.withResources) {
      std::filesystem::create_directories(resources());
      if (setup.withLexicon) writeTinyResources(resources());
    }
    std::optional<std::filesystem::path> found;
    if (setup.withResources) found = resources();
    const int64_t fuzzy = setup.fuzzy;
    MacEngine::configure({.supportDirectory = support(),
                          .resourceDirectory = [found] { return found; },
                          .fuzzySetting = [fuzzy] { return fuzzy; },
                          .clock = clock_});
    AppEventSink::setShared(sink_);
  }
  ~ScopedHost() {
    // Saves queued by the test must not run after the folder is gone.
    UserLexicon::defaultSaveQueue()->sync([] {});
    MacEngine::configure({.supportDirectory = std::filesystem::path(), .resourceDirectory = [] {
                            return std::optional<std::filesystem::path>();
                          }});
    AppEventSink::setShared(nullptr);
  }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

  [[nodiscard]] std::filesystem::path support() const { return folder_ / "support"; }
  [[nodiscard]] std::filesystem::path resources() const { return folder_ / "resources"; }
  [[nodiscard]] platform::ManualClock& clock() const { return *clock_; }
  [[nodiscard]] const std::shared_ptr<platform::ManualClock>& sharedClock() const {
    return clock_;
  }
  [[nodiscard]] const RecordingSink& sink() const { return *sink_; }

 private:
  TempFolder folder_;
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<RecordingSink> sink_;
};

}  // namespace torvik::test
