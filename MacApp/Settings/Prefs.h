#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/SettingsStore.h"
#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"
#include "MacApp/Settings/AppChannel.h"
#include "MacApp/Settings/DesktopStatus.h"
#include "MacShared/Updater/Updater.h"

namespace torvik {

// A two-way connection of a page's control to one setting. get() reads the stored value (or its
// registered default) each time it is called; set() stores a value and tells the input method.
template <typename T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;
};

// The companion app's one settings model. It opens the settings suite the input method shares
// with it, registers the app's defaults there, publishes the input method's status and the app's
// transient state to the views, offers the bindings through which every page changes a setting,
// and writes the user's text files into the shared support folder.
//
// A binding's setter, in this order: stores the value in d(); notifies the observers (every view
// that shows the model draws again); tells the input method with the command "settingsChanged".
// Pages keep no copy of a setting: they call get() whenever they draw.
//
// The channel's part: commands go out through AppChannel; the input method's events change the
// published state below (see handleEvent()); "status" events re-read the status.
//
// Threads: main thread only. Observers, channel handlers and time-outs hold the model weakly:
// after it is destroyed they do nothing.
class Prefs {
 public:
  // The suite both programs open.
  static constexpr std::string_view kSuiteName = "com.brovant.inputmethod.torvik";
  // Seconds after which a cloud word-pack check with no answer counts as failed.
  static constexpr double kLexiconCheckTimeout = 20.0;

  // What a model is made over; every null member takes the process's own.
  struct Services {
    // Null: SettingsStore::shared(kSuiteName).
    std::shared_ptr<platform::SettingsStore> d = nullptr;
    // Empty: "Torvik" in $XDG_DATA_HOME (else ~/.local/share).
    std::filesystem::path supportDir{};
    // Null: AppChannel::shared().
    std::shared_ptr<AppChannel> channel = nullptr;
    // Null: DesktopStatus::shared().
    std::shared_ptr<DesktopStatus> desktop = nullptr;
    // The program's arguments (argv[1…]), for "--update" and "--updated".
    std::vector<std::string> arguments{};
    // Brings the app's window to the front (the input method asked to update now); may be null.
    std::function<void()> activate{};
  };

  // One line of the sent-message log ("my_messages.txt").
  struct Message {
    int64_t id = 0;  // position among the file's non-empty lines, from 0
    std::string time;
    std::string app;
    bool fromAI = false;  // third column exactly "帮我回复"
    std::string text;     // fourth column, every "⏎" shown as a space

    friend bool operator==(const Message&, const Message&) = default;
  };

  // The app's registered defaults, in registration order: the 26 of the first registration, then
  // "englishFontLevel".
  [[nodiscard]] static const std::vector<std::pair<std::string, platform::SettingValue>>&
  defaults();

  // The full start-up of the model: registers the defaults, observes the input method's events
  // and page requests (taking a pending request at once), reads the status and sends "status".
  explicit Prefs(Services services);
  // Over the process's own services.
  Prefs();
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  // The shared settings suite. Lives as long as the model.
  [[nodiscard]] platform::SettingsStore& d() const { return *d_; }
  [[nodiscard]] const std::shared_ptr<platform::SettingsStore>& store() const { return d_; }
  // The support folder both programs share. Not created until write() needs it.
  [[nodiscard]] const std::filesystem::path& supportDir() const { return supportDir_; }
  // The process's support folder: "Torvik" in $XDG_DATA_HOME (else ~/.local/share); empty when
  // neither is an absolute path.
  [[nodiscard]] static std::filesystem::path defaultSupportDir();

  // Observers are called after every change of the published state and after every binding's
  // store, in the order they were added; an observer may remove itself while being called.
  uint64_t addObserver(std::function<void()> observer);
  void removeObserver(uint64_t handle);
  // Tells every observer that the model changed.
  void notify();

  // Published state (read by the views; written by the channel and the pages through the
  // setters, each of which notifies).
  struct State {
    int64_t refresh = 0;  // raised when an event may have changed what a page shows
    bool imeEnabled = false;
    bool imeSelected = false;
    std::optional<bool> screenCapture;
    std::optional<bool> accessibility;
    std::string styleStatus;
    bool analyzing = false;
    std::optional<std::string> openPage;
    bool checkingLexicon = false;
    std::string lexiconNote;
    // The update controller: the newer release on offer, the stage of this process's update
    // job (none until one starts; never none again within the run), whether the update sheet
    // shows, whether a user-asked release check waits for its answer, and its outcome text.
    std::optional<UpdateCheck::Release> update;
    std::optional<Updater::Stage> updateStage;
    bool showUpdate = false;
    bool checkingUpdate = false;
    std::string updateNote;
  };
  [[nodiscard]] const State& state() const { return state_; }
  // Changes the published state through `change`, then notifies.
  void update(const std::function<void(State&)>& change);
  // Within update(): sets a note of `state` (styleStatus, lexiconNote, updateNote) to what `make`
  // makes of the interface texts (`[] { return L("已清空"); }`), and makes it again in each new
  // interface language. A note written otherwise, as the input method's own words are, cannot be
  // made again and is cleared at a change of the language instead.
  void setNote(State& state, std::string State::*note, std::function<std::string()> make);
  // The app was started with "--updated".
  [[nodiscard]] bool justUpdated() const { return justUpdated_; }

