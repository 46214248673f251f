#include "MacApp/Settings/Prefs.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Foundation/AtomicFile.h"
#include "Foundation/Dispatch.h"
#include "Foundation/RegularFile.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/MacLearningPair.h"
#include "IMECore/Languages/StringSettings.h"
#include "IMECore/Text/Text.h"
#include "MacShared/Settings/SharedDefaults.h"

namespace torvik {

using platform::SettingValue;

namespace {

constexpr std::string_view kOpenPageKey = "app.openPage";
constexpr std::string_view kMessagesFile = "my_messages.txt";
// The sent-message log is read whole; the input method keeps it far below this.
constexpr uint64_t kMaxMessagesBytes = uint64_t{32} << 20;

// The learning pair reads and writes through the core's string settings.
class SuiteStrings final : public StringSettings {
 public:
  explicit SuiteStrings(platform::SettingsStore& store) : store_(store) {}
  std::optional<std::string> string(std::string_view key) const override {
    return store_.string(key);
  }
  void setString(std::string_view key, std::string_view value) override {
    // A failed write is logged by the store; the page then shows the old value again.
    static_cast<void>(store_.setString(key, value));
  }

 private:
  platform::SettingsStore& store_;
};

std::optional<bool> storedBool(const platform::SettingsStore& d, std::string_view key) {
  const auto value = d.object(key);
  if (!value) return std::nullopt;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
  return std::nullopt;
}

bool isComment(std::string_view line) { return text::trimSpacesAndTabs(line).starts_with('#'); }

std::string joinLines(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    result.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return result.append(text);
}

}  // namespace

std::filesystem::path Prefs::defaultSupportDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::filesystem::path(data) / "Torvik";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local/share/Torvik";
  return {};
}

const std::vector<std::pair<std::string, SettingValue>>& Prefs::defaults() {
  static const std::vector<std::pair<std::string, SettingValue>> table = [] {
    auto all = SharedDefaults::values();
    // Keys of the app's pages that the input method does not register.
    all.insert(all.end(), {{"replyContextMode", int64_t{2}},
                           {"replyEffort", std::string("none")},
                           {"replyLanguage", std::string("auto")},
                           {"cloudLexicon.auto", true},
                           {"clipSync", true}});
    all.push_back(SharedDefaults::englishFontLevel());
    return all;
  }();
  return table;
}

Prefs::Prefs(Services services)
    : d_(services.d ? std::move(services.d) : platform::SettingsStore::shared(kSuiteName)),
      supportDir_(services.supportDir.empty() ? defaultSupportDir()
                                              : std::move(services.supportDir)),
      channel_(services.channel ? std::move(services.channel) : AppChannel::shared()),
      desktop_(services.desktop ? std::move(services.desktop) : DesktopStatus::shared()),
      activate_(std::move(services.activate)),
      self_(std::make_shared<Prefs*>(this)) {
  bool updateAsked = false;
  for (const auto& argument : services.arguments) {
    if (argument == "--updated") justUpdated_ = true;
    if (argument == "--update") updateAsked = true;
  }
  state_.update = UpdateCheck::available(*updateDefaults());
  const auto& table = defaults();
  d_->registerDefaults({table.begin(), table.end() - 1});
  d_->registerDefaults({table.back()});

  std::weak_ptr<Prefs*> weak = self_;
  channelHandles_.push_back(channel_->observeEvents([weak](const ChannelUserInfo& info) {
    if (auto self = weak.lock()) (*self)->handleEvent(info);
  }));
  channelHandles_.push_back(channel_->observeOpenPage([weak] {
    if (auto self = weak.lock()) (*self)->takeOpenPage();
  }));
  takeOpenPage();
  // The counters of the updater and of the cloud account reach the input method, which keeps
  // the statistics.
  const auto forward = [weak](std::string_view name) {
    if (auto self = weak.lock()) (*self)->command("count", {{"name", std::string(name)}});
  };
  Updater::setCount(forward);
  ZefraCloud::count() = forward;
  updaterObserver_ = Updater::addObserver([weak] {
    // Posted on the main thread by the release check's completion and the clean-up.
    auto self = weak.lock();
    if (!self) return;
    Prefs& prefs = **self;
    prefs.update(
        [&](State& state) { state.update = UpdateCheck::available(*prefs.updateDefaults()); });
    prefs.command("updateChanged");
  });
  // Every page is drawn again in a new interface language; the notes it shows are the model's.
  languageObserver_ = L10n::addObserver([weak](const std::string&) {
    if (auto self = weak.lock()) (*self)->languageChanged();
  });
  loadStatus();
  command(AppCommand::status);

  if (justUpdated_) {
    Updater::noteUpdated(supportDir_);
    Updater::count("update.done");
  } else if (updateAsked) {
    updateFromPrompt();
  } else if (state_.update && state_.update->mandatory) {
    update([](State& state) { state.showUpdate = true; });
  }
}

