#include "AppKit/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <chrono>
#include <thread>

#include "Events/X11SelectionWatch.h"

namespace torvik::platform {

namespace {

// Qt's own forms of content it adds beside the owner's targets; serving them back would make Qt
// convert rather than pass bytes on.
bool isQtInternal(const QString& type) { return type.startsWith("application/x-qt-"); }

// The selection protocol's own targets, which Qt names as they are: every Qt and GTK owner
// offers them beside its content. They are not content: MULTIPLE and SAVE_TARGETS read as
// nothing, the owner's toolkit answers TARGETS and TIMESTAMP itself, and DELETE or
// INSERT_SELECTION would ask the owner to change its selection.
bool isProtocolTarget(const QString& type) {
  static const QStringList kTargets = {"TARGETS",        "MULTIPLE", "TIMESTAMP",
                                       "SAVE_TARGETS",   "DELETE",   "INSERT_SELECTION",
                                       "INSERT_PROPERTY"};
  return kTargets.contains(type);
}

bool isContent(const QString& type) { return !isQtInternal(type) && !isProtocolTarget(type); }

// Seconds to wait for the selection's new owner to be known after a write.
constexpr double kOwnerChangeWait = 0.25;

}  // namespace

std::unique_ptr<Clipboard> Clipboard::open(const char* displayName) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  auto watch = X11SelectionWatch::open(displayName);
  if (!watch) return nullptr;
  return std::unique_ptr<Clipboard>(new Clipboard(std::move(watch)));
}

Clipboard::Clipboard(std::shared_ptr<const X11SelectionWatch> watch) : watch_(std::move(watch)) {}
Clipboard::~Clipboard() = default;

int64_t Clipboard::changeCount() const { return watch_->changeCount(); }

void Clipboard::catchUpWithOwner() {
  // Qt learns of a new owner from its own connection, in its event loop: until it has, it would
  // answer with what it cached of the previous owner (or of its own data). Give it a bounded
  // moment, without handling user input meanwhile.
  if (changeCount() != syncedCount_) {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    syncedCount_ = changeCount();
  }
}

std::optional<Clipboard::Peek> Clipboard::peek() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
  catchUpWithOwner();
  const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
  Peek peek;
  if (!mime) return peek;
  for (const QString& format : mime->formats()) {
    if (isContent(format)) peek.types.push_back(format.toStdString());
  }
  if (peek.types.empty() && watch_->owned() && !clipboard->ownsClipboard()) return std::nullopt;
  if (mime->hasText()) peek.text = mime->text().toStdString();
  return peek;
}

std::optional<std::vector<Clipboard::Target>> Clipboard::save() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
  catchUpWithOwner();
  const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
  std::vector<Target> targets;
  if (!mime) return targets;
  const QStringList formats = mime->formats();
  // Someone owns the clipboard but named no target: an owner that did not answer.
  if (formats.isEmpty()) {
    if (watch_->owned() && !clipboard->ownsClipboard()) return std::nullopt;
    return targets;
  }
  for (const QString& format : formats) {
    if (!isContent(format)) continue;
    const QByteArray data = mime->data(format);
    if (data.isEmpty()) return std::nullopt;
    targets.push_back({format.toStdString(), std::string(data.constData(), size_t(data.size()))});
  }
  return targets;
}

bool Clipboard::writeText(std::string_view text) {
  return restore({{"text/plain", std::string(text)}});
}

bool Clipboard::restore(const std::vector<Target>& targets) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const int64_t before = changeCount();
  auto* mime = new QMimeData;
  for (const Target& target : targets) {
    mime->setData(QString::fromStdString(target.type),
                  QByteArray(target.data.data(), qsizetype(target.data.size())));
  }
  clipboard->setMimeData(mime, QClipboard::Clipboard);  // the clipboard takes the object
  watch_->awaitChange(before, kOwnerChangeWait);
  syncedCount_ = changeCount();
  return true;
}

}  // namespace torvik::platform