  // Bindings for the pages' controls.
  //  binding:       the Bool under the key (false when absent and not registered).
  //  intBinding:    the integer under the key (0 when absent).
  //  stringBinding: the text under the key ("" when absent).
  //  fuzzyBinding:  true when "fuzzy" has any bit of `mask`; the setter re-reads "fuzzy" and sets
  //                 or clears exactly those bits.
  //  languageBinding: "uiLanguage"; after the command, on the main queue, the interface language
  //                 switches to the new value (L10n::sync).
  //  nativeBinding, learningBinding: the learning pair's two languages; choosing one that equals
  //                 the other moves the other (the pair's own rule).
  [[nodiscard]] Binding<bool> binding(std::string key);
  [[nodiscard]] Binding<int64_t> intBinding(std::string key);
  [[nodiscard]] Binding<std::string> stringBinding(std::string key);
  [[nodiscard]] Binding<bool> fuzzyBinding(int64_t mask);
  [[nodiscard]] Binding<std::string> languageBinding();
  [[nodiscard]] Binding<LangCode> nativeBinding();
  [[nodiscard]] Binding<LangCode> learningBinding();

  // Writes `text` to the file `name` of the support folder, whole and atomically (mode 0600, the
  // folder made with mode 0700 when missing). False, leaving the old file as it was, when it
  // cannot be written or `name` is not a plain file name.
  bool write(std::string_view name, std::string_view text);
  // The sent-message log, in file order; empty for a missing or undecodable file.
  [[nodiscard]] std::vector<Message> messages() const;
  // The entries of the log's text: lines split at line feeds, empty ones dropped and the rest
  // numbered from 0; lines beginning with "#" and lines of fewer than four tab-separated columns
  // (the fourth takes any further tabs) are skipped.
  [[nodiscard]] static std::vector<Message> parseMessages(std::string_view fileText);

  // The instructions of an edited prompt text: its lines whose trimmed text does not begin with
  // "#", joined, with white space trimmed from both ends of the result.
  [[nodiscard]] static std::string body(std::string_view text);
  // Its comment header: the lines whose trimmed text begins with "#", unchanged, joined.
  [[nodiscard]] static std::string header(std::string_view text);

  // Posts the command `name` with `fields` ("cmd" among the fields is replaced by `name`).
  void command(std::string_view name, ChannelUserInfo fields = {});
  // Re-reads the input method's status: listed by fcitx5 (imeEnabled), in use now (imeSelected,
  // answered later; left as it was when fcitx5 does not answer) and the two permission keys.
  // A value that did not change is not assigned, so observers see no change then.
  void loadStatus();
  // Takes a pending page request from the shared key "app.openPage" (removing the key).
  void takeOpenPage();
  // Asks the input method for a newer cloud word pack; the answer or, after
  // kLexiconCheckTimeout seconds without one, "没连上，稍后再试" lands in lexiconNote.
  void checkLexicon();
  // Opens a pane of the desktop's settings; false when that was not possible.
  bool openSettings(std::string_view pane);
  // Asks fcitx5 to make the input method the one in use; false when the request could not be
  // sent. The status follows at the next loadStatus().
  bool selectInputMethod();
  // The fcitx5 process that serves this app's session (DesktopStatus::frameworkProcess()).
  [[nodiscard]] std::optional<pid_t> frameworkProcess();
  // A reference that tells delayed work whether the model still exists.
  [[nodiscard]] std::weak_ptr<Prefs*> weak() const { return self_; }
  // Carries out one event of the input method (called by the channel's observer).
  void handleEvent(const ChannelUserInfo& userInfo);

  // The update controller.
  //  checkUpdate: asks for the newest release. Quiet unless `force`: a user-asked check sets
  //      checkingUpdate until the answer, then opens the sheet for a release or says why not in
  //      updateNote (and starts the update when updateFromPrompt() asked for that). Developer
  //      builds check only with "update.debugBuild".
  //  startUpdate: starts the one update job for `update`; nothing without a release or while a
  //      job runs. Its stages land in updateStage.
  //  updateFromPrompt: the input method's "update now": the window to the front, the sheet open,
  //      and the update started (at once, or when a user-asked check finds the release).
  void checkUpdate(bool force);
  void startUpdate();
  void updateFromPrompt();
  // The settings the update state lives in: Updater::defaults(), else d().
  [[nodiscard]] std::shared_ptr<platform::SettingsStore> updateDefaults() const;

 private:
  template <typename T>
  Binding<T> makeBinding(std::function<T()> get, std::function<void(T)> store);
  void stored();
  Binding<LangCode> pairBinding(LangCode LearningPair::*field);
  // The notes in the interface language now in force (see setNote()).
  void languageChanged();

  std::shared_ptr<platform::SettingsStore> d_;
  std::filesystem::path supportDir_;
  std::shared_ptr<AppChannel> channel_;
  std::shared_ptr<DesktopStatus> desktop_;
  bool justUpdated_ = false;
  bool startAfterCheck_ = false;
  std::function<void()> activate_;
  uint64_t updaterObserver_ = 0;
  uint64_t languageObserver_ = 0;
  State state_;
  // How setNote() made each note, with the text it made then: a note that no longer reads so was
  // written otherwise since.
  struct NoteSource {
    std::string State::*note = nullptr;
    std::function<std::string()> make;
    std::string made;
  };
  std::vector<NoteSource> noteSources_;
  std::map<uint64_t, std::function<void()>> observers_;
  uint64_t nextObserver_ = 1;
  std::vector<uint64_t> channelHandles_;
  // Held by the model alone; callbacks keep a weak reference to tell that it still exists.
  std::shared_ptr<Prefs*> self_;
};

}  // namespace torvik
