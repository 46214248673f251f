#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Dispatch.h"
#include "MacApp/Import/ForeignImportBridge.h"

namespace torvik {

// The state of the word import section: which sources a scan found and with how many words, which
// the user chose, and the import's progress and note. The views draw it; it has no Qt in it.
//
// A scan runs on a background queue and its result is applied whole on the main queue, so
// `found` and `chosen` never mix two scans. An import hands the chosen words over at once (main
// thread) and waits for the input method's answer, which the view passes to handleEvent(); after
// kAnswerPatience seconds without one it tells the user the import finishes once the input
// method runs.
//
// Threads: main thread. Work still pending on either queue when the model is destroyed does
// nothing.
class ForeignImportModel {
 public:
  // Seconds after a hand-off without an answer before the note says so.
  static constexpr double kAnswerPatience = 8;

  struct Services {
    // Reads the sources under a root; runs on `background`.
    std::function<ForeignImportBridge::ScanResult(const std::filesystem::path& root)> scan;
    // Hands words over (ForeignImportBridge::handOff()); runs on `background`, since a large
    // list takes a while to write.
    std::function<bool(std::span<const ImportedWord>)> handOff;
    // Counts a usage event (appCount()).
    std::function<void(std::string_view name)> count;
    // Null: the process's global queue and main queue.
    platform::DispatchQueue* background = nullptr;
    platform::DispatchQueue* main = nullptr;
  };

  struct State {
    // Shared with the background work of an import, never null.
    std::shared_ptr<const ForeignImportBridge::ScanResult> found =
        std::make_shared<ForeignImportBridge::ScanResult>();
    std::set<ForeignIMESource> chosen;
    bool scanning = false;
    bool scanned = false;
    bool importing = false;
    // The chosen words are being merged and written (before `importing`).
    bool handingOff = false;
    std::string note;  // shown as is (already in the interface language)
    // The number of words of all found sources together, shared words once.
    int64_t totalOfAll = 0;
    std::filesystem::path root;  // where the last scan looked
  };

  [[nodiscard]] static std::shared_ptr<ForeignImportModel> make(Services services);
  ForeignImportModel(const ForeignImportModel&) = delete;
  ForeignImportModel& operator=(const ForeignImportModel&) = delete;

  [[nodiscard]] const State& state() const { return state_; }
  // Called after every change of the state.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // Starts a scan of `root` unless one is running. When it ends: every found source chosen,
  // `scanned` set, totalOfAll counted (on the background queue: a list may hold a million
  // words); the note and the import's progress stay as they were.
  void scan(const std::filesystem::path& root);
  // Puts `source` into the choice or takes it out.
  void choose(ForeignIMESource source, bool on);
  // The number of words the chosen sources hand over (a word two of them share counts once).
  [[nodiscard]] int64_t total() const;
  // Hands the chosen words over on the background queue (`handingOff` meanwhile; a second call
  // then does nothing). On failure the note says "导入失败"; on success `importing` is set, the
  // note cleared, "app.import.start" counted and the patience timer started.
  void startImport();
  // One event of the input method; only "wordsImported" counts: the note then reports the added
  // and strengthened counts (or "导入失败" when the message is not two numbers), `importing`
  // ends and "app.import.done" is counted.
  void handleEvent(const ChannelUserInfo& event);

 private:
  explicit ForeignImportModel(Services services);
  void changed();
  void handedOff(bool handed);

  Services services_;
  State state_;
  std::function<void()> observer_;
  std::weak_ptr<ForeignImportModel> self_;
};

}  // namespace torvik
