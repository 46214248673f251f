#include "MacShared/ZefraBus/ZefraBus.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QStringList>
#include <string>
#include <string_view>

namespace torvik::ZefraBus {
namespace {

// The most senders whose process is remembered; past it the record starts afresh, so a peer that
// opens connection after connection cannot grow it without bound.
constexpr size_t kMaxCallers = 256;

// One element of a bus name: letters, digits and '_' only, not starting with a digit.
QString busElement(std::string_view text) {
  QString element;
  for (char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    element += ok ? QChar(c) : QChar('_');
  }
  if (element.isEmpty() || element[0].isDigit()) element.prepend('_');
  return element;
}

}  // namespace

BusSignal busSignal(std::string_view notificationName) {
  BusSignal signal;
  const auto dot = notificationName.rfind('.');
  const std::string_view head =
      dot == std::string_view::npos ? std::string_view() : notificationName.substr(0, dot);
  const std::string_view member =
      dot == std::string_view::npos ? notificationName : notificationName.substr(dot + 1);
  signal.member = busElement(member);
  QStringList elements;
  size_t start = 0;
  while (start <= head.size() && !head.empty()) {
    const auto end = head.find('.', start);
    elements.append(
        busElement(head.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // An interface needs two elements.
  while (elements.size() < 2) elements.append(QStringLiteral("_"));
  signal.interface = elements.join('.');
  signal.path = QStringLiteral("/") + elements.join('/');
  return signal;
}

bool runsProgram(pid_t pid, const std::filesystem::path& program) {
  if (pid <= 0 || program.empty()) return false;
  std::error_code error;
  std::string running = std::filesystem::read_symlink(
                            std::filesystem::path("/proc") / std::to_string(pid) / "exe", error)
                            .string();
  if (error) return false;
  // A program file replaced since the process started (an update installed while it runs)
  // reads "… (deleted)": the process is still the program that was started from that file.
  constexpr std::string_view kReplaced = " (deleted)";
  if (running.ends_with(kReplaced)) running.resize(running.size() - kReplaced.size());
  const auto expected = std::filesystem::canonical(program, error);
  return !error && std::filesystem::path(running) == expected;
}

SenderCheck::SenderCheck(QDBusConnection connection, std::filesystem::path program, Refused refused)
    : connection_(std::move(connection)),
      program_(std::move(program)),
      refused_(std::move(refused)) {}

bool SenderCheck::allows(const QString& sender) {
  if (sender.isEmpty()) return false;
  auto it = callers_.find(sender);
  if (it == callers_.end()) {
    if (callers_.size() >= kMaxCallers) callers_.clear();
    // The bus daemon's record of who holds a unique name never changes while it is connected.
    Caller caller;
    if (auto* bus = connection_.interface()) {
      const auto uid = bus->serviceUid(sender);
      const auto process = bus->servicePid(sender);
      if (uid.isValid() && uid.value() == ::getuid() && process.isValid()) {
        caller.pid = static_cast<pid_t>(process.value());
      }
    }
    it = callers_.emplace(sender, caller).first;
  }
  Caller& caller = it->second;
  const bool allowed = caller.pid > 0 && runsProgram(caller.pid, program_);
  if (!allowed && !caller.refusalReported) {
    caller.refusalReported = true;
    if (refused_) refused_(sender, caller.pid);
  }
  return allowed;
}

}  // namespace torvik::ZefraBus
