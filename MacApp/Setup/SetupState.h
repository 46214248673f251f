#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MacApp/Setup/ProcessTable.h"

namespace torvik {

class Prefs;

// Where the setup of the input method is read from. Every empty member takes the machine's own;
// tests point them at temporary folders.
struct SetupSources {
  // The environment the app was started with; none: the process's own.
  std::optional<std::map<std::string, std::string, std::less<>>> environment{};
  // "/proc"; the running fcitx5's environment and the running programs are read there.
  std::filesystem::path procRoot{};
  // The user whose processes count (and may be asked to quit); none: getuid().
  std::optional<uid_t> uid{};
  // /etc/environment.
  std::filesystem::path systemEnvironmentFile{};
  // fcitx5's own addon folder, used when FCITX_ADDON_DIRS is not set.
  std::filesystem::path systemAddonDir{};
  // How the translation bar is asked to quit; null: through a pidfd (ProcessTable::terminate).
  ProcessTable::Signaller signaller{};
};

struct SetupFacts;
// Set: the facts are these instead of what the machine says (still images of a chosen state).
using FixedSetupFacts = std::function<SetupFacts()>;

// What the file system and the process list say of the input method's setup, read in one go.
struct SetupFacts {
  // One folder of fcitx5's data path that holds the input method's addon file.
  struct Copy {
    std::filesystem::path dataDir{};  // e.g. "~/.local/share" or "/usr/share"
    std::filesystem::path program{};  // the program the addon file names; empty when none
    bool inputMethodFile = false;     // "fcitx5/inputmethod/TorvikIME.conf" beside it
    bool library = false;             // "libtorvik.so" in one of fcitx5's addon folders
    bool programFound = false;        // the program is an executable file
    // fcitx5 can load and start this copy.
    [[nodiscard]] bool complete() const { return inputMethodFile && library && programFound; }
  };
  // In fcitx5's order of precedence ($XDG_DATA_HOME first, then $XDG_DATA_DIRS): fcitx5 uses the
  // first.
  std::vector<Copy> copies;
  // fcitx5 would load and start the input method: the copy it uses is complete.
  [[nodiscard]] bool installed() const { return !copies.empty() && copies.front().complete(); }
  // Processes of this user.
  bool fcitx5Running = false;
  int inputMethodProcesses = 0;
  std::vector<std::filesystem::path> conflictingPrograms;  // program files, one per process
  // The im-module variables Qt and GTK programs need that are not set for fcitx5, as the line
  // that would set each ("QT_IM_MODULE=fcitx").
  std::vector<std::string> missingImVariables;
};

// The setup of the input method on this desktop: where it is installed, switching to it, and the
// ordered list of what still keeps it from working, each problem with its texts and repairs.
// Nothing is stored: every answer is read afresh from the file system, /proc, the environment
// files and the status fields of the model.
//
// Where fcitx5 looks: addon files in "<dir>/fcitx5/addon/torvik.conf" for each dir of
// $XDG_DATA_HOME (default ~/.local/share) then $XDG_DATA_DIRS (default /usr/local/share:
// /usr/share), the library in $FCITX_ADDON_DIRS (default: fcitx5's own folder), all taken from
// the environment of the running fcitx5 that owns its name on the app's session bus (else of the
// user's first fcitx5 in /proc) when one runs, else from the app's. The im-module variables
// are read from the app's environment (what the session gave the programs started in it), and,
// for a variable the environment does not have, from ~/.config/environment.d/*.conf (in name
// order, the later file winning) and then /etc/environment.
//
// Threads: main thread. `prefs` must outlive the object, and a problem's repairs call back into
// the object: a list of problems must not outlive it.
class SetupState {
 public:
  struct Issue {
    enum class Level { blocker, warning };
    std::string id{};
    Level level = Level::warning;
    std::string title{};   // in the interface language
    std::string detail{};  // in the interface language
    // The repairs: a button title and what it does, false when that could not be done (a repair
    // whose outcome shows only later answers true).
    std::vector<std::pair<std::string, std::function<bool()>>> actions{};
    // What the row says when a repair answered false; in the interface language.
    std::string failedNote{};
  };

  // fcitx5's name of the input method's program file.
  static constexpr std::string_view kProgramName = "TorvikIME";
  // The program file name of the maker's separate translation bar.
  static constexpr std::string_view kConflictingProgramName = "Halvatrim";

  SetupState(Prefs& prefs, SetupSources sources, FixedSetupFacts fixed = nullptr);
  explicit SetupState(Prefs& prefs);

  [[nodiscard]] SetupFacts facts() const;
  // The input method's program of the copy fcitx5 uses; none when that copy is incomplete.
  [[nodiscard]] std::optional<std::filesystem::path> imeAppURL() const;
  [[nodiscard]] bool imeInstalled() const { return imeAppURL().has_value(); }
  // Two folders of fcitx5's data path hold the input method.
  [[nodiscard]] bool imeDuplicated() const;
  // Makes the input method the current one (fcitx5's controller), then reloads the status 0.5 s
  // later, also when fcitx5 did not take it. False when the request could not be sent.
  bool selectIME();
  // The current problems in display order (see SetupState.cpp for the table).
  [[nodiscard]] std::vector<Issue> issues();
  // The problems for `facts` and the model's status, without reading anything. Pure but for the
  // texts' language.
  [[nodiscard]] std::vector<Issue> issues(const SetupFacts& facts);
  // What a view says when switching (selectIME()) or opening fcitx5's configuration tool for the
  // keyboard settings could not be done; in the interface language.
  [[nodiscard]] static std::string switchFailedNote();
  [[nodiscard]] static std::string settingsFailedNote();
  // Asks every process of this user whose program file is one of the known paths of the
  // translation bar to quit; 1 s later the model announces a change. Returns how many were asked.
  int quitConflictingPrograms();

 private:
  Prefs& prefs_;
  SetupSources sources_;
  FixedSetupFacts fixed_;
};

}  // namespace torvik
