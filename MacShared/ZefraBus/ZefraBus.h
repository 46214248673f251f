#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

// The session-bus wire between the input method and the companion app, as both programs see it
// (MacIME/AppBridge/app-bridge-protocol.md): where each notification travels, and who may be
// believed to have sent one.
namespace torvik::ZefraBus {

// The notifications.
inline constexpr std::string_view kCommand = "com.brovant.zefra.command";
inline constexpr std::string_view kEvent = "com.brovant.zefra.event";
inline constexpr std::string_view kOpenPage = "com.brovant.zefra.openPage";

// Where a notification name travels on the bus: its last dot-separated element is the signal's
// member, the rest its interface, and the object path is the interface with '/' for '.';
// characters a bus name cannot hold become '_'. "com.brovant.zefra.command" is the signal
// "command" of "com.brovant.zefra" at "/com/brovant/zefra".
struct BusSignal {
  QString path;
  QString interface;
  QString member;
};
[[nodiscard]] BusSignal busSignal(std::string_view notificationName);

// Whether process `pid` runs the program file `program` (after resolving its links). A process
// whose program file was replaced since it started (an update) still runs that program.
[[nodiscard]] bool runsProgram(pid_t pid, const std::filesystem::path& program);

// Tells whether a signal's sender is the one program this side obeys: the bus daemon's own
// record of the sender's credentials (GetConnectionUnixUser, GetConnectionUnixProcessID) must
// name this user, and that process must run `program` at the time of the check (/proc/<pid>/exe),
// never a name the sender claims. The user and process of a sender are remembered (a unique bus
// name is never reused while the bus runs); what the process runs is looked at on every check.
//
// Threads: the thread of the connection's signals (the main thread).
class SenderCheck {
 public:
  // Called once per refused sender with its unique name and process (0 when the bus daemon
  // named none, or another user's).
  using Refused = std::function<void(const QString& sender, pid_t pid)>;

  SenderCheck(QDBusConnection connection, std::filesystem::path program, Refused refused = {});

  [[nodiscard]] bool allows(const QString& sender);
  [[nodiscard]] const std::filesystem::path& program() const { return program_; }

 private:
  struct Caller {
    pid_t pid = 0;  // the sender's process when it runs as this user, else 0
    bool refusalReported = false;
  };

  QDBusConnection connection_;
  std::filesystem::path program_;
  Refused refused_;
  std::map<QString, Caller> callers_;
};

}  // namespace torvik::ZefraBus
