#include "MacApp/AskActions/ActionRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "AppKit/DesktopEntries.h"
#include "AppKit/Workspace.h"
#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

extern char** environ;

namespace torvik::ActionRunner {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view value) { return text::lowercased(value); }

void removeAll(std::string& value, std::string_view piece) {
  for (size_t at = value.find(piece); at != std::string::npos; at = value.find(piece, at)) {
    value.erase(at, piece.size());
  }
}

// The names one desktop entry answers to, lower-cased.
struct Listed {
  App app;
  std::vector<std::string> names;
};

std::vector<Listed> installedApps() {
  std::vector<Listed> out;
  for (auto& entry : platform::DesktopEntries::shown()) {
    Listed listed;
    listed.app = {.id = entry.id, .displayName = entry.displayName, .path = entry.path};
    std::string stem = entry.id;
    if (stem.ends_with(".desktop")) stem.resize(stem.size() - 8);
    listed.names.push_back(lower(stem));
    // "org.gnome.Calculator" is "calculator" to a person.
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot + 1 < stem.size()) {
      listed.names.push_back(lower(stem.substr(dot + 1)));
    }
    listed.names.push_back(lower(entry.displayName));
    listed.names.push_back(lower(entry.name));
    std::erase(listed.names, std::string());
    out.push_back(std::move(listed));
  }
  return out;
}

void reportOnMain(std::function<void(bool)> done, bool ok) {
  platform::mainQueue().async([done = std::move(done), ok] { done(ok); });
}

// Runs `program` with `arguments` (no shell) and returns its standard output, or null when it
// could not start, failed, or outlived `deadline` (then it is killed).
std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::steady_clock::time_point deadline) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (started != 0) {
    ::close(pipeEnds[0]);
    return std::nullopt;
  }
  std::string out;
  bool late = false;
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd ready{.fd = pipeEnds[0], .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      late = polled == 0;
      if (!late) break;
      continue;
    }
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// plocate reads a word with a glob character as a pattern for the whole path: escape the
// characters and let the pattern match anywhere, as a plain word would.
std::string locatePattern(std::string_view word) {
  if (word.find_first_of("*?[\\") == std::string_view::npos) return std::string(word);
  std::string out = "*";
  for (const char c : word) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('*');
  return out;
}

bool holdsAll(std::string_view haystack, const std::vector<std::string>& lowerWords) {
  const std::string lowered = lower(haystack);
  return std::ranges::all_of(lowerWords, [&](const std::string& word) {
    return lowered.find(word) != std::string::npos;
  });
}

struct Hit {
  fs::path path;
  fs::file_time_type modified;
};

}  // namespace

const std::map<std::string, std::vector<std::string>, std::less<>>& aliases() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"谷歌浏览器", {"Google Chrome"}},
      {"chrome", {"Google Chrome"}},
      {"谷歌", {"Google Chrome"}},
      {"google", {"Google Chrome"}},
      {"微信", {"WeChat", "微信"}},
      {"飞书", {"Lark", "Feishu", "飞书"}},
      {"lark", {"Lark", "Feishu"}},
      {"钉钉", {"DingTalk", "钉钉"}},
      {"企业微信", {"WeCom", "企业微信", "WeWork"}},
      {"qq", {"QQ"}},
      {"访达", {"Finder"}},
      {"备忘录", {"Notes"}},
      {"日历", {"Calendar"}},
      {"邮件", {"Mail"}},
      {"终端", {"Terminal"}},
      {"提醒事项", {"Reminders"}},
      {"照片", {"Photos"}},
      {"音乐", {"Music"}},
      {"地图", {"Maps"}},
      {"计算器", {"Calculator"}},
      {"活动监视器", {"Activity Monitor"}},
      {"app store", {"App Store"}},
      {"应用商店", {"App Store"}},
      {"系统设置", {"System Settings"}},
      {"系统偏好设置", {"System Settings"}},
      {"浏览器", {"Safari"}},
      {"信息", {"Messages"}},
  };
  return table;
}

const std::map<std::string, std::string, std::less<>>& settingsPanes() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"wifi", "wifi"},
      {"bluetooth", "bluetooth"},
      {"network", "network"},
      {"vpn", "network"},
      {"sound", "sound"},
      {"display", "display"},
      {"keyboard", "keyboard"},
      {"trackpad", "mouse"},
      {"mouse", "mouse"},
      {"battery", "power"},
      {"notifications", "notifications"},
      {"general", "about"},
      {"appearance", "background"},
      {"desktop", "background"},
      {"wallpaper", "background"},
      {"lockscreen", "privacy"},
      {"privacy", "privacy"},
      {"accessibility", "universal-access"},
      {"users", "user-accounts"},
      {"datetime", "datetime"},
      {"softwareupdate", ""},
      {"storage", "usage"},
      {"printers", "printers"},
  };
  return table;
}

