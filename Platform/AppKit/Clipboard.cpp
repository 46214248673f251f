#include "AppKit/Clipboard.h"

// Qt's headers first: Xlib's macros (Bool, Status, None) break them.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace torvik::platform {

namespace {

// Qt's own forms of content it adds beside the owner's targets; serving them back would make Qt
// convert rather than pass bytes on.
bool isQtInternal(const QString& type) { return type.startsWith("application/x-qt-"); }

constexpr auto kOwnerChangeWait = std::chrono::milliseconds(250);

}  // namespace

struct Clipboard::Watch {
  Display* display = nullptr;
  Atom clipboard = None;
  int eventBase = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int64_t count = 0;  // guarded by mutex
  bool owned = false;  // someone owns the selection; guarded by mutex

  ~Watch() {
    if (wake[1] >= 0) {
      const char byte = 0;
      static_cast<void>(::write(wake[1], &byte, 1));
    }
    if (thread.joinable()) thread.join();
    if (display) XCloseDisplay(display);
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  void run() {
    const int fd = ConnectionNumber(display);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase + XFixesSelectionNotify) {
          const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
          std::lock_guard lock(mutex);
          owned = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
          ++count;
          changed.notify_all();
        }
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
  }
};

std::unique_ptr<Clipboard> Clipboard::open(const char* displayName) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  auto watch = std::make_unique<Watch>();
  watch->display = XOpenDisplay(displayName);
  if (!watch->display) return nullptr;
  int errorBase = 0;
  if (!XFixesQueryExtension(watch->display, &watch->eventBase, &errorBase)) return nullptr;
  if (::pipe2(watch->wake, O_CLOEXEC) != 0) return nullptr;
  watch->clipboard = XInternAtom(watch->display, "CLIPBOARD", False);
  XFixesSelectSelectionInput(watch->display, DefaultRootWindow(watch->display), watch->clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // The connection belongs to the watch's thread from here on; the owner is known from its
  // events.
  watch->owned = XGetSelectionOwner(watch->display, watch->clipboard) != None;
  XFlush(watch->display);
  watch->thread = std::thread([w = watch.get()] { w->run(); });
  return std::unique_ptr<Clipboard>(new Clipboard(std::move(watch)));
}

Clipboard::Clipboard(std::unique_ptr<Watch> watch) : watch_(std::move(watch)) {}
Clipboard::~Clipboard() = default;

int64_t Clipboard::changeCount() const {
  std::lock_guard lock(watch_->mutex);
  return watch_->count;
}

void Clipboard::awaitChange(int64_t before) const {
  std::unique_lock lock(watch_->mutex);
  watch_->changed.wait_for(lock, kOwnerChangeWait, [&] { return watch_->count > before; });
}

std::optional<std::vector<Clipboard::Target>> Clipboard::save() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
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
  const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
  std::vector<Target> targets;
  if (!mime) return targets;
  const QStringList formats = mime->formats();
  // Someone owns the clipboard but named no target: an owner that did not answer.
  if (formats.isEmpty()) {
    std::lock_guard lock(watch_->mutex);
    if (watch_->owned && !clipboard->ownsClipboard()) return std::nullopt;
    return targets;
  }
  for (const QString& format : formats) {
    if (isQtInternal(format)) continue;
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
  awaitChange(before);
  syncedCount_ = changeCount();
  return true;
}

}  // namespace torvik::platform