Prefs::Prefs() : Prefs(Services{}) {}

Prefs::~Prefs() {
  for (const auto handle : channelHandles_) channel_->unobserve(handle);
  Updater::removeObserver(updaterObserver_);
  L10n::removeObserver(languageObserver_);
}

std::shared_ptr<platform::SettingsStore> Prefs::updateDefaults() const {
  // The process installs the shared suite there at start; a model made without it (tests)
  // keeps the update state in its own suite.
  auto shared = Updater::defaults();
  return shared ? shared : d_;
}

void Prefs::checkUpdate(bool force) {
  if (updateDefaults()->integer(UpdateCheck::kDebugBuildKey) < 1 &&
      UpdateCheck::currentBuild() < UpdateCheck::kFirstReleaseBuild) {
    if (force) {
      update([this](State& state) {
        setNote(state, &State::updateNote, [] { return L("这是开发版，不检查更新"); });
      });
    }
    return;
  }
  if (force) {
    update([](State& state) {
      state.checkingUpdate = true;
      state.updateNote.clear();
    });
  }
  std::weak_ptr<Prefs*> weak = self_;
  Updater::check(force, [weak, force](const UpdateCheck::Outcome& outcome) {
    auto self = weak.lock();
    if (!self) return;
    Prefs& prefs = **self;
    bool start = false;
    prefs.update([&](State& state) {
      state.update = UpdateCheck::available(*prefs.updateDefaults());
      if (!force) return;
      state.checkingUpdate = false;
      if (!outcome.answered) {
        prefs.setNote(state, &State::updateNote, [] { return L("检查失败，请看看网络"); });
        prefs.startAfterCheck_ = false;
        return;
      }
      if (state.update) {
        state.showUpdate = true;
      } else {
        prefs.setNote(state, &State::updateNote, [] { return L("已经是最新版本"); });
      }
      start = prefs.startAfterCheck_;
      prefs.startAfterCheck_ = false;
    });
    if (start) prefs.startUpdate();
  });
}

void Prefs::startUpdate() {
  if (!state_.update || Updater::job()) return;
  update([](State& state) { state.updateStage = Updater::Stage::downloading(0); });
  std::weak_ptr<Prefs*> weak = self_;
  Updater::install(*state_.update, [weak](const Updater::Stage& stage) {
    if (auto self = weak.lock()) {
      (*self)->update([&](State& state) { state.updateStage = stage; });
    }
  });
}

void Prefs::updateFromPrompt() {
  if (activate_) activate_();
  update([this](State& state) {
    state.update = UpdateCheck::available(*updateDefaults());
    state.showUpdate = true;
  });
  if (state_.update) {
    startUpdate();
  } else {
    startAfterCheck_ = true;
    checkUpdate(/*force=*/true);
  }
}

uint64_t Prefs::addObserver(std::function<void()> observer) {
  const uint64_t handle = nextObserver_++;
  observers_.emplace(handle, std::move(observer));
  return handle;
}

void Prefs::removeObserver(uint64_t handle) { observers_.erase(handle); }

void Prefs::notify() {
  // By handle, so that an observer may remove itself or another while being called.
  for (uint64_t handle = 0;;) {
    const auto it = observers_.upper_bound(handle);
    if (it == observers_.end()) break;
    handle = it->first;
    auto observer = it->second;
    observer();
  }
}

void Prefs::update(const std::function<void(State&)>& change) {
  change(state_);
  notify();
}

void Prefs::setNote(State& state, std::string State::*note, std::function<std::string()> make) {
  state.*note = make();
  std::erase_if(noteSources_, [note](const NoteSource& made) { return made.note == note; });
  noteSources_.push_back({.note = note, .make = std::move(make), .made = state.*note});
}

void Prefs::languageChanged() {
  update([this](State& state) {
    for (std::string State::*note :
         {&State::styleStatus, &State::lexiconNote, &State::updateNote}) {
      std::string& text = state.*note;
      const auto made = std::ranges::find(noteSources_, note, &NoteSource::note);
      if (made != noteSources_.end() && made->made == text && !text.empty()) {
        text = made->make();
        made->made = text;
      } else {
        text.clear();
        if (made != noteSources_.end()) noteSources_.erase(made);
      }
    }
  });
}

