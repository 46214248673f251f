#include "MacApp/Setup/SetupState.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "AppKit/FileManager.h"
#include "Foundation/Dispatch.h"
#include "Foundation/RegularFile.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Setup/SetupFiles.h"

extern char** environ;

namespace torvik {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kAddonFile = "fcitx5/addon/torvik.conf";
constexpr std::string_view kInputMethodFile = "fcitx5/inputmethod/TorvikIME.conf";
constexpr std::string_view kLibrary = "libtorvik.so";
// Environment and addon files are a few lines; a process environment a few kilobytes.
constexpr uint64_t kMaxSmallFile = 1 << 20;

std::optional<std::string> readSmall(const std::filesystem::path& file) {
  platform::RegularFile::ReadOptions options;
  options.maxBytes = kMaxSmallFile;
  auto bytes = platform::RegularFile::read(file, options);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Environment ownEnvironment() {
  Environment result;
  for (char** entry = environ; entry && *entry; ++entry) {
    for (auto& [name, value] : SetupFiles::environBlock(*entry)) result.emplace(name, value);
  }
  return result;
}

std::string valueOr(const Environment& environment, std::string_view name,
                    std::string_view fallback) {
  const auto it = environment.find(name);
  return it == environment.end() || it->second.empty() ? std::string(fallback) : it->second;
}

// Absolute folders of a colon list; relative entries are ignored, as fcitx5 and the XDG rules
// ignore them.
std::vector<std::filesystem::path> folders(std::string_view list) {
  std::vector<std::filesystem::path> result;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const auto folder = list.substr(0, colon);
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    if (folder.starts_with('/')) result.emplace_back(folder);
  }
  return result;
}

bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool isExecutable(const std::filesystem::path& path) {
  return path.is_absolute() && isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// The prefix of a data folder ("/usr/share" → "/usr", "~/.local/share" → "~/.local").
std::filesystem::path prefixOf(const std::filesystem::path& dataDir) {
  const auto clean = dataDir.lexically_normal();
  return clean.filename() == "share" ||
                 (clean.filename().empty() && clean.parent_path().filename() == "share")
             ? clean.parent_path()
             : clean;
}

// A folder as written, without "." and ".." steps or a trailing slash.
std::filesystem::path cleanFolder(const std::filesystem::path& folder) {
  auto clean = folder.lexically_normal();
  if (clean.filename().empty() && clean != clean.root_path()) clean = clean.parent_path();
  return clean;
}

// One name for each folder, however a path list spells it: links resolved as far as it exists.
std::filesystem::path sameFolder(const std::filesystem::path& folder) {
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(folder, error);
  return error ? folder : real;
}

// What fcitx5's environment says: its own when it runs, else the app's.
struct Fcitx5Paths {
  std::vector<std::filesystem::path> dataDirs;
  std::vector<std::filesystem::path> addonDirs;
};

Fcitx5Paths fcitx5Paths(const Environment& environment,
                        const std::filesystem::path& systemAddonDir) {
  Fcitx5Paths paths;
  const std::string home = valueOr(environment, "HOME", "");
  const std::string dataHome =
      valueOr(environment, "XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
  // A folder listed twice ("/usr/share/" and "/usr/share", or through a link) holds one copy, not
  // two: it is looked in once.
  std::set<std::filesystem::path> seen;
  const auto add = [&](const std::filesystem::path& dir) {
    auto clean = cleanFolder(dir);
    if (seen.insert(sameFolder(clean)).second) paths.dataDirs.push_back(std::move(clean));
  };
  if (dataHome.starts_with('/')) add(dataHome);
  for (const auto& dir :
       folders(valueOr(environment, "XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
    add(dir);
  }
  paths.addonDirs = folders(valueOr(environment, "FCITX_ADDON_DIRS", ""));
  if (paths.addonDirs.empty()) paths.addonDirs.push_back(systemAddonDir);
  return paths;
}

bool fcitxValue(std::string_view name, std::string_view value) {
  if (name == "XMODIFIERS") return value == "@im=fcitx" || value == "@im=fcitx5";
  return value == "fcitx" || value == "fcitx5";
}

// The im-module variables not set for fcitx5, as the lines that would set them.
std::vector<std::string> missingImVariables(const Environment& environment,
                                            const std::filesystem::path& configHome,
                                            const std::filesystem::path& systemFile) {
  Environment fromFiles;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(configHome / "environment.d", error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".conf") files.push_back(it->path());
  }
  std::ranges::sort(files);
  files.push_back(systemFile);
  // environment.d files are read in name order, a later one overriding; /etc/environment last
  // fills only what they left unset.
  for (size_t i = 0; i < files.size(); ++i) {
    const auto text = readSmall(files[i]);
    if (!text) continue;
    for (auto& [name, value] : SetupFiles::environmentFile(*text)) {
      if (i + 1 == files.size()) {
        fromFiles.emplace(name, value);
      } else {
        fromFiles.insert_or_assign(name, value);
      }
    }
  }
  std::vector<std::string> missing;
  const std::pair<std::string_view, std::string_view> wanted[] = {
      {"QT_IM_MODULE", "fcitx"}, {"GTK_IM_MODULE", "fcitx"}, {"XMODIFIERS", "@im=fcitx"}};
  for (const auto& [name, value] : wanted) {
    const std::string* set = nullptr;
    if (const auto it = environment.find(name); it != environment.end()) {
      set = &it->second;
    } else if (const auto file = fromFiles.find(name); file != fromFiles.end()) {
      set = &file->second;
    }
    if (!set || !fcitxValue(name, *set)) {
      missing.push_back(std::string(name) + "=" + std::string(value));
    }
  }
  return missing;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string result;
  for (const auto& part : parts) {
    if (!result.empty()) result += separator;
    result += part;
  }
  return result;
}

}  // namespace

SetupState::SetupState(Prefs& prefs, SetupSources sources, FixedSetupFacts fixed)
    : prefs_(prefs), sources_(std::move(sources)), fixed_(std::move(fixed)) {
  if (sources_.procRoot.empty()) sources_.procRoot = "/proc";
  if (!sources_.uid) sources_.uid = ::getuid();
  if (sources_.systemEnvironmentFile.empty()) sources_.systemEnvironmentFile = "/etc/environment";
  if (sources_.systemAddonDir.empty()) sources_.systemAddonDir = TORVIK_FCITX5_ADDON_DIR;
}

SetupState::SetupState(Prefs& prefs) : SetupState(prefs, SetupSources{}) {}

SetupFacts SetupState::facts() const {
  if (fixed_) return fixed_();
  SetupFacts facts;
  const Environment own = sources_.environment ? *sources_.environment : ownEnvironment();
  const auto processes = ProcessTable::list(sources_.procRoot);
  // The same user may run fcitx5 in several sessions (a desktop and a VNC one), each with its own
  // environment: the one that serves this app owns fcitx5's name on the app's session bus. When
  // the bus cannot tell, the first one found stands in.
  const auto serving = prefs_.frameworkProcess();
  std::optional<pid_t> fcitx5;
  for (const auto& process : processes) {
    if (process.uid != *sources_.uid) continue;
    const auto name = process.exe.filename().native();
    if (name == "fcitx5") {
      if (!fcitx5 || process.pid == serving) fcitx5 = process.pid;
      facts.fcitx5Running = true;
    } else if (name == kProgramName) {
      ++facts.inputMethodProcesses;
    }
  }
  Environment fcitx5Environment = own;
  if (fcitx5) {
    if (const auto block = readSmall(sources_.procRoot / std::to_string(*fcitx5) / "environ")) {
      fcitx5Environment.clear();
      for (auto& [key, value] : SetupFiles::environBlock(*block)) {
        fcitx5Environment.emplace(key, value);
      }
    }
  }

  const auto paths = fcitx5Paths(fcitx5Environment, sources_.systemAddonDir);
  const bool library =
      std::ranges::any_of(paths.addonDirs, [](const auto& dir) { return isFile(dir / kLibrary); });
  std::set<std::filesystem::path> conflictPaths;
  for (const auto& dir : paths.dataDirs) {
    conflictPaths.insert(prefixOf(dir) / "bin" / kConflictingProgramName);
    const auto conf = readSmall(dir / kAddonFile);
    if (!conf) continue;
    SetupFacts::Copy copy{
        .dataDir = dir, .inputMethodFile = isFile(dir / kInputMethodFile), .library = library};
    if (auto program = SetupFiles::addonProgram(*conf)) copy.program = *program;
    copy.programFound = isExecutable(copy.program);
    facts.copies.push_back(std::move(copy));
  }
  for (const auto& process : processes) {
    if (process.uid == *sources_.uid && conflictPaths.contains(process.exe)) {
      facts.conflictingPrograms.push_back(process.exe);
    }
  }

  const std::string home = valueOr(own, "HOME", "");
  const std::filesystem::path configHome =
      valueOr(own, "XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
  facts.missingImVariables =
      missingImVariables(own, configHome.is_absolute() ? configHome : std::filesystem::path(),
                         sources_.systemEnvironmentFile);
  return facts;
}

std::optional<std::filesystem::path> SetupState::imeAppURL() const {
  const auto found = facts();
  if (!found.installed()) return std::nullopt;
  return found.copies.front().program;
}

bool SetupState::imeDuplicated() const { return facts().copies.size() >= 2; }

bool SetupState::selectIME() {
  const bool sent = prefs_.selectInputMethod();
  // After fcitx5 has switched, so that the status and the views follow.
  std::weak_ptr<Prefs*> weak = prefs_.weak();
  platform::mainQueue().asyncAfter(0.5, [weak] {
    if (auto prefs = weak.lock()) (*prefs)->loadStatus();
  });
  return sent;
}

std::string SetupState::switchFailedNote() {
  return L("没能切换到 Zefra：连不上 fcitx5。确认 fcitx5 在运行，再试一次。");
}

std::string SetupState::settingsFailedNote() {
  return L("没找到 fcitx5 的配置工具。装上 fcitx5-config-qt 后再点一次。");
}

int SetupState::quitConflictingPrograms() {
  int asked = 0;
  std::set<std::filesystem::path> programs;
  for (const auto& program : facts().conflictingPrograms) programs.insert(program);
  for (const auto& program : programs) {
    asked += ProcessTable::terminate(program, *sources_.uid, sources_.procRoot, sources_.signaller);
  }
  std::weak_ptr<Prefs*> weak = prefs_.weak();
  platform::mainQueue().asyncAfter(1.0, [weak] {
    if (auto prefs = weak.lock()) (*prefs)->notify();
  });
  return asked;
}

std::vector<SetupState::Issue> SetupState::issues() { return issues(facts()); }

// The problems, in this order (each appended when its condition holds):
//   install  blocker  fcitx5 would not load and start a complete copy (returned alone)
//   fcitx5   blocker  fcitx5 does not run for this user
//   enable   blocker  the input method is in none of the profile's groups
//   select   warning  enabled, fcitx5 runs, and another input method is in use
//   dup      warning  two folders of fcitx5's data path hold the input method
//   running  warning  enabled, fcitx5 runs, and the input method's program does not
//   twice    warning  the input method's program runs more than once for this user
//   imModule warning  an im-module variable is not set for fcitx5
//   halvat   warning  the translation bar runs
// The macOS permissions (screen recording, accessibility) have no counterpart on X11 and are
// never listed.
std::vector<SetupState::Issue> SetupState::issues(const SetupFacts& facts) {
  using Level = Issue::Level;
  std::vector<Issue> list;
  const auto& state = prefs_.state();
  SetupState* self = this;
  Prefs* prefs = &prefs_;
  const auto switchAction = [self] {
    return std::pair<std::string, std::function<bool()>>{L("切换到 Zefra"),
                                                         [self] { return self->selectIME(); }};
  };
  if (!facts.installed()) {
    list.push_back({.id = "install",
                    .level = Level::blocker,
                    .title = L("还没安装输入法"),
                    .detail = L("fcitx5 找不到完整的 TorvikIME：要有它的插件、输入法配置和程序。"
                                "装好输入法（例如装到 ~/.local 并把它的插件目录加进 "
                                "FCITX_ADDON_DIRS）后，再回到这里。")});
    return list;
  }
  if (!facts.fcitx5Running) {
    list.push_back(
        {.id = "fcitx5",
         .level = Level::blocker,
         .title = L("fcitx5 没有运行"),
         .detail = L("TorvikIME 在 fcitx5 里工作。先启动 fcitx5（或在桌面的输入法设置里选用 "
                     "fcitx5），再回到这里。")});
  }
  if (!state.imeEnabled) {
    list.push_back(
        {.id = "enable",
         .level = Level::blocker,
         .title = L("输入法还没启用"),
         .detail =
             L("要在 fcitx5 的配置工具里自己点一下添加。点上面的「使用引导」，第 2 步有图示。"),
         .actions = {{L("打开键盘设置"), [prefs] { return prefs->openSettings("keyboard"); }}},
         .failedNote = settingsFailedNote()});
  } else if (!state.imeSelected && facts.fcitx5Running) {
    list.push_back(
        {.id = "select",
         .level = Level::warning,
         .title = L("当前用的不是 Zefra"),
         .detail = L("在托盘的输入法菜单里选择「Zefra翻译输入法」，或者按 Ctrl+空格 切换。"),
         .actions = {switchAction()},
         .failedNote = switchFailedNote()});
  }
  if (facts.copies.size() >= 2) {
    const auto second = facts.copies[1].dataDir;
    list.push_back({.id = "dup",
                    .level = Level::warning,
                    .title = L("装了两份输入法"),
                    .detail = L("「%@」和「%@」里各有一份，fcitx5 "
                                "只用前一份。删掉不用的那份（系统目录里的要管理员权限）。",
                                facts.copies[0].dataDir.string(), second.string()),
                    .actions = {{L("在文件管理器中显示"), [second] {
                                   platform::FileManager::showItem(second / kAddonFile, nullptr);
                                   return true;
                                 }}}});
  }
  if (state.imeEnabled && facts.fcitx5Running && facts.inputMethodProcesses == 0) {
    list.push_back({.id = "running",
                    .level = Level::warning,
                    .title = L("输入法还没运行"),
                    .detail = L("切换到 Zefra 后在任意输入框里打一个字，输入法就会启动。"),
                    .actions = {switchAction()},
                    .failedNote = switchFailedNote()});
  }
  if (facts.inputMethodProcesses >= 2) {
    list.push_back({.id = "twice",
                    .level = Level::warning,
                    .title = L("输入法运行了两份"),
                    .detail = L("你的账号下有 %lld 个 TorvikIME 程序在运行，打字可能会乱。"
                                "重启 fcitx5 或重新登录后就只剩一个。",
                                static_cast<long long>(facts.inputMethodProcesses))});
  }
  if (!facts.missingImVariables.empty()) {
    list.push_back({.id = "imModule",
                    .level = Level::warning,
                    .title = L("输入法环境变量没设好"),
                    .detail = L("Qt 和 GTK 程序靠这些变量找到 fcitx5：%@。把它们写进 "
                                "~/.config/environment.d/ 里的一个 .conf 文件，重新登录后生效。",
                                joined(facts.missingImVariables, "  "))});
  }
  if (!facts.conflictingPrograms.empty()) {
    list.push_back({.id = "halvat",
                    .level = Level::warning,
                    .title = L("Halvatrim 还在运行"),
                    .detail = L("Zefra 已经包含选中翻译和截图翻译。Halvatrim 开着会占住 ⌥⌘T，"
                                "选中文字时也会弹两个小条。"),
                    .actions = {{L("退出 Halvatrim"), [self] {
                                   // Whether the bar quit shows when the list is computed again.
                                   self->quitConflictingPrograms();
                                   return true;
                                 }}}});
  }
  return list;
}

}  // namespace torvik
