#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace torvik::desktop {

// Writes a test window's report file on a thread of its own, each report replacing the file
// whole, so a test reads either the old report or the new one. A busy disk can hold a write up
// for a second (the rename over the old file starts writing the new one out), and the window's
// event loop, which takes the keys typed into its field, must not wait for it: the keys would
// reach the input method that much later. A report that comes while one is being written waits,
// and a newer one replaces it; the last one is always written, also when the window closes.
class ReportWriter {
 public:
  explicit ReportWriter(QString path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  ~ReportWriter() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  void write(QByteArray bytes) {
    {
      const std::lock_guard lock(mutex_);
      next_ = std::move(bytes);
    }
    changed_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return next_ || stopping_; });
      if (!next_) return;
      const QByteArray bytes = std::exchange(next_, std::nullopt).value();
      lock.unlock();
      replace(bytes);
      lock.lock();
    }
  }

  void replace(const QByteArray& bytes) const {
    const QString temporary = path_ + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(),
                                QFile::encodeName(path_).constData()) != 0) {
      QFile::remove(temporary);
    }
  }

  const QString path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<QByteArray> next_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace torvik::desktop