std::optional<App> findApp(std::string_view name) {
  std::string want(text::trimWhitespaceAndNewlines(name));
  removeAll(want, ".app");
  if (want.empty()) return std::nullopt;
  std::vector<std::string> candidates{want};
  auto alias = aliases().find(lower(want));
  if (alias == aliases().end()) alias = aliases().find(want);
  if (alias != aliases().end()) {
    candidates.insert(candidates.end(), alias->second.begin(), alias->second.end());
  }
  for (auto& candidate : candidates) candidate = lower(candidate);
  const auto apps = installedApps();
  for (const auto& candidate : candidates) {
    for (const auto& listed : apps) {
      if (std::ranges::find(listed.names, candidate) != listed.names.end()) return listed.app;
    }
  }
  for (const auto& candidate : candidates) {
    if (text::characterCount(candidate) < 2) continue;
    for (const auto& listed : apps) {
      for (const auto& known : listed.names) {
        if (known.find(candidate) != std::string::npos) return listed.app;
      }
    }
  }
  return std::nullopt;
}

void open(const App& app, std::vector<std::string> uris, std::function<void(bool)> done) {
  reportOnMain(std::move(done), platform::DesktopEntries::launch(app.id, uris));
}

bool openSettings(std::string_view keyword) {
  const auto pane = settingsPanes().find(lower(keyword));
  std::vector<std::string> arguments;
  if (pane != settingsPanes().end() && !pane->second.empty()) arguments.push_back(pane->second);
  if (platform::Workspace::spawnDetached("gnome-control-center", arguments, true)) return true;
  // Desktops whose tools know no panel names open at their start page.
  for (const char* tool : {"systemsettings", "xfce4-settings-manager"}) {
    if (platform::Workspace::spawnDetached(tool, {}, true)) return true;
  }
  return false;
}

std::optional<std::string> webAddress(std::string_view address) {
  const std::string trimmed(text::trimWhitespace(address));
  if (!text::isValidUtf8(trimmed)) return std::nullopt;
  const auto parts = platform::DesktopEntries::parse(trimmed);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
    return std::nullopt;
  }
  return trimmed;
}

SearchOptions defaultSearch() {
  SearchOptions options;
  const char* home = std::getenv("HOME");
  options.home = home ? fs::path(home) : fs::path();
  options.locateDatabase = fs::path(kSystemLocateDatabase);
  return options;
}

std::vector<std::string> searchWords(std::string_view query) {
  std::vector<std::string> words;
  std::string current;
  const auto finish = [&] {
    removeAll(current, "\"");
    if (!current.empty()) words.push_back(current);
    current.clear();
  };
  for (size_t at = 0; at < query.size();) {
    if (query[at] == ' ') {
      finish();
      at += 1;
    } else if (query.substr(at).starts_with("\u3000")) {
      finish();
      at += 3;
    } else {
      current.push_back(query[at]);
      at += 1;
    }
  }
  finish();
  return words;
}

std::vector<fs::path> findFiles(std::string_view query, const SearchOptions& options) {
  constexpr size_t kPerRun = 200;
  constexpr size_t kLimit = 12;
  const auto words = searchWords(query);
  if (words.empty() || options.home.empty()) return {};
  std::vector<std::string> lowerWords;
  for (const auto& word : words) lowerWords.push_back(lower(word));
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  const fs::path home = options.home.lexically_normal();

  // The walk: names only, hidden folders never entered.
  std::vector<fs::path> nameRun;
  std::error_code error;
  fs::recursive_directory_iterator walk(home, fs::directory_options::skip_permission_denied,
                                        error);
  size_t entries = 0;
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (++entries > options.maxEntries || std::chrono::steady_clock::now() > deadline) break;
    const std::string name = walk->path().filename().string();
    if (name.starts_with('.')) {
      walk.disable_recursion_pending();
      continue;
    }
    if (walk.depth() + 1 >= options.maxDepth) walk.disable_recursion_pending();
    if (nameRun.size() < kPerRun && holdsAll(name, lowerWords)) nameRun.push_back(walk->path());
  }

  // plocate: whole paths holding every word, as its database last saw them.
  std::vector<fs::path> pathRun;
  std::error_code noDatabase;
  if (options.locateDatabase && fs::exists(*options.locateDatabase, noDatabase)) {
    std::vector<std::string> arguments{"-i", "-l", std::to_string(kPerRun * 4)};
    // The system's database is readable only through plocate's own group, which it gives up
    // when told a database: name only another one.
    if (*options.locateDatabase != kSystemLocateDatabase) {
      arguments.insert(arguments.begin(), {"-d", options.locateDatabase->string()});
    }
    arguments.push_back("--");
    // Every pattern must match: the home folder's path keeps the rest of the system out.
    arguments.push_back(locatePattern(home.string() + "/"));
    for (const auto& word : words) arguments.push_back(locatePattern(word));
    const auto listed = capture("plocate", arguments, deadline);
    if (listed && text::isValidUtf8(*listed)) {
      for (const auto line : text::splitLinesAtLF(*listed, false)) {
        const fs::path path = fs::path(line).lexically_normal();
        const auto inside = path.lexically_relative(home);
        if (inside.empty() || inside.begin()->string() == "..") continue;
        if (holdsAll(path.filename().string(), lowerWords)) {
          if (nameRun.size() < kPerRun) nameRun.push_back(path);
        } else if (pathRun.size() < kPerRun) {
          pathRun.push_back(path);
        }
      }
    }
  }
  if (nameRun.size() > 4) pathRun.clear();

  std::set<std::string> taken;
  const auto ordered = [&](const std::vector<fs::path>& run) {
    std::vector<Hit> hits;
    for (const auto& path : run) {
      if (!taken.insert(path.string()).second) continue;
      const std::string inside = "/" + path.lexically_relative(home).string();
      if (inside.find("/.") != std::string::npos) continue;
      std::error_code missing;
      if (!fs::exists(fs::symlink_status(path, missing)) || missing) continue;
      std::error_code unreadable;
      auto modified = fs::last_write_time(path, unreadable);
      if (unreadable) modified = fs::file_time_type::min();
      hits.push_back({path, modified});
    }
    std::ranges::stable_sort(hits, std::greater<>{}, &Hit::modified);
    return hits;
  };
  std::vector<fs::path> out;
  for (const auto& run : {nameRun, pathRun}) {
    for (const auto& hit : ordered(run)) {
      if (out.size() < kLimit) out.push_back(hit.path);
    }
  }
  return out;
}

