#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MacApp/AskAI/AskClient.h"
#include "MacApp/AskAI/AskModel.h"

namespace torvik::ActionRunner {

// An installed application: one desktop entry as GIO lists it.
struct App {
  std::string id;           // the desktop file id, e.g. "org.gnome.Calculator.desktop"
  std::string displayName;  // its (localised) name
  std::string path{};       // the desktop entry's file
  friend bool operator==(const App&, const App&) = default;
};

// From a lower-case name as people say it to the application names tried for it, in order.
[[nodiscard]] const std::map<std::string, std::vector<std::string>, std::less<>>& aliases();
// From a lower-case settings keyword to the settings tool's panel; an empty panel opens the tool
// at its start page (the desktop has no such panel).
[[nodiscard]] const std::map<std::string, std::string, std::less<>>& settingsPanes();

// The application a person means by `name`: trimmed, ".app" removed, tried as given and then
// under its aliases; an exact match of a desktop entry's id (with and without its reverse-domain
// prefix), its name or its untranslated name first, then (for names of 2 characters or more) an
// entry whose names contain it. Entries hidden from menus are never matched. Null when nothing
// matches. Reads the desktop entries afresh at each call. Main thread.
[[nodiscard]] std::optional<App> findApp(std::string_view name);

// Launches `app` (GIO builds its argument vector from the entry's Exec; no shell), with `uris`
// when given. `done` runs later on the main queue with true when GIO reported no error.
void open(const App& app, std::vector<std::string> uris, std::function<void(bool)> done);

// Starts the desktop's settings tool at the panel for `keyword` (any letter case; an unknown one
// opens the tool's start page). False when no settings tool is installed or it cannot start.
bool openSettings(std::string_view keyword);

// `address` trimmed of spaces when it is an absolute http or https address with a host; null for
// anything else.
[[nodiscard]] std::optional<std::string> webAddress(std::string_view address);

inline constexpr std::string_view kSystemLocateDatabase = "/var/lib/plocate/plocate.db";

// Bounds of one file search. The walk stops at whichever limit comes first; `deadline` counts
// from the start of the search.
struct SearchOptions {
  std::filesystem::path home{};
  // plocate's database; none (or a missing file) searches by the walk alone.
  std::optional<std::filesystem::path> locateDatabase{};
  int maxDepth = 8;
  size_t maxEntries = 200000;
  std::chrono::milliseconds deadline{4000};
};
// $HOME and the system's plocate database.
[[nodiscard]] SearchOptions defaultSearch();

// The words of a search: split at spaces and ideographic spaces, double quotes removed, empty
// words dropped.
[[nodiscard]] std::vector<std::string> searchWords(std::string_view query);

// At most 12 files and folders under `options.home` for `query`: those whose names hold every
// word (ignoring letter case) first, then, when there are at most 4 of those, those whose path
// below the home folder holds them; each group newest first (modification time). Hidden files
// and anything in hidden folders are left out, as are paths that no longer exist. Blocks; safe
// on any thread.
[[nodiscard]] std::vector<std::filesystem::path> findFiles(std::string_view query,
                                                           const SearchOptions& options);

// What `run` needs from outside: where files are searched.
struct Services {
  std::function<SearchOptions()> search = &defaultSearch;
};

// Carries out one answer action and reports its final state exactly once, on the main queue
// (never `running` or `sending`). A chat message is never sent here: it only asks for the
// user's confirmation. Main thread.
void run(const AskAction& action, std::function<void(AskActionState)> done,
         const Services& services = {});

// "--action-test": looks up a fixed list of applications and runs a few file searches in
// `search`, printing one line each through `print`; returns the exit status 0.
int selfTest(const SearchOptions& search, const std::function<void(std::string_view line)>& print);

}  // namespace torvik::ActionRunner
