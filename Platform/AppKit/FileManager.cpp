#include "AppKit/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <system_error>

namespace torvik::platform::FileManager {

namespace {

constexpr int kAnswerTimeoutMs = 10'000;

void finish(std::function<void(bool)> done, bool shown) {
  if (!done) return;
  // Never from inside the caller's own call: the caller may still be setting up its state.
  QTimer::singleShot(0, [done = std::move(done), shown] { done(shown); });
}

// Sends `method` with the one address of `target` to the file manager.
void ask(const QString& method, const std::filesystem::path& target,
         std::function<void(bool shown)> done) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    finish(std::move(done), false);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                     QStringLiteral("org.freedesktop.FileManager1"), method);
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(target.string())).toString();
  call << QStringList{uri} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [watcher, done = std::move(done)](QDBusPendingCallWatcher*) {
                     const bool shown = !watcher->isError();
                     watcher->deleteLater();
                     if (done) done(shown);
                   });
}

}  // namespace

void showFolder(const std::filesystem::path& folder, std::function<void(bool shown)> done) {
  std::error_code error;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
    finish(std::move(done), false);
    return;
  }
  ask(QStringLiteral("ShowFolders"), folder, std::move(done));
}

void showItem(const std::filesystem::path& item, std::function<void(bool shown)> done) {
  std::error_code error;
  QString method;
  std::filesystem::path target;
  if (item.is_absolute() && std::filesystem::exists(item, error)) {
    method = QStringLiteral("ShowItems");
    target = item;
  } else if (item.is_absolute() && std::filesystem::is_directory(item.parent_path(), error)) {
    method = QStringLiteral("ShowFolders");
    target = item.parent_path();
  } else {
    finish(std::move(done), false);
    return;
  }
  ask(method, target, std::move(done));
}

}  // namespace torvik::platform::FileManager