void run(const AskAction& action, std::function<void(AskActionState)> done,
         const Services& services) {
  using Kind = AskActionState::Kind;
  const auto failed = [&done](std::string message) {
    done({.kind = Kind::failed, .message = std::move(message)});
  };
  if (action.type == "open_app") {
    const auto app = findApp(action.name);
    if (!app) return failed(L("没找到叫「%@」的软件", action.name));
    open(*app, {}, [done, name = app->displayName](bool ok) {
      done(ok ? AskActionState{.kind = Kind::done, .message = L("已打开 %@", name)}
              : AskActionState{.kind = Kind::failed, .message = L("打不开 %@", name)});
    });
  } else if (action.type == "open_settings") {
    if (openSettings(action.name)) {
      done({.kind = Kind::done, .message = L("已打开系统设置")});
    } else {
      failed(L("打不开系统设置"));
    }
  } else if (action.type == "open_url") {
    const auto address = webAddress(action.name);
    if (!address) return failed(L("网址不对：%@", action.name));
    if (!action.app.empty()) {
      if (const auto app = findApp(action.app)) {
        open(*app, {*address}, [done, name = app->displayName](bool ok) {
          done(ok ? AskActionState{.kind = Kind::done, .message = L("已用 %@ 打开", name)}
                  : AskActionState{.kind = Kind::failed, .message = L("打不开这个网址")});
        });
        return;
      }
    }
    if (platform::DesktopEntries::openDefault(*address)) {
      done({.kind = Kind::done, .message = L("已打开网页")});
    } else {
      failed(L("打不开这个网址"));
    }
  } else if (action.type == "find_files") {
    const SearchOptions options = services.search ? services.search() : defaultSearch();
    platform::globalQueue().async([done, words = action.name, options] {
      auto found = findFiles(words, options);
      platform::mainQueue().async([done, words, found = std::move(found)] {
        if (found.empty()) {
          done({.kind = Kind::failed, .message = L("没找到和「%@」有关的文件", words)});
          return;
        }
        AskActionState state{.kind = Kind::files};
        for (const auto& path : found) state.files.push_back(path.string());
        done(std::move(state));
      });
    });
  } else if (action.type == "send_message") {
    if (action.name.empty() || action.text.empty()) return failed(L("没说清发给谁、发什么"));
    done({.kind = Kind::confirm});
  } else {
    failed(L("这个还做不了"));
  }
}

int selfTest(const SearchOptions& search, const std::function<void(std::string_view line)>& print) {
  for (const char* name : {"Google Chrome", "谷歌浏览器", "WeChat", "微信", "飞书", "Lark",
                           "System Settings", "备忘录", "Safari", "Notes", "Zefra",
                           "不存在的软件xyz"}) {
    const auto app = findApp(name);
    print(std::string("找软件「") + name + "」→ " + (app ? app->path : std::string("没找到")));
  }
  for (const char* query : {"发票 pdf", "CHANGELOG", "简历"}) {
    const auto found = findFiles(query, search);
    std::string line = std::string("找文件「") + query + "」→ " + std::to_string(found.size()) + " 个";
    if (!found.empty()) line += "，最新的：" + found.front().string();
    print(line);
  }
  return 0;
}

}  // namespace torvik::ActionRunner
