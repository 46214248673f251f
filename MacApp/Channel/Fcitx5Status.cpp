#include "MacApp/Channel/Fcitx5Status.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdlib>
#include <limits>

#include "AppKit/Workspace.h"
#include "Foundation/RegularFile.h"
#include "MacApp/Channel/Fcitx5Profile.h"

namespace torvik {
namespace {

// A profile is a few lines per input method.
constexpr uint64_t kMaxProfileBytes = 1 << 20;

std::filesystem::path userProfile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::filesystem::path(config) / "fcitx5/profile";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config/fcitx5/profile";
  return {};
}

std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                 std::string_view searchPath) {
  while (!searchPath.empty()) {
    const size_t colon = searchPath.find(':');
    const std::string_view folder = searchPath.substr(0, colon);
    searchPath.remove_prefix(colon == std::string_view::npos ? searchPath.size() : colon + 1);
    // Only absolute folders: an empty or relative entry would run what lies in the current one.
    if (!folder.starts_with('/')) continue;
    auto candidate = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool isKeyboardPane(std::string_view pane) {
  for (const std::string_view word : {"keyboard", "Keyboard", "TextInput", "InputSources"}) {
    if (pane.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

Fcitx5Status::Fcitx5Status(QDBusConnection connection, Options options)
    : connection_(std::move(connection)), options_(std::move(options)) {
  if (options_.profile.empty()) options_.profile = userProfile();
  if (options_.searchPath.empty()) {
    const char* path = std::getenv("PATH");
    options_.searchPath = path ? path : "";
  }
}

Fcitx5Status::Fcitx5Status(QDBusConnection connection)
    : Fcitx5Status(std::move(connection), Options{}) {}

std::optional<bool> Fcitx5Status::inputMethodListed() {
  if (options_.profile.empty()) return std::nullopt;
  platform::RegularFile::ReadOptions read;
  read.maxBytes = kMaxProfileBytes;
  const auto text = platform::RegularFile::read(options_.profile, read);
  if (!text) return std::nullopt;
  return Fcitx5Profile::listsInputMethod(*text, kInputMethodName);
}

void Fcitx5Status::currentInputMethod(CurrentDone done) {
  if (!connection_.isConnected()) {
    done(std::nullopt);
    return;
  }
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
      QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("CurrentInputMethod"));
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, kCallTimeoutMs), nullptr);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                     const QDBusPendingReply<QString> reply = *finished;
                     finished->deleteLater();
                     if (reply.isError()) {
                       done(std::nullopt);
                     } else {
                       done(reply.value().toStdString());
                     }
                   });
}

std::optional<pid_t> Fcitx5Status::frameworkProcess() {
  if (!connection_.isConnected()) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
  call << QStringLiteral("org.fcitx.Fcitx5");
  const QDBusMessage reply = connection_.call(call, QDBus::Block, kBusDaemonTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  bool ok = false;
  const uint pid = reply.arguments().constFirst().toUInt(&ok);
  if (!ok || pid == 0 || pid > static_cast<uint>(std::numeric_limits<pid_t>::max())) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

bool Fcitx5Status::selectInputMethod(std::string_view inputMethod) {
  if (!connection_.isConnected()) return false;
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
      QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("SetCurrentIM"));
  call << QString::fromUtf8(inputMethod.data(), static_cast<qsizetype>(inputMethod.size()));
  return connection_.send(call);
}

std::optional<Fcitx5Status::Launch> Fcitx5Status::settingsTool(std::string_view pane,
                                                               std::string_view searchPath) {
  // The input method is added in fcitx5's own tool: the desktop's keyboard panels list only
  // their own layouts and engines, so opening one would seem to work and help nothing.
  if (isKeyboardPane(pane)) {
    if (auto tool = findProgram("fcitx5-configtool", searchPath)) return Launch{*tool, {}};
    return std::nullopt;
  }
  if (auto gnome = findProgram("gnome-control-center", searchPath)) return Launch{*gnome, {}};
  if (auto kde = findProgram("systemsettings", searchPath)) return Launch{*kde, {}};
  return std::nullopt;
}

bool Fcitx5Status::openSettings(std::string_view pane) {
  const auto launch = settingsTool(pane, options_.searchPath);
  return launch && platform::Workspace::spawnDetached(launch->program, launch->arguments);
}

}  // namespace torvik
