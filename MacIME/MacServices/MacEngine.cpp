#include "MacIME/MacServices/MacEngine.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/AtomicFile.h"
#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/ForeignWordImport.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

using platform::Public;

struct Host {
  std::mutex mutex;
  std::optional<platform::WorkItem> saveRetry;  // main thread only
  MacEngine::Options options;
  std::shared_ptr<const platform::Clock> clock = platform::Clock::system();
  std::optional<std::filesystem::path> supportDirectory;  // resolved and created on first use
  bool engineAttempted = false;
  std::unique_ptr<PinyinEngine> engine;
  std::shared_ptr<const CustomPhraseTable> customPhrases;
};

Host& host() {
  // Leaked on purpose: the engine must outlive every late job of the process.
  static Host* const state = new Host();
  return *state;
}

const std::filesystem::path& supportDirectoryLocked(Host& state) {
  if (!state.supportDirectory) {
    state.supportDirectory =
        state.options.supportDirectory
            ? *state.options.supportDirectory
            : MacEngine::defaultSupportDirectory(::getenv("XDG_DATA_HOME"), ::getenv("HOME"));
    if (!state.supportDirectory->empty()) {
      (void)platform::AtomicFile::ensureDirectory(*state.supportDirectory, 0700);
    }
  }
  return *state.supportDirectory;
}

int64_t wholeMilliseconds(double seconds) {
  const double ms = std::floor(seconds * 1000.0);
  if (!std::isfinite(ms) || ms < 0) return 0;
  if (ms >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(ms);
}

void makeEngineLocked(Host& state) {
  state.engineAttempted = true;
  const auto resources = state.options.resourceDirectory ? state.options.resourceDirectory()
                                                         : platform::Bundle::resourceDirectory();
  // Without a resource folder the finder has already said so; there is nothing to load.
  if (!resources) return;
  const double start = state.clock->monotonic();
  const auto& support = supportDirectoryLocked(state);
  std::optional<std::filesystem::path> userLexicon;
  if (!support.empty()) userLexicon = support / "user_lexicon.json";
  state.engine = PinyinEngine::load(*resources, userLexicon);
  if (state.engine) MacEngine::applyHostDefaults(*state.engine);
  macLog().info("engine loaded {}ms ok={}",
                Public(wholeMilliseconds(state.clock->monotonic() - start)),
                Public(state.engine != nullptr));
}

int64_t fuzzySetting(const MacEngine::Options& options) {
  return options.fuzzySetting ? options.fuzzySetting() : MacSettings::shared().d().integer("fuzzy");
}

}  // namespace

void MacEngine::applyHostDefaults(PinyinEngine& engine) {
  engine.tuning().latticeTyposWhileTyping = true;
  engine.tuning().nlmBackWeight = 0.0;
}

void MacEngine::configure(Options options) {
  // A job of the previous configuration may still hold its engine.
  MacEngineWorker::shared().cancelAllAndWait();
  std::unique_ptr<PinyinEngine> previous;
  {
    auto& state = host();
    std::lock_guard lock(state.mutex);
    previous = std::move(state.engine);
    state.engineAttempted = false;
    state.supportDirectory.reset();
    state.clock = options.clock ? options.clock : platform::Clock::system();
    state.options = std::move(options);
    state.customPhrases.reset();
  }
  CustomPhrases::resetShared();
}

std::filesystem::path MacEngine::supportDir() {
  auto& state = host();
  std::lock_guard lock(state.mutex);
  return supportDirectoryLocked(state);
}

PinyinEngine* MacEngine::shared() {
  MacEngineWorker::shared().waitUntilIdle();
  auto& state = host();
  std::lock_guard lock(state.mutex);
  if (!state.engineAttempted) makeEngineLocked(state);
  return state.engine.get();
}

int64_t MacEngine::cloudPackVersion() {
  auto& state = host();
  // Under the host's lock the engine cannot be dropped by configure() meanwhile.
  std::lock_guard lock(state.mutex);
  return state.engine ? state.engine->cloudVersion() : 0;
}

std::shared_ptr<const platform::Clock> MacEngine::clock() {
  auto& state = host();
  std::lock_guard lock(state.mutex);
  return state.clock;
}

std::shared_ptr<const CustomPhraseTable> MacEngine::customPhrases() {
  auto& state = host();
  std::lock_guard lock(state.mutex);
  return state.customPhrases;
}

void MacEngine::setCustomPhrases(CustomPhraseTable table) {
  auto phrases = std::make_shared<const CustomPhraseTable>(std::move(table));
  auto& state = host();
  std::lock_guard lock(state.mutex);
  state.customPhrases = std::move(phrases);
}

void MacEngine::warmUp() {
  if (auto* engine = shared()) {
    int64_t fuzzy = 0;
    {
      auto& state = host();
      std::lock_guard lock(state.mutex);
      fuzzy = fuzzySetting(state.options);
    }
    engine->setFuzzy(FuzzyOptions{fuzzy});
  }
  CustomPhrases::shared().reloadIfChanged();

  auto& main = platform::mainQueue();
  main.asyncAfter(2.0, [] { ForeignWordImport::applyPending(); });
  main.async([] { warmQueries(); });

  std::function<void()> warmUpOCR;
  {
    auto& state = host();
    std::lock_guard lock(state.mutex);
    warmUpOCR = state.options.warmUpOCR;
  }
  if (warmUpOCR) platform::globalQueue().asyncAfter(3.0, std::move(warmUpOCR));
}

namespace {

void retrySaveAfter(double delay) {
  auto& state = host();
  if (state.saveRetry) state.saveRetry->cancel();
  state.saveRetry = platform::mainQueue().asyncAfter(delay, [delay] {
    host().saveRetry.reset();
    auto* engine = MacEngine::shared();
    if (!engine) return;
    // The save queued last has run by now or runs before this check's own save.
    UserLexicon::defaultSaveQueue()->sync([] {});
    if (!engine->user().lastSaveFailed()) return;
    macLog().error("saving the user lexicon failed; trying again");
    engine->user().save(true);
    retrySaveAfter(std::min(delay * 2, 300.0));
  });
}

}  // namespace

void MacEngine::saveUserLexicon() {
  auto* engine = shared();
  if (!engine) return;
  engine->user().save(true);
  retrySaveAfter(5.0);
}

void MacEngine::warmQueries() {
  auto* engine = shared();
  if (!engine) return;
  static constexpr std::array<std::string_view, 4> kQueries = {"nihao", "wozhengzaikaihui", "jt",
                                                               "zmyl"};
  for (const auto query : kQueries) (void)engine->query(query);
  (void)engine->associations("今天", 30);
}

std::filesystem::path MacEngine::defaultSupportDirectory(const char* xdgDataHome,
                                                         const char* home) {
  // Relative values are ignored, as the base-directory convention asks.
  if (xdgDataHome && xdgDataHome[0] == '/') return std::filesystem::path(xdgDataHome) / "Torvik";
  std::filesystem::path base;
  if (home && home[0] == '/') {
    base = home;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
      base = found->pw_dir;
    }
  }
  if (base.empty()) return {};
  return base / ".local" / "share" / "Torvik";
}

}  // namespace torvik
