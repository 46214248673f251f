#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvik {

// One running Zefra per user: the first launch owns a name on the session bus, and every later
// launch hands its arguments (an Ask URL, "--ask-demo", or nothing: show the main window) to it
// and ends. Only a caller that the bus daemon names as this user is heard.
//
// Threads: main thread.
class ZefraInstance final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.brovant.zefra.app")

 public:
  static constexpr char kServiceName[] = "com.brovant.zefra.app";
  static constexpr char kObjectPath[] = "/com/brovant/zefra/app";
  static constexpr char kInterface[] = "com.brovant.zefra.app";
  // More arguments, or more bytes in all, than a launch ever carries are refused.
  static constexpr qsizetype kMaxArguments = 64;
  static constexpr qsizetype kMaxBytes = 256 * 1024;

  // The later launch's arguments (argv[1…]).
  using Handler = std::function<void(std::vector<std::string> arguments)>;

  // Owns the name and serves it; null when another process owns it already.
  [[nodiscard]] static std::unique_ptr<ZefraInstance> claim(QDBusConnection connection,
                                                            Handler handler);
  // Hands `arguments` to the running instance; false when none took them.
  [[nodiscard]] static bool handOver(QDBusConnection connection,
                                     const std::vector<std::string>& arguments);

  ~ZefraInstance() override;

  // Replaces the handler of later launches (arguments that come before it are dropped).
  void setHandler(Handler handler) { handler_ = std::move(handler); }

 public slots:
  // The bus method: true when the arguments were taken.
  bool Open(const QStringList& arguments, const QDBusMessage& message);

 private:
  ZefraInstance(QDBusConnection connection, Handler handler);

  QDBusConnection connection_;
  Handler handler_;
};

}  // namespace torvik
