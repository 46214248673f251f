#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Foundation/Clock.h"
#include "IMECore/InputSession/CustomPhraseTable.h"

namespace torvik {

class PinyinEngine;

// The engine host: the process's one conversion engine, shared by every client session, the
// support folder that holds the user's files, and the start-up warm-up.
//
// The engine is made on first use of shared() from the resource folder and the user lexicon
// "user_lexicon.json" in the support folder, at most once per configuration: when that fails
// (no resource folder, or no lexicon in it) there is no engine, and callers skip their engine
// work. It is then kept until exit.
//
// Threads: main thread, except shared(), which a job of the engine worker may also call (it
// returns at once there, the engine already existing), and the members that say otherwise.
// Main-thread code reaches the engine only through shared(), which first waits for the worker to
// fall idle.
class MacEngine {
 public:
  // What the host is built from. Defaults are those of the running input method; tests give
  // their own folders and readers.
  struct Options {
    // The folder of the user's files; none: "Torvik" in $XDG_DATA_HOME (else ~/.local/share).
    std::optional<std::filesystem::path> supportDirectory = std::nullopt;
    // The resource folder, asked once when the engine is made; null: the program's own.
    std::function<std::optional<std::filesystem::path>()> resourceDirectory = nullptr;
    // The integer setting "fuzzy" (the engine's fuzzy-pinyin bit set); null: MacSettings.
    std::function<int64_t()> fuzzySetting = nullptr;
    // Warms up text recognition; run on the global utility queue 3 s after warmUp(). Null: none.
    std::function<void()> warmUpOCR = nullptr;
    // The clock of the load time and of dates in file names; null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  // Replaces the host's configuration. The engine and the custom-phrases state of the previous
  // one are dropped (after cancelling and waiting for the worker), so engine pointers handed out
  // before are invalid. Called once at start-up before any other member, or by tests.
  static void configure(Options options);

  // The folder of the user's files, created (mode 0700, with its parents) on the first call of
  // each configuration; a failure to create it is ignored. Empty when no home folder is known:
  // then no user file is read or written.
  [[nodiscard]] static std::filesystem::path supportDir();

  // The engine, made on first use; null when it could not be made. Waits for the engine worker
  // to be idle first. The engine is owned by the host and lives until exit (or configure()).
  [[nodiscard]] static PinyinEngine* shared();

  // The version of the cloud word pack the engine has taken up (PinyinEngine::cloudVersion); 0
  // without a pack, or before the engine is made. Any thread: it neither makes the engine nor
  // waits for the worker, so the statistics may ask from their own queue.
  [[nodiscard]] static int64_t cloudPackVersion();

  // The values the host gives an engine right after loading it: typo edges in the lattice while
  // typing, and no backward neural model in the rerank. Anything that measures the engine as the
  // running input method uses it applies them too.
  static void applyHostDefaults(PinyinEngine& engine);

  // Start-up, on the main thread before the event loop: makes the engine, applies the "fuzzy"
  // setting, reloads custom phrases, then queues on the main queue the application of imported
  // words (in 2 s) and the warm-up queries (at its next turn), and the text-recognition warm-up
  // on the global queue (in 3 s).
  static void warmUp();

  // Saves the user lexicon in the background. A save that fails (a full disk, a folder that
  // cannot be written) is tried again 5 s later, then at doubling intervals up to 5 minutes, until
  // one succeeds: the user's words are never left unsaved on one failure. Main thread.
  static void saveUserLexicon();

  // Runs the warm-up queries now ("nihao", "wozhengzaikaihui", "jt", "zmyl", then the
  // associations after "今天"), discarding the results. Nothing without an engine.
  static void warmQueries();

  // The configured clock; never null.
  [[nodiscard]] static std::shared_ptr<const platform::Clock> clock();

  // The user's custom phrases as last read (CustomPhrases), for the input sessions to offer:
  // replaced whole, never changed in place; null before the first read and after configure().
  // Any thread (the engine worker's refreshes read it too); it never waits for the worker.
  [[nodiscard]] static std::shared_ptr<const CustomPhraseTable> customPhrases();
  static void setCustomPhrases(CustomPhraseTable table);

  // The default support folder for the given environment values (either may be null): an
  // absolute $XDG_DATA_HOME, else $HOME/.local/share, else the password database's home, each
  // followed by "Torvik". Empty when no home folder is known.
  [[nodiscard]] static std::filesystem::path defaultSupportDirectory(const char* xdgDataHome,
                                                                     const char* home);
};

}  // namespace torvik