void Prefs::stored() {
  notify();
  command(AppCommand::settingsChanged);
}

template <typename T>
Binding<T> Prefs::makeBinding(std::function<T()> get, std::function<void(T)> store) {
  std::weak_ptr<Prefs*> weak = self_;
  return {std::move(get), [weak, store = std::move(store)](T value) {
            auto self = weak.lock();
            if (!self) return;
            store(std::move(value));
            (*self)->stored();
          }};
}

Binding<bool> Prefs::binding(std::string key) {
  auto d = d_;
  return makeBinding<bool>([d, key] { return d->boolean(key); },
                           [d, key](bool value) { static_cast<void>(d->setBool(key, value)); });
}

Binding<int64_t> Prefs::intBinding(std::string key) {
  auto d = d_;
  return makeBinding<int64_t>(
      [d, key] { return d->integer(key); },
      [d, key](int64_t value) { static_cast<void>(d->setInteger(key, value)); });
}

Binding<std::string> Prefs::stringBinding(std::string key) {
  auto d = d_;
  return makeBinding<std::string>(
      [d, key] { return d->string(key).value_or(""); },
      [d, key](std::string value) { static_cast<void>(d->setString(key, value)); });
}

Binding<bool> Prefs::fuzzyBinding(int64_t mask) {
  auto d = d_;
  return makeBinding<bool>(
      [d, mask] { return (d->integer("fuzzy") & mask) != 0; },
      [d, mask](bool on) {
        const int64_t fuzzy = d->integer("fuzzy");
        static_cast<void>(d->setInteger("fuzzy", on ? (fuzzy | mask) : (fuzzy & ~mask)));
      });
}

Binding<std::string> Prefs::languageBinding() {
  auto binding = stringBinding(std::string(L10n::settingsKey));
  auto store = std::move(binding.set);
  binding.set = [store = std::move(store)](std::string code) {
    store(code);
    // After the views have drawn the stored value: the switch rebuilds every localized root.
    platform::mainQueue().async([code = std::move(code)] { L10n::sync(code); });
  };
  return binding;
}

Binding<LangCode> Prefs::pairBinding(LangCode LearningPair::*field) {
  auto d = d_;
  auto support = supportDir_;
  return makeBinding<LangCode>(
      [d, support, field] {
        SuiteStrings strings(*d);
        return MacLearningPair::read(strings, L10n::resolved(), support).*field;
      },
      [d, support, field](LangCode code) {
        SuiteStrings strings(*d);
        const auto pair = MacLearningPair::read(strings, L10n::resolved(), support);
        // The pair's own rule moves the other language when the two would be the same.
        MacLearningPair::write(
            field == &LearningPair::native ? pair.withNative(code) : pair.withLearning(code),
            strings);
      });
}

Binding<LangCode> Prefs::nativeBinding() { return pairBinding(&LearningPair::native); }

Binding<LangCode> Prefs::learningBinding() { return pairBinding(&LearningPair::learning); }

bool Prefs::write(std::string_view name, std::string_view text) {
  const std::filesystem::path file(name);
  // Only a file of the support folder itself: never a path that climbs out of it.
  if (supportDir_.empty() || name.empty() || file.filename() != file || name == "." ||
      name == "..") {
    return false;
  }
  return platform::AtomicFile::writeAtomically(supportDir_ / file, text).has_value();
}

std::vector<Prefs::Message> Prefs::messages() const {
  if (supportDir_.empty()) return {};
  platform::RegularFile::ReadOptions options;
  options.maxBytes = kMaxMessagesBytes;
  const auto bytes = platform::RegularFile::read(supportDir_ / kMessagesFile, options);
  if (!bytes || !text::isValidUtf8(*bytes)) return {};
  return parseMessages(*bytes);
}

std::vector<Prefs::Message> Prefs::parseMessages(std::string_view fileText) {
  std::vector<Message> result;
  int64_t id = -1;
  for (const auto line : text::splitLinesAtLF(fileText, /*keepEmpty=*/false)) {
    ++id;
    if (line.starts_with('#')) continue;
    std::string_view parts[4];
    std::string_view rest = line;
    size_t count = 0;
    while (count < 3) {
      const auto tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      parts[count++] = rest.substr(0, tab);
      rest = rest.substr(tab + 1);
    }
    if (count < 3) continue;
    parts[3] = rest;
    result.push_back({.id = id,
                      .time = std::string(parts[0]),
                      .app = std::string(parts[1]),
                      .fromAI = parts[2] == "帮我回复",
                      .text = replaceAll(parts[3], "⏎", " ")});
  }
  return result;
}

std::string Prefs::body(std::string_view fileText) {
  std::vector<std::string_view> kept;
  for (const auto line : text::splitLinesAtLF(fileText, /*keepEmpty=*/true)) {
    if (!isComment(line)) kept.push_back(line);
  }
  return std::string(text::trimWhitespaceAndNewlines(joinLines(kept)));
}

std::string Prefs::header(std::string_view fileText) {
  std::vector<std::string_view> kept;
  for (const auto line : text::splitLinesAtLF(fileText, /*keepEmpty=*/true)) {
    if (isComment(line)) kept.push_back(line);
  }
  return joinLines(kept);
}

void Prefs::command(std::string_view name, ChannelUserInfo fields) {
  fields.insert_or_assign("cmd", std::string(name));
  channel_->post(fields);
}

void Prefs::loadStatus() {
  const bool enabled = desktop_->inputMethodListed().value_or(false);
  const auto screenCapture = storedBool(*d_, "status.screenCapture");
  const auto accessibility = storedBool(*d_, "status.accessibility");
  if (enabled != state_.imeEnabled || screenCapture != state_.screenCapture ||
      accessibility != state_.accessibility) {
    update([&](State& state) {
      state.imeEnabled = enabled;
      state.screenCapture = screenCapture;
      state.accessibility = accessibility;
    });
  }
  std::weak_ptr<Prefs*> weak = self_;
  desktop_->currentInputMethod([weak](std::optional<std::string> current) {
    auto self = weak.lock();
    if (!self || !current) return;
    const bool selected = *current == DesktopStatus::kInputMethodName;
    Prefs& prefs = **self;
    if (selected != prefs.state_.imeSelected) {
      prefs.update([selected](State& state) { state.imeSelected = selected; });
    }
  });
}

void Prefs::takeOpenPage() {
  // The store re-reads the file when another program changed it.
  auto stored = d_->object(kOpenPageKey);
  auto* page = stored ? std::get_if<std::string>(&*stored) : nullptr;
  if (!page) return;
  static_cast<void>(d_->remove(kOpenPageKey));
  update([&](State& state) { state.openPage = std::move(*page); });
}

void Prefs::checkLexicon() {
  update([](State& state) {
    state.checkingLexicon = true;
    state.lexiconNote.clear();
  });
  command(AppCommand::checkLexicon);
  std::weak_ptr<Prefs*> weak = self_;
  platform::mainQueue().asyncAfter(kLexiconCheckTimeout, [weak] {
    auto self = weak.lock();
    if (!self || !(*self)->state_.checkingLexicon) return;
    Prefs& prefs = **self;
    prefs.update([&prefs](State& state) {
      state.checkingLexicon = false;
      prefs.setNote(state, &State::lexiconNote, [] { return L("没连上，稍后再试"); });
    });
  });
}

bool Prefs::openSettings(std::string_view pane) { return desktop_->openSettings(pane); }

bool Prefs::selectInputMethod() {
  return desktop_->selectInputMethod(DesktopStatus::kInputMethodName);
}

std::optional<pid_t> Prefs::frameworkProcess() { return desktop_->frameworkProcess(); }

void Prefs::handleEvent(const ChannelUserInfo& userInfo) {
  const auto field = [&](std::string_view key) {
    const auto it = userInfo.find(key);
    return it == userInfo.end() ? std::string() : it->second;
  };
  const std::string event = field("event");
  const std::string message = field("message");
  if (event == "styleAnalyzed") {
    update([&](State& state) {
      state.analyzing = false;
      state.styleStatus = message;
      ++state.refresh;
    });
  } else if (event == "cleared") {
    update([this](State& state) {
      setNote(state, &State::styleStatus, [] { return L("已清空"); });
      ++state.refresh;
    });
  } else if (event == "lexiconChecked") {
    update([&](State& state) {
      state.checkingLexicon = false;
      state.lexiconNote = message;
      ++state.refresh;
    });
  } else if (event == "showUpdate") {
    updateFromPrompt();
  } else {
    // "status" and every other event.
    loadStatus();
  }
}

}  // namespace torvik
